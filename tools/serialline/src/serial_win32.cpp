// The serial line on Windows, through the communications API.
#include <windows.h>

#include "serialline/serial_line.h"
#include "syserror/syserror.h"

namespace serialline {

struct SerialLine::Port {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool restore = false;       // saved and savedTimeouts hold what to put back
    DCB saved{};                // the settings found at open
    COMMTIMEOUTS savedTimeouts{};
    std::int64_t timeoutSet = -1; // read timeout last given to the port
};

namespace {

constexpr DWORD writeTimeoutMs = 1000;
constexpr std::int64_t longestReadMs = 60000;

// The system's own text for an error code of the communications API.
std::string systemError(DWORD code) { return syserror::systemErrorText(static_cast<int>(code)); }

bool configure(HANDLE h, const DCB &found, const LineSettings &s) {
    DCB dcb = found;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = s.baud;
    dcb.ByteSize = s.dataBits;
    dcb.Parity = s.parity == Parity::none ? NOPARITY : (s.parity == Parity::even ? EVENPARITY : ODDPARITY);
    dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = s.parity != Parity::none;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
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
    timeouts.WriteTotalTimeoutConstant = writeTimeoutMs;
    return SetCommTimeouts(h, &timeouts) != 0;
}

} // namespace

void SerialLine::PortCloser::operator()(Port *port) const noexcept {
    closePort(*port);
    delete port;
}

void SerialLine::closePort(Port &port) noexcept {
    if (port.handle == INVALID_HANDLE_VALUE) {
        return;
    }
    if (port.restore) {
        FlushFileBuffers(port.handle); // the last frames leave first
        restorePort(port);
    }
    CloseHandle(port.handle);
    port = {};
}


std::unique_ptr<SerialLine> SerialLine::open(const std::string &device, const LineSettings &settings,
                                             std::string &error) {
    PortHandle port(new Port);
    // No sharing: a second open, from this process or another, fails.
    port->handle = CreateFileA(windowsPortPath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (port->handle == INVALID_HANDLE_VALUE) {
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
        closePort(*port);
        return nullptr;
    }
    port->restore = true;
    port->timeoutSet = 1;
    if (!configure(port->handle, port->saved, settings) || !setTimeouts(port->handle, port->timeoutSet)) {
        error = "cannot apply " + describeLineSettings(settings) + " to " + device + ": " +
                systemError(GetLastError());
        closePort(*port);
        return nullptr;
    }
    PurgeComm(port->handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return std::unique_ptr<SerialLine>(new SerialLine(device, settings, std::move(port)));
}

void SerialLine::restorePort(Port &port) noexcept {
    if (port.handle != INVALID_HANDLE_VALUE && port.restore) {
        SetCommState(port.handle, &port.saved);
        SetCommTimeouts(port.handle, &port.savedTimeouts);
    }
}

bool SerialLine::writePort(Port &port, const std::string &device,
                           std::span<const std::uint8_t> message, std::string &error) {
    DWORD written = 0;
    if (port.handle == INVALID_HANDLE_VALUE) {
        error = "cannot write to " + device + ": closed";
        return false;
    }
    if (!WriteFile(port.handle, message.data(), static_cast<DWORD>(message.size()), &written,
                   nullptr)) {
        error = "cannot write to " + device + ": " + systemError(GetLastError());
        return false;
    }
    if (written != message.size()) {
        error = "cannot write to " + device + ": timed out";
        return false;
    }
    return true;
}

std::intptr_t SerialLine::waitHandle() const noexcept { return -1; }

bool SerialLine::receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received, std::string &error,
                         std::size_t most) {
    if (port_->handle == INVALID_HANDLE_VALUE) {
        error = "cannot read from " + device_ + ": closed";
        return false;
    }
    const std::int64_t wait = timeoutMs < 1 ? 1 : (timeoutMs > longestReadMs ? longestReadMs : timeoutMs);
    if (wait != port_->timeoutSet) {
        if (!setTimeouts(port_->handle, wait)) {
            error = "cannot set timeouts on " + device_ + ": " + systemError(GetLastError());
            return false;
        }
        port_->timeoutSet = wait;
    }
    std::uint8_t buffer[256];
    DWORD got = 0;
    const DWORD room = static_cast<DWORD>(most < sizeof buffer ? (most > 0 ? most : 1) : sizeof buffer);
    if (!ReadFile(port_->handle, buffer, room, &got, nullptr)) {
        error = "cannot read from " + device_ + ": " + systemError(GetLastError());
        return false;
    }
    received.insert(received.end(), buffer, buffer + got);
    return true;
}

} // namespace serialline
