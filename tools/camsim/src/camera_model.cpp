// What the camera does with each message addressed to it: commands carried
// out on its registers and axes, inquiries answered from them.
#include "camsim/camera_model.h"

#include <algorithm>
#include <utility>

#include "visca/reply.h"

namespace camsim {
namespace {

using visca::Op;
using visca::Register;

// The value of the power row that carryOut treats as going to standby, where drives and jobs are
// wound up first.
constexpr std::uint32_t powerStandby = 0x03;
constexpr std::int64_t onePushFocusPosition = 0x6800 * stepUnits; // the middle of the focus range

// The stop flag is tested before the direction, so a stopped axis gets 0 whatever speed came with
// it. Otherwise right and up count as positive, and every other direction as negative.
std::int64_t panTiltVelocity(std::uint32_t speed, bool positive, bool stopped) noexcept {
    if (stopped) {
        return 0;
    }
    const std::int64_t rate = panTiltRate(static_cast<std::uint8_t>(speed));
    return positive ? rate : -rate;
}

// Zoom and focus drive rows: value 0 stop, 1 tele or far, 2 wide or near;
// the variable forms carry the speed in field p.
LensDrive lensDrive(const visca::Row &row, const visca::Fields &f, LensDirection one,
                    LensDirection two) noexcept {
    LensDrive drive;
    if (row.value == 0) {
        return drive;
    }
    drive.direction = row.value == 1 ? one : two;
    // Without a field p the standard speed applies and lensVelocity ignores speed. With one, the
    // mask keeps the low three bits: 0x0D becomes 5.
    drive.standardSpeed = !f.has('p');
    drive.speed = static_cast<std::uint8_t>(f.get('p') & 0x07);
    return drive;
}

// Near is positive and far negative because focus at infinity is focusMin, the low end of the
// axis.
std::int64_t lensVelocity(const LensDrive &drive) noexcept {
    const std::int64_t rate = lensRate(drive.standardSpeed ? standardLensSpeed : drive.speed);
    switch (drive.direction) {
    case LensDirection::tele:
    case LensDirection::near: return rate;
    case LensDirection::wide:
    case LensDirection::far: return -rate;
    case LensDirection::stop: break;
    }
    return 0;
}

// An axis still driven against its limit does not count as moving, though its velocity stays set.
bool driving(const Axis &axis) noexcept {
    return (axis.velocity > 0 && axis.position < axis.max) ||
           (axis.velocity < 0 && axis.position > axis.min);
}

} // namespace

// Numbers above the highest preset fall on the highest one, so the result can index
// status_.presets directly.
std::uint8_t CameraModel::memoryNumber(const visca::Fields &f) noexcept {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(f.get('p'), highestPresetNumber));
}

Position CameraModel::position() const noexcept {
    return {axes_[panAxis].position, axes_[tiltAxis].position, axes_[zoomAxis].position,
            axes_[focusAxis].position};
}

// Signed steps from the reset value: 0 at reset, negative below it.
std::int32_t CameraModel::irisSteps() const noexcept {
    return std::int32_t{registers_.get(Register::iris)} -
           std::int32_t{visca::registerInfo(Register::iris).reset};
}

void CameraModel::receive(std::uint64_t nowMs, const visca::Decoded &decoded, std::uint64_t tag,
                          ReplyQueue &out) {
    // Time comes first: jobs that arrived by nowMs complete and give up their sockets before this
    // message looks for one.
    advanceTo(nowMs, out);
    if (decoded.fault != visca::FrameFault::none || decoded.row == nullptr) {
        ++status_.rejected;
        // Both errors carry socket 0, since no socket has been given out at this point.
        const std::uint8_t code = decoded.fault == visca::FrameFault::tooLong ? visca::messageLengthError
                                                                             : visca::syntaxError;
        reply(visca::errorMessage(address_, 0, code), tag, out);
        return;
    }
    // Placed before the reply shapes are told apart, so inquiries and cancels get the syntax error
    // as well as commands.
    if (fault_ == Fault::syntax) {
        ++status_.rejected;
        reply(visca::errorMessage(address_, 0, visca::syntaxError), tag, out);
        return;
    }
    const visca::Row &row = *decoded.row;
    switch (visca::replyShape(row)) {
    case visca::ReplyShape::answer: answer(row, tag, out); return;
    case visca::ReplyShape::completionOnly:
        // Jobs dropped here get no completion of their own; the only reply is the one below, with
        // socket 0.
        clearSockets();
        ++status_.accepted;
        reply(visca::completionMessage(address_, 0), tag, out);
        return;
    case visca::ReplyShape::cancelReply:
        cancel(static_cast<std::uint8_t>(decoded.fields.get('z')), tag, out);
        return;
    case visca::ReplyShape::broadcastEcho: return; // the chain's own
    case visca::ReplyShape::ackCompletion: break;
    }
    // Every command that is acknowledged needs a free socket, even one that completes at once, so
    // a plain register setting is also refused while both are held.
    const std::optional<std::uint8_t> socket = freeSocket();
    if (!socket) {
        ++status_.rejected;
        reply(visca::errorMessage(address_, 0, visca::commandBufferFull), tag, out, Refusal::bufferFull);
        return;
    }
    reply(visca::ackMessage(address_, *socket), tag, out);
    // Power is let through in standby, or the camera could never be switched on again.
    const bool inStandby = standby() && row.op != Op::power;
    if (fault_ == Fault::busy || inStandby) {
        ++status_.rejected;
        // The ACK has already gone out, so this error names its socket. With the busy fault in
        // standby the refusal still counts as standby.
        reply(visca::errorMessage(address_, *socket, visca::commandNotExecutable), tag, out,
              inStandby ? Refusal::standby : Refusal::none);
        return;
    }
    ++status_.accepted;
    carryOut(row, decoded.fields, *socket, tag, out);
}

