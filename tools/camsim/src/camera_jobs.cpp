// The camera's sockets and its travel jobs: one under way, one waiting,
// each completed at the moment it arrives, on the camera's own clock.
#include "camsim/camera_model.h"

#include <algorithm>

#include "visca/reply.h"

namespace camsim {

using visca::Op;
using visca::Register;

std::optional<std::uint64_t> CameraModel::nextArrivalMs() const noexcept {
    if (jobCount_ == 0) {
        return std::nullopt;
    }
    return arrivalMs_;
}

void CameraModel::stopDrives() noexcept {
    for (Axis &axis : axes_) {
        axis.velocity = 0;
    }
    status_.pan = PanDirection::stop;
    status_.tilt = TiltDirection::stop;
    status_.zoom = {};
    status_.focus = {};
}

// A job starting stops every drive; its targets are taken from where the
// camera stands now.
void CameraModel::startJob(std::uint64_t atMs) noexcept {
    const Job &job = jobs_[0];
    Position preset;
    if (job.row->op == Op::memoryRecall) {
        const std::uint8_t number = memoryNumber(job.fields);
        preset = status_.presets[number].value_or(Position{});
        status_.lastRecalled = number;
        registers_.set(Register::memory, number);
    }
    stopDrives();
    travel_ = planTravel(*job.row, job.fields, axes_, preset);
    const std::uint64_t takes = travelMs(axes_, travel_);
    if (instant_) {
        travel(axes_, travel_, takes);
        arrivalMs_ = atMs;
        return;
    }
    arrivalMs_ = atMs + takes;
}

void CameraModel::removeJob(std::size_t index) noexcept {
    for (std::size_t i = index; i + 1 < jobs_.size(); ++i) {
        jobs_[i] = jobs_[i + 1];
    }
    jobs_.back() = {};
    --jobCount_;
}

void CameraModel::finishJob(std::uint64_t atMs, ReplyQueue &out) {
    out.post(atMs, visca::completionMessage(address_, jobs_[0].socket), jobs_[0].tag, address_);
    removeJob(0);
    if (jobCount_ > 0) {
        startJob(atMs);
    }
}

void CameraModel::endJobs(ReplyQueue &out) {
    while (jobCount_ > 0) {
        reply(visca::completionMessage(address_, jobs_[0].socket), jobs_[0].tag, out);
        removeJob(0);
    }
}

void CameraModel::advanceTo(std::uint64_t nowMs, ReplyQueue &out) {
    while (nowMs > nowMs_) {
        if (jobCount_ == 0) {
            for (Axis &axis : axes_) {
                drive(axis, nowMs - nowMs_);
            }
            nowMs_ = nowMs;
            return;
        }
        const std::uint64_t until = std::min(nowMs, arrivalMs_);
        travel(axes_, travel_, until - nowMs_);
        nowMs_ = until;
        if (until == arrivalMs_) {
            finishJob(until, out);
        }
    }
    // A job to where the camera stands arrives at once.
    while (jobCount_ > 0 && arrivalMs_ <= nowMs_) {
        finishJob(nowMs_, out);
    }
}

std::optional<std::uint8_t> CameraModel::freeSocket() const noexcept {
    for (std::uint8_t socket = 1; socket <= socketCount; ++socket) {
        bool busy = false;
        for (std::uint8_t i = 0; i < jobCount_; ++i) {
            busy = busy || jobs_[i].socket == socket;
        }
        if (!busy) {
            return socket;
        }
    }
    return std::nullopt;
}

void CameraModel::clearSockets() noexcept {
    jobs_ = {};
    jobCount_ = 0;
}

// A travel job in a free socket; the first starts at once, and completes at
// once when the camera is already there.
void CameraModel::queueJob(const visca::Row &row, const visca::Fields &f, std::uint8_t socket, std::uint64_t tag,
                           ReplyQueue &out) {
    status_.recalls += row.op == Op::memoryRecall ? 1u : 0u;
    jobs_[jobCount_++] = {socket, tag, &row, f};
    if (jobCount_ == 1) {
        startJob(nowMs_);
        advanceTo(nowMs_, out);
    }
}

void CameraModel::cancel(std::uint8_t socket, std::uint64_t tag, ReplyQueue &out) {
    for (std::size_t i = 0; i < jobCount_; ++i) {
        if (jobs_[i].socket != socket) {
            continue;
        }
        ++status_.accepted;
        reply(visca::errorMessage(address_, socket, visca::commandCancelled), tag, out);
        removeJob(i);
        // The camera stands where it is; a waiting job now starts.
        if (i == 0 && jobCount_ > 0) {
            startJob(nowMs_);
            advanceTo(nowMs_, out);
        }
        return;
    }
    ++status_.rejected;
    reply(visca::errorMessage(address_, socket, visca::noSocket), tag, out, Refusal::cancelEmpty);
}

} // namespace camsim
