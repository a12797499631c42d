// camsim never charges a controller for its own faults: a careful
// controller of the test's own (it sets the line up first, waits for each
// message's first answer, sends again with the same sequence number when
// none comes, waits for completions before more commands than the two
// sockets hold) meets each fault, one at a time, and its card has no
// breach; --grade exits 0. Over UDP with the header for the faults of a
// network and the answer kinds, over the pty for a serial line's.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>

#include "camsim_process.h"
#include "messages.h"
#include "support/json_lines.h"
#include "wire.h"

namespace {

using camsimtest::Bytes;
using camsimtest::Fd;
using camsimtest::waitMs;

// How long the careful controller waits for a first answer, and for a
// completion: longer than camsim's pace with the slowest fault below.
constexpr int answerWaitMs = 1000;
constexpr int completionWaitMs = 1500;

const Bytes zoomDirect = {0x81, 0x01, 0x04, 0x47, 0x00, 0x02, 0x00, 0x00, 0xFF};  // 250 ms of travel
const Bytes focusDirect = {0x81, 0x01, 0x04, 0x48, 0x01, 0x04, 0x00, 0x00, 0xFF}; // 500 ms
const Bytes zoomInquiry = {0x81, 0x09, 0x04, 0x47, 0xFF};
const Bytes panRight = {0x81, 0x01, 0x06, 0x01, 0x10, 0x10, 0x02, 0x03, 0xFF};

enum class Kind { ackThenCompletion, answer };

// One step of the script: a message and whether to wait for its completion.
struct Step {
    const Bytes *message;
    Kind kind;
    bool awaitCompletion;
};

// Two travel jobs in the two sockets, an inquiry while they run, then a
// drive and its stop, each waited for.
const Step script[] = {
    {&zoomDirect, Kind::ackThenCompletion, false},
    {&focusDirect, Kind::ackThenCompletion, false},
    {&zoomInquiry, Kind::answer, false},
    {&panRight, Kind::ackThenCompletion, true},
    {&camsimtest::messages::panTiltStop, Kind::ackThenCompletion, true},
};

bool isAck(const Bytes &m) { return m.size() == 3 && (m[1] & 0xF0) == 0x40; }

// The careful controller over VISCA over IP, with the header: replies are
// matched by their sequence number, copies of one ignored.
class UdpController {
public:
    explicit UdpController(unsigned port) : port_(port) {}

    void run() {
        exchange(0x0200, {0x01}, false); // RESET first
        std::vector<std::uint32_t> running;
        for (const Step &step : script) {
            if (step.kind == Kind::ackThenCompletion && running.size() == 2) {
                awaitCompletions(running);
            }
            const std::uint32_t sent = sequence_;
            const bool acked = exchange(step.kind == Kind::answer ? 0x0110 : 0x0100, *step.message, true);
            if (step.kind == Kind::ackThenCompletion && acked) {
                running.push_back(sent);
            }
            if (step.awaitCompletion) {
                awaitCompletions(running);
            }
        }
        awaitCompletions(running);
    }

private:
    // Sends, and waits for the first answer; once more, with the same
    // number, when none came. True when it was an ACK.
    bool exchange(std::uint16_t type, const Bytes &payload, bool counted) {
        const std::uint32_t sequence = counted ? sequence_++ : 0;
        const Bytes datagram = camsimtest::datagram(type, sequence, payload);
        for (int attempt = 0; attempt < 2; ++attempt) {
            camsimtest::sendDatagram(socket_.get(), port_, datagram);
            if (const auto first = awaitFirst(counted ? sequence : resetKey)) {
                return isAck(*first);
            }
        }
        return false;
    }

    std::optional<Bytes> awaitFirst(std::uint32_t sequence) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(answerWaitMs);
        while (camsimtest::msLeft(until) > 0) {
            if (auto &got = replies_[sequence]; !got.empty()) {
                return got.front();
            }
            receive(camsimtest::msLeft(until));
        }
        const auto &got = replies_[sequence];
        return got.empty() ? std::nullopt : std::optional<Bytes>(got.front());
    }

    void awaitCompletions(std::vector<std::uint32_t> &running) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(completionWaitMs);
        const auto done = [&](std::uint32_t s) {
            for (const Bytes &m : replies_[s]) {
                if (!isAck(m)) {
                    return true;
                }
            }
            return false;
        };
        while (camsimtest::msLeft(until) > 0 &&
               !std::all_of(running.begin(), running.end(), done)) {
            receive(camsimtest::msLeft(until));
        }
        running.clear();
    }

    void receive(int timeoutMs) {
        const auto d = camsimtest::receiveDatagram(socket_.get(), timeoutMs);
        if (!d || d->size() < 9) {
            return;
        }
        const std::uint32_t sequence =
            (std::uint32_t{(*d)[4]} << 24) | (std::uint32_t{(*d)[5]} << 16) | (std::uint32_t{(*d)[6]} << 8) | (*d)[7];
        const Bytes payload(d->begin() + 8, d->end());
        // The RESET's answer (02 01, 01) is kept apart: it carries number 0 too.
        const bool resetAnswer = (*d)[0] == 0x02 && (*d)[1] == 0x01 && payload == Bytes{0x01};
        if (seen_.insert(*d).second) {
            replies_[resetAnswer ? resetKey : sequence].push_back(payload);
        }
    }

    static constexpr std::uint32_t resetKey = 0xFFFFFFFFu;
    unsigned port_;
    Fd socket_{camsimtest::udpSocket()};
    std::uint32_t sequence_ = 0;
    std::map<std::uint32_t, std::vector<Bytes>> replies_;
    std::set<Bytes> seen_;
};

