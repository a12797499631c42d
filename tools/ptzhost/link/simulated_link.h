// The simulated camera in process, as a Link: each message sent is carried
// out at once and the camera's replies wait to be received.
#ifndef PTZHOST_LINK_SIMULATED_LINK_H
#define PTZHOST_LINK_SIMULATED_LINK_H

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "camsim/camera.h"
#include "link/link.h"

namespace ptzhost {

class SimulatedLink final : public Link {
public:
    // With a virtual clock, receive() never sleeps: nothing can arrive later.
    explicit SimulatedLink(bool virtualClock) noexcept : virtual_(virtualClock) {}
    ~SimulatedLink() override = default;

    std::string name() const override { return "simulated"; }
    bool send(std::span<const std::uint8_t> message, std::string &error) override;
    // Hands over the replies so far; if there are none, sleeps for the
    // timeout on a real clock, as a quiet line would.
    bool receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received,
                 std::string &error) override;
    void close() noexcept override {}

    const camsim::CameraState &state() const noexcept { return camera_.state(); }

private:
    camsim::Camera camera_;
    std::vector<std::uint8_t> replies_; // sent by the camera, not yet received
    bool virtual_;
};

} // namespace ptzhost

#endif
