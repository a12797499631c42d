// --web: the control page, serving before the link opens, so that an
// address that cannot be bound ends the run before anything is sent.
#ifndef PTZHOST_APP_OPEN_PAGE_H
#define PTZHOST_APP_OPEN_PAGE_H

#include <memory>

#include "cli/options.h"
#include "driver/capabilities.h"
#include "report/output.h"

#ifdef PTZHOST_WEB
#include "panel/control_page.h"
#endif

namespace ptzhost {

#ifdef PTZHOST_WEB
// No page without --web; none either, with status set, when it cannot serve.
std::unique_ptr<ControlPage> openPage(const Options &o, const Capabilities &caps, Output &output, int &status);
#else
struct ControlPage {};
#endif

} // namespace ptzhost

#endif
