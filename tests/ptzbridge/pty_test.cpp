// ptzbridge's pseudo-terminal as a serial controller meets it: ptzhost
// driving the built-in camera through it beside a TCP controller, each
// with only its own replies; the chain set up with Address Set and
// IF_Clear; a controller that closes the pty and one that opens it again;
// one camera of the chain as address 1; the stable link.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bridge_process.h"
#include "support/json_lines.h"
#include "visca/hex.h"

namespace {

using bridgetest::Bridge;
using bridgetest::hex;
using bridgetest::waitMs;
using testsupport::Json;

// A byte stream of the test's own, cut into replies at each FF.
class Stream {
public:
    Stream() = default;
    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    virtual ~Stream() = default;

    bool send(const std::string &message) {
        const std::vector<std::uint8_t> bytes = hex(message);
        return write(bytes);
    }
    // The next reply within timeoutMs, as text; empty when none came.
    std::string reply(int timeoutMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            for (std::size_t i = 0; i < buffer_.size(); ++i) {
                if (buffer_[i] == 0xFF) {
                    const std::vector<std::uint8_t> r(buffer_.begin(), buffer_.begin() + static_cast<long>(i) + 1);
                    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<long>(i) + 1);
                    return visca::hexBytes(r);
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(static_cast<int>(left.count()), buffer_)) {
                return "";
            }
        }
    }

protected:
    virtual bool write(const std::vector<std::uint8_t> &bytes) = 0;
    // Appends what arrives within timeoutMs; false when nothing did.
    virtual bool readSome(int timeoutMs, std::vector<std::uint8_t> &out) = 0;

private:
    std::vector<std::uint8_t> buffer_;
};

