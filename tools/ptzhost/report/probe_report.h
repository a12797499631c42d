// What ptzhost --probe prints: a table of the cameras found, or with
// --json one "probe" event with a "cameras" array.
#ifndef PTZHOST_REPORT_PROBE_REPORT_H
#define PTZHOST_REPORT_PROBE_REPORT_H

#include <string>

#include "cli/probe.h"

namespace ptzhost {

std::string probeText(const std::string &port, const ProbeResult &result);
std::string probeJson(const std::string &port, const ProbeResult &result);

} // namespace ptzhost

#endif