// The careful controller on a serial line: Address Set and IF_Clear first,
// then one message at a time, each answer read before the next.
void runOnTheLine(int fd) {
    const auto exchange = [fd](const Bytes &m, std::size_t answers) {
        camsimtest::writeAll(fd, m);
        return camsimtest::readMessages(fd, answers, answerWaitMs);
    };
    exchange({0x88, 0x30, 0x01, 0xFF}, 1);
    exchange({0x88, 0x01, 0x00, 0x01, 0xFF}, 1);
    for (const Step &step : script) {
        // One message at a time: its answers, and the completion too.
        exchange(*step.message, 1);
        if (step.kind == Kind::ackThenCompletion) {
            camsimtest::readMessages(fd, 1, completionWaitMs);
        }
    }
}

struct FaultCase {
    const char *name;
    const char *transport; // "udp" or "pty"
    std::vector<std::string> faults;
};

class CarefulController : public testing::TestWithParam<FaultCase> {};

TEST_P(CarefulController, MeetsTheFaultWithACleanCard) {
    const FaultCase &c = GetParam();
    const bool udp = std::string(c.transport) == "udp";
    std::vector<std::string> args = {"--listen", udp ? "udp:0" : "pty", "--grade", "--json", "--seed", "7"};
    for (const std::string &f : c.faults) {
        args.insert(args.end(), {"--fault", f});
    }
    camsimtest::Camsim camsim(CAMSIM_PATH, args);
    if (udp) {
        const auto port = camsimtest::listeningPort(camsim.line);
        ASSERT_TRUE(port) << camsim.line;
        UdpController(*port).run();
    } else {
        const testsupport::Json listening = testsupport::Json::parse(camsim.line, nullptr, false);
        ASSERT_TRUE(listening.is_object() && listening.contains("address")) << camsim.line;
        Fd line(camsimtest::openLine(listening["address"].get<std::string>()));
        ASSERT_TRUE(line.ok());
        runOnTheLine(line.get());
    }
    EXPECT_EQ(camsim.process.stop(SIGTERM, waitMs), 0) << "--grade found a breach\n" << camsim.process.output();
    const std::string &out = camsim.process.output();
    const auto card = testsupport::lastEvent(out, "report_card");
    ASSERT_FALSE(card.is_null()) << out;
    EXPECT_EQ(card.value("rules_broken", -1), 0) << card.dump();
    EXPECT_GT(card.value("messages", 0), 0) << card.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CarefulController,
    testing::Values(FaultCase{"none", "udp", {}}, FaultCase{"latency", "udp", {"latency=200"}},
                    FaultCase{"jitter", "udp", {"jitter=150"}}, FaultCase{"loss", "udp", {"loss=0.2"}},
                    FaultCase{"duplicate", "udp", {"duplicate=1"}}, FaultCase{"reorder", "udp", {"reorder=1"}},
                    FaultCase{"disconnect_after", "udp", {"disconnect-after=2"}},
                    FaultCase{"no_completion", "udp", {"no-completion"}},
                    FaultCase{"slow_inquiry", "udp", {"slow-inquiry=200"}},
                    FaultCase{"busy_inquiry", "udp", {"busy-inquiry"}},
                    FaultCase{"reply_port", "udp", {"reply-port=9"}},
                    FaultCase{"deaf_after_reply", "udp", {"deaf-after-reply=50"}},
                    FaultCase{"silent", "udp", {"silent"}}, FaultCase{"syntax", "udp", {"syntax"}},
                    FaultCase{"busy", "udp", {"busy"}}, FaultCase{"garbage", "udp", {"garbage"}},
                    FaultCase{"flood", "udp", {"flood"}}, FaultCase{"pty_none", "pty", {}},
                    FaultCase{"pty_garble", "pty", {"garble=0.5"}},
                    FaultCase{"pty_network_change", "pty", {"network-change"}},
                    FaultCase{"pty_latency", "pty", {"latency=200"}},
                    FaultCase{"pty_disconnect_after", "pty", {"disconnect-after=3"}}),
    [](const testing::TestParamInfo<FaultCase> &fault) { return std::string(fault.param.name); });

} // namespace
