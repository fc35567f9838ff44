#pragma once

// Saving a document's frames with their image data coded on worker threads:
// each frame's LZW or run-length data goes into a buffer of its own, a few
// frames ahead of the writer, and the frames are written in order on the
// caller's thread, so that the bytes are those of coding one frame after the
// other.

#include <cstdint>
#include <functional>

#include "gif/Platform.h"

namespace gif {

class TGIFImageList;

// The worker threads a save uses: 0 (the start) means one per core. With
// one, frames are coded and written one after the other on the caller's
// thread.
void SetFrameEncodeThreads(std::int32_t Count);
std::int32_t FrameEncodeThreads();

// Writes every frame of Frames to Stream in order; AfterFrame(i) runs on the
// caller's thread once frame i is written. An error in a frame's coding
// passes after what the frame had written before it failed, as if the frame
// were coded where it is written; frames after it are not written.
void SaveFramesInOrder(TGIFImageList& Frames, TStream& Stream, const std::function<void(std::int32_t)>& AfterFrame);

}  // namespace gif
