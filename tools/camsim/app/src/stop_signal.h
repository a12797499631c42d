// SIGINT, SIGTERM, SIGHUP and SIGQUIT (Ctrl-C, Ctrl-Break and closing the
// console on Windows) only set a flag; camsim's loop looks at it between
// waits, and ends as it always does. SIGUSR1 sets another, for the report
// cards to be printed while camsim goes on.
#ifndef CAMSIM_APP_STOP_SIGNAL_H
#define CAMSIM_APP_STOP_SIGNAL_H

namespace camsim::app {

void installStopHandler();
bool stopRequested();
// True once after each SIGUSR1 (never on Windows): print the report cards.
bool cardsRequested();

} // namespace camsim::app

#endif
