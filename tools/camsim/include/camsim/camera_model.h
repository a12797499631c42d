// One simulated camera on the virtual or the real clock. It carries out the
// messages of the VISCA catalogue (visca/catalogue.h): the rows with a
// generic operation act on its register store, the others (drives, travel
// jobs, limits, memories, power, cancel) on its own state. It answers on
// its two command sockets as a camera does:
//
//   - a command takes the lowest free socket y and gets ACK (z0 4y FF), then
//     its completion (z0 5y FF) on the same socket: at once for most, on
//     arrival for a travel job (see travel.h);
//   - travel jobs run one after the other, one under way and one waiting;
//     with both sockets held a command gets "command buffer full"
//     (z0 60 03 FF) and is not carried out;
//   - a pan/tilt, zoom or focus drive ends every job where the camera
//     stands, each with its completion;
//   - cancel (8x 2z FF) ends the job in socket z with z0 6z 04 FF, or
//     answers z0 6z 05 FF for an empty socket; it takes no socket;
//   - in standby every command but power gets ACK, then "not executable"
//     (z0 6y 41 FF); inquiries, IF_Clear and cancel still work;
//   - inquiries take no socket and are answered at once (y0 50 ... FF) from
//     the registers; positions and the pan/tilt status are read as they
//     stand at that moment;
//   - a preset never stored holds the home position: pan 0, tilt 0, zoom
//     wide, focus far;
//   - focus drives move the focus in either focus mode.
//
// Time comes from the caller as milliseconds on any monotonic clock; a
// moment earlier than the last one counts as the last one.
#ifndef CAMSIM_CAMERA_MODEL_H
#define CAMSIM_CAMERA_MODEL_H

#include <array>
#include <cstdint>
#include <optional>

#include "camsim/camera_status.h"
#include "camsim/motion.h"
#include "camsim/register_store.h"
#include "camsim/reply_queue.h"
#include "camsim/travel.h"
#include "visca/catalogue.h"

namespace camsim {

inline constexpr std::uint8_t socketCount = 2;

// Bits of the pan/tilt status register (y0 50 0p 0q FF, p the high nibble).
namespace panTiltStatusBits {
inline constexpr std::uint8_t panAtLeftLimit = 0x01;
inline constexpr std::uint8_t panAtRightLimit = 0x02;
inline constexpr std::uint8_t tiltAtUpperLimit = 0x04;
inline constexpr std::uint8_t tiltAtLowerLimit = 0x08;
inline constexpr std::uint8_t moving = 0x10;       // pan or tilt, by a drive or a job
inline constexpr std::uint8_t positionJob = 0x20;  // absolute, relative, home, recall
inline constexpr std::uint8_t initialising = 0x40; // pan/tilt reset under way
inline constexpr std::uint8_t standby = 0x80;
} // namespace panTiltStatusBits

class CameraModel {
public:
    CameraModel(std::uint8_t address, Fault fault) noexcept : address_(address), fault_(fault) {}

    std::uint8_t address() const noexcept { return address_; } // 1..7, 0 for none
    void setAddress(std::uint8_t address) noexcept { address_ = address; }
    // Travel jobs arrive the moment they start, with their completion after
    // their ACK; drives still move in time.
    void setInstant(bool instant) noexcept { instant_ = instant; }

    // Moves the camera on to nowMs; jobs that arrive on the way post their
    // completions at the moment of arrival.
    void advanceTo(std::uint64_t nowMs, ReplyQueue &out);
    // The next moment a job arrives, if one is under way.
    std::optional<std::uint64_t> nextArrivalMs() const noexcept;

    // One message addressed to this camera, decoded; tag comes back with
    // each reply to it.
    void receive(std::uint64_t nowMs, const visca::Decoded &decoded, std::uint64_t tag,
                 ReplyQueue &out);
    // IF_Clear: the sockets are emptied, jobs under way are abandoned where
    // the camera stands, without completion.
    void clearSockets() noexcept;

    Position position() const noexcept;
    // Each axis with its limits in force (pan/tilt limit set narrows them).
    const Axes &axes() const noexcept { return axes_; }
    const CameraStatus &status() const noexcept { return status_; }
    std::uint8_t busySockets() const noexcept { return jobCount_; }
    // A register as an inquiry reads it now.
    std::uint16_t readRegister(visca::Register reg) const noexcept;
    FocusMode focusMode() const noexcept { return focusModeOf(registers_.get(visca::Register::focusMode)); }
    // Iris steps up from its reset position.
    std::int32_t irisSteps() const noexcept;
    bool standby() const noexcept { return registers_.get(visca::Register::power) == 0x03; }

private:
    struct Job {
        std::uint8_t socket = 0;
        std::uint64_t tag = 0;
        const visca::Row *row = nullptr;
        visca::Fields fields;
    };

    void reply(const visca::Message &message, std::uint64_t tag, ReplyQueue &out,
               Refusal refusal = Refusal::none) const {
        out.post(nowMs_, message, tag, address_, refusal);
    }
    void answer(const visca::Row &row, std::uint64_t tag, ReplyQueue &out);
    void carryOut(const visca::Row &row, const visca::Fields &fields, std::uint8_t socket,
                  std::uint64_t tag, ReplyQueue &out);
    void drivePanTilt(const visca::Fields &fields) noexcept;
    void queueJob(const visca::Row &row, const visca::Fields &fields, std::uint8_t socket, std::uint64_t tag,
                  ReplyQueue &out);
    void cancel(std::uint8_t socket, std::uint64_t tag, ReplyQueue &out);
    void startJob(std::uint64_t atMs) noexcept;
    void removeJob(std::size_t index) noexcept;
    void finishJob(std::uint64_t atMs, ReplyQueue &out);
    void endJobs(ReplyQueue &out);
    void stopDrives() noexcept;
    void setLimit(std::uint32_t corner, const visca::Fields &fields) noexcept;
    void clearLimit(std::uint32_t corner) noexcept;
    std::uint8_t panTiltStatus() const noexcept;
    std::optional<std::uint8_t> freeSocket() const noexcept;
    // The memory number of a memory row, 0..F.
    static std::uint8_t memoryNumber(const visca::Fields &fields) noexcept;

    std::uint8_t address_;
    Fault fault_;
    bool instant_ = false;
    std::uint64_t nowMs_ = 0;
    Axes axes_{Axis{0, panMin, panMax}, Axis{0, tiltMin, tiltMax}, Axis{zoomMin, zoomMin, zoomMax},
               Axis{focusMin, focusMin, focusMax}};
    std::array<Job, socketCount> jobs_{}; // [0] is under way, [1] waits
    std::uint8_t jobCount_ = 0;
    Travel travel_;                       // of the job under way
    std::uint64_t arrivalMs_ = 0;
    RegisterStore registers_;
    CameraStatus status_;
};

} // namespace camsim

#endif
