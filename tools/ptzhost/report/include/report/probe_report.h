// What ptzhost --probe prints: a table of the cameras found, or with
// --json one "probe" event with a "cameras" array. Each camera shows the
// --address value that reaches it, and the one that the run's address
// reaches is marked.
#ifndef PTZHOST_REPORT_PROBE_REPORT_H
#define PTZHOST_REPORT_PROBE_REPORT_H

#include <optional>
#include <string>

#include "report/probe_result.h"

namespace ptzhost {

// The address a script run with the same options would pass to the driver.
struct AddressInUse {
    int value = 0;
    bool given = false; // by --address; otherwise the driver's default
};

// Without an address in use (a --params text) nothing is marked.
std::string probeText(const std::string &port, const ProbeResult &result,
                      std::optional<AddressInUse> address = std::nullopt);
std::string probeJson(const std::string &port, const ProbeResult &result,
                      std::optional<AddressInUse> address = std::nullopt);

} // namespace ptzhost

#endif
