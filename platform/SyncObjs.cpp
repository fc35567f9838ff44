#include "gifkit/platform/SyncObjs.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "gifkit/platform/SysUtils.h"
#include "gifkit/platform/Threads.h"

namespace platform {

namespace {

// Handle values are counted, never addresses and never reused, so that a
// closed or made-up handle is simply not found.
constexpr std::uintptr_t kFirstHandle = 0x1000;
constexpr std::uintptr_t kHandleStep = 4;

struct TEventRegistry {
    std::mutex Mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<TEventObject>> Handles;
    std::unordered_map<std::string, std::weak_ptr<TEventObject>> Names;
    std::uintptr_t Next = kFirstHandle;
};

// The process-wide tables below are never destroyed, so that handles closed
// and messages posted by other objects' destructors at exit stay safe.
TEventRegistry& Registry() {
    static TEventRegistry& registry = *std::make_unique<TEventRegistry>().release();
    return registry;
}

std::shared_ptr<TEventObject> FindEvent(HANDLE handle) {
    auto& registry = Registry();
    std::lock_guard guard(registry.Mutex);
    const auto found = registry.Handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == registry.Handles.end()) {
        SetLastError(EBADF);
        return nullptr;
    }
    return found->second;
}

TClock& SystemClock() {
    static TClock& clock = *std::make_unique<TSystemClock>().release();
    return clock;
}

constinit std::atomic<TClock*> currentClock{nullptr};

struct TMessageQueue {
    std::mutex Mutex;
    std::deque<TMsg> Messages;
    std::function<void(const TMsg&)> Dispatcher;
    std::function<void()> Pump;
};

TMessageQueue& Messages() {
    static TMessageQueue& queue = *std::make_unique<TMessageQueue>().release();
    return queue;
}

// The next message PeekMessage answers: the first that is not WM_QUIT, or
// else the first WM_QUIT. Called with the queue's mutex held.
std::deque<TMsg>::iterator NextMessage(std::deque<TMsg>& messages) {
    for (auto it = messages.begin(); it != messages.end(); ++it)
        if (it->message != WM_QUIT)
            return it;
    return messages.begin();
}

// Removes and answers the first message that is not WM_QUIT, if any.
bool TakeOrdinaryMessage(TMsg& msg) {
    auto& queue = Messages();
    std::lock_guard guard(queue.Mutex);
    const auto next = NextMessage(queue.Messages);
    if (next == queue.Messages.end() || next->message == WM_QUIT)
        return false;
    msg = *next;
    queue.Messages.erase(next);
    return true;
}

}  // namespace

void TEventObject::Set() {
    {
        std::lock_guard guard(FMutex);
        FState = true;
    }
    if (FManualReset)
        FSignalled.notify_all();
    else
        FSignalled.notify_one();
}

void TEventObject::Reset() {
    std::lock_guard guard(FMutex);
    FState = false;
}

bool TEventObject::TakeSignal() {
    if (!FState)
        return false;
    if (!FManualReset)
        FState = false;
    return true;
}

bool TEventObject::TryWait() {
    std::lock_guard guard(FMutex);
    return TakeSignal();
}

bool TEventObject::Wait(std::uint32_t Milliseconds) {
    std::unique_lock lock(FMutex);
    if (Milliseconds == INFINITE) {
        FSignalled.wait(lock, [&] { return FState; });
        return TakeSignal();
    }
    if (!FSignalled.wait_for(lock, std::chrono::milliseconds(Milliseconds), [&] { return FState; }))
        return false;
    return TakeSignal();
}

HANDLE CreateEvent(void* /*Security*/, bool ManualReset, bool InitialState, const char* Name) {
    auto& registry = Registry();
    std::lock_guard guard(registry.Mutex);
    std::shared_ptr<TEventObject> event;
    std::uint32_t lastError = 0;
    if (Name != nullptr && *Name != '\0') {
        auto& slot = registry.Names[Name];
        event = slot.lock();
        if (event)
            lastError = EEXIST;
        else
            slot = event = std::make_shared<TEventObject>(ManualReset, InitialState);
    } else {
        event = std::make_shared<TEventObject>(ManualReset, InitialState);
    }
    const std::uintptr_t id = registry.Next;
    registry.Next += kHandleStep;
    registry.Handles.emplace(id, std::move(event));
    SetLastError(lastError);
    return reinterpret_cast<HANDLE>(id);
}

bool SetEvent(HANDLE Event) {
    const auto event = FindEvent(Event);
    if (!event)
        return false;
    event->Set();
    return true;
}

bool ResetEvent(HANDLE Event) {
    const auto event = FindEvent(Event);
    if (!event)
        return false;
    event->Reset();
    return true;
}

