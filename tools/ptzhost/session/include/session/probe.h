// ptzhost --probe: which cameras are on the line, and at which addresses.
// IF_Clear (88 01 00 01 FF) and Address Set (88 30 01 FF) go out as
// broadcasts; the answer to Address Set names the next free address, so N
// cameras answered. Each address then gets the version, pan/tilt, zoom and
// focus mode inquiries. Address Set renumbers the chain from 1, as every
// VISCA host does at start.
#ifndef PTZHOST_SESSION_PROBE_H
#define PTZHOST_SESSION_PROBE_H

#include <string>

#include "link/link.h"
#include "report/probe_result.h"

namespace ptzhost {

// Waits at most replyTimeoutMs for each answer. False, with error, only
// when the link fails; cameras that stay quiet are in the result. Once
// stopRequested() is true, it asks nothing more and returns what it has.
bool probe(Link &link, int replyTimeoutMs, ProbeResult &result, std::string &error,
           bool (*stopRequested)() noexcept = nullptr);

} // namespace ptzhost

#endif
