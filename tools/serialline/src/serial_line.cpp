// The parts of the serial line that are the same on every platform.
#include "serialline/serial_line.h"

#include <algorithm>
#include <cctype>
#include <thread>
#include <utility>

namespace serialline {
namespace {

// The time the line takes for count characters: a start bit, the data
// bits, the parity bit if any and the stop bits each.
std::chrono::microseconds lineTime(const LineSettings &s, std::size_t count) {
    const std::uint64_t bits = 1u + s.dataBits + (s.parity == Parity::none ? 0u : 1u) + s.stopBits;
    const std::uint64_t baud = s.baud > 0 ? s.baud : 1;
    return std::chrono::microseconds((count * bits * 1000000u + baud - 1) / baud);
}

bool allDigits(const std::string &s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string windowsPortPath(std::string device) {
    static constexpr char prefix[] = "\\\\.\\";
    if (device.rfind(prefix, 0) == 0) {
        device.erase(0, sizeof prefix - 1);
    }
    if (!device.empty() && device.back() == ':') {
        device.pop_back();
    }
    std::string upper = device;
    for (char &c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (upper.size() > 3 && upper.compare(0, 3, "COM") == 0 && allDigits(upper.substr(3))) {
        return prefix + upper;
    }
    return prefix + device;
}

SerialLine::SerialLine(std::string device, const LineSettings &settings, PortHandle port) noexcept
    : device_(std::move(device)), settings_(settings), port_(std::move(port)) {}

SerialLine::~SerialLine() = default; // the PortCloser closes the port

void SerialLine::close() noexcept {
    if (port_) {
        closePort(*port_);
    }
}

void SerialLine::restoreNow() noexcept {
    if (port_) {
        restorePort(*port_);
    }
}

bool SerialLine::reopen(std::string &error) {
    std::unique_ptr<SerialLine> fresh = open(device_, settings_, error);
    if (!fresh) {
        return false;
    }
    close();
    port_ = std::move(fresh->port_);
    lineFreeAt_ = {};
    return true;
}

bool SerialLine::send(std::span<const std::uint8_t> message, std::string &error) {
    std::this_thread::sleep_until(lineFreeAt_);
    if (!writePort(*port_, device_, message, error)) {
        return false;
    }
    lineFreeAt_ = std::chrono::steady_clock::now() + lineTime(settings_, message.size());
    return true;
}

} // namespace serialline
