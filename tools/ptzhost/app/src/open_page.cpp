/*
 * Starts the control page when one is asked for and hands its ownership to the caller. A null
 * result means either that no page was wanted or that it could not start; only the second writes
 * status, so the caller must set it beforehand to tell them apart.
 */
#include "open_page.h"

#ifdef PTZHOST_WEB
#include <cstdio>
#include <string>

#include "exit_status.h"
#include "netio/host_port.h"

namespace ptzhost {

std::unique_ptr<ControlPage> openPage(const Options &o, const Capabilities &caps, Output &output, int &status) {
    if (o.web.empty()) {
        return nullptr;
    }
    netio::HostPort address;
    std::string error;
    netio::parseListenAddress(o.web, webDefaultHost, address, error); // checked with the options
    PanelRules rules;
    rules.cameras = static_cast<std::uint8_t>(o.cameras);
    rules.presetFirst = caps.presetFirst;
    rules.presetLast = caps.presetLast;
    auto page = std::make_unique<ControlPage>(rules);
    // A port left out is passed as 0.
    if (!page->start(address.host, address.port.value_or(0), error)) {
        status = fail(exitFailure, "cannot serve the control page on " + o.web + ": " + error, &output);
        return nullptr;
    }
    std::fprintf(stderr, "ptzhost: control page at %s\n", page->url().c_str());
    // The page asks for no password: on an address beyond this machine,
    // whoever reaches it drives the cameras.
    const std::string &host = address.host;
    // Hosts are compared as text, so another name for this machine also brings the warning.
    if (host.rfind("127.", 0) != 0 && host != "::1" && host != "localhost") {
        WarningRecord w;
        w.kind = WarningRecord::Kind::openPage;
        w.address = o.web;
        output.warning(w);
    }
    return page;
}

} // namespace ptzhost
#endif
