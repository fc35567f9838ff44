/*
 * Turns a frame of pixel indexes into GIF image data, with the compression itself left to the
 * subclass's EncodePixels. Encode sets up the code widths, markers and pixel walk that the
 * subclass relies on, then runs it between the code size byte and the terminator. Codes collect in
 * FBitAccumulator, pass to FBlockWriter as whole bytes or words, and reach the destination as
 * sub-blocks. EncodeTo picks the exact or lossy encoder for a prepared set of inputs.
 */
#include "gifkit/gif/codec/GIFEncoder.h"

#include <algorithm>
#include <cassert>

#include "gifkit/gif/base/GIFErrors.h"
#include "gifkit/gif/base/GIFException.h"
#include "gifkit/gif/codec/LZWEncoder.h"
#include "gifkit/gif/codec/LossyLZWEncoder.h"
#include "gifkit/gif/codec/RLEEncoder.h"

namespace gif {

namespace {

// Frees the block writer on every way out of Encode; on an error path its
// destructor writes out the partly filled block.
class TBlockWriterScope {
public:
    explicit TBlockWriterScope(std::unique_ptr<TGIFWriter>& Writer) : FWriter(Writer) {}
    TBlockWriterScope(const TBlockWriterScope&) = delete;
    TBlockWriterScope& operator=(const TBlockWriterScope&) = delete;
    ~TBlockWriterScope() { FWriter.reset(); }

private:
    std::unique_ptr<TGIFWriter>& FWriter;
};

}  // namespace

void TGIFEncoder::Encode(TStream& Destination, std::uint8_t BitsPerPixel, std::int32_t Width, std::int32_t Height,
                         bool Interlaced, const std::uint8_t* Pixels, std::int32_t ColorLimit) {
    assert(BitsPerPixel <= 8);
    FDestination = &Destination;
    // One bit per pixel is raised to 2, giving 3-bit first codes, clear code 4, end code 5 and
    // first free code 6. Eight bits give 9, 256, 257 and 258.
    FPixelBits = std::clamp<std::uint8_t>(BitsPerPixel, 2, 8);
    FFrameWidth = Width;
    FFrameHeight = Height;
    FInterlaced = Interlaced;
    FPixels = Pixels;
    FColorLimit = ColorLimit;
    FStartCodeSize = FPixelBits + 1;
    // The code size byte and the terminator go through the plain write.
    const std::uint8_t codeSizeByte = FPixelBits;
    Destination.Write(&codeSizeByte, 1);

    FCodeSize = FStartCodeSize;
    FCodeCeiling = CodeMaskForSize(FCodeSize);
    FClearMarker = static_cast<std::int16_t>(1 << (FStartCodeSize - 1));
    FEndMarker = static_cast<std::int16_t>(FClearMarker + 1);
    FFirstFreeCode = static_cast<std::int16_t>(FClearMarker + 2);
    FBitAccumulator = 0;
    FBitCount = 0;
    FClearPending = false;

    // Widened before multiplying, since the product of two 32-bit sizes may not fit in 32 bits.
    FRowLeft = Interlaced ? Width : static_cast<std::int64_t>(Width) * Height;
    FRows = TInterlacedRows(Height);
    FCursor = Pixels;

    FBlockWriter = std::make_unique<TGIFWriter>(Destination);
    {
        TBlockWriterScope scope(FBlockWriter);
        if (Pixels != nullptr && Width > 0 && Height > 0)
            EncodePixels();
        EmitCode(FEndMarker);
        // The last block must go out before the terminator. Flushing here lets a write error reach
        // the caller, which the writer's destructor would swallow.
        FBlockWriter->FlushPending();
    }
    const std::uint8_t terminator = 0;
    Destination.Write(&terminator, 1);
}

void TGIFEncoder::EmitCode(std::int32_t Code) {
    PackCode(Code);
    if (Code == FEndMarker) {
        // With 11 bits left this writes two bytes, the upper five bits zero, and leaves the count
        // at -5, hence the reset below.
        for (; FBitCount > 0; FBitCount -= 8) {
            FBlockWriter->PutByte(static_cast<std::uint8_t>(FBitAccumulator));
            FBitAccumulator >>= 8;
        }
        FBitCount = 0;
        FBitAccumulator = 0;
    }
}

void TGIFEncoder::EmitClear() {
    FClearPending = true;
    EmitCode(FClearMarker);
}

bool TGIFEncoder::NextPixel() {
    // The count includes the current pixel: in an interlaced row of width 3, two calls step right
    // and the third picks the next row.
    if (--FRowLeft > 0) {
        ++FCursor;
        return true;
    }
    if (!FInterlaced)
        return false;
    FRowLeft = FFrameWidth;
    return NextInterlacedRow();
}

bool TGIFEncoder::NextInterlacedRow() {
    if (!FRows.Next())
        return false;
    FCursor = FPixels + static_cast<std::ptrdiff_t>(FRows.Row()) * FFrameWidth;
    return true;
}

void TGIFEncoder::RaiseColorNotInTable() {
    // Up to seven leftover bits are dropped; the block itself is written when unwinding destroys
    // the writer.
    for (; FBitCount >= 8; FBitCount -= 8) {
        FBlockWriter->PutByte(static_cast<std::uint8_t>(FBitAccumulator));
        FBitAccumulator >>= 8;
    }
    RaiseGIFError(errors::SColorNotInTable);
}

std::unique_ptr<TGIFEncoder> CreateEncoder(TGIFCompressionKind Kind) {
    if (Kind == ckRLE)
        return std::make_unique<TRLEEncoder>();
    return std::make_unique<TLZWEncoder>();
}

void TImageDataCoding::EncodeTo(TStream& Destination) const {
    if (Kind != ckRLE && Lossiness > 0) {
        // A picture of another size could not be indexed by the frame's pixels, so it is treated
        // as absent.
        const bool beneath = Beneath && Beneath->size() == static_cast<std::size_t>(Width) * Height;
        TLossyLZWEncoder(Lossiness, Palette.data(), PaletteCount, Transparent, beneath ? Beneath->data() : nullptr)
            .Encode(Destination, BitsPerPixel, Width, Height, Interlaced, Pixels, ColorLimit);
        return;
    }
    CreateEncoder(Kind)->Encode(Destination, BitsPerPixel, Width, Height, Interlaced, Pixels, ColorLimit);
}

}  // namespace gif
