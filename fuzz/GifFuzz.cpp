// Decodes arbitrary bytes as a GIF document and nothing more, so that the
// stream reader, the extension registries and the image data decoder, the
// code most exposed to outside input, get every run to themselves. Saving,
// composing, optimising and the lossy coder have targets of their own.

#include <cstddef>
#include <cstdint>

#include "fuzz/GifFuzzDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif::TGIFImage document;
    fuzz::LoadGIF(document, data, size);
    // Every frame read, whole or cut short, answers its pixels or refuses.
    for (std::int32_t i = 0; i < document.Frames().ItemCount(); ++i) {
        try {
            document.Frames().FrameAt(i)->RequirePixels();
        } catch (const platform::Exception&) {
        }
    }
    return 0;
}
