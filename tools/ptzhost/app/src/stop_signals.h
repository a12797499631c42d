// ptzhost's stop requests, from the module both tools share
// (stopsignal/stop_signal.h): SIGINT, SIGTERM, SIGHUP and SIGQUIT on POSIX;
// Ctrl-C, Ctrl-Break and closing the console on Windows. The main loop then
// stops the camera, puts the line back and exits with 128 + the first
// signal's number. A second request makes the way out send the stop frames
// still due without waiting for their answers. A third puts back at once
// what was registered with onForcedExit, says on standard error that the
// camera may still be moving and ends the process with 128 + the first
// signal's number.
#ifndef PTZHOST_APP_STOP_SIGNALS_H
#define PTZHOST_APP_STOP_SIGNALS_H

#include "stopsignal/stop_signal.h"

namespace ptzhost {

// What a third request writes on standard error as the process ends.
inline constexpr const char *forcedExitNote =
    "ptzhost: third stop request: exiting at once; the camera may still be moving\n";

// Installs the handlers: a wait on the line or the keyboard a request comes
// in returns early, so that the main loop sees it at once.
inline void installStopHandlers() { stopsignal::install({true, forcedExitNote, false}); }

using stopsignal::dropForcedExit;
using stopsignal::hurryRequested;
using stopsignal::onForcedExit;
using stopsignal::runFinished;
using stopsignal::stopRequested;
using stopsignal::stopSignal;

} // namespace ptzhost

#endif
