// A real serial line in raw mode. One implementation per platform:
// serial_posix.cpp (termios) and serial_win32.cpp (communications API).
#ifndef PTZHOST_SERIAL_LINE_H
#define PTZHOST_SERIAL_LINE_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "capabilities.h"

#if !defined(_WIN32)
#include <termios.h>
#endif

namespace ptzhost {

class SerialLine {
public:
    SerialLine() = default;
    SerialLine(const SerialLine &) = delete;
    SerialLine &operator=(const SerialLine &) = delete;
    ~SerialLine();

    // Opens the device and applies the settings. On failure returns false
    // and sets error to a message naming the device.
    bool open(const std::string &device, const LineSettings &settings, std::string &error);
    bool isOpen() const noexcept;

    // Writes all bytes, waiting at most a second for the line to take them.
    bool write(std::span<const std::uint8_t> bytes, std::string &error);
    // Waits at most timeoutMs for bytes and reads what is there, up to
    // buffer.size(). Returns the count, 0 when nothing came, -1 on error.
    std::ptrdiff_t read(std::span<std::uint8_t> buffer, std::int64_t timeoutMs, std::string &error);

    const std::string &device() const noexcept { return device_; }

private:
    void close() noexcept;

    std::string device_;
#if defined(_WIN32)
    void *handle_ = nullptr;            // HANDLE; nullptr when closed
    std::int64_t timeoutSet_ = -1;      // read timeout last given to the port
#else
    int fd_ = -1;
    bool restore_ = false;              // saved_ holds the settings to put back
    termios saved_{};                   // the settings found at open
#endif
};

} // namespace ptzhost

#endif
