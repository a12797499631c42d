// Keyboard control of the camera with a one-line status.
#ifndef PTZHOST_INTERACTIVE_H
#define PTZHOST_INTERACTIVE_H

#include <string>

#include "host_session.h"
#include "output.h"

namespace ptzhost {

// Runs until 'q' or Ctrl-C. Returns false with error set if the terminal
// cannot be used or the line failed.
bool runInteractive(HostSession &session, Output &output, std::string &error);

} // namespace ptzhost

#endif
