// A stop request (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends ptzhost wherever
// it waits, with 128 + the signal: soon where nothing moves, and where the
// camera was driving once the stop frames have their answers or the reply
// timeout ran out for them. The bounds
// here are that behaviour, with room for a loaded machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child_process.h"
#include "support/fake_camera.h"
#include "support/json_lines.h"
#include "ptzhost_tool.h"

namespace {

using Clock = std::chrono::steady_clock;
using testsupport::FakeCamera;
using testsupport::writeTempFile;

using ptzhosttest::tool;

// A descriptor closed at the end.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

struct Wait {
    const char *name;
    // The arguments after the tool's path, given the silent and the hanging camera.
    std::function<std::vector<std::string>(const FakeCamera &, const FakeCamera &)> args;
    int boundMs;      // from the signal to the exit
    bool stopCalled;  // a session ran: the host stopped the camera through the driver
};

std::string script(const char *name, const char *text) {
    return writeTempFile(name, text);
}

const Wait waits[] = {
    {"WaitLineWithNothingMoving",
     [](const FakeCamera &, const FakeCamera &) {
         return std::vector<std::string>{script("still.ptz", "wait 30s\n")};
     },
     1000, true},
    {"WaitLineWhileThePanRuns",
     [](const FakeCamera &, const FakeCamera &) {
         return std::vector<std::string>{script("pan.ptz", "move 3000 0 0\nwait 30s\n")};
     },
     1500, true},
    {"ReplyFromASilentCamera",
     [](const FakeCamera &silent, const FakeCamera &) {
         return std::vector<std::string>{"--fast", "--port", silent.port(), "--reply-timeout", "1000",
                                         script("reply.ptz", "move 3000 0 0\n")};
     },
     2500, true},
    {"TcpConnect",
     [](const FakeCamera &, const FakeCamera &hanging) {
         return std::vector<std::string>{"--port", hanging.port(), "--reply-timeout", "60000",
                                         script("connect.ptz", "move 3000 0 0\n")};
     },
     1000, false},
    {"Probe",
     [](const FakeCamera &silent, const FakeCamera &) {
         return std::vector<std::string>{"--probe", "--port", silent.port(), "--reply-timeout", "60000"};
     },
     1000, false},
};

struct Case {
    Wait wait;
    int signal;
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Wait &w : waits) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            all.push_back({w, signal});
        }
    }
    return all;
}

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.wait.name << " " << sigabbrev_np(c.signal);
}

class StopInWait : public ::testing::TestWithParam<Case> {};

TEST_P(StopInWait, EndsSoonWith128PlusTheSignal) {
    const Case &c = GetParam();
    const FakeCamera silent(testsupport::Unanswering::silent);
    const FakeCamera hanging(testsupport::Unanswering::hanging);
    std::vector<std::string> argv = {tool, "--json"};
    for (std::string &a : c.wait.args(silent, hanging)) {
        argv.push_back(std::move(a));
    }
    const bool simulated = std::find(argv.begin(), argv.end(), "--port") == argv.end();
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.start(argv));
    std::this_thread::sleep_for(std::chrono::milliseconds(700)); // well into the wait
    ASSERT_FALSE(child.exited()) << child.errors();
    const auto signalled = Clock::now();
    const int status = child.stop(c.signal, 10000);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - signalled);
    EXPECT_EQ(status, 128 + c.signal) << child.errors() << child.output();
    EXPECT_LT(took.count(), c.wait.boundMs) << child.output();
    const bool stopped = !testsupport::findEvent(child.output(), "call", {{"source", "host"}, {"command", "stop"}})
                              .is_null();
    EXPECT_EQ(stopped, c.wait.stopCalled) << child.output();
    if (stopped && simulated) { // the simulated camera: it ends still
        EXPECT_EQ(testsupport::lastEvent(child.output(), "camera_state").value("pan_tilt", "").rfind("pan stop", 0), 0u)
            << child.output();
    }
    EXPECT_EQ(child.errors().find("cannot"), std::string::npos) << child.errors();
}

std::string caseName(const ::testing::TestParamInfo<Case> &info) {
    return std::string(info.param.wait.name) + "_" + sigabbrev_np(info.param.signal);
}

INSTANTIATE_TEST_SUITE_P(Waits, StopInWait, ::testing::ValuesIn(cases()), caseName);

// The script from a pipe that stays open: the wait for its next line.
TEST(StopInWait, StandardInputThatHasNotEnded) {
    const std::string fifo = writeTempFile("script.fifo", "");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Fd writer(::open(fifo.c_str(), O_RDWR | O_NONBLOCK)); // holds the pipe open
    ASSERT_GE(writer.get(), 0);
    ASSERT_EQ(::write(writer.get(), "move 3000 0 0\n", 14), 14);
    testsupport::ChildProcess child;
    ASSERT_TRUE(child.startWithInput({tool, "-"}, fifo));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_FALSE(child.exited()) << child.errors();
    const auto signalled = Clock::now();
    EXPECT_EQ(child.stop(SIGTERM, 10000), 128 + SIGTERM) << child.errors();
    EXPECT_LT(Clock::now() - signalled, std::chrono::milliseconds(1000));
    EXPECT_EQ(child.errors(), "");
    ::unlink(fifo.c_str());
}

// A connect timeout counts from the first attempt: it ends when it says.
TEST(StopInWait, AConnectTimeoutEndsOnTime) {
    const FakeCamera hanging(testsupport::Unanswering::hanging);
    const auto start = Clock::now();
    const testsupport::ChildResult r = testsupport::runChild(
        {tool, "--port", hanging.port(), "--reply-timeout", "1500", script("timeout.ptz", "move 3000 0 0\n")},
        "", 10000);
    const auto took = Clock::now() - start;
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("no answer within 1500 ms"), std::string::npos) << r.err;
    EXPECT_GE(took, std::chrono::milliseconds(1450));
    EXPECT_LT(took, std::chrono::milliseconds(3000));
}

} // namespace
