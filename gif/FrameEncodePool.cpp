/*
 * Keeps a ring of slots under one mutex and runs the jobs in it on worker threads, then uses that
 * pool to save frames. Submit fills a slot and raises Submitted, a worker claims it by raising
 * Started, and Wait sleeps until the slot is marked done. SaveFramesInOrder cuts the frames into
 * batches, has the workers code them into memory and writes the buffers on the calling thread.
 * When one worker would do, it makes no pool and saves each frame directly.
 */
#include "gifkit/gif/FrameEncodePool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "gifkit/gif/GIFImage.h"
#include "gifkit/gif/GIFSubImage.h"

namespace gif {

namespace {

std::atomic<std::int32_t> GFrameEncodeThreads{0};

}  // namespace

// The caller hands jobs in order into a ring of slots and takes them back
// in the same order; workers take the slots' jobs in order.
struct TOrderedWorkPool::TState {
    struct TSlot {
        std::function<void()> Job;
        std::exception_ptr Error;
        // Wait does not clear this, so a finished slot stays done until Submit reuses it.
        bool Done = false;
    };

    explicit TState(std::int32_t Slots) : Ring(static_cast<std::size_t>(Slots)) {}

    // With 4 slots, job 7 uses slot 3. Slots must be above zero, since the ring's size is the
    // divisor.
    TSlot& SlotOf(std::int32_t Index) { return Ring[static_cast<std::size_t>(Index) % Ring.size()]; }

    void Work() {
        for (;;) {
            std::unique_lock lock(Mutex);
            // Stopping is looked at first, so jobs submitted but not yet started are dropped when
            // the pool closes.
            WorkReady.wait(lock, [this] { return Stopping || Started < Submitted; });
            if (Stopping)
                return;
            // The slot is found from Started, not from the index given to Submit, so callers must
            // submit 0, 1, 2 and so on without gaps.
            TSlot& slot = SlotOf(Started++);
            lock.unlock();
            // The slot is this worker's alone until it is marked done.
            try {
                slot.Job();
            } catch (...) {
                // An exception leaving a thread's function would end the process; it is kept here
                // for Wait to hand over.
                slot.Error = std::current_exception();
            }
            lock.lock();
            slot.Done = true;
            lock.unlock();
            JobDone.notify_all();
        }
    }

