// One run of ptzhost with its options parsed: --list, --probe, a script or
// the keyboard.
#ifndef PTZHOST_APP_RUN_H
#define PTZHOST_APP_RUN_H

#include <string>

#include "cli/options.h"

namespace ptzhost {

// The exit status.
int run(const Options &o);

// --driver, or the library beside the tool.
std::string driverPathOf(const Options &o);

} // namespace ptzhost

#endif
