// The serial line on Windows, through the communications API.
#include "serial_line.h"

#include <windows.h>

namespace ptzhost {
namespace {

// Used as the fixed part of the port's write timeout in setTimeouts().
constexpr DWORD writeTimeoutMs = 1000;

std::string systemError() {
    return "error " + std::to_string(GetLastError());
}

HANDLE asHandle(void *handle) {
    return static_cast<HANDLE>(handle);
}

// "COM3" becomes "\\.\COM3", which also reaches COM10 and above.
std::string devicePath(const std::string &device) {
    // A name that already has the prefix is passed on as it is, so it is not added twice.
    if (device.rfind("\\\\.\\", 0) == 0) {
        return device;
    }
    return "\\\\.\\" + device;
}

// Starts from the port's current state, so fields not set here keep their values. Returns false
// with the last error still set for the caller's message.
bool configure(HANDLE h, const LineSettings &s) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        return false;
    }
    dcb.BaudRate = s.baud;
    dcb.ByteSize = s.dataBits;
    dcb.Parity = s.parity == Parity::none ? NOPARITY : (s.parity == Parity::even ? EVENPARITY : ODDPARITY);
    // Anything but 2 gives one stop bit.
    dcb.StopBits = s.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = s.parity != Parity::none;
    // No handshake holds back output: neither CTS, DSR nor, further down, XON/XOFF bytes, which
    // pass as data.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    // Zero bytes are kept; with this on, the port would drop them on receipt.
    dcb.fNull = FALSE;
    // Otherwise a line error would fail further reads and writes until ClearCommError() is called.
    dcb.fAbortOnError = FALSE;
    return SetCommState(h, &dcb) != 0;
}

// With both read values at MAXDWORD and a constant in between, ReadFile
// returns as soon as a byte is there, or after the constant.
bool setTimeouts(HANDLE h, std::int64_t readMs) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    // The rule above needs a constant above 0 and below MAXDWORD; read() keeps it within 1 to
    // 60000.
    timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(readMs);
    // The write multiplier stays 0, so the limit is the same for any length.
    timeouts.WriteTotalTimeoutConstant = writeTimeoutMs;
    return SetCommTimeouts(h, &timeouts) != 0;
}

} // namespace

SerialLine::~SerialLine() {
    close();
}

bool SerialLine::isOpen() const noexcept {
    return handle_ != nullptr;
}

void SerialLine::close() noexcept {
    if (handle_ != nullptr) {
        CloseHandle(asHandle(handle_));
        handle_ = nullptr;
    }
}

bool SerialLine::open(const std::string &device, const LineSettings &settings, std::string &error) {
    device_ = device;
    // Share mode 0 opens the port exclusively, and without the overlapped flag ReadFile and
    // WriteFile block until done or timed out.
    HANDLE h = CreateFileA(devicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    // The failure value is not null, so it must not reach handle_, where isOpen() would take it
    // for an open port.
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot open " + device + ": " + systemError();
        return false;
    }
    handle_ = h;
    // Records the value given to the port just below, so that read() knows whether it has to
    // change it.
    timeoutSet_ = 1;
    if (!configure(h, settings) || !setTimeouts(h, timeoutSet_)) {
        error = "cannot apply " + describeLineSettings(settings) + " to " + device + ": " +
                systemError();
        close();
        return false;
    }
    // Drops bytes buffered before the settings applied.
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return true;
}

bool SerialLine::write(std::span<const std::uint8_t> bytes, std::string &error) {
    DWORD written = 0;
    // A write that times out can still succeed with fewer bytes, so the count is compared too.
    if (!WriteFile(asHandle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr) ||
        written != bytes.size()) {
        error = "cannot write to " + device_ + ": " + systemError();
        return false;
    }
    return true;
}

std::ptrdiff_t SerialLine::read(std::span<std::uint8_t> buffer, std::int64_t timeoutMs,
                                std::string &error) {
    // 0 becomes 1 and 90000 becomes 60000. A caller asking only for what is there may thus wait 1
    // ms.
    const std::int64_t wait = timeoutMs < 1 ? 1 : (timeoutMs > 60000 ? 60000 : timeoutMs);
    // Spares a call to the port while the wait stays the same.
    if (wait != timeoutSet_) {
        if (!setTimeouts(asHandle(handle_), wait)) {
            error = "cannot set timeouts on " + device_ + ": " + systemError();
            return -1;
        }
        // Set only after success, so a failed change is tried again on the next read.
        timeoutSet_ = wait;
    }
    // A read that times out succeeds and leaves this at 0, which is the "nothing came" result.
    DWORD got = 0;
    if (!ReadFile(asHandle(handle_), buffer.data(), static_cast<DWORD>(buffer.size()), &got,
                  nullptr)) {
        error = "cannot read from " + device_ + ": " + systemError();
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

} // namespace ptzhost
