// Decodes arbitrary bytes as a GIF document and writes what loaded through
// the lossy LZW coder, at the colour budget the input's last byte chooses
// (1 to 256), with the picture beneath each transparent frame composed for
// it; the bytes written must read again.

#include <cstddef>
#include <cstdint>

#include "fuzz/GifFuzzDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif::TGIFImage document;
    fuzz::LoadGIF(document, data, size);
    document.SetLossiness(size > 0 ? data[size - 1] + 1 : 1);
    try {
        // The coder composes the picture beneath the frames over the whole
        // logical screen: a picture of that size, held to the same limit.
        document.RequirePictureSize(document.Width(), document.Height());
        platform::TMemoryStream out;
        document.SaveToStream(out);
        gif::TGIFImage reread;
        fuzz::LoadGIF(reread, out.Memory(), static_cast<std::size_t>(out.Size()));
    } catch (const platform::Exception&) {
    }
    return 0;
}
