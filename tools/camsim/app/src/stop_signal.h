// SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl-C, Ctrl-Break and closing the
// console on Windows) only set a flag; camsim's loop looks at it between
// waits, and ends as it always does.
#ifndef CAMSIM_APP_STOP_SIGNAL_H
#define CAMSIM_APP_STOP_SIGNAL_H

namespace camsim::app {

void installStopHandler();
bool stopRequested();

} // namespace camsim::app

#endif
