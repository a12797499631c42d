// ptzhost's exit statuses, and the one way it reports an error.
#ifndef PTZHOST_APP_EXIT_STATUS_H
#define PTZHOST_APP_EXIT_STATUS_H

#include <string>

#include "report/output.h"

namespace ptzhost {

constexpr int exitOk = 0;
constexpr int exitFailure = 1;      // driver, capabilities, device or output
constexpr int exitUsage = 2;        // options and scripts
constexpr int exitCameraFailed = 3; // an error reply, a frame unanswered, no camera probed
constexpr int exitSignalBase = 128; // + the signal that stopped the run

// "ptzhost: message" on standard error, and an error record on the output
// when there is one; returns status.
int fail(int status, const std::string &message, Output *output = nullptr);

} // namespace ptzhost

#endif
