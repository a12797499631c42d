// Runs a checked script against a session, then keeps ticking until the
// driver has nothing left to send, and ends the run (HostSession::wrapUp).
// A stop request or a failed output cuts it short.
#ifndef PTZHOST_SCRIPT_SCRIPT_RUNNER_H
#define PTZHOST_SCRIPT_SCRIPT_RUNNER_H

#include <string>
#include <vector>

#include "session/host_session.h"
#include "script/script.h"

namespace ptzhost {

// A send or inquire step: its frame leaves at once, past the driver.
// Other steps are left alone.
void runRawStep(HostSession &session, const Step &step);

// Returns false with error set when the line failed on the way.
bool runScript(HostSession &session, const std::vector<Step> &steps, std::string &error);

} // namespace ptzhost

#endif
