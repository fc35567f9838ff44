// Decodes arbitrary bytes as a GIF document and composes what loaded, one
// picture after each frame, through the compositor: the disposals, the
// transparency and every frame's place on the screen, then the picture
// resized as coalesce's --size and --tiled do. The input's last byte chooses
// transparency, the background, tiling and a small size (0: the logical
// screen's).

#include <cstddef>
#include <cstdint>

#include "fuzz/GifFuzzDocument.h"
#include "gifkit/gif/FrameCompositor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif::TGIFImage document;
    fuzz::LoadGIF(document, data, size);
    const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
    const std::int32_t width = (choice >> 2) & 7;
    const std::int32_t height = (choice >> 5) & 7;
    try {
        if (document.Width() <= 0 || document.Height() <= 0)
            return 0;
        gif::TFrameCompositor compositor(document);
        compositor.SetTransparency((choice & 1) != 0);
        if ((choice & 0x80) != 0)
            compositor.SetBackground(gif::TFrameCompositor::DocumentBackground(document));
        for (std::int32_t i = 0; i < compositor.PassLength(); ++i) {
            const gif::TPixelBuffer& picture = compositor.Compose(i);
            if (width > 0 && height > 0)
                gif::ResizePixels(picture.View(), width, height, (choice & 2) != 0);
        }
    } catch (const platform::Exception&) {
    }
    return 0;
}