    std::mutex Mutex;
    std::condition_variable WorkReady;
    std::condition_variable JobDone;
    std::vector<TSlot> Ring;
    std::int32_t Submitted = 0;
    std::int32_t Started = 0;
    bool Stopping = false;
    std::vector<std::thread> Workers;
};

TOrderedWorkPool::TOrderedWorkPool(std::int32_t Workers, std::int32_t Slots) : FState(std::make_unique<TState>(Slots)) {
    FState->Workers.reserve(static_cast<std::size_t>(Workers));
    for (std::int32_t i = 0; i < Workers; ++i)
        FState->Workers.emplace_back([State = FState.get()] { State->Work(); });
}

TOrderedWorkPool::~TOrderedWorkPool() {
    {
        // Set under the mutex, so that a worker between testing its condition and falling asleep
        // cannot miss the change.
        std::lock_guard lock(FState->Mutex);
        FState->Stopping = true;
    }
    FState->WorkReady.notify_all();
    for (std::thread& worker : FState->Workers)
        worker.join();
}

void TOrderedWorkPool::Submit(std::int32_t Index, std::function<void()> Job) {
    // The counter is thread-local, so the count goes to the submitting thread, not to the worker.
    ++WorkerJobCount();
    {
        std::lock_guard lock(FState->Mutex);
        TState::TSlot& slot = FState->SlotOf(Index);
        slot.Job = std::move(Job);
        slot.Error = nullptr;
        // Cleared before the lock is released; otherwise Wait would take the slot's previous job
        // for this one.
        slot.Done = false;
        ++FState->Submitted;
    }
    FState->WorkReady.notify_one();
}

std::exception_ptr TOrderedWorkPool::Wait(std::int32_t Index) {
    std::unique_lock lock(FState->Mutex);
    TState::TSlot& slot = FState->SlotOf(Index);
    FState->JobDone.wait(lock, [&slot] { return slot.Done; });
    return slot.Error;
}

void SetFrameEncodeThreads(std::int32_t Count) { GFrameEncodeThreads = std::max(Count, 0); }

std::int32_t FrameEncodeThreads() {
    const std::int32_t count = GFrameEncodeThreads;
    if (count > 0)
        return count;
    // hardware_concurrency may answer 0 when the number is unknown.
    return std::max(static_cast<std::int32_t>(std::thread::hardware_concurrency()), 1);
}

void SaveFramesInOrder(TGIFImageList& Frames, TStream& Stream, const std::function<void(std::int32_t)>& AfterFrame) {
    const std::int32_t count = Frames.ItemCount();
    const std::int32_t workers = std::min(FrameEncodeThreads(), count);
    if (workers <= 1) {
        for (std::int32_t i = 0; i < count; ++i) {
            Frames.FrameAt(i)->SaveToStream(Stream);
            AfterFrame(i);
        }
        return;
    }
    // Consecutive frames go to a worker together, about
    // kPixelsPerWorkerJob pixels and at most kFramesPerWorkerJob frames at a
    // time: many small frames would cost a hand-off each. Batch b holds
    // frames starts[b] to starts[b + 1].
    std::vector<std::int32_t> starts;
    std::int64_t pixels = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const TGIFSubImage* frame = Frames.FrameAt(i);
        const std::int64_t own = std::max<std::int64_t>(std::int64_t{frame->ImageWidth()} * frame->ImageHeight(), 1);
        // Frames of 100 by 100 go six to a batch: 60000 pixels fit in 65536, a seventh would make
        // 70000. A frame above the limit starts its own batch and the next frame starts another.
        if (starts.empty() || pixels + own > kPixelsPerWorkerJob || i - starts.back() == kFramesPerWorkerJob) {
            starts.push_back(i);
            pixels = 0;
        }
        pixels += own;
    }
    // The closing entry gives the last batch its end, as the next start does for the others.
    starts.push_back(count);
    const auto batches = static_cast<std::int32_t>(starts.size()) - 1;
    // An empty frame writes no image data; its entry codes nothing. The
    // descriptor is prepared first, as the frame's save does before it codes:
    // preparing may clear the interlace flag that the coding reads.
    struct TCoded {
        TImageDataCoding Coding;
        TMemoryStream Data;
    };
    struct TBatch {
        std::vector<std::unique_ptr<TCoded>> Frames;
        std::int32_t First = 0;
        std::int32_t Count = 0;
        // The frame whose coding failed, counted from First.
        std::int32_t Failed = -1;
    };
    RunInOrder<TBatch>(
        batches, std::min(workers, batches), std::min(workers, batches) * kJobsAheadPerWorker,
        [&Frames, &starts](std::int32_t Index, TBatch& Slot) {
            Slot.First = starts[static_cast<std::size_t>(Index)];
            Slot.Count = starts[static_cast<std::size_t>(Index) + 1] - Slot.First;
            Slot.Failed = -1;
            // A reused slot keeps its buffers and may hold more than this batch needs; Count tells
            // how many are in use.
            while (Slot.Frames.size() < static_cast<std::size_t>(Slot.Count))
                Slot.Frames.push_back(std::make_unique<TCoded>());
            for (std::int32_t k = 0; k < Slot.Count; ++k) {
                TGIFSubImage* frame = Frames.FrameAt(Slot.First + k);
                TCoded& coded = *Slot.Frames[static_cast<std::size_t>(k)];
                // Without the reset, an empty frame would code again what an earlier batch left in
                // this slot.
                coded.Coding = {};
                if (!frame->IsEmpty()) {
                    frame->PrepareDescriptor();
                    coded.Coding = frame->ImageDataCoding();
                }
                coded.Data.Clear();
            }
        },
        [](std::int32_t, TBatch& Slot) {
            for (std::int32_t k = 0; k < Slot.Count; ++k) {
                TCoded& coded = *Slot.Frames[static_cast<std::size_t>(k)];
                try {
                    coded.Coding.EncodeTo(coded.Data);
                } catch (...) {
                    // Remembers how far the batch got, then passes the error on to the pool, which
                    // hands it to the writing step.
                    Slot.Failed = k;
                    throw;
                }
            }
        },
        [&](std::int32_t, TBatch& Slot, const std::exception_ptr& Error) {
            for (std::int32_t k = 0; k < Slot.Count; ++k) {
                // The failed frame is saved too, with the bytes coded before the error. If the
                // batch starts at frame 10 and Failed is 2, frames 10 and 11 are written whole and
                // 12 in part, and AfterFrame is not called for 12.
                Frames.FrameAt(Slot.First + k)
                    ->SaveWithImageData(Stream, &Slot.Frames[static_cast<std::size_t>(k)]->Data);
                if (Error && k == Slot.Failed)
                    std::rethrow_exception(Error);
                AfterFrame(Slot.First + k);
            }
            // An error that came with Failed still -1 matches no k above and is raised here.
            if (Error)
                std::rethrow_exception(Error);
        });
}

}  // namespace gif
