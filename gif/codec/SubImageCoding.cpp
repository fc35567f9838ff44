// The frame's image data operations, which choose the coder's inputs from
// the frame and its document.

#include <cstring>

#include "gif/GIFImage.h"
#include "gif/StreamUtils.h"
#include "gif/codec/GIFEncoder.h"
#include "gif/codec/LZWDecoder.h"

namespace gif {

void TGIFSubImage::WriteImageData(TStream& Stream) {
    std::int32_t bits = 0;
    std::int32_t limit = 0;
    const std::int32_t localCount = FLocalColorTable->EntryCount();
    if (localCount > 0) {
        bits = BitsForColors(localCount);
        limit = localCount;
    } else {
        bits = OwnerImage() ? OwnerImage()->ColorDepth() : 8;
        limit = std::int32_t{1} << bits;
    }
    const TGIFCompressionKind kind = OwnerImage() ? OwnerImage()->CompressionKind() : ckLZW;
    std::unique_ptr<TGIFEncoder> encoder = CreateEncoder(kind);
    encoder->Encode(Stream, static_cast<std::uint8_t>(bits), ImageWidth(), ImageHeight(), IsInterlaced(), PixelData(),
                    limit);
}

void TGIFSubImage::ReadImageData(TStream& Stream) {
    AllocatePixels();
    // Pixels that the data does not reach show as transparent, when the
    // frame has a transparent colour.
    if (FIsTransparent && FControlExtension && FPixelData && FControlExtension->TransparentColorIndex() != 0)
        std::memset(FPixelData.get(), FControlExtension->TransparentColorIndex(),
                    static_cast<std::size_t>(FPixelDataSize));
    DecodeImageData(Stream, FPixelData.get(), ImageWidth(), ImageHeight(), IsInterlaced(),
                    [this](const char* Message) { ReportWarning(1, Message); });
}

}  // namespace gif
