// Loads arbitrary bytes as a bitmap, an icon and a metafile, imports what
// loads into a frame of a GIF document, renders the frame both ways with its
// mask and writes the document, so that every path from an outside picture
// to a stored frame is reached. Any error must be a platform::Exception;
// anything else (a crash, a sanitizer report, another exception type, a
// hang) is a finding.

#include <cstddef>
#include <cstdint>

#include "gifkit/gif/GIFImage.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {
template <class Graphic>
void ImportAndRender(const std::uint8_t* data, std::size_t size, gif::TDitherKind Dither) {
    platform::TReadOnlyMemoryStream stream(data, static_cast<std::int64_t>(size));
    Graphic graphic;
    gif::TGIFImage document;
    document.SetDitherKind(Dither);
    document.OnFormatWarning = [](platform::TObject*, std::uint8_t, const std::string&) {};
    try {
        graphic.LoadFromStream(stream);
        gif::TGIFSubImage* frame = document.Frames().FrameAt(document.AppendFrame(&graphic));
        frame->HasFrameMask();
        frame->RenderDithered();
        platform::TMemoryStream out;
        document.SaveToStream(out);
    } catch (const platform::Exception&) {
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ImportAndRender<platform::TBitmap>(data, size, gif::dkFloydSteinberg);
    ImportAndRender<platform::TIcon>(data, size, gif::dkNearest);
    ImportAndRender<platform::TMetafile>(data, size, gif::dkNearest);
    return 0;
}
