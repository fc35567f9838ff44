#pragma once

#include "gifkit/Export.h"

// An encoder that writes LZW-compatible image data without a dictionary of
// its own: pixels go out as literal codes, and runs of one colour as the run
// codes that the decoder's own table already holds. It tracks the decoder's
// table exactly (code widths, codes since the last clear code, the longest
// run defined) and clears often enough that widths stay small and the table
// never fills.

#include <cstdint>

#include "gifkit/gif/codec/GIFEncoder.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TRLEEncoder final : public TGIFEncoder {
public:
    PLATFORM_CLASS_NAME(TRLEEncoder)

    // The integer square root.
    static std::int64_t IntSqrt(std::int64_t x);
    // Codes needed to write a run of Count pixels from an empty run table,
    // with run codes of at most n pixels.
    static std::int64_t RunCodeCost(std::int64_t Count, std::int64_t n);

protected:
    void EmitClear() override;
    void EncodePixels() override;

private:
    // Emits a code that the decoder counts, keeping the width schedule and
    // clearing when the limit is reached.
    void EmitCounted(std::int32_t Code);
    void LiftClearLimit() { FClearLimit = FRunCodeLimit; }
    void RestoreClearLimit();

    void EmitRun(std::int64_t Count);
    // Builds the run table for RunPixel while writing: runs of 1, 2, 3...
    void EmitRunAfterClear(std::int64_t Count);
    // No runs of RunPixel known: literals, or a clear code and a new table.
    void EmitRunFresh(std::int64_t Count);
    // The decoder knows runs of RunPixel up to KnownRunLength.
    void EmitRunFromTable(std::int64_t Count);

    // Codes that may follow a clear code before the decoder's table fills.
    std::int32_t FRunCodeLimit = 0;
    // Codes after a clear code at which the decoder's width first grows.
    std::int32_t FFirstWidthStep = 0;
    // Codes after which a clear code is forced while no run table is in use.
    std::int32_t FPlainClearLimit = 0;
    std::int32_t FRunPixel = -1;
    std::int32_t FKnownRunLength = 0;
    std::int32_t FKnownRunPixel = -1;
    std::int32_t FCodesSinceClear = 0;
    std::int32_t FClearLimit = 0;
    std::int32_t FNextWidthStep = 0;
};

}  // namespace gif

GIFKIT_PUBLIC_END
