// Feeds arbitrary bytes to TJpegImage, converts what loads to a bitmap and
// draws it onto a small canvas, so that the reader, its error paths through
// the codec library and the conversions are all reached. Any error must be
// a platform::Exception; anything else (a crash, a sanitizer report, another
// exception type, a hang) is a finding.

#include <cstddef>
#include <cstdint>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/JpegImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::TBitmap canvas;
    canvas.SetPixelFormat(platform::pf24bit);
    canvas.SetSize(16, 16);
    platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
    platform::TJpegImage image;
    try {
        image.LoadFromStream(stream);
        platform::TBitmap bitmap;
        bitmap.Assign(&image);
        canvas.Canvas().StretchDraw(platform::Rect(0, 0, 16, 16), &image);
    } catch (const platform::Exception&) {
    }
    return 0;
}
