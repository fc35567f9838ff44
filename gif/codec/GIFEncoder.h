#pragma once

#include "gifkit/Export.h"

// The base of the image data encoders: the code size byte, the pixel walk in
// storage or interlaced order, the packing of variable-width codes into data
// sub-blocks, the end-of-information code and the block terminator.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "gifkit/gif/base/GIFTypes.h"
#include "gifkit/gif/base/Interlace.h"
#include "gifkit/gif/base/PlatformStreams.h"
#include "gifkit/gif/codec/GIFWriter.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

// TGIFCompressionKind (ckLZW, ckRLE) comes from gif/base/GIFTypes.h, beside the
// document's other settings.

// Codes are at most 12 bits wide.
inline constexpr std::int32_t kMaxCodeBits = 12;
// The encoders never assign this code or any above it: the LZW encoder clears
// when its next code reaches it.
inline constexpr std::int32_t kCodeLimit = 4095;

class TGIFEncoder : public TObject {
public:
    PLATFORM_CLASS_NAME(TGIFEncoder)

    // Writes the complete image data of a frame of Width x Height pixels (one
    // byte each, rows top to bottom) at Destination's position: the code size
    // byte (BitsPerPixel, at least 2), the code stream in data sub-blocks and
    // the terminator. Every pixel must be below ColorLimit, else GIFException
    // "Color not in color table"; what was coded before stays in Destination
    // and no terminator follows. A missing buffer or an empty frame gives the
    // end-of-information code alone. BitsPerPixel is at most 8.
    void Encode(TStream& Destination, std::uint8_t BitsPerPixel, std::int32_t Width, std::int32_t Height,
                bool Interlaced, const std::uint8_t* Pixels, std::int32_t ColorLimit);

    // 2^n - 1 in 16 bits.
    static std::int16_t CodeMaskForSize(std::int32_t n) {
        return static_cast<std::int16_t>((std::uint32_t{1} << n) - 1);
    }

protected:
    // Packs Code with CodeSize bits; after the end-of-information code it also
    // writes the last, zero-padded byte.
    virtual void EmitCode(std::int32_t Code);
    // Emits the clear code (with the width in force before it).
    virtual void EmitClear();
    virtual void EncodePixels() = 0;

    // The packing itself, for the encoders' own loops.
    void PackCode(std::int32_t Code) {
        FBitAccumulator |= static_cast<std::uint64_t>(Code) << FBitCount;
        FBitCount += FCodeSize;
        if (FBitCount >= 32) {
            FBlockWriter->PutWord(static_cast<std::uint32_t>(FBitAccumulator));
            FBitAccumulator >>= 32;
            FBitCount -= 32;
        }
    }

    // Advances the walk to the next pixel (Cursor); false when the frame is
    // done. EncodePixels reads the first pixel at FPixels itself.
    bool NextPixel();
    // Moves Cursor to the first pixel of the next row in interlace order;
    // false after the last pass.
    bool NextInterlacedRow();

    // Every whole byte of packed bits goes to the block before the error
    // passes, so the partial output ends where the last complete byte did.
    [[noreturn]] void RaiseColorNotInTable();

    std::int32_t FColorLimit = 0;
    std::uint8_t FPixelBits = 0;
    TStream* FDestination = nullptr;
    std::int32_t FFrameWidth = 0;
    std::int32_t FFrameHeight = 0;
    bool FInterlaced = false;
    const std::uint8_t* FPixels = nullptr;
    std::unique_ptr<TGIFWriter> FBlockWriter;
    // Up to 31 + 12 pending bits; whole 32-bit words go out as soon as they fill.
    std::uint64_t FBitAccumulator = 0;
    std::int32_t FBitCount = 0;
    bool FClearPending = false;
    std::int32_t FCodeSize = 0;
    std::int32_t FStartCodeSize = 0;
    std::int16_t FCodeCeiling = 0;
    std::int16_t FClearMarker = 0;
    std::int16_t FEndMarker = 0;
    std::int16_t FFirstFreeCode = 0;
    const std::uint8_t* FCursor = nullptr;
    // Pixels left before a new row is chosen (in storage order: in the frame).
    std::int64_t FRowLeft = 0;
    // The row being coded, in interlace order.
    TInterlacedRows FRows{0};
};

// A new encoder of the kind; any value but ckRLE gives the LZW encoder.
std::unique_ptr<TGIFEncoder> CreateEncoder(TGIFCompressionKind Kind);

// One Encode with every input taken beforehand, so that the coding can run
// on another thread than the one that gathered the inputs. The pixels must
// stay unchanged until it is done.
struct TImageDataCoding {
    TGIFCompressionKind Kind = ckLZW;
    std::uint8_t BitsPerPixel = 0;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool Interlaced = false;
    const std::uint8_t* Pixels = nullptr;
    std::int32_t ColorLimit = 0;
    // Above 0, the LZW coding may give a pixel another entry of the frame's
    // colours (PaletteCount RGB triples) within this budget
    // (gif/codec/LossyLZWEncoder.h); the transparent index (-1: none) is
    // always kept. The run-length coder stays exact.
    std::int32_t Lossiness = 0;
    std::int32_t Transparent = -1;
    std::int32_t PaletteCount = 0;
    std::array<std::uint8_t, 3 * 256> Palette{};
    // Where the frame has a transparent index: the exact picture beneath
    // it, one 0x01RRGGBB per pixel (rows top to bottom; 0 where unknown),
    // so that the lossy coder may trade the transparent index for a colour
    // within budget of what shows through, and back; none keeps it exact.
    std::shared_ptr<const std::vector<std::uint32_t>> Beneath{};

    void EncodeTo(TStream& Destination) const;
};

}  // namespace gif

GIFKIT_PUBLIC_END
