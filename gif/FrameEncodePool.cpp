#include "gif/FrameEncodePool.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "gif/GIFImage.h"
#include "gif/GIFSubImage.h"

namespace gif {

namespace {

std::atomic<std::int32_t> GFrameEncodeThreads{0};

// How far the coding may run ahead of the writer, per worker: enough to keep
// every worker busy while the writer waits for the oldest frame, and few
// enough that only a handful of frames' data is held at once.
constexpr std::int32_t kFramesAheadPerWorker = 2;

// The coding of frames ahead of the writer. The writer (the caller's thread)
// hands each frame's coding in order into a ring of slots, and takes the
// results back in the same order; workers take the slots' codings in order
// and fill their buffers.
class TFrameEncodePool {
public:
    TFrameEncodePool(std::int32_t Workers, std::int32_t Slots) : FSlots(static_cast<std::size_t>(Slots)) {
        FWorkers.reserve(static_cast<std::size_t>(Workers));
        for (std::int32_t i = 0; i < Workers; ++i)
            FWorkers.emplace_back([this] { Work(); });
    }

    ~TFrameEncodePool() {
        {
            std::lock_guard lock(FMutex);
            FStopping = true;
        }
        FWork.notify_all();
        for (std::thread& worker : FWorkers)
            worker.join();
    }

    TFrameEncodePool(const TFrameEncodePool&) = delete;
    TFrameEncodePool& operator=(const TFrameEncodePool&) = delete;

    // Queues frame Index's coding; its slot must be free (taken back).
    void Submit(std::int32_t Index, const TImageDataCoding& Coding) {
        {
            std::lock_guard lock(FMutex);
            TSlot& slot = SlotOf(Index);
            slot.Coding = Coding;
            slot.Data.Clear();
            slot.Error = nullptr;
            slot.Done = false;
            ++FSubmitted;
        }
        FWork.notify_one();
    }

    // Waits for frame Index's coding; the buffer stays the caller's until it
    // submits into the slot again. An error of the coding comes back in
    // Error.
    TMemoryStream& Take(std::int32_t Index, std::exception_ptr& Error) {
        std::unique_lock lock(FMutex);
        TSlot& slot = SlotOf(Index);
        FDone.wait(lock, [&slot] { return slot.Done; });
        Error = slot.Error;
        return slot.Data;
    }

private:
    struct TSlot {
        TImageDataCoding Coding;
        TMemoryStream Data;
        std::exception_ptr Error;
        bool Done = false;
    };

    TSlot& SlotOf(std::int32_t Index) { return FSlots[static_cast<std::size_t>(Index) % FSlots.size()]; }

    void Work() {
        for (;;) {
            std::unique_lock lock(FMutex);
            FWork.wait(lock, [this] { return FStopping || FStarted < FSubmitted; });
            if (FStopping)
                return;
            TSlot& slot = SlotOf(FStarted++);
            lock.unlock();
            // The slot is this worker's alone until it is marked done.
            try {
                slot.Coding.EncodeTo(slot.Data);
            } catch (...) {
                slot.Error = std::current_exception();
            }
            lock.lock();
            slot.Done = true;
            lock.unlock();
            FDone.notify_all();
        }
    }

    std::mutex FMutex;
    std::condition_variable FWork;
    std::condition_variable FDone;
    std::vector<TSlot> FSlots;
    std::int32_t FSubmitted = 0;
    std::int32_t FStarted = 0;
    bool FStopping = false;
    std::vector<std::thread> FWorkers;
};

}  // namespace

void SetFrameEncodeThreads(std::int32_t Count) { GFrameEncodeThreads = std::max(Count, 0); }

std::int32_t FrameEncodeThreads() {
    const std::int32_t count = GFrameEncodeThreads;
    if (count > 0)
        return count;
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
    // An empty frame writes no image data; its slot codes nothing. The
    // descriptor is prepared first, as the frame's save does before it codes:
    // preparing may clear the interlace flag that the coding reads.
    const auto codingOf = [&Frames](std::int32_t Index) {
        TGIFSubImage* frame = Frames.FrameAt(Index);
        if (frame->IsEmpty())
            return TImageDataCoding{};
        frame->PrepareDescriptor();
        return frame->ImageDataCoding();
    };
    const std::int32_t ahead = std::min(count, workers * kFramesAheadPerWorker);
    TFrameEncodePool pool(workers, ahead);
    for (std::int32_t i = 0; i < ahead; ++i)
        pool.Submit(i, codingOf(i));
    for (std::int32_t i = 0; i < count; ++i) {
        std::exception_ptr error;
        TMemoryStream& data = pool.Take(i, error);
        TGIFSubImage* frame = Frames.FrameAt(i);
        frame->SaveWithImageData(Stream, &data);
        if (error)
            std::rethrow_exception(error);
        AfterFrame(i);
        if (i + ahead < count)
            pool.Submit(i + ahead, codingOf(i + ahead));
    }
}

}  // namespace gif
