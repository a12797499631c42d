/*
 * Turns error codes into text for messages. The C library's codes go through strerror on every
 * platform; system codes take the same path except on Windows, where the system's message table is
 * asked instead.
 */
#include "syserror/syserror.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace syserror {

std::string errnoText(int code) {
    const char *text = std::strerror(code);
    return text != nullptr && *text != '\0' ? text : "error " + std::to_string(code);
}

#ifdef _WIN32

std::string systemErrorText(int code) {
    char *text = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to its own buffer in text, hence the cast and
    // the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments
    // are passed.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char *>(&text), 0,
                                   nullptr);
    std::string message = n > 0 && text != nullptr ? std::string(text, n) : std::string();
    if (text != nullptr) {
        LocalFree(text);
    }
    // Without the line break and the full stop the text ends with.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.')) {
        message.pop_back();
    }
    return (message.empty() ? std::string("system error") : message) + " (error " + std::to_string(code) + ")";
}

#else

std::string systemErrorText(int code) { return errnoText(code); }

#endif

} // namespace syserror
