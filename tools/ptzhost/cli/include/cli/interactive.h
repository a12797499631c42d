// Keyboard control of the camera with a one-line status.
#ifndef PTZHOST_CLI_INTERACTIVE_H
#define PTZHOST_CLI_INTERACTIVE_H

#include <string>

#include "session/host_session.h"
#include "report/output.h"

namespace ptzhost {

// Runs until 'q' or Ctrl-C. Returns false with error set if the terminal
// cannot be used or the line failed.
bool runInteractive(HostSession &session, Output &output, std::string &error);

} // namespace ptzhost

#endif
