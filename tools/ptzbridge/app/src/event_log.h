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
#include "watcher.h"

namespace ptzbridge::app {

class EventLog final : public Watcher {
public:
    explicit EventLog(bool json) : json_(json) {}
    // The listeners' pty paths, in their order (empty for the others), for
    // the listening events.
    void paths(std::vector<std::string> paths) { paths_ = std::move(paths); }

    void started(const std::string &camera, const std::vector<std::string> &listening,
                 const std::vector<std::uint16_t> &ports) override;
    // Each event of the router, named by its controller.
    void events(const route::Router &router, const std::vector<route::Event> &events) override;
    void ownTraffic(const route::Event &event) override;
    // A controller that leaves is followed by its counts.
    void notice(const Notice &notice, std::uint64_t nowMs) override;
    void line(const std::string &event, const std::string &text, std::uint64_t nowMs) override;
    void stopped(const route::Router &router, std::uint64_t nowMs) override;

private:
    void one(const route::Event &e);
    // What a controller did.
    void counts(const std::string &controller, const route::Counts &counts, std::uint64_t nowMs);
    void write(const std::string &text);

    bool json_;
    std::vector<std::string> paths_;
};

} // namespace ptzbridge::app

#endif
