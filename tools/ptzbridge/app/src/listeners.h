// Where controllers reach the bridge: TCP listeners, each connection a
// controller of its own, UDP sockets, each sender address a controller, and
// pseudo-terminals, each one serial controller at a time.
// Nothing here blocks on a controller: sockets are non-blocking, and a
// connection that does not take its replies keeps them in the router's
// outbox, which is bounded.
#ifndef PTZBRIDGE_APP_LISTENERS_H
#define PTZBRIDGE_APP_LISTENERS_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "netio/socket.h"
#include "ptzbridge_app/options.h"
#include "route/router.h"

namespace ptzbridge::app {

// A line for the log: "connection from 127.0.0.1:40312", and whether it is
// about a controller arriving or leaving (for the JSON events).
struct Notice {
    std::string event; // "connected", "disconnected", "refused", "error"
    std::string controller;
    std::string detail;
    std::optional<route::Counts> counts; // of a controller that leaves
};

class Listener {
public:
    Listener() = default;
    Listener(const Listener &) = delete;
    Listener &operator=(const Listener &) = delete;
    virtual ~Listener() = default;

    virtual std::string where() const = 0; // "tcp 127.0.0.1:5678"
    virtual std::uint16_t port() const = 0;  // 0 for a pty
    virtual std::string path() const { return {}; } // a pty's, "/dev/pts/4"
    // The sockets to wait on, each with whether it has something to send.
    virtual void watches(route::Router &router, std::vector<netio::Watch> &out) = 0;
    // After the wait: takes what arrived (ready matches the watches given),
    // then sends what the router has for its controllers.
    virtual void serve(route::Router &router, const std::vector<netio::Readiness> &ready, std::size_t first,
                       std::uint64_t nowMs, std::vector<Notice> &notices) = 0;
    virtual void flush(route::Router &router, std::vector<Notice> &notices) = 0;
};

// idleAfterMs: how long a UDP sender must have been silent before a new one
// may take its place when the bridge is full.
std::unique_ptr<Listener> openListener(const ListenEndpoint &endpoint, std::uint64_t idleAfterMs, std::string &error);
// A pseudo-terminal (POSIX; nothing, with why, on Windows).
std::unique_ptr<Listener> openPtyListener(const ListenEndpoint &endpoint, std::string &error);

} // namespace ptzbridge::app

#endif
