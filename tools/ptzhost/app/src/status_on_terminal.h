// The status line at the bottom of the terminal, when standard output is
// one and the run writes text lines (not --json, not the interactive
// screen, which has its own): the report's StatusLine drawn on the
// terminal's BottomLine, taken away on every way out.
#ifndef PTZHOST_APP_STATUS_ON_TERMINAL_H
#define PTZHOST_APP_STATUS_ON_TERMINAL_H

#include <memory>

#include "cli/options.h"
#include "report/output.h"
#include "report/status_line.h"
#include "terminal/bottom_line.h"

namespace ptzhost {

class StatusOnTerminal {
public:
    // Attaches the line to the output when the options and standard output
    // call for one; else does nothing.
    StatusOnTerminal(const Options &o, Output &output);
    ~StatusOnTerminal();
    StatusOnTerminal(const StatusOnTerminal &) = delete;
    StatusOnTerminal &operator=(const StatusOnTerminal &) = delete;

private:
    Output &output_;
    BottomLine bottom_;
    std::unique_ptr<StatusLine> line_; // none: no status line
};

} // namespace ptzhost

#endif
