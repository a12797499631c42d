// --record FILE: every message and reply on both sides of the bridge, in
// the record format camsim writes (record/record_line.h), each line with
// the bridge's own members after the shared ones:
//   side          "controller" (between a controller and the bridge) or
//                 "camera" (on the camera line)
//   event         what the router did: received, forwarded, camera-reply,
//                 reply, unowned, bridge-reply, unavailable, garbage, ...
//   bridge_ms     forwarded: how long the message waited in the bridge
//   camera_ms     a camera's reply: since its message went on the line
//   camera_reply  a camera's reply and each time it was given to a
//                 controller: the same number, counted from 1
//   controller_sequence  on the camera line: the number of the
//                 controller's message it carries or answers
//   detail        why, for the bridge's own answers and what it dropped
// The bridge's news (controllers arriving and leaving, the camera lost and
// back) are lines with direction "event", name and detail.
#ifndef PTZBRIDGE_APP_BRIDGE_RECORD_H
#define PTZBRIDGE_APP_BRIDGE_RECORD_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "record/record_file.h"
#include "record/record_line.h"
#include "watcher.h"

namespace ptzbridge::app {

class BridgeRecord final : public Watcher {
public:
    // Opens (and empties) the file; false, with error, when it cannot be written.
    bool open(const std::string &path, std::string &error) { return file_.open(path, error); }
    // False once a record could not be written.
    bool ok() const noexcept { return file_.ok(); }

    void started(const std::string &camera, const std::vector<std::string> &listening,
                 const std::vector<std::uint16_t> &ports) override;
    void events(const route::Router &router, const std::vector<route::Event> &events) override;
    // The bridge's own messages as forwarded on the camera side, their
    // answers as the camera's replies (camera-reply, with no camera_reply
    // number: no controller is given them), with why.
    void ownTraffic(const route::Event &event) override;
    void notice(const Notice &notice, std::uint64_t nowMs) override;
    void line(const std::string &event, const std::string &text, std::uint64_t nowMs) override;
    void stopped(const route::Router &router, std::uint64_t nowMs) override;

private:
    void one(const route::Event &e);
    // A line of the controller side, with who it is and where.
    record::Line controllerSide(const route::Event &e, const char *direction) const;
    record::Line cameraSide(const route::Event &e, const char *direction) const;
    // A reply as the camera line carried it.
    record::Line cameraReply(const route::Event &e) const;
    void news(std::uint64_t nowMs, const std::string &name, const std::string &controller, const std::string &detail);
    void put(const record::Line &line) { file_.put(record::writeLine(line)); }

    record::File file_;
    std::string camera_;
    // Each controller's endpoint, as it connected; those that left are
    // forgotten once the events that came with their leaving are recorded.
    std::map<std::string, std::string> endpoints_;
    std::vector<std::string> leaving_;
    std::uint64_t lastCameraReply_ = 0;
};

} // namespace ptzbridge::app

#endif