bool CloseHandle(HANDLE Object) {
    std::shared_ptr<TEventObject> closed;  // released outside the lock
    auto& registry = Registry();
    std::lock_guard guard(registry.Mutex);
    const auto found = registry.Handles.find(reinterpret_cast<std::uintptr_t>(Object));
    if (found == registry.Handles.end()) {
        SetLastError(EBADF);
        return false;
    }
    closed = std::move(found->second);
    registry.Handles.erase(found);
    return true;
}

std::uint32_t WaitForSingleObject(HANDLE Object, std::uint32_t Milliseconds) {
    // The shared pointer keeps the event alive should the handle be closed
    // while we wait.
    const auto event = FindEvent(Object);
    if (!event)
        return WAIT_FAILED;
    return CurrentClock().Wait(*event, Milliseconds);
}

std::uint32_t TSystemClock::Now() {
    const auto elapsed = std::chrono::steady_clock::now().time_since_epoch();
    // Keeping the low 32 bits is the wrap at 2^32.
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void TSystemClock::Sleep(std::uint32_t Milliseconds) {
    if (Milliseconds == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(Milliseconds));
}

std::uint32_t TSystemClock::Wait(TEventObject& Event, std::uint32_t Milliseconds) {
    return Event.Wait(Milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

void TManualClock::Sleep(std::uint32_t Milliseconds) {
    if (Milliseconds == 0)
        std::this_thread::yield();
    else
        Advance(Milliseconds);
}

std::uint32_t TManualClock::Wait(TEventObject& Event, std::uint32_t Milliseconds) {
    if (Event.TryWait())
        return WAIT_OBJECT_0;
    if (Milliseconds == INFINITE) {
        Event.Wait(INFINITE);
        return WAIT_OBJECT_0;
    }
    Advance(Milliseconds);
    return WAIT_TIMEOUT;
}

TClock& CurrentClock() {
    TClock* clock = currentClock.load();
    return clock != nullptr ? *clock : SystemClock();
}

TClock* SetClock(TClock* Clock) { return currentClock.exchange(Clock); }

void Sleep(std::uint32_t Milliseconds) { CurrentClock().Sleep(Milliseconds); }

std::uint32_t timeGetTime() { return CurrentClock().Now(); }

bool PostMessage(std::uint32_t Msg, std::uintptr_t wParam, std::intptr_t lParam) {
    auto& queue = Messages();
    std::lock_guard guard(queue.Mutex);
    queue.Messages.push_back(TMsg{Msg, wParam, lParam});
    return true;
}

void PostQuitMessage(int ExitCode) { PostMessage(WM_QUIT, static_cast<std::uintptr_t>(ExitCode), 0); }

bool PeekMessage(TMsg& Msg, std::uint32_t RemoveFlag) {
    auto& queue = Messages();
    // On the main thread, looking at the queue first lets the GUI layer
    // handle its pending events, as the original's PeekMessage delivers the
    // window system's input: a loop that only peeks keeps the windows alive,
    // and a window closed meanwhile can post its quit in time to be seen.
    if (IsMainThread()) {
        std::function<void()> pump;
        {
            std::lock_guard guard(queue.Mutex);
            pump = queue.Pump;
        }
        if (pump)
            pump();
    }
    std::lock_guard guard(queue.Mutex);
    if (queue.Messages.empty())
        return false;
    const auto next = NextMessage(queue.Messages);
    Msg = *next;
    if ((RemoveFlag & PM_REMOVE) != 0)
        queue.Messages.erase(next);
    return true;
}

void TranslateMessage(const TMsg& /*Msg*/) {}

void DispatchMessage(const TMsg& Msg) {
    std::function<void(const TMsg&)> dispatcher;
    {
        auto& queue = Messages();
        std::lock_guard guard(queue.Mutex);
        dispatcher = queue.Dispatcher;
    }
    if (dispatcher)
        dispatcher(Msg);
}

void SetMessageDispatcher(std::function<void(const TMsg&)> Dispatcher) {
    auto& queue = Messages();
    std::lock_guard guard(queue.Mutex);
    queue.Dispatcher = std::move(Dispatcher);
}

void SetMessagePump(std::function<void()> Pump) {
    auto& queue = Messages();
    std::lock_guard guard(queue.Mutex);
    queue.Pump = std::move(Pump);
}

void ProcessMessages() {
    if (!IsMainThread())
        throw EThread(Format(messages::SNotMainThread, "ProcessMessages"));
    auto& queue = Messages();
    std::function<void()> pump;
    std::size_t budget = 0;
    {
        std::lock_guard guard(queue.Mutex);
        pump = queue.Pump;
    }
    if (pump)
        pump();
    {
        std::lock_guard guard(queue.Mutex);
        for (const TMsg& msg : queue.Messages)
            if (msg.message != WM_QUIT)
                ++budget;
    }
    // Only what was there when draining began, so that a handler that posts
    // again cannot keep us here.
    TMsg msg;
    for (; budget > 0 && TakeOrdinaryMessage(msg); --budget)
        DispatchMessage(msg);
    CheckSynchronize(0);
}

}  // namespace platform
