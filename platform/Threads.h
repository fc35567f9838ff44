#pragma once

#include "gifkit/Export.h"

// Threads and the main-thread synchronisation queue: TThread, Synchronize,
// CheckSynchronize, the identity of the main thread, and TThreadList.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "gifkit/platform/Classes.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

namespace messages {
inline constexpr const char* SNotMainThread = "%s called from a thread other than the main thread";
inline constexpr const char* SThreadNotStarted = "Cannot wait for a thread that was never started";
inline constexpr const char* SThreadWaitForSelf = "A thread cannot wait for itself";
inline constexpr const char* SThreadFreeOnTerminate = "Cannot wait for a thread that frees itself on terminate";
}  // namespace messages

using TThreadID = std::uint64_t;

// A stable id of the calling thread, never 0 and never reused within the
// process (the system's thread ids are recycled, these are not).
TThreadID GetCurrentThreadId();

// The thread that services the synchronisation queue: the one that last
// called InitPlatformThreads, or, before any call, the thread that ran static
// initialisation.
TThreadID MainThreadID();
bool IsMainThread();

// Makes the calling thread the main thread. Call it first thing in main().
void InitPlatformThreads();

enum TThreadPriority : std::uint8_t {
    tpIdle = 0,
    tpLowest,
    tpLower,
    tpNormal = 3,
    tpHigher,
    tpHighest,
    tpTimeCritical = 6
};

// Runs the queued synchronisation steps on the main thread, first waiting up
// to TimeoutMs milliseconds (real time; INFINITE waits without end) for one to
// arrive when none is queued. Answers whether it ran any. Steps are taken one
// at a time from the front of the queue, at most as many as were queued when
// running began, so a nested call from inside a step keeps the global order.
// Raises EThread off the main thread. An error a step raises normally goes
// back to the thread that queued it; the one exception is a thread's release
// step (see TThread), whose error is raised here. A release error met while a
// TThread destructor serviced the queue (a destructor cannot raise it) is
// raised by the next call, before it runs anything.
bool CheckSynchronize(std::uint32_t TimeoutMs = 0);

// Hands an error to the next CheckSynchronize call, which raises it before it
// runs anything: for code that meets an error where it cannot raise one (a
// destructor) and wants it reported where the queue is serviced.
void RaiseAtNextCheckSynchronize(std::exception_ptr Error);

// Called on the queuing thread every time a step is queued, so that an event
// loop learns that it should call CheckSynchronize. It runs before the main
// thread can take the step, with the queue locked: it should only post a
// wake-up, and must not synchronise itself. An empty hook removes it.
void SetWakeMainThread(std::function<void()> Hook);

// A thread object. Derive from it and override Execute.
//
// Starting. A thread created suspended starts only on Resume(). One created
// with CreateSuspended false cannot start inside the base constructor (the
// derived part would not exist yet), so it starts in AfterConstruction(),
// which the factories Create and CreateFreeOnTerminate call; Resume() also
// starts it. Until then Suspended() answers false and nothing runs.
//
// Ending. When Execute returns (an escaping exception is caught and kept in
// FatalException, never crashing the process) and OnTerminate is set or the
// thread frees itself, the worker queues one terminate step and blocks until
// the main thread has run it. The step calls DoTerminate (which calls
// OnTerminate) and then, with FreeOnTerminate, BeforeRelease and the
// destructor, all on the main thread inside CheckSynchronize (or a main-thread
// WaitFor or destructor that services the queue). An error raised there by
// OnTerminate or BeforeRelease does not go back to the worker: the object is
// released all the same and the error propagates out of that CheckSynchronize
// call, so a derived class can report a pending error from BeforeRelease.
// Without FreeOnTerminate, an error of OnTerminate goes back to the worker and
// becomes the FatalException unless one was already kept.
//
// Ownership. A FreeOnTerminate thread must live on the heap with no other
// owner (CreateFreeOnTerminate, or std::make_unique<T>(...).release()) and,
// once started, must not be destroyed by anyone else. Any other thread object
// is owned normally. OnTerminate and FreeOnTerminate are read by the worker
// when Execute returns: set them before starting the thread.
//
// Destruction of a thread that does not free itself: TerminateAndWaitFor. A
// thread that never started is not started at all (Execute never runs, no
// terminate step); otherwise wait until Execute and the terminate step are
// done, servicing the synchronisation queue meanwhile when on the main
// thread, then join. By the time the base destructor runs the derived part
// is gone, so a derived class whose Execute uses its own members calls
// TerminateAndWaitFor() first thing in its own destructor.
class TThread : public TObject {
public:
    PLATFORM_CLASS_NAME(TThread)

    explicit TThread(bool CreateSuspended);
    ~TThread() override;

    // Constructs a T and starts it unless it was created suspended.
    template <class T, class... A>
    static std::unique_ptr<T> Create(A&&... args) {
        static_assert(std::is_base_of_v<TThread, T>);
        auto thread = std::make_unique<T>(std::forward<A>(args)...);
        thread->AfterConstruction();
        return thread;
    }

