/*
 * Loads a GIF document and answers its frames, loop count and composed pictures. Both load
 * functions go through Load, which reads the document and then indexes the frames that hold an
 * image; Frame and ComposeFrames rely on that index. The index holds bare pointers into the
 * document, so whatever replaces the document must rebuild or clear it too. Editing frames through
 * Document() does not refresh it.
 */
#include "gifkit/gif/AnimationReader.h"

#include <utility>

#include "gifkit/gif/base/ScopeExit.h"

namespace gif {

TAnimationReader TAnimationReader::LoadFromFile(const std::string& FileName) {
    // The reader takes bytes and sub-blocks one at a time: from memory, not
    // a system call each.
    return platform::NamingFile(FileName, [&] {
        TMemoryStream stream;
        stream.LoadFromFile(FileName);
        TAnimationReader reader;
        reader.Load(stream);
        return reader;
    });
}

TAnimationReader TAnimationReader::LoadFromMemory(const void* Data, std::size_t Size) {
    platform::TReadOnlyMemoryStream stream(Data, static_cast<std::int64_t>(Size));
    TAnimationReader reader;
    reader.Load(stream);
    return reader;
}

TAnimationReader::TAnimationReader(std::unique_ptr<TGIFImage> Document) : FDocument(std::move(Document)) {
    // A null document becomes an empty one, because the accessors dereference FDocument without a
    // check.
    if (!FDocument)
        FDocument = std::make_unique<TGIFImage>();
    IndexFrames();
}

void TAnimationReader::Load(TStream& Stream) {
    FDocument = std::make_unique<TGIFImage>();
    FDocument->OnFormatWarning = [this](TObject*, std::uint8_t, const std::string& Message) {
        FWarnings.push_back(Message);
    };
    // The handler names this reader, which moves when returned.
    const TScopeExit dropHandler([this] { FDocument->OnFormatWarning = nullptr; });
    FDocument->LoadFromStream(Stream);
    IndexFrames();
}

// Positions in FFrames can differ from the document's own: if items 0 and 2 hold images and item 1
// is empty, Frame(1) answers item 2.
void TAnimationReader::IndexFrames() {
    FFrames.clear();
    TGIFImageList& frames = FDocument->Frames();
    for (std::int32_t i = 0; i < frames.ItemCount(); ++i)
        if (TGIFSubImage* frame = frames.FrameAt(i); !frame->IsEmpty())
            FFrames.push_back(frame);
}

TAnimationFrame TAnimationReader::Frame(std::int32_t Index) const {
    if (Index < 0 || Index >= FrameCount())
        RaiseGIFError(errors::SFrameIndexOutOfRange);
    const TGIFSubImage& frame = *FFrames[static_cast<std::size_t>(Index)];
    TAnimationFrame result;
    result.Left = frame.ImageLeft();
    result.Top = frame.ImageTop();
    result.Width = frame.ImageWidth();
    result.Height = frame.ImageHeight();
    result.Interlaced = frame.IsInterlaced();
    // Without a control block the defaults stand: delay 0, fdUnspecified and no transparent index.
    if (const TGIFGraphicControlExtension* control = frame.ControlExtension()) {
        result.DelayTime = control->DelayTime();
        result.Disposal = control->DisposalMethod();
        if (control->TransparentColorFlag())
            result.TransparentIndex = control->TransparentColorIndex();
    }
    frame.RequirePixels();
    // The spans own nothing. They survive a move of the reader, since the document stays where it
    // is on the heap, but not the document's destruction.
    result.Indices = {frame.PixelData(), static_cast<std::size_t>(frame.PixelDataSize())};
    const TGIFColorMap& table = frame.EffectiveColorTable();
    result.Colors = {table.Entries(), static_cast<std::size_t>(table.EntryCount())};
    return result;
}

std::optional<std::uint16_t> TAnimationReader::LoopCount() const {
    // The first looping block a player meets is the one it obeys.
    const TGIFImageList& frames = FDocument->Frames();
    // Walks the document's whole list rather than FFrames, so a looping block on an item without
    // an image is found too.
    for (std::int32_t i = 0; i < frames.ItemCount(); ++i) {
        const TGIFExtensionList& extensions = frames.FrameAt(i)->FrameExtensions();
        for (std::int32_t j = 0; j < extensions.ItemCount(); ++j)
            if (const auto* loop = dynamic_cast<const TGIFAppExtNSLoop*>(extensions.ExtensionAt(j)))
                return loop->LoopCount();
    }
    return std::nullopt;
}

std::int32_t TAnimationReader::ComposeFrames(const std::function<void(const TComposedFrame&)>& OnFrame,
                                             TPixelOrder Order) {
    if (FFrames.empty() || Width() <= 0 || Height() <= 0)
        return 0;
    TFrameCompositor compositor(*FDocument, Order);
    const std::int32_t shown = compositor.PassLength();
    // One object serves the whole pass: a callback that keeps a picture must copy it, as the next
    // turn overwrites it.
    TComposedFrame composed;
    for (std::int32_t i = 0; i < shown; ++i) {
        composed.FrameIndex = i;
        composed.Picture = compositor.Compose(i);
        OnFrame(composed);
    }
    return shown;
}

TFrameCompositor TAnimationReader::Compositor(TPixelOrder Order) const { return TFrameCompositor(*FDocument, Order); }

// Memory grows with the frame count: 20 pictures of 500 x 400 take 20 * 800,000 bytes, or 16 MB.
std::vector<TComposedFrame> TAnimationReader::ComposeAllFrames(TPixelOrder Order) {
    std::vector<TComposedFrame> all;
    ComposeFrames([&all](const TComposedFrame& Frame) { all.push_back(Frame); }, Order);
    return all;
}

std::unique_ptr<TGIFImage> TAnimationReader::TakeDocument() {
    std::unique_ptr<TGIFImage> taken = std::move(FDocument);
    // A fresh document keeps Width() and the other accessors usable, and the index is cleared
    // because its pointers belong to the document given away. FWarnings stays.
    FDocument = std::make_unique<TGIFImage>();
    FFrames.clear();
    return taken;
}

}  // namespace gif
