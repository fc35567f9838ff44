/*
 * Exercises the platform library's threading layer: threads, the synchronisation queue, the locked
 * list, events, the replaceable clock and the message queue. The test body acts as the main
 * thread, while TFunctionThread or std::thread supplies the workers. A worker blocked in
 * Synchronize gets on when the main thread services the queue, through CheckSynchronize, WaitFor,
 * ProcessMessages or a thread's destructor. Flags, counters and events force the order of steps
 * where it matters, with bounded waits in the helpers. Hooks, clock and queues are process-wide,
 * so the tests that replace them open with a TGlobalsReset.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gifkit/platform/Exceptions.h"
#include "gifkit/platform/SyncObjs.h"
#include "gifkit/platform/SysUtils.h"
#include "gifkit/platform/Threads.h"

using namespace platform;

namespace {

// Generous for a loaded two-core machine under sanitizers; only a broken
// implementation ever waits this long.
constexpr auto kPatience = std::chrono::seconds(30);

// A one-shot flag other threads can wait for, with a bounded wait.
class TFlag {
public:
    // The flag changes under the mutex, so a waiter that has just found it false cannot miss the
    // notification before it sleeps. Notifying after the unlock keeps the woken thread from
    // running straight into a held mutex.
    void Set() {
        {
            std::lock_guard guard(FMutex);
            FSet = true;
        }
        FChanged.notify_all();
    }
    bool IsSet() {
        std::lock_guard guard(FMutex);
        return FSet;
    }
    // Answers false when kPatience runs out. The predicate is checked before sleeping, so a Set
    // that came earlier counts, and a spurious wakeup does not end the wait. Nothing clears the
    // flag, so later calls return at once.
    bool Wait() {
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, kPatience, [&] { return FSet; });
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FSet = false;
};

// Counts calls and lets a test wait until a number was reached.
class TCounter {
public:
    void Increment() {
        {
            std::lock_guard guard(FMutex);
            ++FCount;
        }
        FChanged.notify_all();
    }
    int Count() {
        std::lock_guard guard(FMutex);
        return FCount;
    }
    // Compares with >=, because several increments may arrive before the waiter wakes. The count
    // is cumulative: a test that reuses one counter has to add its target to the count it started
    // from.
    bool WaitFor(int count) {
        std::unique_lock lock(FMutex);
        return FChanged.wait_for(lock, kPatience, [&] { return FCount >= count; });
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    int FCount = 0;
};

// Services the synchronisation queue until done() holds or patience runs out.
bool PumpUntil(const std::function<bool()>& done) {
    // The deadline uses the standard steady clock rather than the platform clock, so a manual
    // clock installed by a test cannot stretch or shorten it.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        // The condition is tested before the deadline, so one that already holds succeeds without
        // servicing anything. Errors raised by a queued step are not caught here and pass through
        // to the test.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The short wait bounds how late a change is noticed that queues nothing, such as a worker
        // setting its finished flag after its last step.
        CheckSynchronize(20);
    }
    return true;
}

// Puts every process-wide hook and queue back as a fresh process has them.
class TGlobalsReset {
public:
    // Clearing at both ends shields the test from what ran before it and drops hooks that hold
    // references to the test's locals. Declare the object first in a test, so that it is destroyed
    // last, after the threads that may still use those hooks.
    TGlobalsReset() { Clear(); }
    ~TGlobalsReset() { Clear(); }
    TGlobalsReset(const TGlobalsReset&) = delete;
    TGlobalsReset& operator=(const TGlobalsReset&) = delete;

private:
    // The hooks go before the queue is drained. PeekMessage runs the message pump on the main
    // thread, and a pump left in place could reach locals of the test that have already been
    // destroyed.
    static void Clear() {
        SetWakeMainThread({});
        SetMessageDispatcher({});
        SetMessagePump({});
        SetClock(nullptr);
        TMsg msg;
        // Each call removes one message, a pending quit included, and the loop ends when the queue
        // answers that it is empty.
        while (PeekMessage(msg, PM_REMOVE)) {
        }
    }
};

// A thread whose Execute is a function given at construction.
class TFunctionThread : public TThread {
public:
    using TBody = std::function<void(TFunctionThread&)>;

    // The base is constructed before FBody, so the thread must not enter Execute during the base
    // constructor. Tests that construct this class directly pass true and call Resume afterwards;
    // the one that wants an immediate start goes through TThread::Create.
    TFunctionThread(bool CreateSuspended, TBody Body) : TThread(CreateSuspended), FBody(std::move(Body)) {}
    // The thread has to end here, not in the base destructor: by then FBody is destroyed and
    // Execute no longer resolves to this class. A body that loops must therefore watch Terminated,
    // or destruction will not finish.
    ~TFunctionThread() override { TerminateAndWaitFor(); }

    // Lets the body, which is a function outside the class, set the value that WaitFor and
    // ReturnValue answer.
    void Answer(std::int32_t Value) { SetReturnValue(Value); }

protected:
    void Execute() override { FBody(*this); }

private:
    TBody FBody;
};

// Reports its own destruction, and can fail right before it is released.
class TReleasedThread : public TThread {
public:
    // Starts suspended, so that a test can attach OnTerminate before calling Resume. A null
    // ReleaseError means the release goes through without an error.
    TReleasedThread(std::atomic<bool>& Destroyed, std::atomic<TThreadID>& DestroyedOn, const char* ReleaseError)
        : TThread(true), FDestroyed(Destroyed), FDestroyedOn(DestroyedOn), FReleaseError(ReleaseError) {}
    // The thread id is stored before the flag, so whoever sees the flag set also reads the final
    // id.
    ~TReleasedThread() override {
        FDestroyedOn.store(GetCurrentThreadId());
        FDestroyed.store(true);
    }

protected:
    void Execute() override {}
    // Runs as part of the release step on the main thread. What it throws comes out of
    // CheckSynchronize, and the object is destroyed all the same.
    void BeforeRelease() override {
        if (FReleaseError != nullptr)
            throw EInvalidGraphic(FReleaseError);
    }

private:
    // References, because the test reads both values after this object is gone. The variables must
    // outlive the thread.
    std::atomic<bool>& FDestroyed;
    std::atomic<TThreadID>& FDestroyedOn;
    const char* FReleaseError;
};

// Raises the exception in p and answers "<type>: <message>" for the types the
// tests use, so that both the class and the text are compared.
std::string Describe(const std::exception_ptr& p) {
    // The pointer must not be null, since rethrowing a null one is undefined; callers assert it
    // first or take it from a live catch block. Handlers are tried from top to bottom, so a type
    // added here has to stand above any base class of its own.
    try {
        std::rethrow_exception(p);
    } catch (const EReadError& e) {
        return std::string("EReadError: ") + e.what();
    } catch (const EConvertError& e) {
        return std::string("EConvertError: ") + e.what();
    } catch (const EInvalidGraphic& e) {
        return std::string("EInvalidGraphic: ") + e.what();
    } catch (const EThread& e) {
        return std::string("EThread: ") + e.what();
    } catch (const std::logic_error& e) {
        return std::string("std::logic_error: ") + e.what();
    } catch (...) {
        return "unknown";
    }
}

// ---------------------------------------------------------------- TThread

TEST(TThread, ThreadIdsAreStableNonZeroAndDistinct) {
    const TThreadID mine = GetCurrentThreadId();
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(GetCurrentThreadId(), mine);
    EXPECT_EQ(MainThreadID(), mine) << "the test main runs on the static-initialisation thread";
    EXPECT_TRUE(IsMainThread());

    TThreadID first = 0;
    TThreadID second = 0;
    bool isMain = true;
    std::thread worker([&] {
        first = GetCurrentThreadId();
        second = GetCurrentThreadId();
        isMain = IsMainThread();
    });
    // The plain variables need no lock: the worker writes them before it ends, and join orders
    // those writes before the reads below.
    worker.join();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, mine);
    EXPECT_FALSE(isMain);
}

TEST(TThread, InitPlatformThreadsMakesTheCallerTheMainThread) {
    const TThreadID original = MainThreadID();
    TThreadID worker = 0;
    TThreadID mainSeenByWorker = 0;
    std::thread other([&] {
        // The main thread is whichever thread made this call last, so after the join the recorded
        // id belongs to a thread that has ended and the test thread no longer counts as main.
        InitPlatformThreads();
        worker = GetCurrentThreadId();
        mainSeenByWorker = MainThreadID();
    });
    other.join();
    EXPECT_EQ(mainSeenByWorker, worker);
    EXPECT_EQ(MainThreadID(), worker);
    EXPECT_FALSE(IsMainThread());

    // Claims the role back for the test thread. Without this call later tests would fail, because
    // CheckSynchronize and ProcessMessages refuse to run off the main thread.
    InitPlatformThreads();
    EXPECT_EQ(MainThreadID(), original);
    EXPECT_TRUE(IsMainThread());
}

TEST(TThread, PrioritiesHaveTheirFrameworkValues) {
    EXPECT_EQ(static_cast<int>(tpIdle), 0);
    EXPECT_EQ(static_cast<int>(tpLowest), 1);
    EXPECT_EQ(static_cast<int>(tpLower), 2);
    EXPECT_EQ(static_cast<int>(tpNormal), 3);
    EXPECT_EQ(static_cast<int>(tpHigher), 4);
    EXPECT_EQ(static_cast<int>(tpHighest), 5);
    EXPECT_EQ(static_cast<int>(tpTimeCritical), 6);
}

TEST(TThread, PriorityIsStoredBeforeAndWhileRunning) {
    TFlag running;
    TFlag release;
    TFunctionThread thread(true, [&](TFunctionThread&) {
        running.Set();
        // Keeps the body alive so that the later SetPriority meets a running thread and not a
        // finished one.
        release.Wait();
    });
    EXPECT_EQ(thread.Priority(), tpNormal);
    // tpNormal is the starting value and stands last, so every pass changes the priority. A setter
    // that did nothing would fail on the first entry.
    for (const TThreadPriority priority : {tpIdle, tpLowest, tpLower, tpHigher, tpHighest, tpTimeCritical, tpNormal}) {
        SCOPED_TRACE(static_cast<int>(priority));
        thread.SetPriority(priority);
        EXPECT_EQ(thread.Priority(), priority);
    }
    thread.Resume();
    ASSERT_TRUE(running.Wait());
    thread.SetPriority(tpLowest);
    EXPECT_EQ(thread.Priority(), tpLowest);
    release.Set();
    thread.WaitFor();
}

TEST(TThread, SuspendedThreadRunsOnlyAfterResume) {
    std::atomic<bool> resumeCalled{false};
    std::atomic<bool> ran{false};
    std::atomic<bool> sawResumeCalled{false};
    TFunctionThread thread(true, [&](TFunctionThread& self) {
        // Records whether Resume had been announced when the body began. A thread that started too
        // early would store false here, even if the earlier check of ran had been too quick to
        // catch it.
        sawResumeCalled.store(resumeCalled.load());
        ran.store(true);
        self.Answer(42);
    });
    EXPECT_TRUE(thread.Suspended());
    EXPECT_FALSE(ran.load());

    resumeCalled.store(true);
    thread.Resume();
    EXPECT_FALSE(thread.Suspended());
    EXPECT_EQ(thread.WaitFor(), 42);
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(sawResumeCalled.load());
    EXPECT_TRUE(thread.Finished());
}

TEST(TThread, CreateStartsAThreadThatIsNotSuspended) {
    auto thread = TThread::Create<TFunctionThread>(false, [](TFunctionThread& self) { self.Answer(-7); });
    EXPECT_FALSE(thread->Suspended());
    EXPECT_EQ(thread->WaitFor(), -7);
    EXPECT_EQ(thread->ReturnValue(), -7);
}

TEST(TThread, TerminateIsSeenByTheRunningThread) {
    TFlag running;
    TEventHandle wake = CreateEventHandle(false, false);
    std::atomic<bool> sawTerminated{false};
    TFunctionThread thread(true, [&](TFunctionThread& self) {
        running.Set();
        WaitForSingleObject(wake.Get(), INFINITE);
        sawTerminated.store(self.Terminated());
    });
    thread.Resume();
    ASSERT_TRUE(running.Wait());
    EXPECT_FALSE(thread.Terminated());
    // Terminate comes before SetEvent, so the body is still blocked when the flag is raised and
    // must find it set on waking. The body ends by itself afterwards; Terminate sets a request and
    // does not stop the thread.
    thread.Terminate();
    EXPECT_TRUE(thread.Terminated());
    SetEvent(wake.Get());
    thread.WaitFor();
    EXPECT_TRUE(sawTerminated.load());
}

TEST(TThread, ExceptionEscapingExecuteIsKept) {
    // The exception leaves Execute uncaught. The thread keeps it instead of bringing the process
    // down, and it can be read once WaitFor has returned.
    TFunctionThread thread(true, [](TFunctionThread&) { throw EReadError("disk went away"); });
    EXPECT_FALSE(thread.FatalException());
    thread.Resume();
    thread.WaitFor();
    ASSERT_TRUE(thread.FatalException());
    EXPECT_EQ(Describe(thread.FatalException()), "EReadError: disk went away");
}

TEST(TThread, WaitForRefusesWhatWouldNeverEnd) {
    // A suspended thread that nobody resumes cannot end, so WaitFor has to raise rather than block
    // the test.
    TFunctionThread neverStarted(true, [](TFunctionThread&) {});
    try {
        neverStarted.WaitFor();
        ADD_FAILURE() << "WaitFor on a thread that never started returned";
    } catch (const EThread& e) {
        EXPECT_STREQ(e.what(), messages::SThreadNotStarted);
    }

    std::string fromItself;
    // A thread waiting for its own end would block itself for good. The error is caught inside the
    // body, so it does not become the fatal exception, and the text is read after WaitFor, when
    // the body is over.
    TFunctionThread selfWaiter(true, [&](TFunctionThread& self) {
        try {
            self.WaitFor();
        } catch (const EThread& e) {
            fromItself = e.what();
        }
    });
    selfWaiter.Resume();
    selfWaiter.WaitFor();
    EXPECT_EQ(fromItself, messages::SThreadWaitForSelf);
}

TEST(TThread, DestroyingANeverStartedThreadRunsNothing) {
    std::atomic<bool> executed{false};
    bool terminated = false;
    {
        TFunctionThread thread(true, [&](TFunctionThread&) { executed.store(true); });
        thread.OnTerminate = [&](TObject*) { terminated = true; };
    }
    EXPECT_FALSE(executed.load());
    EXPECT_FALSE(terminated);
    // Nothing serviced the queue since the destructor, so false here also shows that no
    // OnTerminate step was left behind in it.
    EXPECT_FALSE(CheckSynchronize(0));
}

TEST(TThread, DestroyingARunningThreadTerminatesAndWaits) {
    TFlag running;
    std::atomic<bool> finishedExecute{false};
    {
        TFunctionThread thread(true, [&](TFunctionThread& self) {
            running.Set();
            // The loop ends on Terminated alone, so the destructor has to request termination as
            // well as wait. Waiting without the request would hang.
            while (!self.Terminated())
                Sleep(1);
            finishedExecute.store(true);
        });
        thread.Resume();
        ASSERT_TRUE(running.Wait());
    }
    // Set as the last act of the body. Reading true right after the scope proves that the
    // destructor waited for Execute to end.
    EXPECT_TRUE(finishedExecute.load());
}

TEST(TThread, DestroyingOnMainThreadServicesAWaitingSynchronize) {
    TGlobalsReset reset;
    TFlag queued;
    // The hook fires when the step is queued. Once queued.Wait() returns, the worker is blocked on
    // a pending step, and the destructor cannot finish without running it.
    SetWakeMainThread([&] { queued.Set(); });
    std::atomic<TThreadID> stepRanOn{0};
    std::atomic<bool> synchronizeReturned{false};
    {
        TFunctionThread thread(true, [&](TFunctionThread& self) {
            self.Synchronize([&] { stepRanOn.store(GetCurrentThreadId()); });
            synchronizeReturned.store(true);
        });
        thread.Resume();
        ASSERT_TRUE(queued.Wait());
        // No CheckSynchronize here: the destructor must run the step itself.
    }
    EXPECT_EQ(stepRanOn.load(), MainThreadID());
    EXPECT_TRUE(synchronizeReturned.load());
}

TEST(TThread, OnTerminateRunsOnMainThreadBeforeWaitForReturns) {
    TThreadID ranOn = 0;
    TObject* sender = nullptr;
    TFunctionThread thread(true, [](TFunctionThread& self) { self.Answer(5); });
    thread.OnTerminate = [&](TObject* Sender) {
        ranOn = GetCurrentThreadId();
        sender = Sender;
    };
    thread.Resume();
    // No CheckSynchronize appears in this test: WaitFor itself, called on the main thread, runs
    // the queued OnTerminate step before it returns the answer.
    EXPECT_EQ(thread.WaitFor(), 5);
    EXPECT_EQ(ranOn, MainThreadID());
    EXPECT_EQ(sender, &thread);
}

TEST(TThread, FreeOnTerminateRunsOnTerminateThenReleasesOnMainThread) {
    std::atomic<bool> destroyed{false};
    std::atomic<TThreadID> destroyedOn{0};
    TThreadID onTerminateRanOn = 0;
    bool destroyedBeforeOnTerminate = true;
    TObject* sender = nullptr;

    auto* thread = TThread::CreateFreeOnTerminate<TReleasedThread>(destroyed, destroyedOn, nullptr);
    // The address is kept as an integer because the object is gone when it is compared, and a
    // dangling pointer has no dependable value. The cast to TObject comes first because the
    // handler receives that base pointer, whose address may differ from the derived one.
    const auto threadAddress = reinterpret_cast<std::uintptr_t>(static_cast<TObject*>(thread));
    EXPECT_TRUE(thread->FreeOnTerminate());
    EXPECT_TRUE(thread->Suspended());
    thread->OnTerminate = [&](TObject* Sender) {
        onTerminateRanOn = GetCurrentThreadId();
        destroyedBeforeOnTerminate = destroyed.load();
        sender = Sender;
    };
    // From here on the thread belongs to itself. It is released by a step that PumpUntil runs, so
    // the pointer must not be used after the pumping starts.
    thread->Resume();

    ASSERT_TRUE(PumpUntil([&] { return destroyed.load(); }));
    EXPECT_EQ(onTerminateRanOn, MainThreadID());
    EXPECT_FALSE(destroyedBeforeOnTerminate);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(sender), threadAddress);
    EXPECT_EQ(destroyedOn.load(), MainThreadID());
}

TEST(TThread, ErrorBeforeReleaseReachesCheckSynchronizeCaller) {
    std::atomic<bool> destroyed{false};
    std::atomic<TThreadID> destroyedOn{0};
    auto* thread = TThread::CreateFreeOnTerminate<TReleasedThread>(destroyed, destroyedOn, "painting failed");
    thread->Resume();

    std::vector<std::string> raised;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // PumpUntil would let the release error escape and end the test, so the loop is written out
    // with a catch around each round. Collecting the errors in a list shows that exactly one
    // arrives.
    while (!destroyed.load() && std::chrono::steady_clock::now() < deadline) {
        try {
            CheckSynchronize(20);
        } catch (...) {
            raised.push_back(Describe(std::current_exception()));
        }
    }
    ASSERT_TRUE(destroyed.load());
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0], "EInvalidGraphic: painting failed");
    EXPECT_EQ(destroyedOn.load(), MainThreadID()) << "released even though the hook raised";
}

TEST(TThread, ReleaseErrorMetByADestructorIsRaisedByTheNextCheckSynchronize) {
    TGlobalsReset reset;
    TFlag queued;
    // The waiting thread queues nothing while its body runs, so the flag can be set here by the
    // release of the second thread alone.
    SetWakeMainThread([&] { queued.Set(); });
    std::atomic<bool> destroyed{false};
    std::atomic<TThreadID> destroyedOn{0};
    {
        TFlag running;
        // The worker outlives the release step, so the destructor's wait is
        // what must run that step: it cannot end before the step has run.
        TFunctionThread waiting(true, [&](TFunctionThread&) {
            running.Set();
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            while (!destroyed.load() && std::chrono::steady_clock::now() < deadline)
                Sleep(1);
        });
        waiting.Resume();
        ASSERT_TRUE(running.Wait());

        auto* released = TThread::CreateFreeOnTerminate<TReleasedThread>(destroyed, destroyedOn, "late failure");
        released->Resume();
        ASSERT_TRUE(queued.Wait());
        // Leaving the scope destroys `waiting`, whose wait runs the queued
        // release step; the destructor cannot raise its error.
    }
    EXPECT_TRUE(destroyed.load());
    // The destructor kept the error, as it could not raise it. The queue is empty by now, yet the
    // next CheckSynchronize has to deliver what was kept.
    try {
        CheckSynchronize(0);
        ADD_FAILURE() << "the kept error was not raised";
    } catch (...) {
        EXPECT_EQ(Describe(std::current_exception()), "EInvalidGraphic: late failure");
    }
    // The kept error is handed out once; this call finds neither an error nor a step.
    EXPECT_FALSE(CheckSynchronize(0));
}

// ---------------------------------------------------------------- TSynchronize

TEST(TSynchronize, StepRunsOnMainThreadWhileWorkerBlocks) {
    TGlobalsReset reset;
    std::atomic<TThreadID> stepRanOn{0};
    std::atomic<bool> stepDone{false};
    std::atomic<bool> doneSeenAfterReturn{false};
    std::atomic<bool> workerFinished{false};
    std::thread worker([&] {
        TThread::Synchronize(nullptr, [&] {
            stepRanOn.store(GetCurrentThreadId());
            stepDone.store(true);
        });
        // Read directly after Synchronize returns, so true shows that the call blocked until the
        // step had run.
        doneSeenAfterReturn.store(stepDone.load());
        workerFinished.store(true);
    });
    // The main thread must pump before it joins. A join does not service the queue, so joining
    // first would leave both threads waiting for each other.
    ASSERT_TRUE(PumpUntil([&] { return workerFinished.load(); }));
    worker.join();
    EXPECT_EQ(stepRanOn.load(), MainThreadID());
    EXPECT_TRUE(doneSeenAfterReturn.load());
}

TEST(TSynchronize, StepsRunInTheOrderTheyWereQueued) {
    TGlobalsReset reset;
    TCounter queued;
    SetWakeMainThread([&] { queued.Increment(); });

    // Which worker queues first is forced by waiting for each to have queued;
    // both orders are tried so that the result cannot follow worker identity.
    for (const bool aFirst : {true, false}) {
        SCOPED_TRACE(aFirst ? "A first" : "B first");
        std::vector<std::string> log;  // touched on the main thread only
        // The counter runs on through both rounds. In the second round it starts at 2, so the two
        // waits look for 3 and 4.
        const int before = queued.Count();
        // The inner functions copy name because the parameter is gone once run returns, while log
        // stays a reference to the vector of this round.
        auto run = [&](const char* name) {
            return std::thread(
                [&log, name] { TThread::Synchronize(nullptr, [&log, name] { log.emplace_back(name); }); });
        };
        std::thread first = run(aFirst ? "A" : "B");
        ASSERT_TRUE(queued.WaitFor(before + 1));
        std::thread second = run(aFirst ? "B" : "A");
        ASSERT_TRUE(queued.WaitFor(before + 2));

        // One call with no waiting time has to run both queued steps. The joins that follow do not
        // pump, so a step left in the queue would block them.
        EXPECT_TRUE(CheckSynchronize(0));
        first.join();
        second.join();
        EXPECT_FALSE(CheckSynchronize(0));
        const std::vector<std::string> expected =
            aFirst ? std::vector<std::string>{"A", "B"} : std::vector<std::string>{"B", "A"};
        EXPECT_EQ(log, expected);
    }
}

TEST(TSynchronize, SeveralStepsOfTwoWorkersRunOnMainThreadInOrder) {
    TGlobalsReset reset;
    constexpr int kSteps = 20;
    std::vector<std::pair<int, int>> log;  // main thread only
    bool allOnMain = true;
    std::atomic<int> finished{0};
    auto work = [&](int worker) {
        // Worker and step number are captured by value, the log and the flag by reference. The
        // shared variables need no lock because the steps all run on the main thread.
        for (int step = 0; step < kSteps; ++step)
            TThread::Synchronize(nullptr, [&, worker, step] {
                allOnMain = allOnMain && IsMainThread();
                log.emplace_back(worker, step);
            });
        finished.fetch_add(1);
    };
    std::thread a(work, 0);
    std::thread b(work, 1);
    ASSERT_TRUE(PumpUntil([&] { return finished.load() == 2; }));
    a.join();
    b.join();

    EXPECT_TRUE(allOnMain);
    ASSERT_EQ(log.size(), static_cast<std::size_t>(2 * kSteps));
    // Holds the step number expected next from each worker. Order is checked per worker while the
    // interleaving stays free: (0,0), (1,0), (0,1) passes, whereas a log that begins with (0,1)
    // fails because next[0] is still 0.
    int next[2] = {0, 0};
    for (const auto& [worker, step] : log) {
        EXPECT_EQ(step, next[worker]) << "worker " << worker;
        next[worker] = step + 1;
    }
}

TEST(TSynchronize, ErrorInStepIsRaisedAgainInTheWorker) {
    TGlobalsReset reset;
    struct TCase {
        const char* Name;
        std::function<void()> Step;
        const char* Expected;
    };
    const std::vector<TCase> cases = {
        {"platform error", [] { throw EReadError("short read"); }, "EReadError: short read"},
        {"derived platform error", [] { throw EConvertError("no way"); }, "EConvertError: no way"},
        {"standard error", [] { throw std::logic_error("broken"); }, "std::logic_error: broken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::exception_ptr caught;
        std::atomic<bool> finished{false};
        std::thread worker([&] {
            // The error has to be caught inside the worker, because an exception that leaves a
            // std::thread function terminates the process. The pointer carries it to the main
            // thread, which reads it after the join.
            try {
                TThread::Synchronize(nullptr, c.Step);
            } catch (...) {
                caught = std::current_exception();
            }
            finished.store(true);
        });
        ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
        worker.join();
        ASSERT_TRUE(caught);
        EXPECT_EQ(Describe(caught), c.Expected);
    }
}

TEST(TSynchronize, MemberSynchronizeRaisesInTheThreadAndKeepsFatalException) {
    TGlobalsReset reset;
    // The step throws on the main thread, Synchronize raises the error again in the worker, and as
    // the body does not catch it there, it escapes Execute and ends up in FatalException.
    TFunctionThread thread(true,
                           [](TFunctionThread& self) { self.Synchronize([] { throw EReadError("from step"); }); });
    thread.Resume();
    thread.WaitFor();  // services the step on the main thread
    ASSERT_TRUE(thread.FatalException());
    EXPECT_EQ(Describe(thread.FatalException()), "EReadError: from step");
}

TEST(TSynchronize, OnMainThreadRunsDirectly) {
    TGlobalsReset reset;
    int wakes = 0;
    SetWakeMainThread([&] { ++wakes; });
    bool ran = false;
    // Called on the main thread, the step must run inside the call: a queued step would wait for
    // the very thread that is blocked. Hence ran is true without pumping, and the wake hook stays
    // silent.
    TThread::Synchronize(nullptr, [&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(wakes, 0);
    EXPECT_FALSE(CheckSynchronize(0));
    EXPECT_THROW(TThread::Synchronize(nullptr, [] { throw EConvertError("direct"); }), EConvertError);
}

TEST(TSynchronize, CheckSynchronizeAnswersFalseWhenNothingRan) {
    TGlobalsReset reset;
    EXPECT_FALSE(CheckSynchronize(0));
    // A wait that merely runs out answers false as well, just like the call that does not wait.
    EXPECT_FALSE(CheckSynchronize(10));
}

TEST(TSynchronize, CheckSynchronizeWaitsForAStepToArrive) {
    TGlobalsReset reset;
    std::atomic<bool> ran{false};
    // Starting a thread takes far longer than entering the wait, so the step
    // normally arrives while CheckSynchronize waits; the result is the same
    // either way.
    std::thread worker([&] { TThread::Synchronize(nullptr, [&] { ran.store(true); }); });
    // The argument is in milliseconds, so 30 seconds become 30000. The call returns as soon as the
    // step has run, and the full time passes only if no step arrives.
    const bool answered = CheckSynchronize(static_cast<std::uint32_t>(std::chrono::milliseconds(kPatience).count()));
    worker.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(ran.load());
}

TEST(TSynchronize, CheckSynchronizeOffMainThreadRaisesEThread) {
    std::string message;
    std::thread worker([&] {
        try {
            CheckSynchronize(0);
        } catch (const EThread& e) {
            message = e.what();
        }
    });
    worker.join();
    EXPECT_EQ(message, Format(messages::SNotMainThread, "CheckSynchronize"));
}

TEST(TSynchronize, WakeHookIsCalledOnTheQueuingThreadForEveryStep) {
    TGlobalsReset reset;
    std::mutex mutex;
    std::vector<TThreadID> hookThreads;
    // The hook runs on the worker while the list belongs to the test, hence the mutex. Each
    // Synchronize blocks until its step is done, so three steps give three separate calls that
    // cannot merge into one.
    SetWakeMainThread([&] {
        std::lock_guard guard(mutex);
        hookThreads.push_back(GetCurrentThreadId());
    });
    std::atomic<TThreadID> workerID{0};
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        workerID.store(GetCurrentThreadId());
        for (int i = 0; i < 3; ++i)
            TThread::Synchronize(nullptr, [] {});
        finished.store(true);
    });
    ASSERT_TRUE(PumpUntil([&] { return finished.load(); }));
    worker.join();
    std::lock_guard guard(mutex);
    ASSERT_EQ(hookThreads.size(), 3u);
    for (const TThreadID id : hookThreads)
        EXPECT_EQ(id, workerID.load());
}

// ---------------------------------------------------------------- TThreadList

TEST(TThreadList, HolderMayLockAgainAndOthersWaitForBothUnlocks) {
    TThreadList<int> list;
    TList<int>& locked = list.LockList();
    TList<int>& again = list.LockList();
    EXPECT_EQ(&locked, &again);
    // The helpers take the lock too; the holder passes.
    list.Add(1);
    EXPECT_EQ(list.Count(), 1);

    std::atomic<int> unlocks{0};
    std::atomic<int> unlocksSeenByOther{-1};
    TFlag started;
    std::thread other([&] {
        started.Set();
        list.Add(2);
        unlocksSeenByOther.store(unlocks.load());
    });
    // Shows that the other thread is running and about to call Add. It cannot get further, since
    // this thread holds the lock twice.
    ASSERT_TRUE(started.Wait());
    EXPECT_EQ(locked.Count(), 1);
    unlocks.store(1);
    list.UnlockList();
    // One unlock out of two must leave the list locked, so the other thread has stored nothing
    // yet. Because unlocks is raised before each release, the value it stores tells which release
    // let it in: 2 is right, 1 means the lock opened too early.
    EXPECT_EQ(unlocksSeenByOther.load(), -1);
    unlocks.store(2);
    list.UnlockList();
    other.join();
    EXPECT_EQ(unlocksSeenByOther.load(), 2);
    EXPECT_EQ(list.Count(), 2);
}

TEST(TThreadList, LockedGuardReleasesOnScopeExit) {
    TThreadList<int> list;
    {
        TThreadList<int>::Locked guard(list);
        guard->Add(10);
        guard.List().Add(20);
    }
    // The lock is tested from another thread because its holder may lock again. On this thread a
    // guard that failed to unlock would go unnoticed; here it would block the Add.
    std::thread other([&] { list.Add(30); });
    other.join();
    TThreadList<int>::Locked guard(list);
    ASSERT_EQ(guard->Count(), 3);
    EXPECT_EQ(guard->Items(0), 10);
    EXPECT_EQ(guard->Items(2), 30);
}

TEST(TThreadList, AddIgnoresDuplicatesRemoveAndClear) {
    TThreadList<int> list;
    list.Add(1);
    list.Add(1);
    list.Add(2);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.Contains(1));
    list.Remove(1);
    EXPECT_FALSE(list.Contains(1));
    EXPECT_EQ(list.Count(), 1);
    // Removing a value that is not in the list changes nothing and raises no error.
    list.Remove(99);
    EXPECT_EQ(list.Count(), 1);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

// ---------------------------------------------------------------- TEvent

TEST(TEvent, AutoResetReleasesOneWaiterPerSignal) {
    TEventHandle event = CreateEventHandle(false, false);
    TCounter released;
    // Starting from WAIT_FAILED means a slot that no waiter filled cannot pass for success. Each
    // thread writes its own slot, and the joins come before the reads.
    std::uint32_t results[2] = {WAIT_FAILED, WAIT_FAILED};
    auto wait = [&](int i) {
        results[i] = WaitForSingleObject(event.Get(), INFINITE);
        released.Increment();
    };
    std::thread first(wait, 0);
    std::thread second(wait, 1);

    ASSERT_TRUE(SetEvent(event.Get()));
    ASSERT_TRUE(released.WaitFor(1));
    // The signal went to one waiter and the event reset itself.
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(released.Count(), 1);

    // Sent after the first signal was taken, so the two cannot fall together into one. It does not
    // matter which thread got the first; the remaining one gets this.
    ASSERT_TRUE(SetEvent(event.Get()));
    ASSERT_TRUE(released.WaitFor(2));
    first.join();
    second.join();
    EXPECT_EQ(results[0], WAIT_OBJECT_0);
    EXPECT_EQ(results[1], WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
}

TEST(TEvent, ManualResetStaysSignalledUntilReset) {
    TEventHandle event = CreateEventHandle(true, false);
    TCounter released;
    auto wait = [&] {
        if (WaitForSingleObject(event.Get(), INFINITE) == WAIT_OBJECT_0)
            released.Increment();
    };
    std::thread first(wait);
    std::thread second(wait);
    // A single signal has to release both threads, including one that reaches its wait after the
    // event was set.
    ASSERT_TRUE(SetEvent(event.Get()));
    ASSERT_TRUE(released.WaitFor(2));
    first.join();
    second.join();

    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0);
    // The repeated poll shows that a successful wait does not consume a manual-reset signal, in
    // contrast to the auto-reset event above.
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event.Get()));
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT);
}

TEST(TEvent, WaitTimesOutOrReturnsWhenSignalled) {
    TEventHandle unsignalled = CreateEventHandle(false, false);
    EXPECT_EQ(WaitForSingleObject(unsignalled.Get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(unsignalled.Get(), 15), WAIT_TIMEOUT);

    TEventHandle initiallySet = CreateEventHandle(false, true);
    EXPECT_EQ(WaitForSingleObject(initiallySet.Get(), 0), WAIT_OBJECT_0);
    // The event starts out signalled and resets itself, so the first wait takes the signal and
    // this one finds nothing.
    EXPECT_EQ(WaitForSingleObject(initiallySet.Get(), 0), WAIT_TIMEOUT);

    // The signal may come before or during the wait. The event holds it until a waiter takes it,
    // so both orders end in WAIT_OBJECT_0.
    std::thread setter([&] { SetEvent(unsignalled.Get()); });
    const auto patienceMs = static_cast<std::uint32_t>(std::chrono::milliseconds(kPatience).count());
    EXPECT_EQ(WaitForSingleObject(unsignalled.Get(), patienceMs), WAIT_OBJECT_0);
    setter.join();
}

TEST(TEvent, BadHandlesFailCleanly) {
    // Created signalled and manual-reset: a wait that still reached the event after the close
    // would succeed at once, and the check below would notice it.
    HANDLE closed = CreateEvent(nullptr, true, true, nullptr);
    ASSERT_NE(closed, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    int local = 0;
    const std::vector<std::pair<const char*, HANDLE>> cases = {
        {"null", nullptr},
        {"closed", closed},
        {"made up", reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0xDEADBEEF))},
        {"some address", &local},
    };
    for (const auto& [name, handle] : cases) {
        SCOPED_TRACE(name);
        // Cleared for every case, so that an EBADF left by the previous handle cannot pass for the
        // result of this one.
        SetLastError(0);
        // The infinite timeout demands that a bad handle is refused before any waiting starts.
        // Taking it for an unsignalled event would hang the test.
        EXPECT_EQ(WaitForSingleObject(handle, INFINITE), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EBADF));
        EXPECT_FALSE(SetEvent(handle));
        EXPECT_FALSE(ResetEvent(handle));
        EXPECT_FALSE(CloseHandle(handle));
    }
}

TEST(TEvent, SameNameOpensTheSameEvent) {
    TEventHandle first(CreateEvent(nullptr, true, false, "threads-test-event"));
    // The last error tells creating from opening: 0 for a new event, EEXIST when the name was
    // already in use. It has to be read right after each CreateEvent, before another call replaces
    // it.
    EXPECT_EQ(GetLastError(), 0u);
    TEventHandle second(CreateEvent(nullptr, true, false, "threads-test-event"));
    EXPECT_EQ(GetLastError(), static_cast<std::uint32_t>(EEXIST));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.Get(), second.Get());
    ASSERT_TRUE(SetEvent(first.Get()));
    EXPECT_EQ(WaitForSingleObject(second.Get(), 0), WAIT_OBJECT_0);

    // Closing one handle leaves the event open through the other.
    first.Reset();
    // The event is manual-reset, so the signal set through the first handle is still there after
    // that handle is closed.
    EXPECT_EQ(WaitForSingleObject(second.Get(), 0), WAIT_OBJECT_0);
}

TEST(TEvent, HandleOwnerClosesOnScopeExitAndMoves) {
    HANDLE raw = nullptr;
    {
        TEventHandle owner = CreateEventHandle(true, false);
        raw = owner.Get();
        TEventHandle moved = std::move(owner);
        EXPECT_FALSE(owner) << "a moved-from owner is empty";
        EXPECT_EQ(moved.Get(), raw);
        EXPECT_TRUE(SetEvent(raw));
    }
    // The owner that received the handle closed it at the end of the scope, so the raw value no
    // longer names an event.
    EXPECT_FALSE(SetEvent(raw));

    TEventHandle released = CreateEventHandle(false, false);
    // Release gives the handle up without closing it. From here the test owns it and has to call
    // CloseHandle itself.
    HANDLE kept = released.Release();
    EXPECT_FALSE(released);
    EXPECT_TRUE(SetEvent(kept));
    EXPECT_TRUE(CloseHandle(kept));
}

// ---------------------------------------------------------------- TClock

TEST(TClock, ManualClockMakesSleepInstant) {
    TGlobalsReset reset;
    TManualClock clock(5000);
    // Declared after the clock, so it is destroyed first and the manual clock is no longer
    // installed when it goes away.
    TClockOverride use(clock);
    const std::uint32_t before = timeGetTime();
    EXPECT_EQ(before, 5000u);
    Sleep(10000);
    EXPECT_EQ(timeGetTime() - before, 10000u);
    Sleep(0);
    EXPECT_EQ(timeGetTime() - before, 10000u);
}

TEST(TClock, TimeWrapsAndDifferencesStayRight) {
    TGlobalsReset reset;
    struct TCase {
        std::uint32_t Start;
        std::uint32_t Step;
        std::uint32_t End;
    };
    // Times are 32-bit and wrap to zero. In the first row 0xFFFFFF00 plus 0x200 gives 0x100, and
    // 0x100 minus 0xFFFFFF00 is again 0x200 in unsigned arithmetic. The last row crosses the top
    // bit, where a signed difference or comparison would be at risk.
    const TCase cases[] = {
        {0xFFFFFF00u, 0x200u, 0x100u},
        {0xFFFFFFFFu, 1u, 0u},
        {0x7FFFFFFFu, 2u, 0x80000001u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Start);
        TManualClock clock(c.Start);
        TClockOverride use(clock);
        const std::uint32_t before = timeGetTime();
        Sleep(c.Step);
        EXPECT_EQ(timeGetTime(), c.End);
        EXPECT_EQ(timeGetTime() - before, c.Step);
    }
}

TEST(TClock, ManualClockTimesOutWaitsInstantly) {
    TGlobalsReset reset;
    TManualClock clock(100);
    TClockOverride use(clock);
    TEventHandle event = CreateEventHandle(false, false);
    EXPECT_EQ(WaitForSingleObject(event.Get(), 60000), WAIT_TIMEOUT);
    // The timed-out wait moved the clock by its full timeout, 100 + 60000, without spending that
    // time for real.
    EXPECT_EQ(timeGetTime(), 60100u);

    SetEvent(event.Get());
    EXPECT_EQ(WaitForSingleObject(event.Get(), 60000), WAIT_OBJECT_0);
    EXPECT_EQ(timeGetTime(), 60100u) << "a signalled wait takes no time";
    EXPECT_EQ(WaitForSingleObject(event.Get(), 0), WAIT_TIMEOUT) << "the auto-reset event was taken";
}

TEST(TClock, ManualClockInfiniteWaitReturnsWhenSignalled) {
    TGlobalsReset reset;
    TManualClock clock;
    TClockOverride use(clock);
    TEventHandle event = CreateEventHandle(false, false);
    std::thread setter([&] { SetEvent(event.Get()); });
    // An infinite wait has no timeout by which to advance the manual clock, so it must really
    // block until the other thread signals. The clock still reads 0 afterwards.
    EXPECT_EQ(WaitForSingleObject(event.Get(), INFINITE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(timeGetTime(), 0u);
}

TEST(TClock, SetClockAnswersThePreviousAndNullRestoresTheSystemClock) {
    TGlobalsReset reset;
    TManualClock first;
    TManualClock second;
    EXPECT_NE(dynamic_cast<TSystemClock*>(&CurrentClock()), nullptr);
    // SetClock answers the clock installed before. Null means that none was, which is the state
    // TGlobalsReset leaves and in which CurrentClock falls back to the system clock.
    EXPECT_EQ(SetClock(&first), nullptr);
    EXPECT_EQ(&CurrentClock(), &first);
    EXPECT_EQ(SetClock(&second), &first);
    EXPECT_EQ(SetClock(nullptr), &second);
    EXPECT_NE(dynamic_cast<TSystemClock*>(&CurrentClock()), nullptr);
    {
        TClockOverride use(first);
        EXPECT_EQ(&CurrentClock(), &first);
    }
    EXPECT_NE(dynamic_cast<TSystemClock*>(&CurrentClock()), nullptr);
}

TEST(TClock, SystemSleepLastsAtLeastItsTime) {
    TGlobalsReset reset;
    const std::uint32_t before = timeGetTime();
    Sleep(5);
    EXPECT_GE(timeGetTime() - before, 5u);
}

// ---------------------------------------------------------------- TMessageQueue

TEST(TMessageQueue, PostQuitMessageRoundTrip) {
    TGlobalsReset reset;
    TMsg msg;
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE));

    PostQuitMessage(7);
    // Leaves the message in the queue, so the next peek has to return the same quit again.
    ASSERT_TRUE(PeekMessage(msg, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7u);
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE)) << "PM_NOREMOVE left it queued";
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(static_cast<int>(msg.wParam), 7);
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE));

    // A negative exit code survives the trip through wParam.
    PostQuitMessage(-2);
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
    EXPECT_EQ(static_cast<int>(msg.wParam), -2);
}

TEST(TMessageQueue, MessagesComeInOrderAndQuitLast) {
    TGlobalsReset reset;
    // Posted first and yet expected last: the quit is held back until the ordinary messages are
    // gone, while those keep the order in which they were posted.
    PostQuitMessage(3);
    EXPECT_TRUE(PostMessage(0x0400, 1, -1));
    EXPECT_TRUE(PostMessage(0x0401, 2, 20));
    const std::uint32_t expected[] = {0x0400, 0x0401, WM_QUIT};
    for (const std::uint32_t message : expected) {
        TMsg msg;
        ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
        EXPECT_EQ(msg.message, message);
    }
    TMsg msg;
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE));
}

TEST(TMessageQueue, DispatchMessageReachesTheDispatcher) {
    TGlobalsReset reset;
    TMsg none{0x0402, 0, 0};
    DispatchMessage(none);  // nobody listens yet: dropped

    std::vector<TMsg> seen;
    // Messages are peeked and dispatched by hand here, so the single entry in seen shows that
    // TranslateMessage does not deliver anything itself.
    SetMessageDispatcher([&](const TMsg& msg) { seen.push_back(msg); });
    PostMessage(0x0403, 9, -9);
    TMsg msg;
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
    TranslateMessage(msg);
    DispatchMessage(msg);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, 0x0403u);
    EXPECT_EQ(seen[0].wParam, 9u);
    EXPECT_EQ(seen[0].lParam, -9);
}

TEST(TMessageQueue, ProcessMessagesPumpsDispatchesKeepsQuitThenSynchronizes) {
    TGlobalsReset reset;
    std::vector<std::string> log;  // main thread only
    TFlag queued;
    SetWakeMainThread([&] { queued.Set(); });
    SetMessagePump([&] { log.emplace_back("pump"); });
    SetMessageDispatcher([&](const TMsg& msg) {
        log.push_back("msg " + std::to_string(msg.message));
        // Posted during draining: waits for the next round.
        if (msg.message == 0x0400)
            PostMessage(0x0500, 0, 0);
    });
    PostMessage(0x0400, 0, 0);
    PostQuitMessage(0);
    PostMessage(0x0401, 0, 0);
    std::thread worker([&] { TThread::Synchronize(nullptr, [&] { log.emplace_back("step"); }); });
    // Ensures that the step is already queued when ProcessMessages starts. Otherwise it could be
    // missed, and the join, which does not pump, would block.
    ASSERT_TRUE(queued.Wait());

    // One round runs the pump, dispatches the messages that were queued at its start and then runs
    // the waiting steps. The log shows 0x0400 as 1024 and 0x0401 as 1025; 0x0500, posted by the
    // dispatcher on the way, stays for later, as does the quit.
    ProcessMessages();
    worker.join();
    const std::vector<std::string> expected = {"pump", "msg 1024", "msg 1025", "step"};
    // Compared before the peeks below, since each of those runs the pump again and would add
    // another entry to the log.
    EXPECT_EQ(log, expected);

    TMsg msg;
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
    EXPECT_EQ(msg.message, 0x0500u);
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_FALSE(PeekMessage(msg, PM_REMOVE));
}

TEST(TMessageQueue, PeekMessageRunsThePumpFirstOnTheMainThreadOnly) {
    TGlobalsReset reset;
    int pumped = 0;  // main thread only
    // A GUI whose pending event closes the main window: the quit it posts
    // must be seen by the very peek that ran the pump.
    SetMessagePump([&] {
        // The quit is posted on the first run only. The second peek pumps again, which brings the
        // count to 2, and removes that one quit, so the queue is empty for the worker.
        if (++pumped == 1)
            PostQuitMessage(3);
    });
    TMsg msg;
    ASSERT_TRUE(PeekMessage(msg, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_QUIT);
    ASSERT_TRUE(PeekMessage(msg, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(pumped, 2);

    bool seenOffMain = false;
    std::thread worker([&] { seenOffMain = PeekMessage(msg, PM_REMOVE); });
    worker.join();
    EXPECT_FALSE(seenOffMain);
    EXPECT_EQ(pumped, 2) << "the pump runs only on the main thread";
}

TEST(TMessageQueue, ProcessMessagesOffMainThreadRaisesEThread) {
    TGlobalsReset reset;
    bool pumped = false;
    SetMessagePump([&] { pumped = true; });
    std::string message;
    std::thread worker([&] {
        try {
            ProcessMessages();
        } catch (const EThread& e) {
            message = e.what();
        }
    });
    worker.join();
    EXPECT_EQ(message, Format(messages::SNotMainThread, "ProcessMessages"));
    // The pump did not run, so the thread check comes before ProcessMessages does any work.
    EXPECT_FALSE(pumped);
}

}  // namespace
