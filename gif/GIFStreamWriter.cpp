#include "gifkit/gif/GIFStreamWriter.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <utility>

#include "gifkit/gif/FrameEncodePool.h"
#include "gifkit/gif/LossyBeneath.h"
#include "gifkit/gif/base/StreamUtils.h"

namespace gif {

namespace {

// The deepest colour table a GIF holds, in bits.
constexpr std::int32_t kDeepestTable = 8;

// A frame waiting to be written, and its image data once coded.
struct TQueuedFrame {
    std::unique_ptr<TGIFSubImage> Frame;
    TMemoryStream Coded;
};

}  // namespace

struct TGIFStreamWriter::TState {
    explicit TState(TStream& Stream) : Buffer(Stream) {}

    TBufferedWriter Buffer;
    std::int64_t HeaderPosition = 0;
    TGIFHeader::TScreenBytes WrittenHeader{};
    bool HeaderWritten = false;
    // What the document would answer for the frames written so far.
    TGIFVersionKind Version = gvUnknown;
    std::int32_t Resolution = 0;
    std::int32_t Depth = 0;
    // The picture the frames written so far leave, for the lossy coder:
    // none until a frame is appended while the document is lossy, as the
    // document's save composes only when it is.
    std::optional<TBeneathComposer> Beneath;
    // None with one coding thread: each frame is coded as it is written.
    std::optional<TOrderedPipeline<TQueuedFrame>> Pipeline;
    std::exception_ptr Error;
    bool Finished = false;
};

TGIFStreamWriter::TGIFStreamWriter(TGIFImage& Document, TStream& Stream)
    : FDocument(Document), FState(std::make_unique<TState>(Stream)) {
    FState->Resolution = Document.ScreenHeader().ColorResolution();
    FState->Depth = Document.ScreenHeader().ColorDepth();
    // A stream that cannot go back to the header gets, from the first frame,
    // the fields a later frame could only widen: the version and the colour
    // depths. Its screen must be as large as it will be (see the header).
    if (Stream.Seek(0, soCurrent) < 0) {
        FState->Version = gv89a;
        FState->Resolution = kDeepestTable - 1;
        FState->Depth = kDeepestTable;
    }
    const std::int32_t workers = FrameEncodeThreads();
    if (workers > 1)
        FState->Pipeline.emplace(workers, workers * kJobsAheadPerWorker);
}

// The pipeline's destructor stops its workers before the frames they read go.
TGIFStreamWriter::~TGIFStreamWriter() = default;

std::unique_ptr<TGIFSubImage> TGIFStreamWriter::NewFrame() { return std::make_unique<TGIFSubImage>(&FDocument); }

void TGIFStreamWriter::Fail() {
    FState->Error = std::current_exception();
    FState->Pipeline.reset();
}

void TGIFStreamWriter::WriteHeader() {
    const TGIFHeader& header = FDocument.ScreenHeader();
    const TGIFVersionKind version = std::max(FState->Version, header.RequiredVersion());
    const TGIFHeader::TScreenBytes bytes =
        header.ScreenBytes(version, header.ScreenPackedFields(FState->Resolution, FState->Depth));
    if (!FState->HeaderWritten) {
        FState->HeaderPosition = FState->Buffer.Position();
        FState->Buffer.WriteBuffer(bytes.data(), kScreenBytesSize);
        if (header.GlobalColorTable().EntryCount() > 0)
            header.GlobalColorTable().WriteTable(FState->Buffer);
        FState->WrittenHeader = bytes;
        FState->HeaderWritten = true;
        return;
    }
    if (bytes == FState->WrittenHeader)
        return;
    // Only fixed-size fields change: the bytes after them stay where they
    // are. A pipe cannot go back; what it has taken would be wrong.
    const std::int64_t end = FState->Buffer.Position();
    if (FState->HeaderPosition < 0 || end < 0 ||
        FState->Buffer.Seek(FState->HeaderPosition, soBeginning) != FState->HeaderPosition)
        RaiseGIFError(errors::SScreenChangedUnseekable);
    FState->Buffer.WriteBuffer(bytes.data(), kScreenBytesSize);
    if (FState->Buffer.Seek(end, soBeginning) != end)
        RaiseGIFError(errors::SScreenChangedUnseekable);
    FState->WrittenHeader = bytes;
}

// Taken in frame order on the appending thread, as the document's save
// takes them: the descriptor is prepared first (that may clear the interlace
// flag the coding reads), and a lossy coder gets the picture the frames
// before leave beneath this one from the same composer as the document's.
TImageDataCoding TGIFStreamWriter::TakeCoding(TGIFSubImage& Frame) {
    if (!FState->Beneath && FDocument.Lossiness() > 0)
        FState->Beneath.emplace(FDocument.Width(), FDocument.Height(), FDocument.MaxPixels());
    // The document's save composes on its final screen. This one only grows
    // as frames are made, and what it gains holds nothing yet: growing the
    // picture with it gives the same pictures.
    if (FState->Beneath)
        FState->Beneath->GrowScreen(FDocument.Width(), FDocument.Height());
    TImageDataCoding coding;
    if (!Frame.IsEmpty()) {
        Frame.PrepareDescriptor();
        coding = Frame.ImageDataCoding(FState->Beneath ? &*FState->Beneath : nullptr);
    }
    if (FState->Beneath)
        FState->Beneath->Compose(Frame);
    return coding;
}

void TGIFStreamWriter::WriteOldest() {
    auto taken = FState->Pipeline->TakeOldest();
    // What the frame wrote before its coding failed goes out first, as a
    // whole-document save does.
    taken.Result.Frame->SaveWithImageData(FState->Buffer, &taken.Result.Coded);
    taken.Result.Frame.reset();
    taken.Result.Coded.Clear();
    if (taken.Error)
        std::rethrow_exception(taken.Error);
}

void TGIFStreamWriter::Append(std::unique_ptr<TGIFSubImage> Frame) {
    if (FState->Error)
        std::rethrow_exception(FState->Error);
    if (!Frame || FState->Finished)
        RaiseGIFError(errors::SUnsupportedClass);
    try {
        FState->Version = std::max(FState->Version, Frame->RequiredVersion());
        FState->Resolution = std::max(FState->Resolution, Frame->ColorDepth() - 1);
        FState->Depth = std::max(FState->Depth, Frame->ColorDepth());
        if (!FState->HeaderWritten)
            WriteHeader();
        ++FAppended;
        // A small frame costs less to code than to hand to a worker and
        // back; it may only go first when no frame waits before it.
        const bool small = std::int64_t{Frame->ImageWidth()} * Frame->ImageHeight() < kPixelsCodedInPlace;
        if (FState->Pipeline && small)
            while (FState->Pipeline->Pending() > 0)
                WriteOldest();
        if (!FState->Pipeline || small) {
            FPeakHeld = std::max(FPeakHeld, 1);
            Frame->SaveWithCoding(FState->Buffer, TakeCoding(*Frame));
            return;
        }
        auto& pipeline = *FState->Pipeline;
        if (pipeline.Full())
            WriteOldest();
        TQueuedFrame& slot = pipeline.NextSlot();
        const TImageDataCoding coding = TakeCoding(*Frame);
        slot.Frame = std::move(Frame);
        slot.Coded.Clear();
        pipeline.Submit([coding](TQueuedFrame& Queued) { coding.EncodeTo(Queued.Coded); });
        FPeakHeld = std::max(FPeakHeld, pipeline.Pending());
    } catch (...) {
        Fail();
        throw;
    }
}

void TGIFStreamWriter::Finish() {
    if (FState->Error)
        std::rethrow_exception(FState->Error);
    if (FState->Finished)
        return;
    try {
        if (!FState->HeaderWritten)
            RaiseGIFError(errors::SBadVersion);
        while (FState->Pipeline && FState->Pipeline->Pending() > 0)
            WriteOldest();
        TGIFTrailer trailer(&FDocument);
        trailer.SaveToStream(FState->Buffer);
        // The screen may have grown, or a later frame needed 89a.
        WriteHeader();
        FState->Buffer.Flush();
        FState->Finished = true;
        FState->Pipeline.reset();
    } catch (...) {
        Fail();
        throw;
    }
}

}  // namespace gif
