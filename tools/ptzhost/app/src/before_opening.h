// What a run checks before any device opens: a terminal for
// --interactive, a script that reads well, no stop request yet.
#ifndef PTZHOST_APP_BEFORE_OPENING_H
#define PTZHOST_APP_BEFORE_OPENING_H

#include <optional>
#include <vector>

#include "cli/options.h"
#include "driver/capabilities.h"
#include "report/output.h"
#include "script/script.h"

namespace ptzhost {

// The script's steps read into steps; an exit status when the run ends here.
std::optional<int> checkBeforeOpening(const Options &o, const Capabilities &caps, std::vector<Step> &steps,
                                      Output &output);

} // namespace ptzhost

#endif
