// A stream for output a test does not read back: the null device. A
// temporary file (std::tmpfile) is no good for that on Windows, where the C
// runtime names it in the drive's root from a counter of its own, so that
// test programs running at once can take the same name and get none.
#ifndef KOVAX_TESTS_SUPPORT_SCRATCH_STREAM_H
#define KOVAX_TESTS_SUPPORT_SCRATCH_STREAM_H

#include <cstdio>

namespace testing_support {

inline std::FILE *discardingStream() {
#ifdef _WIN32
    return std::fopen("NUL", "w");
#else
    return std::fopen("/dev/null", "w");
#endif
}

} // namespace testing_support

#endif
