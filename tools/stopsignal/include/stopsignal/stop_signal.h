// Requests to end a run from outside: SIGINT, SIGTERM, SIGHUP and SIGQUIT
// on POSIX; Ctrl-C, Ctrl-Break and closing the console on Windows. The
// handler only records the requests; the tool's loop looks at them between
// waits and ends as it always does (a tool that drives a camera stops it and
// puts the line back first). A second request asks the way out to hurry. A
// tool that gives a forced-exit note has a third request put back at once
// what was registered with onForcedExit, write the note on standard error
// and end the process with 128 + the first signal's number.
// stop_signal_posix.cpp, stop_signal_win32.cpp.
#ifndef STOPSIGNAL_STOP_SIGNAL_H
#define STOPSIGNAL_STOP_SIGNAL_H

namespace stopsignal {

struct Handling {
    // POSIX: a wait a request comes in returns early (EINTR), so that the
    // loop sees it at once; false restarts the call (a line being written
    // is finished, not failed; a poll is cut short all the same).
    bool interruptWaits = true;
    // What a third request writes on standard error as the process ends at
    // once; nullptr: a third request is one more request, nothing else.
    const char *forcedExitNote = nullptr;
    // POSIX: SIGUSR1 asks for a report while the run goes on
    // (reportRequested()). Windows has no such signal.
    bool reportSignal = false;
};

// Installs the handlers; on POSIX also ignores SIGPIPE, so that a peer or
// an output that goes away is a write error instead of a silent death.
void install(const Handling &handling);

// True once a request came.
bool stopRequested() noexcept;
// True once a second request came.
bool hurryRequested() noexcept;
// The signal number of the first request (Windows: 2 for Ctrl-C, 21 for
// Ctrl-Break, 1 for closing the console, logging off or shutting down); 0
// when none came.
int stopSignal() noexcept;
// True once after each SIGUSR1, with reportSignal; never on Windows.
bool reportRequested() noexcept;

// restore(context) runs from the handler of a third request, before the
// process ends; on POSIX it must be async-signal-safe. At most four.
void onForcedExit(void (*restore)(void *) noexcept, void *context) noexcept;
// Removes the registrations for context.
void dropForcedExit(void *context) noexcept;

// Tells a waiting console handler that the run has ended (Windows: the
// system ends the process as soon as the close handler returns, so the
// handler waits for this, 4.5 s at most).
void runFinished() noexcept;

} // namespace stopsignal

#endif
