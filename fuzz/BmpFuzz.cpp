// Feeds arbitrary bytes to the framework's graphic readers (bitmaps, icons,
// metafiles) and draws what loads onto a small canvas, so that the readers
// and the object layer's handling of every pixel format they produce are both
// reached. Any error must be a platform::Exception; anything else (a crash, a
// sanitizer report, another exception type, a hang) is a finding.

#include <cstddef>
#include <cstdint>

#include "gifkit/platform/Bitmap.h"
#include "gifkit/platform/Icon.h"
#include "gifkit/platform/Metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
template <class Graphic>
void LoadAndDraw(const std::uint8_t* data, std::size_t size, platform::TBitmap& canvas) {
    platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
    Graphic graphic;
    try {
        graphic.LoadFromStream(stream);
        canvas.Canvas().StretchDraw(platform::Rect(0, 0, 16, 16), &graphic);
    } catch (const platform::Exception&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::TBitmap canvas;
    canvas.SetPixelFormat(platform::pf24bit);
    canvas.SetSize(16, 16);
    LoadAndDraw<platform::TBitmap>(data, size, canvas);
    LoadAndDraw<platform::TIcon>(data, size, canvas);
    LoadAndDraw<platform::TMetafile>(data, size, canvas);
    return 0;
}
