// Requests to end the run from outside: SIGINT, SIGTERM, SIGHUP and SIGQUIT
// on POSIX; Ctrl-C, Ctrl-Break and closing the console on Windows. The
// handler only records the requests; the main loop then stops the camera,
// puts the line back and exits with 128 + the first signal's number. A
// second request makes the way out send the stop frames still due without
// waiting for their answers. A third puts back at once what was
// registered with onForcedExit, says on standard error that the camera may
// still be moving and ends the process with 128 + the first signal's number.
// stop_signals_posix.cpp, stop_signals_win32.cpp.
#ifndef PTZHOST_APP_STOP_SIGNALS_H
#define PTZHOST_APP_STOP_SIGNALS_H

namespace ptzhost {

// Installs the handlers; on POSIX also ignores SIGPIPE, so that a closed
// output is a write error instead of a silent death.
void installStopHandlers();

// True once a request came.
bool stopRequested() noexcept;
// True once a second request came.
bool hurryRequested() noexcept;
// The signal number of the first request (Windows: 2 for Ctrl-C, 21 for
// Ctrl-Break, 1 for closing the console, logging off or shutting down); 0
// when none came.
int stopSignal() noexcept;

// restore(context) runs from the handler of a third request, before the
// process ends; on POSIX it must be async-signal-safe. At most four.
void onForcedExit(void (*restore)(void *) noexcept, void *context) noexcept;
// Removes the registrations for context.
void dropForcedExit(void *context) noexcept;

// Tells a waiting console handler that the run has ended (Windows: the
// system ends the process as soon as the close handler returns).
void runFinished() noexcept;

} // namespace ptzhost

#endif