// Corner 1 sets the upper ends of pan and tilt, any other value the lower ends. The bounds given
// to std::clamp stay in order because each end is held against the opposite one: with pan.min at
// -100 degrees, a corner 1 request for -120 is stored as -100. The axis itself is not moved, so it
// may stand outside its new limits.
void CameraModel::setLimit(std::uint32_t corner, const visca::Fields &f) noexcept {
    Axis &pan = axes_[panAxis];
    Axis &tilt = axes_[tiltAxis];
    const std::int64_t panAt = microdegreesOfWord(f.get('Y'));
    const std::int64_t tiltAt = microdegreesOfWord(f.get('Z'));
    // Within the mechanical limits, and never past the other corner.
    if (corner == 1) {
        pan.max = std::clamp(panAt, pan.min, panMax);
        tilt.max = std::clamp(tiltAt, tilt.min, tiltMax);
    } else {
        pan.min = std::clamp(panAt, panMin, pan.max);
        tilt.min = std::clamp(tiltAt, tiltMin, tilt.max);
    }
}

void CameraModel::clearLimit(std::uint32_t corner) noexcept {
    if (corner == 1) {
        axes_[panAxis].max = panMax;
        axes_[tiltAxis].max = tiltMax;
    } else {
        axes_[panAxis].min = panMin;
        axes_[tiltAxis].min = tiltMin;
    }
}

// Both axes are set by one command, so stopping one while the other runs is a single message. The
// speeds are recorded even for a stopped axis, which is why the state can show a stop with a
// speed.
void CameraModel::drivePanTilt(const visca::Fields &f) noexcept {
    status_.pan = static_cast<PanDirection>(f.get('p'));
    status_.tilt = static_cast<TiltDirection>(f.get('q'));
    status_.panSpeed = static_cast<std::uint8_t>(f.get('V'));
    status_.tiltSpeed = static_cast<std::uint8_t>(f.get('W'));
    axes_[panAxis].velocity =
        panTiltVelocity(f.get('V'), status_.pan == PanDirection::right, status_.pan == PanDirection::stop);
    axes_[tiltAxis].velocity =
        panTiltVelocity(f.get('W'), status_.tilt == TiltDirection::up, status_.tilt == TiltDirection::stop);
}

