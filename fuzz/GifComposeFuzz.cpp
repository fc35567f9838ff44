// Decodes arbitrary bytes as a GIF document and composes what loaded, one
// picture after each frame, through the synchronous painter on a clock that
// never sleeps: frame rendering, the disposals, transparency and tiling.
// The input's last byte chooses transparency, tiling and a small picture
// size (0: the logical screen's, within the fuzz pixel limit).

#include <cstddef>
#include <cstdint>

#include "fuzz/GifFuzzDocument.h"
#include "gifkit/gif/render/FrameComposer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif::TGIFImage document;
    fuzz::LoadGIF(document, data, size);
    const std::uint8_t choice = size > 0 ? data[size - 1] : 0;
    gif::TComposeSettings settings;
    settings.Transparent = (choice & 1) != 0;
    settings.Tiled = (choice & 2) != 0;
    settings.Width = (choice >> 2) & 7;
    settings.Height = (choice >> 5) & 7;
    try {
        document.RequirePictureSize(settings.Width > 0 ? settings.Width : document.Width(),
                                    settings.Height > 0 ? settings.Height : document.Height());
        gif::ComposeFrames(document, settings, [](std::int32_t, gif::TBitmap&) {});
    } catch (const platform::Exception&) {
    }
    return 0;
}