// The slave side of the bridge's pty, opened as a serial device is: raw.
class Serial final : public Stream {
public:
    explicit Serial(const std::string &path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
        termios t{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Serial() override { close(); }
    bool open() const { return fd_ >= 0; }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

private:
    bool write(const std::vector<std::uint8_t> &bytes) override {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool readSome(int timeoutMs, std::vector<std::uint8_t> &out) override {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return false;
        }
        std::uint8_t b[256];
        const ssize_t n = ::read(fd_, b, sizeof b);
        if (n <= 0) {
            return false;
        }
        out.insert(out.end(), b, b + n);
        return true;
    }
    int fd_ = -1;
};

class TcpStream final : public Stream {
public:
    explicit TcpStream(std::uint16_t port) {
        std::string error;
        socket_ = netio::connectTcp(netio::Address::loopback(netio::Family::ipv4, port), waitMs, error);
    }

private:
    bool write(const std::vector<std::uint8_t> &bytes) override {
        std::string error;
        return netio::sendAll(socket_, bytes, error);
    }
    bool readSome(int timeoutMs, std::vector<std::uint8_t> &out) override {
        netio::Socket *const sockets[] = {&socket_};
        std::vector<bool> ready;
        std::string error;
        if (!netio::waitReadable(sockets, timeoutMs, ready, error) || !ready[0]) {
            return false;
        }
        std::uint8_t b[256];
        const std::ptrdiff_t n = netio::receiveSome(socket_, b, error);
        if (n <= 0) {
            return false;
        }
        out.insert(out.end(), b, b + n);
        return true;
    }
    netio::Socket socket_;
};

// Rounds of a command and an inquiry sent together, the inquiry reading
// back what the command set, values no other controller sets: a reply
// given to the wrong controller shows in its value or its socket. Empty
// when every round was right; else what went wrong first.
std::string streamRounds(Stream &s, int count, const std::string &set, const std::string &inquiry,
                   const std::vector<std::string> &values) {
    for (int i = 0; i < count; ++i) {
        const std::string &v = values[static_cast<std::size_t>(i) % values.size()];
        s.send(set + " " + v + " FF");
        s.send(inquiry);
        const std::string ack = s.reply(waitMs), completion = s.reply(waitMs), answer = s.reply(waitMs);
        const bool right = ((ack == "90 41 FF" && completion == "90 51 FF") ||
                            (ack == "90 42 FF" && completion == "90 52 FF")) &&
                           answer == "90 50 " + v + " FF";
        if (!right) {
            return "round " + std::to_string(i) + ": " + ack + " | " + completion + " | " + answer;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "";
}

std::string ptyScript() {
    return testsupport::writeTempFile("ptzbridge-pty.ptz", "send 81 01 06 01 05 05 02 03 FF\n"
                                                           "inquire zoom-position\n"
                                                           "send 81 01 04 63 02 FF\n"
                                                           "inquire picture-effect\n"
                                                           "wait 200ms\n"
                                                           "send 81 01 06 01 05 05 03 03 FF\n"
                                                           "inquire pan-tilt-position\n"
                                                           "send 81 09 04 63 FF\n"
                                                           "wait 2t\n");
}

TEST(BridgePty, PtzhostAndATcpControllerAtOnceEachGetOnlyTheirOwnReplies) {
    Bridge bridge({"--camera", "sim", "--listen", "pty", "--listen", "tcp:0"});
    ASSERT_EQ(bridge.paths.size(), 2u) << bridge.process.output() << bridge.process.errors();
    ASSERT_EQ(bridge.paths[0].rfind("/dev/", 0), 0u) << bridge.process.output();
    EXPECT_EQ(bridge.ports[0], 0);

    testsupport::ChildProcess ptzhost;
    ASSERT_TRUE(ptzhost.start({PTZHOST_PATH, "--json", "--reply-timeout", "3000", "--port", bridge.paths[0],
                               ptyScript()}));
    TcpStream tcp(bridge.ports[1]);
    std::string problem;
    std::thread driver([&] { problem = streamRounds(tcp, 40, "81 01 04 61", "81 09 04 61 FF", {"02", "03"}); });
    const testsupport::ChildResult host = ptzhost.finish(20000);
    driver.join();

    EXPECT_EQ(host.exitCode, 0) << host.out << host.err;
    EXPECT_FALSE(testsupport::findEvent(host.out, "end", {{"frames", 7}, {"completed", 7}, {"errors", 0},
                                                         {"unanswered", 0}})
                     .is_null())
        << host.out;
    EXPECT_EQ(problem, "");

    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::vector<Json> lines = testsupport::jsonLines(bridge.process.output());
    for (const char *never : {"unowned", "timeout", "undelivered", "garbage", "overflow", "outbox-full"}) {
        EXPECT_TRUE(testsupport::events(lines, never).empty()) << never << "\n" << bridge.process.output();
    }
    std::size_t toPty = 0, toTcp = 0;
    for (const Json &e : testsupport::events(lines, "reply")) {
        const std::string who = e.value("controller", "");
        toPty += who == "pty " + bridge.paths[0] ? 1 : 0;
        toTcp += who.rfind("tcp ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(toTcp, 3u * 40u);
    EXPECT_EQ(toPty, 3u * 2u + 4u) << "three commands ACKed and completed, four inquiries answered";
    EXPECT_FALSE(testsupport::findEvent(lines, "connected", {{"controller", "pty " + bridge.paths[0]}}).is_null());
    EXPECT_FALSE(testsupport::findEvent(lines, "disconnected", {{"controller", "pty " + bridge.paths[0]},
                                                                {"detail", "hung up"}})
                     .is_null())
        << "ptzhost's end closed the pty";
}

// A serial controller finds and resets its chain as camera makers ask; the
// bridge answers for the chain and leaves its cameras as they are.
TEST(BridgePty, AddressSetAndIfClearAreAnsweredAsTheChainWould) {
    Bridge bridge({"--camera", "sim", "--cameras", "3", "--listen", "pty", "--listen", "pty@2", "--listen",
                   "tcp:0"});
    ASSERT_EQ(bridge.paths.size(), 3u) << bridge.process.output() << bridge.process.errors();
    Serial chain(bridge.paths[0]), one(bridge.paths[1]);
    ASSERT_TRUE(chain.open() && one.open());
    TcpStream tcp(bridge.ports[2]);

    chain.send("88 30 01 FF");
    EXPECT_EQ(chain.reply(waitMs), "88 30 04 FF");
    chain.send("88 01 00 01 FF");
    EXPECT_EQ(chain.reply(waitMs), "88 01 00 01 FF");
    chain.send("83 09 04 00 FF");
    EXPECT_EQ(chain.reply(waitMs), "B0 50 02 FF") << "camera 3 at address 3, as the addresses pass";

    one.send("88 30 01 FF");
    EXPECT_EQ(one.reply(waitMs), "88 30 02 FF") << "a chain of one";
    one.send("81 01 04 61 02 FF");
    EXPECT_EQ(one.reply(waitMs), "90 41 FF");
    EXPECT_EQ(one.reply(waitMs), "90 51 FF");

    tcp.send("88 30 01 FF");
    EXPECT_EQ(tcp.reply(waitMs), "90 60 02 FF") << "not from an IP controller";
    tcp.send("88 01 04 00 02 FF");
    EXPECT_EQ(tcp.reply(waitMs), "90 60 02 FF");
    chain.send("88 01 04 00 02 FF");
    EXPECT_EQ(chain.reply(waitMs), "90 60 02 FF") << "no other broadcast from a serial one either";
    chain.send("82 09 04 61 FF");
    EXPECT_EQ(chain.reply(waitMs), "A0 50 02 FF") << "camera 2's mirror, set through pty@2";

    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::vector<Json> lines = testsupport::jsonLines(bridge.process.output());
    for (const Json &e : testsupport::events(lines, "forwarded")) {
        EXPECT_NE(e.value("bytes", "").rfind("88", 0), 0u) << "a broadcast reached the camera: " << e.dump();
    }
    EXPECT_FALSE(testsupport::findEvent(lines, "bridge-reply", {{"bytes", "88 30 04 FF"}}).is_null())
        << bridge.process.output();
}

// A controller that closes the pty has gone: its sockets are its no more.
// The pty stays, and the next program to open it is a new controller.
TEST(BridgePty, AControllerThatClosesThePtyGoesAndTheNextOneIsServed) {
    const std::string link = testsupport::writeTempFile("ptzbridge-pty-link", "");
    const testsupport::ChildResult taken =
        testsupport::runChild({PTZBRIDGE_PATH, "--camera", "sim", "--listen", "pty", "--link", link}, "", waitMs);
    EXPECT_EQ(taken.exitCode, 1);
    EXPECT_NE(taken.err.find("exists and is not a symbolic link"), std::string::npos) << taken.err;
    ::unlink(link.c_str());
    Bridge bridge({"--camera", "sim", "--listen", "pty", "--link", link});
    ASSERT_EQ(bridge.paths.size(), 1u) << bridge.process.output() << bridge.process.errors();
    char target[256] = {};
    ASSERT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), bridge.paths[0]);

    {
        Serial first(link);
        ASSERT_TRUE(first.open());
        // A slow pan far off: the command holds socket 1 for seconds.
        first.send("81 01 06 02 01 01 00 08 00 00 00 00 00 00 FF");
        EXPECT_EQ(first.reply(waitMs), "90 41 FF");
        first.send("81 09 04 47 FF"); // its answer left unread
        ASSERT_TRUE(bridge.process.waitForLine("\"reply\"", waitMs));
        ASSERT_TRUE(bridge.process.waitForLine("\"reply\"", waitMs)) << bridge.process.output();
    }
    ASSERT_TRUE(bridge.process.waitForLine("\"disconnected\"", waitMs)) << bridge.process.output();
    Serial second(link);
    ASSERT_TRUE(second.open());
    second.send("81 09 04 00 FF");
    EXPECT_EQ(second.reply(waitMs), "90 50 02 FF") << "its own answer, nothing the first one left unread";
    second.send("81 21 FF"); // cancels the first one's pan in socket 1
    EXPECT_EQ(second.reply(waitMs), "90 61 04 FF");
    EXPECT_EQ(second.reply(300), "") << "once, as the cancel's sender: the socket's owner has gone";
    second.close();
    ASSERT_TRUE(bridge.process.waitForLine("\"disconnected\"", waitMs)) << bridge.process.output();

    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    struct stat st {};
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "the link is removed on the way out";
    const std::vector<Json> lines = testsupport::jsonLines(bridge.process.output());
    EXPECT_EQ(testsupport::events(lines, "connected").size(), 2u) << bridge.process.output();
    EXPECT_FALSE(testsupport::events(lines, "undelivered").empty()) << bridge.process.output();
}

// A program that opens the pty while the bridge is full is refused, and
// what it writes reaches nobody; once it has closed the pty, the next one
// to open it is served when there is room.
TEST(BridgePty, OneThatComesWhenTheBridgeIsFullIsRefusedUntilItCloses) {
    Bridge bridge({"--camera", "sim", "--listen", "pty", "--listen", "tcp:0", "--max-controllers", "1"});
    ASSERT_EQ(bridge.paths.size(), 2u) << bridge.process.output() << bridge.process.errors();
    {
        TcpStream tcp(bridge.ports[1]);
        ASSERT_TRUE(bridge.process.waitForLine("\"connected\"", waitMs));
        Serial refused(bridge.paths[0]);
        ASSERT_TRUE(refused.open());
        ASSERT_TRUE(bridge.process.waitForLine("\"refused\"", waitMs)) << bridge.process.output();
        refused.send("81 01 04 61 02 FF");
        EXPECT_EQ(refused.reply(300), "");
        tcp.send("81 09 04 61 FF");
        EXPECT_EQ(tcp.reply(waitMs), "90 50 03 FF") << "the refused one's mirror on never reached the camera";
    }
    ASSERT_TRUE(bridge.process.waitForLine("\"disconnected\"", waitMs)) << bridge.process.output();
    Serial next(bridge.paths[0]);
    ASSERT_TRUE(next.open());
    next.send("81 09 04 61 FF");
    EXPECT_EQ(next.reply(waitMs), "90 50 03 FF") << bridge.process.output();
    EXPECT_EQ(bridge.process.stop(SIGTERM, waitMs), 0);
    const std::vector<Json> lines = testsupport::jsonLines(bridge.process.output());
    EXPECT_EQ(testsupport::events(lines, "forwarded").size(), 2u) << bridge.process.output();
}

} // namespace
