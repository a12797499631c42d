// A build without the web layer: --web is refused with the options, so
// this is never reached.
#include "web_watcher.h"

namespace ptzbridge::app {

std::unique_ptr<Watcher> openWebView(const WebAddress &, unsigned, CardsJson, std::string &, std::string &error) {
    error = "this build has no web page";
    return nullptr;
}

} // namespace ptzbridge::app
