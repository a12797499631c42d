/*
 * Works out when a serial line of a given baud rate would have carried each byte, with a separate
 * clock for each direction. Incoming bytes get an arrival time; outgoing ones are queued with
 * theirs and handed out once due. A baud of 0 means no pacing and no queue limit.
 */
#include "camsim_app/paced_line.h"

#include <algorithm>

namespace camsim::app {
namespace {

constexpr std::uint64_t bitsPerByte = 10; // start, 8 data, stop
constexpr std::uint64_t nsPerSecond = 1'000'000'000;
constexpr std::size_t fewestWaiting = 64;

} // namespace

PacedLine::PacedLine(std::uint32_t baud) noexcept
    : baud_(baud), byteNs_(baud == 0 ? 0 : bitsPerByte * nsPerSecond / baud),
      capacity_(std::max<std::size_t>(fewestWaiting, baud / bitsPerByte)) {}

std::uint64_t PacedLine::arrived(std::uint64_t nowNs) noexcept {
    if (baud_ == 0) {
        return nowNs;
    }
    if (nowNs < messageEndNs_) {
        ++fasterThanLine_;
    }
    // At 9600 baud a byte takes 1041666 ns, so two bytes read together at 0 arrive at 1041666 and
    // 2083332.
    inFreeNs_ = std::max(nowNs, inFreeNs_) + byteNs_;
    return inFreeNs_;
}

bool PacedLine::queue(std::uint64_t nowNs, std::span<const std::uint8_t> bytes) {
    // Bytes that do not fit are refused whole, so no reply is queued in part.
    if (baud_ != 0 && out_.size() + bytes.size() > capacity_) {
        return false;
    }
    for (const std::uint8_t byte : bytes) {
        outFreeNs_ = std::max(nowNs, outFreeNs_) + byteNs_;
        out_.push_back({byte, baud_ == 0 ? nowNs : outFreeNs_});
    }
    return true;
}

void PacedLine::takeCarried(std::uint64_t nowNs, std::vector<std::uint8_t> &out) {
    while (!out_.empty() && out_.front().carriedNs <= nowNs) {
        out.push_back(out_.front().byte);
        out_.pop_front();
    }
}

std::optional<std::uint64_t> PacedLine::nextCarriedNs() const noexcept {
    if (out_.empty()) {
        return std::nullopt;
    }
    return out_.front().carriedNs;
}

} // namespace camsim::app
