// The built-in camera chain (camsim's library) behind the bridge, on the
// loop's clock.
#include "camera_port.h"
#include "camsim/chain.h"

namespace ptzbridge::app {
namespace {

// A message sent goes straight into the chain, and its replies stay there until receive() is
// called at or after their time.
class SimulatedCamera final : public CameraPort {
public:
    explicit SimulatedCamera(std::uint8_t cameras) : chain_({cameras, 0, camsim::Fault::none, 1, false}), cameras_(cameras) {}

    std::string name() const override {
        // std::to_string takes the std::uint8_t as a number, not a character: 1 gives "sim (1
        // camera)", 3 gives "sim (3 cameras)".
        return "sim (" + std::to_string(cameras_) + (cameras_ == 1 ? " camera)" : " cameras)");
    }
    std::optional<std::uint64_t> nextDueMs() const noexcept override { return chain_.nextEventMs(); }
    bool send(std::span<const std::uint8_t> message, std::uint64_t nowMs, std::string &) override {
        chain_.receive(nowMs, message);
        return true;
    }
    // Takes every reply due by nowMs, perhaps none, and adds them after what replies already
    // holds; the readable flag plays no part.
    bool receive(bool, std::uint64_t nowMs, std::vector<std::vector<std::uint8_t>> &replies, std::string &) override {
        while (const auto r = chain_.takeDue(nowMs)) {
            const auto v = r->message.view();
            // Copied, since r ends with this turn of the loop.
            replies.emplace_back(v.begin(), v.end());
        }
        return true;
    }

private:
    camsim::Chain chain_;
    std::uint8_t cameras_;
};

} // namespace

std::unique_ptr<CameraPort> openSimulatedCamera(std::uint8_t cameras) {
    return std::make_unique<SimulatedCamera>(cameras);
}

} // namespace ptzbridge::app
