// What the bridge says: a line per event on standard output, or with
// --json one JSON object a line, written by the shared JSON writer.
#ifndef PTZBRIDGE_APP_EVENT_LOG_H
#define PTZBRIDGE_APP_EVENT_LOG_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "listeners.h"
#include "route/router.h"

namespace ptzbridge::app {

class EventLog {
public:
    explicit EventLog(bool json) : json_(json) {}

    void started(const std::string &camera, const std::vector<std::string> &listening,
                 const std::vector<std::uint16_t> &ports);
    // Each event of the router, named by its controller.
    void events(const std::vector<route::Event> &events);
    void notice(const Notice &notice, std::uint64_t nowMs);
    // A controller that leaves, with what it did.
    void counts(const std::string &controller, const route::Counts &counts, std::uint64_t nowMs);
    void line(const std::string &event, const std::string &text, std::uint64_t nowMs);
    void stopped(const route::Router &router, std::uint64_t nowMs);

private:
    void write(const std::string &text);

    bool json_;
};

} // namespace ptzbridge::app

#endif
