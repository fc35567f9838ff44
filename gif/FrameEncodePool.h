#pragma once

#include "gifkit/Export.h"

// Work on frames spread over worker threads and taken back in frame order:
// the ordered pool, and the save that uses it. Each frame's LZW or run-length
// data goes into a buffer of its own, a few frames ahead of the writer, and
// the frames are written in order on the caller's thread, so that the bytes
// are those of coding one frame after the other.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

#include "gifkit/gif/Platform.h"

GIFKIT_PUBLIC_BEGIN

namespace gif {

class TGIFImageList;

// Jobs run on worker threads in the order they were submitted, their results
// taken back in that order on the caller's thread: job Index runs in slot
// Index % Slots, which must have been taken back before it is reused, so at
// most Slots jobs are ahead of the caller. Every job has finished, or was
// never started, once the pool is destroyed.
class TOrderedWorkPool {
public:
    TOrderedWorkPool(std::int32_t Workers, std::int32_t Slots);
    ~TOrderedWorkPool();
    TOrderedWorkPool(const TOrderedWorkPool&) = delete;
    TOrderedWorkPool& operator=(const TOrderedWorkPool&) = delete;

    void Submit(std::int32_t Index, std::function<void()> Job);
    // Waits for job Index; answers the error that ended it, if any.
    std::exception_ptr Wait(std::int32_t Index);

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// How many jobs the ordered pools keep ahead of their caller per worker:
// enough to keep every worker busy while the caller waits for the oldest,
// and few enough that only a handful of results are held at once.
inline constexpr std::int32_t kJobsAheadPerWorker = 2;

// The worker threads a save (and gifkit generate's reading) uses: 0 (the
// start) means one per core. With one, frames are coded and written one
// after the other on the caller's thread.
void SetFrameEncodeThreads(std::int32_t Count);
std::int32_t FrameEncodeThreads();

// Writes every frame of Frames to Stream in order; AfterFrame(i) runs on the
// caller's thread once frame i is written. An error in a frame's coding
// passes after what the frame had written before it failed, as if the frame
// were coded where it is written; frames after it are not written.
void SaveFramesInOrder(TGIFImageList& Frames, TStream& Stream, const std::function<void(std::int32_t)>& AfterFrame);

}  // namespace gif

GIFKIT_PUBLIC_END
