// A real serial line in raw mode. Opening takes the port for this process
// alone and saves its settings; closing puts them back. The platform's
// handle and saved settings live in a Port defined by serial_posix.cpp
// (termios) or serial_win32.cpp (communications API).
#ifndef SERIALLINE_SERIAL_LINE_H
#define SERIALLINE_SERIAL_LINE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "serialline/line_settings.h"

namespace serialline {

// The path Windows opens for a port name: "COM5", "com5", "COM5:" and
// "\\.\COM5" all give "\\.\COM5", the only form that reaches COM10 and
// above. Other names get the "\\.\" prefix as they stand.
std::string windowsPortPath(std::string device);

class SerialLine {
public:
    // Opens the device exclusively and applies the settings. On failure
    // returns nullptr and sets error to a message naming the device
    // ("DEVICE is busy" when another process holds it).
    static std::unique_ptr<SerialLine> open(const std::string &device, const LineSettings &settings,
                                            std::string &error);
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;
    ~SerialLine();

    const std::string &device() const noexcept { return device_; }
    const LineSettings &settings() const noexcept { return settings_; }
    // Writes all bytes, waiting at most a second for the line to take them.
    // A message never follows the last one sooner than the line can carry
    // that one at the line's settings.
    bool send(std::span<const std::uint8_t> message, std::string &error);
    // Waits at most timeoutMs (0: takes only what is there) for bytes and
    // appends them, at most about `most` of them, so that no input rate
    // holds one receive. False with error when the line fails (a device
    // that vanished, a hang-up); a quiet line is not a failure.
    bool receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received, std::string &error,
                 std::size_t most);
    // Puts the saved settings back and closes; a closed line stays closed.
    void close() noexcept;
    // Opens the device again, as open() did, once it is there again (an
    // adapter plugged back in); the old port is closed first.
    bool reopen(std::string &error);
    // Puts the saved settings back without draining or closing, for a
    // process that ends at once. Async-signal-safe on POSIX.
    void restoreNow() noexcept;
    // What to wait on for input along with sockets: the descriptor on
    // POSIX (poll() takes a terminal as it takes a socket), -1 on Windows
    // and once closed, where receive() is the only way to wait.
    std::intptr_t waitHandle() const noexcept;

    struct Port; // the platform's part
    // Closes the port (see closePort) and frees it.
    struct PortCloser {
        void operator()(Port *port) const noexcept;
    };
    using PortHandle = std::unique_ptr<Port, PortCloser>;

private:
    SerialLine(std::string device, const LineSettings &settings, PortHandle port) noexcept;
    // The platform's parts. closePort puts the saved settings back and
    // closes; a closed port stays closed.
    static void closePort(Port &port) noexcept;
    static void restorePort(Port &port) noexcept;
    static bool writePort(Port &port, const std::string &device, std::span<const std::uint8_t> message,
                          std::string &error);

    std::string device_;
    LineSettings settings_;
    PortHandle port_;
    std::chrono::steady_clock::time_point lineFreeAt_{}; // when the last message has left
};

} // namespace serialline

#endif
