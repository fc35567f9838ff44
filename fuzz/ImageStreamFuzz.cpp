// Feeds arbitrary bytes, as standard input would bring them, to gifkit
// generate's splitter of image streams (BMP, PNG and JPEG framing) and takes
// every image it finds. The only error allowed is a CommandError; a crash, a
// sanitizer report, a hang or an image that is not the bytes read is a
// finding.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tools/gifkit/ImageStream.h"
#include "tools/gifkit/CommandSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A file in memory stands for the pipe: read to its end like one.
    const int descriptor = ::memfd_create("image-stream", 0);
    if (descriptor < 0 || ::write(descriptor, data, size) != static_cast<ssize_t>(size) ||
        ::lseek(descriptor, 0, SEEK_SET) != 0)
        std::abort();
    gifkit::ImageStreamReader reader(descriptor, "standard input");
    std::vector<std::uint8_t> image;
    gifkit::ImageKind kind = gifkit::ImageKind::Unknown;
    std::size_t total = 0;
    try {
        while (reader.Next(image, kind)) {
            if (kind == gifkit::ImageKind::Unknown || image.size() > size - total)
                std::abort();
            total += image.size();
        }
    } catch (const gifkit::CommandError&) {
    }
    ::close(descriptor);
    return 0;
}
