// The simulated cameras in process, as a Link: a camsim chain that moves on
// ptzhost's clock (virtual with --fast, steady otherwise). Each message
// sent is carried out at the moment it is sent; each reply can be received
// once its moment has come. A chain of one camera answers at the address of
// the first frame it is sent, as if it had been set to it; a chain of
// several answers at addresses 1..N.
#ifndef PTZHOST_LINK_SIMULATED_LINK_H
#define PTZHOST_LINK_SIMULATED_LINK_H

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "link/link.h"

namespace ptzhost {

class SimulatedLink final : public Link {
public:
    // nowMs: ptzhost's clock in milliseconds. On a virtual clock receive()
    // never sleeps, since nothing arrives before the clock moves.
    // cameras: 1..7, the cameras of the chain.
    SimulatedLink(std::function<std::int64_t()> nowMs, bool virtualClock, std::uint8_t cameras = 1)
        : nowMs_(std::move(nowMs)), virtual_(virtualClock), cameras_(cameras) {}
    ~SimulatedLink() override = default;

    std::string name() const override { return "simulated"; }
    bool send(std::span<const std::uint8_t> message, std::string &error) override;
    // Hands over the replies due so far; if there are none, on a real
    // clock sleeps until the next one is due, at most for the timeout.
    bool receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received,
                 std::string &error) override;
    void close() noexcept override {}

    // The first camera as it stands now.
    const camsim::CameraModel &camera();
    // Every camera of the chain as it stands now, the first one first.
    const std::vector<camsim::CameraModel> &cameras();

private:
    camsim::Chain &chain(std::uint8_t firstAddress);
    std::uint64_t now() const;
    void takeDue(std::vector<std::uint8_t> &received);

    std::function<std::int64_t()> nowMs_;
    bool virtual_;
    std::uint8_t cameras_;
    std::optional<camsim::Chain> chain_;
};

} // namespace ptzhost

#endif
