// Keyboard control of the camera with a one-line status.
#ifndef PTZHOST_CLI_INTERACTIVE_H
#define PTZHOST_CLI_INTERACTIVE_H

#include <string>

#include "session/host_session.h"
#include "report/output.h"

namespace ptzhost {

// Runs until 'q' or Ctrl-C. One q stops every camera and ends once the
// driver's focus countdown is over and its manual-focus frame has left; a
// second q, or Ctrl-C typed as a key, ends as soon as the queue is empty,
// and the way out then leaves the countdown undone. Returns false with
// error set if the terminal cannot be used or the line failed.
bool runInteractive(HostSession &session, Output &output, std::string &error);

} // namespace ptzhost

#endif
