// The system's own text for an error code, made the same way in every
// message of both tools.
#ifndef SYSERROR_SYSERROR_H
#define SYSERROR_SYSERROR_H

#include <string>

namespace syserror {

// A code of the operating system: on POSIX an errno value, through strerror
// ("No such file or directory"); on Windows a GetLastError or
// WSAGetLastError value, through FormatMessage and with the code after it
// ("The system cannot find the file specified (error 2)"), as Windows' texts
// are often too vague alone. Never empty.
std::string systemErrorText(int code);

// An errno value that the C library set (fopen, fwrite, fclose), which on
// Windows too is no system code: strerror's text everywhere. Never empty.
std::string errnoText(int code);

} // namespace syserror

#endif
