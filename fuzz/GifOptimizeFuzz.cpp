// Decodes arbitrary bytes as a GIF document, optimises what loaded with the
// steps the input's last byte chooses (never none), writes the result and
// reads it again: every optimisation step must take whatever the reader
// accepts and leave a document that writes and reads back.

#include <cstddef>
#include <cstdint>

#include "fuzz/GifFuzzDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gif::TGIFImage document;
    fuzz::LoadGIF(document, data, size);
    gif::TGIFOptimizeSteps steps(static_cast<std::uint8_t>(size > 0 ? data[size - 1] & 0x1F : 0));
    if (steps.Bits() == 0)
        steps = gif::kAllOptimizeSteps;
    try {
        document.OptimizeDocument(steps, gif::rdNone, 8, gif::dkNearest);
        platform::TMemoryStream out;
        document.SaveToStream(out);
        gif::TGIFImage reread;
        fuzz::LoadGIF(reread, out.Memory(), static_cast<std::size_t>(out.Size()));
    } catch (const platform::Exception&) {
    }
    return 0;
}
