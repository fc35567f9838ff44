#pragma once

#include "gifkit/Export.h"

// Work on frames spread over worker threads and taken back in frame order:
// the ordered pool, and the save that uses it. Each frame's LZW or run-length
// data goes into a buffer of its own, a few frames ahead of the writer, and
// the frames are written in order on the caller's thread, so that the bytes
// are those of coding one frame after the other.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

// A TOrderedWorkPool with a result of type TResult per slot: the caller
// submits jobs ahead (each filling its slot's result on a worker) and takes
// the results back in the order the jobs were submitted. A taken result
// stays valid until the next Submit, which may reuse its slot.
template <class TResult>
class TOrderedPipeline {
public:
    TOrderedPipeline(std::int32_t Workers, std::int32_t Ahead)
        : FResults(static_cast<std::size_t>(Ahead)), FPool(Workers, Ahead) {}

    std::int32_t Ahead() const { return static_cast<std::int32_t>(FResults.size()); }
    // Ahead jobs are waiting to be taken: the next Submit must wait for one.
    bool Full() const { return FSubmitted - FTaken == Ahead(); }
    // Jobs submitted and not yet taken.
    std::int32_t Pending() const { return FSubmitted - FTaken; }
    std::int32_t Submitted() const { return FSubmitted; }

    // The slot of the next job, for the caller to fill before Submit.
    TResult& NextSlot() {
        assert(!Full());
        return FResults[SlotOf(FSubmitted)];
    }
    // Runs Job(its slot's result) on a worker. The pipeline must not be full.
    void Submit(std::function<void(TResult&)> Job) {
        assert(!Full());
        TResult& result = NextSlot();
        FPool.Submit(FSubmitted++, [Job = std::move(Job), &result] { Job(result); });
    }

    struct TTaken {
        std::int32_t Index;
        TResult& Result;
        // The error that ended the job, if any.
        std::exception_ptr Error;
    };
    // Waits for the oldest job not taken yet. There must be one.
    TTaken TakeOldest() {
        assert(Pending() > 0);
        const std::int32_t index = FTaken++;
        std::exception_ptr error = FPool.Wait(index);
        return {index, FResults[SlotOf(index)], std::move(error)};
    }

private:
    std::size_t SlotOf(std::int32_t Index) const { return static_cast<std::size_t>(Index) % FResults.size(); }

    // Before the pool: the workers are gone before the results they fill.
    std::vector<TResult> FResults;
    TOrderedWorkPool FPool;
    std::int32_t FSubmitted = 0;
    std::int32_t FTaken = 0;
};

// Runs Count jobs through a pipeline of Workers threads with at most Ahead
// waiting to be taken: Prepare(i, result) on the caller's thread, then
// Work(i, result) on a worker, then Take(i, result, error) on the caller's
// thread, in order.
template <class TResult, class FPrepare, class FWork, class FTake>
void RunInOrder(std::int32_t Count, std::int32_t Workers, std::int32_t Ahead, FPrepare&& Prepare, FWork&& Work,
                FTake&& Take) {
    if (Count <= 0)
        return;
    TOrderedPipeline<TResult> pipeline(Workers, std::min(Ahead, Count));
    const auto takeOldest = [&pipeline, &Take] {
        auto taken = pipeline.TakeOldest();
        Take(taken.Index, taken.Result, taken.Error);
    };
    for (std::int32_t i = 0; i < Count; ++i) {
        if (pipeline.Full())
            takeOldest();
        Prepare(i, pipeline.NextSlot());
        pipeline.Submit([&Work, i](TResult& Result) { Work(i, Result); });
    }
    while (pipeline.Pending() > 0)
        takeOldest();
}

// Jobs handed to the pools' workers by this thread, counted: a hand-off
// costs two thread switches, more than coding a small frame, so tests read
// it to check that small frames go over in batches or not at all.
inline std::uint64_t& WorkerJobCount() {
    thread_local std::uint64_t count = 0;
    return count;
}

// A save codes frames on a worker in batches of about this many pixels (a
// large frame alone), and of at most this many frames, so that what is held
// in flight stays small.
inline constexpr std::int64_t kPixelsPerWorkerJob = 65536;
inline constexpr std::int32_t kFramesPerWorkerJob = 256;
// The streaming writer codes a frame of fewer pixels than this itself, once
// the frames before it are written.
inline constexpr std::int64_t kPixelsCodedInPlace = 4096;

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
