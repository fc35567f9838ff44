#pragma once

// What gifkit does when it is interrupted: SIGINT, SIGTERM and SIGHUP end
// it as they end any program (the shell sees 128 + the signal's number),
// but only once every temporary file a save is writing has been removed,
// so that what an output's name stood for stays as it was and nothing is
// left beside it.

namespace gifkit {

// Call first in main, before any thread is started: the signals are then
// blocked in every thread the program makes, and taken by one of its own
// that waits for them (see SignalCleanup.cpp). A signal that was ignored
// when gifkit started (nohup, a background job) stays ignored.
void RemoveTemporaryFilesOnSignals();

}  // namespace gifkit
