// The system's error texts as the tools' messages end with them: the C
// library's for errno values on every platform, the system's own for its
// codes (on Windows with the number after it), and a text for every code.
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "syserror/syserror.h"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#endif

namespace {

TEST(ErrnoText, IsTheCLibrarysTextForTheValue) {
    for (const int code : {ENOENT, EACCES, ENOSPC, EINVAL}) {
        EXPECT_EQ(syserror::errnoText(code), std::strerror(code)) << code;
    }
}

TEST(SystemErrorText, NeverEmptyForACodeTheSystemDoesNotKnow) {
    EXPECT_FALSE(syserror::systemErrorText(INT_MAX).empty());
    EXPECT_FALSE(syserror::errnoText(INT_MAX).empty());
}

#ifdef _WIN32

// The text without its line break or full stop, then the code: the form of
// "cannot open COM42: File not found (error 2)".
TEST(SystemErrorText, WindowsCodesEndWithTheirNumber) {
    struct Case {
        int code;
        const char *suffix;
    };
    for (const Case c : {Case{ERROR_FILE_NOT_FOUND, " (error 2)"}, Case{ERROR_ACCESS_DENIED, " (error 5)"},
                         Case{WSAECONNREFUSED, " (error 10061)"}, Case{WSAEADDRINUSE, " (error 10048)"}}) {
        const std::string text = syserror::systemErrorText(c.code);
        const std::string suffix = c.suffix;
        ASSERT_GT(text.size(), suffix.size()) << text;
        EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
        const char last = text[text.size() - suffix.size() - 1];
        EXPECT_TRUE(last != '.' && last != ' ' && last != '\n' && last != '\r') << text;
    }
    EXPECT_EQ(syserror::systemErrorText(0x2FFFFFFF), "system error (error 805306367)");
}

#else

TEST(SystemErrorText, PosixCodesAreErrnoValues) {
    for (const int code : {ENOENT, EBUSY, ECONNREFUSED, EADDRINUSE}) {
        EXPECT_EQ(syserror::systemErrorText(code), std::strerror(code)) << code;
    }
}

#endif

} // namespace
