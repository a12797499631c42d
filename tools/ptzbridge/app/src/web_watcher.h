// ptzbridge --web: the live view of the bridge in a browser, a watcher
// like the log. It follows what the loop hands it (webview::LiveView) and
// publishes the state, at most every 100 ms while something changes, to
// the page's event stream; GET /state answers the last one. The page
// changes nothing on the line: the server has no route that reaches the
// bridge.
//
// Threading: the watcher's calls come from the loop's thread, the
// server's handlers run on its own threads; what crosses is a copy of the
// state's text, under a lock.
#ifndef PTZBRIDGE_APP_WEB_WATCHER_H
#define PTZBRIDGE_APP_WEB_WATCHER_H

#include <functional>
#include <memory>
#include <string>

#include "ptzbridge_app/options.h"
#include "watcher.h"

namespace ptzbridge::app {

// The controllers' report cards for the page: a JSON array, made on the
// loop's thread.
using CardsJson = std::function<std::string()>;

// The page served at the address, its URL in url ("http://127.0.0.1:8080/"),
// or nothing with error (a build without the web layer, an address that
// cannot be bound). chainCameras: the built-in chain's cameras, 0 for a
// camera line whose chain the bridge does not know.
std::unique_ptr<Watcher> openWebView(const WebAddress &at, unsigned chainCameras, CardsJson cards, std::string &url,
                                     std::string &error);

} // namespace ptzbridge::app

#endif
