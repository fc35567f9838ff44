#pragma once

#include "gifkit/Export.h"

// The lossy LZW encoder: a string grows by a pixel whose colour is close
// enough to the source pixel's, so strings get longer and the data smaller.

#include <array>
#include <cstdint>
#include <memory>

#include "gifkit/gif/codec/GIFEncoder.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// The largest budget the lossy encoder takes; a larger one is clamped. At
// this budget any two colours match.
inline constexpr std::int32_t kMaxLossiness = 255;

// The colour error of coding palette entry B where the source has entry A:
// the square of a weighted RGB distance, 2 dR^2 + 4 dG^2 + 3 dB^2, whose
// weights follow the eye's sensitivity to each primary. A pixel may take a
// colour within budget N when this error is at most 9 N^2, that is when
// sqrt((2 dR^2 + 4 dG^2 + 3 dB^2) / 9) <= N: a grey step of N levels is
// exactly at the edge.
inline std::int32_t WeightedColorError(const std::uint8_t* A, const std::uint8_t* B) {
    const std::int32_t r = A[0] - B[0];
    const std::int32_t g = A[1] - B[1];
    const std::int32_t b = A[2] - B[2];
    return 2 * r * r + 4 * g * g + 3 * b * b;
}

inline std::int32_t LossyErrorLimit(std::int32_t Lossiness) { return 9 * Lossiness * Lossiness; }

// Each pixel is compared with its own source pixel, never with the colour
// coded before it, so the error of every pixel stays within the budget and
// nothing accumulates along a string or across the frame. A string always
// starts with the source pixel itself; only its extensions may differ. The
// transparent index matches only itself, and entries beyond PaletteCount
// (whose colour the decoder does not know) only themselves. The codes, code
// widths and clear codes follow the exact encoder, so that with no pair of
// colours within budget both write the same bytes.
class TLossyLZWEncoder final : public TGIFEncoder {
public:
    PLATFORM_CLASS_NAME(TLossyLZWEncoder)

    // Palette holds PaletteCount RGB triples (at most 256); Transparent is
    // the transparent index, or -1. Beneath, when given with a transparent
    // index, is the exact picture beneath the frame, a 0x01RRGGBB per pixel
    // (0 where unknown), which stays unchanged while Encode runs: a
    // transparent pixel may then take a colour within budget of what shows
    // through, and a pixel whose colour shows through exactly the
    // transparent index. With the picture beneath within budget, so is the
    // picture this frame leaves.
    TLossyLZWEncoder(std::int32_t Lossiness, const std::uint8_t* Palette, std::int32_t PaletteCount,
                     std::int32_t Transparent, const std::uint32_t* Beneath = nullptr);
    ~TLossyLZWEncoder() override;

protected:
    void EmitCode(std::int32_t Code) override;
    void EmitClear() override;
    void EncodePixels() override;

private:
    struct TTables;
    template <bool WithBeneath>
    void EncodeRun(const std::uint8_t* Begin, const std::uint8_t* End);
    void EncodeRows(const std::uint8_t* Begin, const std::uint8_t* End);

    std::int32_t FLossiness;
    std::array<std::uint8_t, 3 * 256> FPalette{};
    std::int32_t FPaletteCount;
    std::int32_t FTransparent;
    const std::uint32_t* FBeneath;
    // The palette as 0x01RRGGBB, 0 beyond PaletteCount.
    std::array<std::uint32_t, 256> FColors{};
    std::int16_t FPrefixCode = 0;
    std::int16_t FNextCode = 0;
    std::unique_ptr<TTables> FTables;
};

}  // namespace gif

GIFKIT_PUBLIC_END
