// The serial line on Windows, through the communications API.
#include <windows.h>

#include <cctype>

#include "link/serial_link.h"

namespace ptzhost {

// The Windows half of the link: the open handle and what is needed to undo open().
// INVALID_HANDLE_VALUE means closed, which send(), receive() and closePort() test first.
struct SerialLink::Port {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool restore = false;       // saved and savedTimeouts hold what to put back
    DCB saved{};                // the settings found at open
    COMMTIMEOUTS savedTimeouts{};
    // receive() compares its wait with this to skip a needless SetCommTimeouts(). The initial -1
    // matches no wait, since waits are at least 1.
    std::int64_t timeoutSet = -1; // read timeout last given to the port
};

namespace {

constexpr DWORD writeTimeoutMs = 1000;
// Longest single wait of receive(). A longer timeout ends early with true and perhaps no bytes, so
// a caller that wants to wait on has to call again.
constexpr std::int64_t longestReadMs = 60000;

// The system's own text for an error code, without the trailing line break.
std::string systemError(DWORD code) {
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call allocate the text and store its address here,
    // hence the cast below and the LocalFree() afterwards.
    char *text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string message = n > 0 && text != nullptr ? std::string(text, n) : std::string();
    if (text != nullptr) {
        LocalFree(text);
    }
    // The text ends up inside a longer message, so the final full stop goes too: on an English
    // system code 5 reads "Access is denied (error 5)".
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return (message.empty() ? std::string("system error") : message) + " (error " +
           std::to_string(code) + ")";
}

bool allDigits(const std::string &s) {
    if (s.empty()) {
        return false;
    }
    for (const char c : s) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// "COM5", "com5", "COM5:" and "\\.\COM5" all name the same port, which
// opens as "\\.\COM5" (the only form that reaches COM10 and above). Other
// names are taken as they stand.
std::string devicePath(std::string device) {
    static constexpr char prefix[] = "\\\\.\\";
    // rfind() limited to position 0 is a starts-with test. sizeof counts the terminating null of
    // the prefix, hence the 1 taken off.
    if (device.rfind(prefix, 0) == 0) {
        device.erase(0, sizeof prefix - 1);
    }
    if (!device.empty() && device.back() == ':') {
        device.pop_back();
    }
    // The upper-case copy is used only if it proves to be COM and digits: "com5:" has lost its
    // colon by now and becomes COM5, while any other name keeps its own case.
    std::string upper = device;
    for (char &c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (upper.size() > 3 && upper.compare(0, 3, "COM") == 0 && allDigits(upper.substr(3))) {
        return prefix + upper;
    }
    return prefix + device;
}

// Works on a copy of the settings found, so fields not assigned here keep the values the driver
// had and found itself stays fit for restoring.
bool configure(HANDLE h, const DCB &found, const LineSettings &s) {
    DCB dcb = found;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = s.baud;
    dcb.ByteSize = s.dataBits;
    dcb.Parity = s.parity == Parity::none ? NOPARITY : (s.parity == Parity::even ? EVENPARITY : ODDPARITY);
    dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = s.parity != Parity::none;
    // No handshake may hold output back. With fOutX, fInX and fNull off as well, bytes such as
    // 0x11, 0x13 and 0 pass through as plain data.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // If this were on, a line error would make further reads and writes fail until
    // ClearCommError() is called, which nothing here does.
    dcb.fAbortOnError = FALSE;
    return SetCommState(h, &dcb) != 0;
}

// With both read values at MAXDWORD and a constant in between, ReadFile
// returns as soon as a byte is there, or after the constant.
bool setTimeouts(HANDLE h, std::int64_t readMs) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(readMs);
    // The write multiplier stays 0, so the limit is 1000 ms for a whole message, whatever its
    // length.
    timeouts.WriteTotalTimeoutConstant = writeTimeoutMs;
    return SetCommTimeouts(h, &timeouts) != 0;
}

} // namespace

// Closing before deleting means that a port dropped on an early return from open() still gets its
// settings back and its handle closed.
void SerialLink::PortCloser::operator()(Port *port) const noexcept {
    closePort(*port);
    delete port;
}

// Puts the old settings back, if they were saved, before the handle goes. The reset at the end
// makes a second call return at once, so an explicit close() and the later PortCloser do not
// collide.
void SerialLink::closePort(Port &port) noexcept {
    if (port.handle == INVALID_HANDLE_VALUE) {
        return;
    }
    if (port.restore) {
        FlushFileBuffers(port.handle); // the last frames leave first
        SetCommState(port.handle, &port.saved);
        SetCommTimeouts(port.handle, &port.savedTimeouts);
    }
    CloseHandle(port.handle);
    port = {};
}


std::unique_ptr<SerialLink> SerialLink::open(const std::string &device, const LineSettings &settings,
                                             std::string &error) {
    PortHandle port(new Port);
    // No sharing: a second open, from this process or another, fails.
    port->handle = CreateFileA(devicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (port->handle == INVALID_HANDLE_VALUE) {
        // Read at once, before another system call can replace the code.
        const DWORD code = GetLastError();
        error = code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION
                    ? device + " is busy"
                    : "cannot open " + device + ": " + systemError(code);
        return nullptr;
    }
    port->saved.DCBlength = sizeof port->saved;
    if (!GetCommState(port->handle, &port->saved) ||
        !GetCommTimeouts(port->handle, &port->savedTimeouts)) {
        error = "cannot use " + device + ": not a serial line (" + systemError(GetLastError()) + ")";
        // restore is still false, so this closes the handle without writing back settings that
        // were not fully read.
        closePort(*port);
        return nullptr;
    }
    // Set before the first change, so that closePort() also undoes a half-applied setup, such as a
    // line configured but its timeouts refused.
    port->restore = true;
    port->timeoutSet = 1;
    if (!configure(port->handle, port->saved, settings) || !setTimeouts(port->handle, port->timeoutSet)) {
        error = "cannot apply " + describeLineSettings(settings) + " to " + device + ": " +
                systemError(GetLastError());
        closePort(*port);
        return nullptr;
    }
    // Drops bytes queued before the new settings took hold, which could otherwise be taken for
    // replies.
    PurgeComm(port->handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return std::unique_ptr<SerialLink>(new SerialLink(device, std::move(port)));
}

bool SerialLink::send(std::span<const std::uint8_t> message, std::string &error) {
    DWORD written = 0;
    if (port_->handle == INVALID_HANDLE_VALUE) {
        error = "cannot write to " + device_ + ": closed";
        return false;
    }
    if (!WriteFile(port_->handle, message.data(), static_cast<DWORD>(message.size()), &written,
                   nullptr)) {
        error = "cannot write to " + device_ + ": " + systemError(GetLastError());
        return false;
    }
    // WriteFile() reports success even when the write timeout runs out, so a short count is the
    // sign of it. Part of the message may have gone out by then.
    if (written != message.size()) {
        error = "cannot write to " + device_ + ": timed out";
        return false;
    }
    return true;
}

bool SerialLink::receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received,
                         std::string &error) {
    if (port_->handle == INVALID_HANDLE_VALUE) {
        error = "cannot read from " + device_ + ": closed";
        return false;
    }
    // Kept within 1 to 60000 ms: 0 becomes 1 and 90000 becomes 60000. The scheme in setTimeouts()
    // needs a constant above 0 and below MAXDWORD.
    const std::int64_t wait = timeoutMs < 1 ? 1 : (timeoutMs > longestReadMs ? longestReadMs : timeoutMs);
    if (wait != port_->timeoutSet) {
        if (!setTimeouts(port_->handle, wait)) {
            error = "cannot set timeouts on " + device_ + ": " + systemError(GetLastError());
            return false;
        }
        // Recorded only after success, so a refused change is tried again on the next call.
        port_->timeoutSet = wait;
    }
    std::uint8_t buffer[256];
    DWORD got = 0;
    if (!ReadFile(port_->handle, buffer, sizeof buffer, &got, nullptr)) {
        error = "cannot read from " + device_ + ": " + systemError(GetLastError());
        return false;
    }
    received.insert(received.end(), buffer, buffer + got);
    return true;
}

} // namespace ptzhost
