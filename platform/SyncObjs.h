#pragma once

#include "gifkit/Export.h"

// Events and waits, sleeping and the millisecond timer (all through a
// replaceable clock), and the main thread's message queue.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "gifkit/platform/Handles.h"

GIFKIT_PUBLIC_BEGIN

namespace platform {

using HANDLE = void*;

inline constexpr std::uint32_t INFINITE = 0xFFFFFFFF;
inline constexpr std::uint32_t WAIT_OBJECT_0 = 0;
inline constexpr std::uint32_t WAIT_TIMEOUT = 258;
inline constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFF;

// The object behind an event handle. A manual-reset event stays signalled
// until reset; an auto-reset one lets exactly one waiter through and resets.
class TEventObject {
public:
    TEventObject(bool ManualReset, bool InitialState) : FManualReset(ManualReset), FState(InitialState) {}
    TEventObject(const TEventObject&) = delete;
    TEventObject& operator=(const TEventObject&) = delete;

    bool ManualReset() const { return FManualReset; }
    void Set();
    void Reset();
    // Takes the signal when it is there, without waiting.
    bool TryWait();
    // Waits up to Milliseconds of real time (INFINITE: without end) for the
    // signal; answers whether it came.
    bool Wait(std::uint32_t Milliseconds);

private:
    bool TakeSignal();  // with FMutex held

    std::mutex FMutex;
    std::condition_variable FSignalled;
    const bool FManualReset;
    bool FState;
};

// Creates an event and answers its handle. Security is ignored. A Name that
// an open event already carries answers a new handle to that event and sets
// the last error to EEXIST; otherwise the last error is 0.
HANDLE CreateEvent(void* Security, bool ManualReset, bool InitialState, const char* Name);
// These answer false, with the last error EBADF, for a handle that names no
// open event (never created, or closed).
bool SetEvent(HANDLE Event);
bool ResetEvent(HANDLE Event);
bool CloseHandle(HANDLE Object);
// WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT when Milliseconds passed first,
// WAIT_FAILED (last error EBADF) for a bad handle. Waits through the clock.
std::uint32_t WaitForSingleObject(HANDLE Object, std::uint32_t Milliseconds);

// An owned event handle, closed on every path.
struct TCloseHandle {
    static void Free(HANDLE Handle) { CloseHandle(Handle); }
};
using TEventHandle = THandleHolder<HANDLE, TCloseHandle>;

// A new unnamed event, owned.
inline TEventHandle CreateEventHandle(bool ManualReset, bool InitialState) {
    return TEventHandle(CreateEvent(nullptr, ManualReset, InitialState, nullptr));
}

// Where time comes from. timeGetTime, Sleep and WaitForSingleObject go through
// the current clock, so that tests of timing code can replace it.
class TClock {
public:
    TClock() = default;
    TClock(const TClock&) = delete;
    TClock& operator=(const TClock&) = delete;
    virtual ~TClock() = default;

    // Milliseconds, wrapping at 2^32.
    virtual std::uint32_t Now() = 0;
    virtual void Sleep(std::uint32_t Milliseconds) = 0;
    // WAIT_OBJECT_0 or WAIT_TIMEOUT.
    virtual std::uint32_t Wait(TEventObject& Event, std::uint32_t Milliseconds) = 0;
};

// The real monotonic clock.
class TSystemClock final : public TClock {
public:
    std::uint32_t Now() override;
    void Sleep(std::uint32_t Milliseconds) override;
    std::uint32_t Wait(TEventObject& Event, std::uint32_t Milliseconds) override;
};

// A clock for tests: time moves only when told to, and sleeping or a wait
// that times out moves it by the full amount at once. A wait on an event that
// is signalled returns at once without moving time; an INFINITE wait blocks
// for real until the event is signalled. Sleep(0) still yields, so polling
// loops let other threads run.
class TManualClock : public TClock {
public:
    explicit TManualClock(std::uint32_t Start = 0) : FNow(Start) {}

    std::uint32_t Now() override { return FNow.load(); }
    void Sleep(std::uint32_t Milliseconds) override;
    std::uint32_t Wait(TEventObject& Event, std::uint32_t Milliseconds) override;

    void SetTime(std::uint32_t Value) { FNow.store(Value); }
    void Advance(std::uint32_t Milliseconds) { FNow.fetch_add(Milliseconds); }

private:
    std::atomic<std::uint32_t> FNow;
};

// The clock in use.
TClock& CurrentClock();
// Installs Clock (nullptr: the system clock) and answers the one it replaces
// (nullptr when that was the system clock). The clock must outlive its
// installation and every wait that started on it.
TClock* SetClock(TClock* Clock);

// Installs a clock for the lifetime of the guard, then puts the previous one
// back.
class TClockOverride {
public:
    explicit TClockOverride(TClock& Clock) : FPrevious(SetClock(&Clock)) {}
    ~TClockOverride() { SetClock(FPrevious); }
    TClockOverride(const TClockOverride&) = delete;
    TClockOverride& operator=(const TClockOverride&) = delete;

private:
    TClock* FPrevious;
};

// Sleep(0) gives up the rest of the time slice.
void Sleep(std::uint32_t Milliseconds);
// Milliseconds from a monotonic clock, wrapping at 2^32: compare times by
// unsigned difference.
std::uint32_t timeGetTime();

// The process's message queue, served by the main thread's event loop.
struct TMsg {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

inline constexpr std::uint32_t WM_QUIT = 0x0012;
inline constexpr std::uint32_t PM_NOREMOVE = 0;
inline constexpr std::uint32_t PM_REMOVE = 1;

// Queues a message; any thread may post. Answers true.
bool PostMessage(std::uint32_t Msg, std::uintptr_t wParam, std::intptr_t lParam);
// Queues WM_QUIT with the exit code in wParam.
void PostQuitMessage(int ExitCode);
// Answers the next message, if any, removing it with PM_REMOVE. As on the
// original platform, WM_QUIT comes out only once no other message is queued.
// On the main thread it first runs the installed pump, so that a loop that
// only peeks keeps the GUI responsive.
bool PeekMessage(TMsg& Msg, std::uint32_t RemoveFlag);
// Nothing to translate here; kept so that message loops read as usual.
void TranslateMessage(const TMsg& Msg);
// Hands the message to the installed dispatcher (dropped when there is none).
void DispatchMessage(const TMsg& Msg);

// The GUI layer's hooks: the dispatcher that receives dispatched messages and
// the pump that processes its own pending events. Empty functions remove them.
void SetMessageDispatcher(std::function<void(const TMsg&)> Dispatcher);
void SetMessagePump(std::function<void()> Pump);

// On the main thread: runs the pump, dispatches the messages queued when it
// started (WM_QUIT stays queued for the event loop), then CheckSynchronize(0).
// Raises EThread on any other thread.
void ProcessMessages();

}  // namespace platform

GIFKIT_PUBLIC_END
