// Runs a checked script against a session, then keeps ticking until the
// driver has nothing left to send, and ends the run (HostSession::wrapUp).
// A stop request or a failed output cuts it short.
#ifndef PTZHOST_SCRIPT_SCRIPT_RUNNER_H
#define PTZHOST_SCRIPT_SCRIPT_RUNNER_H

#include <cstdint>
#include <string>
#include <vector>

#include "session/host_session.h"
#include "script/script.h"

namespace ptzhost {

// A move or execute step: its driver call on the chosen camera, reported
// with the step's line and text; the call's result. A send or inquire step:
// its frame leaves at once, past the driver (resultOk). Other steps are left
// alone. A script line, a key and a control of the page all end here.
std::int32_t runCall(HostSession &session, const Step &step);

// Returns false with error set when the line failed on the way.
bool runScript(HostSession &session, const std::vector<Step> &steps, std::string &error);

} // namespace ptzhost

#endif
