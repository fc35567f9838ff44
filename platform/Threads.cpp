#include "gifkit/platform/Threads.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <system_error>

#include "gifkit/platform/SyncObjs.h"
#include "gifkit/platform/SysUtils.h"

namespace platform {

namespace {

// One step waiting for the main thread. It lives on the stack of the thread
// that queued it, which stays blocked until Done; the main thread touches it
// only under the queue's mutex or before setting Done.
struct TSyncRequest {
    std::function<void()> Method;
    // The release step of a FreeOnTerminate thread: its error is raised on
    // the main thread instead of going back to the (vanishing) worker.
    bool RaiseOnMainThread = false;
    bool Done = false;
    std::exception_ptr Error;
};

struct TSyncState {
    std::mutex Mutex;
    // Signalled when a step is queued or a thread finishes.
    std::condition_variable Changed;
    // Signalled when a step has run.
    std::condition_variable Completed;
    std::deque<TSyncRequest*> Queue;
    // Errors of release steps that met a destructor's wait, which cannot
    // raise them; the next CheckSynchronize raises them instead.
    std::deque<std::exception_ptr> Pending;

    std::mutex HookMutex;
    std::function<void()> WakeHook;
};

// Never destroyed: a worker may still be leaving its last Synchronize while the
// process runs its exit handlers.
TSyncState& Sync() {
    static TSyncState& state = *std::make_unique<TSyncState>().release();
    return state;
}

constinit std::atomic<TThreadID> nextThreadID{1};

std::atomic<TThreadID>& MainThreadSlot() {
    static std::atomic<TThreadID> slot{GetCurrentThreadId()};
    return slot;
}

// Fixes the main thread during static initialisation, even when nothing asks
// for it before main() runs.
[[maybe_unused]] const TThreadID staticInitThread = MainThreadSlot().load();

void CallWakeHook() {
    auto& sync = Sync();
    std::function<void()> hook;
    {
        std::lock_guard guard(sync.HookMutex);
        hook = sync.WakeHook;
    }
    if (hook)
        hook();
}

// Queues the request, wakes the main thread and blocks until the step ran.
// Answers the error of the wake-up hook, if it raised one. The hook runs with
// the queue locked, so the main thread cannot take the step before the hook
// returned: a hook call never comes late, after its step already ran and
// perhaps after whatever it wakes is gone.
std::exception_ptr QueueAndWait(TSyncRequest& request) {
    auto& sync = Sync();
    std::unique_lock lock(sync.Mutex);
    sync.Queue.push_back(&request);
    std::exception_ptr hookError;
    try {
        CallWakeHook();
    } catch (...) {
        hookError = std::current_exception();
    }
    sync.Changed.notify_all();
    sync.Completed.wait(lock, [&] { return request.Done; });
    return hookError;
}

void StashPendingError(std::exception_ptr error) {
    auto& sync = Sync();
    std::lock_guard guard(sync.Mutex);
    sync.Pending.push_back(std::move(error));
}

bool RunQueuedSteps(std::uint32_t TimeoutMs) {
    auto& sync = Sync();
    std::size_t budget = 0;
    {
        std::unique_lock lock(sync.Mutex);
        if (sync.Queue.empty() && TimeoutMs > 0) {
            const auto queued = [&] { return !sync.Queue.empty(); };
            if (TimeoutMs == INFINITE)
                sync.Changed.wait(lock, queued);
            else
                sync.Changed.wait_for(lock, std::chrono::milliseconds(TimeoutMs), queued);
        }
        budget = sync.Queue.size();
    }
    bool ran = false;
    for (; budget > 0; --budget) {
        TSyncRequest* request = nullptr;
        {
            std::lock_guard guard(sync.Mutex);
            if (sync.Queue.empty())
                break;
            request = sync.Queue.front();
            sync.Queue.pop_front();
        }
        ran = true;
        std::exception_ptr raiseHere;
        try {
            request->Method();
        } catch (...) {
            if (request->RaiseOnMainThread)
                raiseHere = std::current_exception();
            else
                request->Error = std::current_exception();
        }
        {
            std::lock_guard guard(sync.Mutex);
            request->Done = true;
        }
        sync.Completed.notify_all();
        if (raiseHere)
            std::rethrow_exception(raiseHere);
    }
    return ran;
}

}  // namespace

TThreadID GetCurrentThreadId() {
    thread_local const TThreadID id = nextThreadID.fetch_add(1);
    return id;
}

TThreadID MainThreadID() { return MainThreadSlot().load(); }

bool IsMainThread() { return GetCurrentThreadId() == MainThreadID(); }

void InitPlatformThreads() { MainThreadSlot().store(GetCurrentThreadId()); }

void RaiseAtNextCheckSynchronize(std::exception_ptr Error) {
    if (Error)
        StashPendingError(std::move(Error));
}

bool CheckSynchronize(std::uint32_t TimeoutMs) {
    if (!IsMainThread())
        throw EThread(Format(messages::SNotMainThread, "CheckSynchronize"));
    auto& sync = Sync();
    std::exception_ptr pending;
    {
        std::lock_guard guard(sync.Mutex);
        if (!sync.Pending.empty()) {
            pending = sync.Pending.front();
            sync.Pending.pop_front();
        }
    }
    if (pending)
        std::rethrow_exception(pending);
    return RunQueuedSteps(TimeoutMs);
}

void SetWakeMainThread(std::function<void()> Hook) {
    auto& sync = Sync();
    std::lock_guard guard(sync.HookMutex);
    sync.WakeHook = std::move(Hook);
}

TThread::TThread(bool CreateSuspended) : FCreateSuspended(CreateSuspended), FSuspended(CreateSuspended) {}

TThread::~TThread() {
    if (FReleasing.load()) {
        // The worker is blocked on the very step that destroys us and touches
        // nothing of the object once it wakes.
        std::lock_guard guard(FLock);
        if (FThread.joinable())
            FThread.detach();
        return;
    }
    {
        std::lock_guard guard(FLock);
        if (FStarted && FThread.get_id() == std::this_thread::get_id()) {
            FThread.detach();
            return;
        }
    }
    // Destroying a started FreeOnTerminate thread from outside is a misuse;
    // this at least keeps a worker that has not yet ended from releasing too.
    FFreeOnTerminate.store(false);
    TerminateAndWaitFor();
}

void TThread::AfterConstruction() {
    if (!FCreateSuspended)
        Resume();
}

void TThread::Resume() {
    std::lock_guard guard(FLock);
    if (FStarted)
        return;
    FSuspended.store(false);
    try {
        FThread = std::thread([this] { ThreadProc(); });
    } catch (const std::system_error&) {
        FSuspended.store(FCreateSuspended);
        throw EOutOfResources(messages::SOutOfResources);
    }
    FStarted = true;
}

std::int32_t TThread::WaitFor() {
    {
        std::lock_guard guard(FLock);
        if (!FStarted)
            throw EThread(messages::SThreadNotStarted);
        if (FThread.get_id() == std::this_thread::get_id())
            throw EThread(messages::SThreadWaitForSelf);
    }
    if (FFreeOnTerminate.load())
        throw EThread(messages::SThreadFreeOnTerminate);
    WaitUntilFinished(false);
    return ReturnValue();
}

void TThread::TerminateAndWaitFor() noexcept {
    if (FReleasing.load())
        return;
    Terminate();
    {
        std::lock_guard guard(FLock);
        if (!FStarted || FThread.get_id() == std::this_thread::get_id())
            return;
    }
    if (FFreeOnTerminate.load())
        return;
    WaitUntilFinished(true);
    std::thread worker;
    {
        std::lock_guard guard(FLock);
        worker = std::move(FThread);
    }
    if (worker.joinable())
        worker.join();
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard guard(FLock);
    return FFatalException;
}

void TThread::Synchronize(std::function<void()> Method) { Synchronize(this, std::move(Method)); }

void TThread::Synchronize(TThread* /*Thread*/, std::function<void()> Method) {
    if (!Method)
        return;
    if (IsMainThread()) {
        Method();
        return;
    }
    TSyncRequest request;
    request.Method = std::move(Method);
    const std::exception_ptr hookError = QueueAndWait(request);
    if (request.Error)
        std::rethrow_exception(request.Error);
    if (hookError)
        std::rethrow_exception(hookError);
}

void TThread::DoTerminate() {
    if (OnTerminate)
        OnTerminate(this);
}

void TThread::ThreadProc() {
    // Resume holds the lock until it has stored the std::thread; waiting for
    // it here keeps a quick run from releasing the object under Resume's feet.
    { std::lock_guard gate(FLock); }
    try {
        Execute();
    } catch (...) {
        std::lock_guard guard(FLock);
        FFatalException = std::current_exception();
    }
    const bool release = FFreeOnTerminate.load();
    if (release || OnTerminate) {
        TSyncRequest request;
        request.Method = [this, release] { TerminateStep(release); };
        request.RaiseOnMainThread = release;
        const std::exception_ptr hookError = QueueAndWait(request);
        if (release) {
            // The object is gone; only the hook's error is left to report.
            if (hookError)
                StashPendingError(hookError);
            return;
        }
        std::exception_ptr error = request.Error ? request.Error : hookError;
        if (error) {
            std::lock_guard guard(FLock);
            if (!FFatalException)
                FFatalException = std::move(error);
        }
    }
    MarkFinished();
}

void TThread::TerminateStep(bool release) {
    if (!release) {
        DoTerminate();
        return;
    }
    std::exception_ptr error;
    try {
        DoTerminate();
    } catch (...) {
        error = std::current_exception();
    }
    try {
        BeforeRelease();
    } catch (...) {
        if (!error)
            error = std::current_exception();
    }
    FReleasing.store(true);
    {
        // Takes back the allocation the factory handed out.
        std::unique_ptr<TThread> self(this);
    }
    if (error)
        std::rethrow_exception(error);
}

void TThread::MarkFinished() {
    auto& sync = Sync();
    FFinished.store(true);
    // Taking the mutex orders the store before any waiter's next check.
    { std::lock_guard guard(sync.Mutex); }
    sync.Changed.notify_all();
}

void TThread::WaitUntilFinished(bool stashErrors) {
    auto& sync = Sync();
    if (!IsMainThread()) {
        std::unique_lock lock(sync.Mutex);
        sync.Changed.wait(lock, [&] { return FFinished.load(); });
        return;
    }
    // The worker may be blocked in Synchronize: keep running its steps.
    for (;;) {
        {
            std::unique_lock lock(sync.Mutex);
            sync.Changed.wait(lock, [&] { return FFinished.load() || !sync.Queue.empty(); });
            if (FFinished.load())
                return;
        }
        if (!stashErrors) {
            RunQueuedSteps(0);
            continue;
        }
        try {
            RunQueuedSteps(0);
        } catch (...) {
            StashPendingError(std::current_exception());
        }
    }
}

}  // namespace platform
