// What ptzhost says when the camera's side closes a TCP connection while a
// frame waits (the close, and the frame cut off by it, never a timeout), and
// when it sends replies that answer no frame (one warning, a count).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child_process.h"

namespace {

const std::string tool = PTZHOST_PATH;

// A camera on the loopback that answers the first frame with ACK and
// completion and then the extra bytes; with closing, it takes the second
// frame and closes the connection before answering it, else it answers
// every frame.
class ScriptedCamera {
public:
    ScriptedCamera(bool closing, std::vector<unsigned char> extra) : closing_(closing), extra_(std::move(extra)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<const sockaddr *>(&a), sizeof a);
        ::listen(listener_, 1);
        socklen_t length = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &length);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedCamera() {
        ::shutdown(listener_, SHUT_RDWR); // ends an accept still waiting
        thread_.join();
        ::close(listener_);
    }
    std::string port() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

private:
    void serve() {
        const int c = ::accept(listener_, nullptr, nullptr);
        if (c < 0) {
            return;
        }
        int frames = 0;
        char buffer[64];
        while (!closing_ || frames < 2) {
            const ssize_t n = ::read(c, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            for (ssize_t i = 0; i < n; ++i) {
                if (static_cast<unsigned char>(buffer[i]) != 0xFF || (++frames > 1 && closing_)) {
                    continue;
                }
                const unsigned char done[] = {0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF};
                (void)!::write(c, done, sizeof done);
                if (frames == 1) {
                    (void)!::write(c, extra_.data(), extra_.size());
                }
            }
        }
        ::close(c);
    }

    bool closing_;
    std::vector<unsigned char> extra_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

struct Words {
    bool json;
    const char *cutOff;   // what the waiting frame's line says
    const char *timeout;  // what it must not say
};

class CameraCloses : public ::testing::TestWithParam<Words> {};

TEST_P(CameraCloses, TheCloseIsNamedAndTheWaitingFrameCutOffByIt) {
    const Words &w = GetParam();
    const ScriptedCamera camera(true, {});
    std::vector<std::string> argv = {tool, "--port", camera.port()};
    if (w.json) {
        argv.push_back("--json");
    }
    argv.push_back(testsupport::writeTempFile("close.ptz", "move 3000 0 0\nwait 2s\n"));
    const testsupport::ChildResult r = testsupport::runChild(argv, "", 20000);
    EXPECT_EQ(r.exitCode, 1) << r.err << r.out;
    EXPECT_NE(r.err.find("connection closed by the camera"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not connected"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(w.cutOff), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(w.timeout), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CameraCloses,
    ::testing::Values(Words{false, "no ACK, cut off by the close of the connection", "no ACK within"},
                      Words{true, "\"missing\":\"ack\",\"cut_off_by\":\"close\"", "timeout_ms"}),
    [](const ::testing::TestParamInfo<Words> &p) { return p.param.json ? "Json" : "Text"; });

} // namespace

namespace {

// Twenty completions for a socket no frame holds: one warning, and the end
// line and the JSON end event count them.
TEST(UnaskedReplies, AreCountedWithOneWarning) {
    std::vector<unsigned char> extra;
    for (int i = 0; i < 20; ++i) {
        extra.insert(extra.end(), {0x90, 0x52, 0xFF});
    }
    for (const bool json : {false, true}) {
        const ScriptedCamera camera(false, extra);
        std::vector<std::string> argv = {tool, "--fast", "--port", camera.port(),
                                         testsupport::writeTempFile("extra.ptz", "move 3000 0 0\nwait 1s\n")};
        if (json) {
            argv.insert(argv.begin() + 1, "--json");
        }
        const testsupport::ChildResult r = testsupport::runChild(argv, "", 20000);
        EXPECT_EQ(r.exitCode, 0) << r.err << r.out;
        const std::string warning = "ptzhost: warning: the camera sends more than was asked (90 52 FF";
        const std::size_t at = r.err.find(warning);
        ASSERT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("warning", at + warning.size()), std::string::npos) << r.err;
        EXPECT_NE(r.out.find(json ? "\"unanswered\":0,\"unmatched\":20," : "0 unanswered, 20 replies that answered no frame;"),
                  std::string::npos)
            << r.out;
    }
}

} // namespace
