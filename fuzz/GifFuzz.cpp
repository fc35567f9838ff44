// Loads arbitrary bytes as a GIF document and, when they load, writes the
// document back out, plays it once through a painter, optimises it and
// writes and reads it again, so that the stream reader, the extension
// registries, the image data decoder, the writers, rendering, the disposals
// and the optimiser are all reached. Any error must be a
// platform::Exception; anything else (a crash, a sanitizer report, another
// exception type, a hang) is a finding.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/render/GIFPainter.h"
#include "gifkit/platform/SyncObjs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

constexpr std::int64_t kMaxPixelsToWrite = std::int64_t{1} << 24;
constexpr std::int64_t kMaxPixelsToPaint = std::int64_t{1} << 20;

// One pass, synchronous, on a clock that never sleeps, onto a small picture;
// the input's last byte chooses tiling and transparency. Tiled, the picture
// holds at most two tiles a side: every tile costs a blit per frame.
void PlayOnce(gif::TGIFImage& Document, std::uint8_t Choice) {
    platform::TManualClock clock;
    const platform::TClockOverride useClock(clock);
    const bool tiled = (Choice & 2) != 0;
    const std::int32_t width = tiled ? std::clamp(2 * Document.Width(), 1, 40) : 40;
    const std::int32_t height = tiled ? std::clamp(2 * Document.Height(), 1, 30) : 30;
    platform::TBitmap screen;
    screen.SetPixelFormat(platform::pf24bit);
    screen.SetWidth(width);
    screen.SetHeight(height);
    gif::TGIFDrawFlags flags;
    flags.Include(gif::dfAnimate);
    flags.Include(gif::dfResetEachPass);
    if (Choice & 1)
        flags.Include(gif::dfTransparent);
    if (tiled)
        flags.Include(gif::dfTiled);
    Document.StartPainter(nullptr, screen.Canvas(), flags, platform::TRect{0, 0, width, height});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
    gif::TGIFImage document;
    document.OnFormatWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
    try {
        document.LoadFromStream(stream);
    } catch (const platform::Exception&) {
        // A failed load keeps what was read before the error; write that too.
    }
    // Writing costs time in proportion to the pixels a file declares, not to
    // its size: a 30-byte file may declare a billion. Such documents are
    // read (which stops where the data ends) but not written again.
    std::int64_t pixels = 0;
    for (std::int32_t i = 0; i < document.Frames().ItemCount(); ++i)
        pixels += document.Frames().FrameAt(i)->PixelDataSize();
    if (pixels > kMaxPixelsToWrite)
        return 0;
    try {
        platform::TMemoryStream out;
        document.SaveToStream(out);
        gif::TGIFImage copy;
        copy.Assign(&document);
    } catch (const platform::Exception&) {
    }
    if (pixels <= kMaxPixelsToPaint && size > 0) {
        try {
            PlayOnce(document, data[size - 1]);
        } catch (const platform::Exception&) {
        }
        // The input's last byte chooses the steps too (never none).
        gif::TGIFOptimizeSteps steps(static_cast<std::uint8_t>((data[size - 1] >> 2) & 0x1F));
        if (steps.Bits() == 0)
            steps = gif::kAllOptimizeSteps;
        try {
            document.OptimizeDocument(steps, gif::rdNone, 8, gif::dkNearest);
            platform::TMemoryStream out;
            document.SaveToStream(out);
            out.SetPosition(0);
            gif::TGIFImage reread;
            reread.OnFormatWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
            reread.LoadFromStream(out);
        } catch (const platform::Exception&) {
        }
    }
    return 0;
}
