// Feeds arbitrary bytes to the BMP and icon readers. Any error they raise
// must be a platform::Exception; anything else (a crash, a sanitizer report,
// another exception type, a hang) is a finding.

#include <cstddef>
#include <cstdint>

#include "platform/BmpCodec.h"
#include "platform/Streams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
        try {
            (void)platform::ReadBmp(stream);
        } catch (const platform::Exception&) {
        }
    }
    {
        platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
        try {
            (void)platform::ReadIco(stream);
        } catch (const platform::Exception&) {
        }
    }
    return 0;
}
