// Removes the temporary files of the saves in progress when gifkit is
// interrupted.
//
// gifkit codes frames on several threads, and a handler may run on any
// thread that does not block the signal, in the middle of whatever that
// thread was doing, while the others go on: a save could create its
// temporary file just after the handler looked. So no handler runs at all.
// The signals are blocked in every thread and one thread waits for them
// with sigwait; it then removes the files in ordinary code, under the same
// lock that the library's steps on a temporary file hold (Changing to
// Changed: the file's creation, its rename, its removal), so that a step
// is never half seen, and keeps the lock: no save steps further before the
// process ends.

#include "tools/gifkit/SignalCleanup.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "gifkit/platform/Streams.h"

namespace gifkit {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary files that exist now, as the library tells of them.
class TTemporaryFiles final : public platform::TTemporaryFileObserver {
public:
    // The lock is held from Changing to Changed, which the library calls on
    // the same thread with one system call between them.
    void Changing(const std::string&) noexcept override { FLock.lock(); }
    void Changed(const std::string& Name, bool Exists) noexcept override {
        if (Exists)
            FNames.insert(Name);
        else
            FNames.erase(Name);
        FLock.unlock();
    }

    // Removes them all, and keeps the lock for good.
    void RemoveAll() {
        FLock.lock();
        for (const std::string& name : FNames)
            ::unlink(name.c_str());
    }

private:
    std::mutex FLock;
    std::unordered_set<std::string> FNames;
};

// Storage that is never destroyed: the signals' thread may still use the
// files' list while the program exits.
template <typename T>
union TNeverDestroyed {
    TNeverDestroyed() : Value() {}
    ~TNeverDestroyed() {}
    TNeverDestroyed(const TNeverDestroyed&) = delete;
    TNeverDestroyed& operator=(const TNeverDestroyed&) = delete;
    T Value;
};

TTemporaryFiles& TemporaryFiles() {
    static TNeverDestroyed<TTemporaryFiles> files;
    return files.Value;
}

[[noreturn]] void WaitForSignals(sigset_t Signals) {
    int signal = 0;
    while (::sigwait(&Signals, &signal) != 0) {
    }
    TemporaryFiles().RemoveAll();
    // Ends as the signal ends a program that does not catch it, so that
    // whoever waits for gifkit sees which signal ended it.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    ::sigemptyset(&only);
    ::sigaddset(&only, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    ::_exit(128 + signal);
}

}  // namespace

void RemoveTemporaryFilesOnSignals() {
    sigset_t signals;
    ::sigemptyset(&signals);
    bool any = false;
    for (const int signal : kSignals) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
            ::sigaddset(&signals, signal);
            any = true;
        }
    }
    if (!any)
        return;
    platform::SetTemporaryFileObserver(&TemporaryFiles());
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(WaitForSignals, signals).detach();
}

}  // namespace gifkit
