#pragma once

#include "gifkit/Export.h"

// Writing a GIF frame by frame, without holding the document: the header,
// logical screen and global colour table go out with the first frame, each
// frame as soon as it is coded (on the frame encode threads, in order), the
// trailer at the end. A document stands for the screen and the settings
// (compression, global colour table, pixel limits) and owns the frames while
// they are made; its own frame list is neither written nor changed.
//
//     gif::TGIFStreamWriter writer(document, stream);
//     for (...) {
//         auto frame = writer.NewFrame();
//         frame->Assign(&bitmap);           // the import, as AppendFrame does
//         writer.Append(std::move(frame));  // coded and written in order
//     }
//     writer.Finish();                      // the trailer; the screen made final
//
// The bytes are those the document's SaveToStream writes once it holds the
// same frames, as long as the screen descriptor is the same at the first
// frame and at the end (it is for frames that each carry their own colour
// table and do not grow the screen after the first), or the stream can seek
// back to it: Finish rewrites the 13 bytes of the header and screen
// descriptor in place when they changed (the version, the screen's size, the
// colour resolution). On a stream that cannot seek (a pipe) the header says
// GIF89a and 8-bit colour from the start, which no frame can outgrow; a
// screen that grows after the first frame raises instead, so a caller sizes
// the document's screen for every frame first where it can. Frames without a colour table of their own are coded at
// the global table's depth. A lossy document's coder gets the picture the
// frames before leave beneath each frame, as the document's save gives it:
// the writer keeps that one picture of the screen, not the frames.

#include <cstdint>
#include <memory>

#include "gifkit/gif/GIFImage.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TGIFStreamWriter {
public:
    // Writes to Stream from its position; Document must outlive the writer.
    TGIFStreamWriter(TGIFImage& Document, TStream& Stream);
    // Without Finish, stops the coding threads and writes nothing more.
    ~TGIFStreamWriter();
    TGIFStreamWriter(const TGIFStreamWriter&) = delete;
    TGIFStreamWriter& operator=(const TGIFStreamWriter&) = delete;

    // An empty frame of the document (not in its list) to fill and Append.
    std::unique_ptr<TGIFSubImage> NewFrame();
    // Queues Frame, a frame of the document, for coding and writing; frames
    // are written in the order they are appended. An error in coding or
    // writing an earlier frame may pass here; the writer is then finished
    // with failure, and every later call raises it again.
    void Append(std::unique_ptr<TGIFSubImage> Frame);
    // Writes what is queued, the trailer, and the final screen descriptor;
    // flushes the buffer into the stream. Without a frame it raises
    // "Unknown GIF version" as a save of an empty document does.
    void Finish();

    std::int32_t FramesAppended() const { return FAppended; }
    // The most frames held at once (appended and not yet written and
    // freed): bounded by the coding threads, never by the frame count.
    std::int32_t PeakFramesHeld() const { return FPeakHeld; }

private:
    struct TState;
    void WriteHeader();
    // Frame's coding inputs; Frame joins the picture the next frame covers.
    TImageDataCoding TakeCoding(TGIFSubImage& Frame);
    void WriteOldest();
    void Fail();

    TGIFImage& FDocument;
    std::unique_ptr<TState> FState;
    std::int32_t FAppended = 0;
    std::int32_t FPeakHeld = 0;
};

}  // namespace gif

GIFKIT_PUBLIC_END
