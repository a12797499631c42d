// The names a Windows port is given on the command line.
#include <gtest/gtest.h>

#include <string>

#include "serialline/serial_line.h"

namespace {

// Runs windowsPortPath over pairs of names: com becomes upper case, a trailing colon goes, and a
// device prefix already given is not doubled.
struct PortName {
    const char *given;
    const char *opened;
};

class WindowsPortPath : public testing::TestWithParam<PortName> {};

TEST_P(WindowsPortPath, OpensThroughTheDevicePrefix) {
    EXPECT_EQ(serialline::windowsPortPath(GetParam().given), GetParam().opened);
}

// Windows needs the prefix to open ports above COM9, hence the two-digit names here.
INSTANTIATE_TEST_SUITE_P(
    Forms, WindowsPortPath,
    testing::Values(PortName{"COM5", "\\\\.\\COM5"}, PortName{"com5", "\\\\.\\COM5"},
                    PortName{"COM5:", "\\\\.\\COM5"}, PortName{"\\\\.\\COM5", "\\\\.\\COM5"},
                    PortName{"\\\\.\\com12", "\\\\.\\COM12"}, PortName{"COM10", "\\\\.\\COM10"},
                    PortName{"COM", "\\\\.\\COM"}, PortName{"COMX", "\\\\.\\COMX"},
                    PortName{"CNCA0", "\\\\.\\CNCA0"}));

} // namespace