// Three ways to complete: a generic register row is done by the store and answered here, a travel
// row is answered later when its job arrives, and the rest take effect in the switch and share the
// completion at the end.
void CameraModel::carryOut(const visca::Row &row, const visca::Fields &f, std::uint8_t socket,
                           std::uint64_t tag, ReplyQueue &out) {
    if (registers_.apply(row, f)) {
        reply(visca::completionMessage(address_, socket), tag, out);
        return;
    }
    if (isTravel(row.op)) {
        // No completion here: finishJob or endJobs sends it, with this socket and tag.
        queueJob(row, f, socket, tag, out);
        return;
    }
    const std::uint8_t memory = memoryNumber(f);
    switch (row.op) {
    case Op::panTiltDrive:
        // Jobs must end before a drive starts, because advanceTo applies velocities only when no
        // job is held. Their completions go out ahead of the drive's own: with a recall in socket
        // 1 and this drive in socket 2, socket 1 completes first. The axes stay where the travel
        // had brought them.
        endJobs(out);
        drivePanTilt(f);
        break;
    case Op::zoomDrive:
        endJobs(out);
        status_.zoom = lensDrive(row, f, LensDirection::tele, LensDirection::wide);
        axes_[zoomAxis].velocity = lensVelocity(status_.zoom);
        break;
    case Op::focusDrive:
        endJobs(out);
        status_.focus = lensDrive(row, f, LensDirection::far, LensDirection::near);
        axes_[focusAxis].velocity = lensVelocity(status_.focus);
        break;
    case Op::onePushFocus:
    case Op::focusInfinity:
        status_.focus = {};
        axes_[focusAxis].velocity = 0;
        // The focus jumps to its place instead of travelling, so the command needs no job and
        // completes at once.
        axes_[focusAxis].position = row.op == Op::onePushFocus ? onePushFocusPosition : focusMin;
        break;
    // Stores where the axes stand at this moment, even in the middle of a travel.
    case Op::memorySet: status_.presets[memory] = position(); break;
    case Op::memoryReset: status_.presets[memory].reset(); break;
    case Op::limitSet: setLimit(f.get('W'), f); break;
    case Op::limitClear: clearLimit(f.get('W')); break;
    case Op::power:
        // Entering standby halts the drives and completes the jobs held, before the power
        // command's own completion. When already in standby only the register is written.
        if (row.value == powerStandby && !standby()) {
            stopDrives();
            endJobs(out);
        }
        registers_.set(Register::power, row.value);
        break;
    default: break;
    }
    reply(visca::completionMessage(address_, socket), tag, out);
}

// Builds the status word from the axes and the job under way. The job flags are tied to jobCount_
// because travel_ keeps the last plan after its job has gone.
std::uint8_t CameraModel::panTiltStatus() const noexcept {
    namespace bits = panTiltStatusBits;
    const Axis &pan = axes_[panAxis];
    const Axis &tilt = axes_[tiltAxis];
    const bool under = jobCount_ > 0;
    // Only pan and tilt count here. While a recall has just its zoom left to travel, moving is off
    // but positionJob stays on.
    const bool moving = (under && !panTiltArrived(axes_, travel_)) || driving(pan) || driving(tilt);
    // Compared with <= and >= rather than ==, since setLimit can leave an axis beyond a limit.
    const std::pair<bool, std::uint8_t> flags[] = {
        {pan.position <= pan.min, bits::panAtLeftLimit},
        {pan.position >= pan.max, bits::panAtRightLimit},
        {tilt.position >= tilt.max, bits::tiltAtUpperLimit},
        {tilt.position <= tilt.min, bits::tiltAtLowerLimit},
        {moving, bits::moving},
        {under && travel_.positionJob, bits::positionJob},
        {under && travel_.initialising, bits::initialising},
        {standby(), bits::standby},
    };
    unsigned s = 0;
    for (const auto &[on, bit] : flags) {
        s |= on ? bit : 0u;
    }
    return static_cast<std::uint8_t>(s);
}

// Positions and the pan/tilt status are worked out from the axes at the time of asking; the
// store's values for these registers are not used. A negative angle wraps into 16 bits as two's
// complement: -1.00 degree is -100 hundredths, read as 0xFF9C.
std::uint16_t CameraModel::readRegister(Register reg) const noexcept {
    switch (reg) {
    case Register::panPosition:
        return static_cast<std::uint16_t>(hundredthsOfDegree(axes_[panAxis].position));
    case Register::tiltPosition:
        return static_cast<std::uint16_t>(hundredthsOfDegree(axes_[tiltAxis].position));
    case Register::zoomPosition: return wholeSteps(axes_[zoomAxis].position);
    case Register::focusPosition: return wholeSteps(axes_[focusAxis].position);
    case Register::panTiltStatus: return panTiltStatus();
    default: return registers_.get(reg);
    }
}

// Fills each field the row binds from its register and lets the encoder lay out the bytes;
// bindings with field 0 are skipped. No socket is taken and standby is not checked, so inquiries
// are answered in both cases.
void CameraModel::answer(const visca::Row &row, std::uint64_t tag, ReplyQueue &out) {
    ++status_.inquiries;
    visca::Fields fields;
    for (const visca::Binding &b : row.answers) {
        if (b.field != 0) {
            fields.set(b.field, readRegister(b.reg));
        }
    }
    reply(visca::encodeAnswer(row, address_, fields), tag, out);
}

} // namespace camsim