    // Constructs a heap T that frees itself once its run has ended, and starts
    // it unless it was created suspended (then the caller must Resume it).
    template <class T, class... A>
    static T* CreateFreeOnTerminate(A&&... args) {
        static_assert(std::is_base_of_v<TThread, T>);
        auto thread = std::make_unique<T>(std::forward<A>(args)...);
        thread->SetFreeOnTerminate(true);
        thread->AfterConstruction();
        return thread.release();
    }

    // Starts a thread that was created with CreateSuspended false.
    void AfterConstruction();

    // Starts a suspended thread; does nothing once it was started.
    void Resume();
    bool Suspended() const { return FSuspended.load(); }

    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }

    // Blocks until Execute and the terminate step are done and answers
    // ReturnValue. On the main thread it services the synchronisation queue
    // while it waits (an error of a release step propagates). Raises EThread
    // for a thread that never started, for a FreeOnTerminate thread and when
    // called from the thread itself.
    std::int32_t WaitFor();

    // Terminate, then the wait of WaitFor and the join. Never raises, so that
    // destructors can call it: an error of a release step met while it
    // services the queue is kept for the next CheckSynchronize. Does no more
    // than Terminate for a thread that never started, a FreeOnTerminate
    // thread (it frees itself) or when called from the thread itself. Safe to
    // call more than once. For derived destructors (see above) and owners
    // that stop a thread explicitly.
    void TerminateAndWaitFor() noexcept;

    // Whether Execute and the terminate step are done.
    bool Finished() const { return FFinished.load(); }

    std::int32_t ReturnValue() const { return FReturnValue.load(); }

    // Stored only. Lowering a thread's priority on this system cannot be undone
    // without privileges, and a stopping thread is raised back to tpNormal so
    // that it can finish, so the value is not applied to the system thread.
    TThreadPriority Priority() const { return FPriority.load(); }
    void SetPriority(TThreadPriority Value) { FPriority.store(Value); }

    bool FreeOnTerminate() const { return FFreeOnTerminate.load(); }
    void SetFreeOnTerminate(bool Value) { FFreeOnTerminate.store(Value); }

    // The exception that escaped Execute, if any.
    std::exception_ptr FatalException() const;

    std::function<void(TObject* Sender)> OnTerminate;

    // Runs Method on the main thread: directly when called there, otherwise
    // queued (waking the main thread through the hook) while the caller blocks
    // until it has run. An error raised in Method is raised again in the
    // caller, with its type. Thread may be null.
    void Synchronize(std::function<void()> Method);
    static void Synchronize(TThread* Thread, std::function<void()> Method);

protected:
    virtual void Execute() = 0;

    // Runs on the main thread inside the terminate step; calls OnTerminate.
    virtual void DoTerminate();

    // Runs on the main thread right before a FreeOnTerminate thread destroys
    // itself. An error raised here reaches the caller of CheckSynchronize; the
    // object is destroyed nevertheless.
    virtual void BeforeRelease() {}

    void SetReturnValue(std::int32_t Value) { FReturnValue.store(Value); }

private:
    void ThreadProc();
    void TerminateStep(bool release);
    void MarkFinished();
    void WaitUntilFinished(bool stashErrors);

    mutable std::mutex FLock;  // guards FThread, FStarted and FFatalException
    std::thread FThread;
    bool FStarted = false;
    bool FCreateSuspended;

    std::atomic<bool> FReleasing{false};
    std::atomic<bool> FSuspended;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FFreeOnTerminate{false};
    std::atomic<TThreadPriority> FPriority{tpNormal};
    std::atomic<std::int32_t> FReturnValue{0};
    std::exception_ptr FFatalException;
};

// A list shared between threads. LockList answers the list with the lock
// held; UnlockList releases it. The lock is recursive, so its holder may call
// the helpers (or LockList again) while it holds it.
template <class T>
class TThreadList {
public:
    // Holds the lock for its lifetime.
    class Locked {
    public:
        explicit Locked(TThreadList& owner) : FOwner(owner), FList(owner.LockList()) {}
        ~Locked() { FOwner.UnlockList(); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

        TList<T>& List() const { return FList; }
        TList<T>* operator->() const { return &FList; }

    private:
        TThreadList& FOwner;
        TList<T>& FList;
    };

    TList<T>& LockList() {
        FLock.lock();
        return FList;
    }
    void UnlockList() { FLock.unlock(); }

    // Adds Item unless it is already listed, as the framework's list does by
    // default.
    void Add(const T& Item) {
        std::lock_guard guard(FLock);
        if (FList.IndexOf(Item) < 0)
            FList.Add(Item);
    }
    void Remove(const T& Item) {
        std::lock_guard guard(FLock);
        FList.Remove(Item);
    }
    void Clear() {
        std::lock_guard guard(FLock);
        FList.Clear();
    }
    std::int32_t Count() const {
        std::lock_guard guard(FLock);
        return FList.Count();
    }
    bool Contains(const T& Item) const {
        std::lock_guard guard(FLock);
        return FList.IndexOf(Item) >= 0;
    }

private:
    mutable std::recursive_mutex FLock;
    TList<T> FList;
};

}  // namespace platform

GIFKIT_PUBLIC_END
