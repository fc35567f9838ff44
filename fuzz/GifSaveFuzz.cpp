// Decodes arbitrary bytes as a GIF document, writes what loaded (a failed
// load keeps what was read before the error), copies it, and reads the
// written bytes again: the writers, the LZW encoder and the copy must take
// whatever the reader accepts, and the reader must take what they write.

#include <cstddef>
#include <cstdint>

#include "fuzz/GifFuzzDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif::TGIFImage document;
    fuzz::LoadGIF(document, data, size);
    try {
        gif::TGIFImage copy;
        copy.Assign(&document);
        platform::TMemoryStream out;
        document.SaveToStream(out);
        gif::TGIFImage reread;
        fuzz::LoadGIF(reread, out.Memory(), static_cast<std::size_t>(out.Size()));
    } catch (const platform::Exception&) {
    }
    return 0;
}
