// The files a run writes never overwrite the files it reads: a --timeline
// that reaches the script (by its name, or through standard input), the
// driver library or the --port device is refused before anything is
// loaded, opened, sent or written.
#ifndef PTZHOST_CLI_OUTPUT_FILES_H
#define PTZHOST_CLI_OUTPUT_FILES_H

#include <optional>
#include <string>

#include "cli/options.h"

namespace ptzhost {

// The usage error for an output that is one of the run's inputs, or
// nothing. driverPath is the library the run loads.
std::optional<std::string> outputOverInput(const Options &o, const std::string &driverPath);

} // namespace ptzhost

#endif
