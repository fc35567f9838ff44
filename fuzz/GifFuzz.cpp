// Loads arbitrary bytes as a GIF document and, when they load, writes the
// document back out, so that the stream reader, the extension registries,
// the image data decoder and the writers are all reached. Any error must be
// a platform::Exception; anything else (a crash, a sanitizer report, another
// exception type, a hang) is a finding.

#include <cstddef>
#include <cstdint>

#include "gif/GIFImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
    gif::TGIFImage document;
    document.OnFormatWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
    try {
        document.LoadFromStream(stream);
    } catch (const platform::Exception&) {
        // A failed load keeps what was read before the error; write that too.
    }
    try {
        platform::TMemoryStream out;
        document.SaveToStream(out);
        gif::TGIFImage copy;
        copy.Assign(&document);
    } catch (const platform::Exception&) {
    }
    return 0;
}
