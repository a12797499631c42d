// SIGINT and SIGTERM (Ctrl-C and Ctrl-Break on Windows) only set a flag;
// the bridge's loop looks at it between waits and ends the way it always
// does: the cameras it drove stopped, the sockets closed.
#ifndef PTZBRIDGE_APP_STOP_SIGNAL_H
#define PTZBRIDGE_APP_STOP_SIGNAL_H

namespace ptzbridge::app {

void installStopHandler();
bool stopRequested();

} // namespace ptzbridge::app

#endif
