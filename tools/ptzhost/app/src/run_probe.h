// ptzhost --probe: the cameras on the line, as a table or one JSON event.
#ifndef PTZHOST_APP_RUN_PROBE_H
#define PTZHOST_APP_RUN_PROBE_H

#include "cli/options.h"
#include "driver/capabilities.h"
#include "link/link.h"
#include "report/output.h"

namespace ptzhost {

// The exit status: 3 when no camera answered.
int runProbe(const Options &o, const Capabilities &caps, Link &link, Output &output);

} // namespace ptzhost

#endif
