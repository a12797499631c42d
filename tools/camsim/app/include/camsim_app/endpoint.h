// Where camsim's controller is: a pseudo-terminal, a TCP listener or a UDP
// socket. Each endpoint turns what arrives into whole VISCA messages, each
// with a tag that routes its replies back to the sender.
#ifndef CAMSIM_APP_ENDPOINT_H
#define CAMSIM_APP_ENDPOINT_H

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "camsim/reply_queue.h"
#include "camsim_app/faults.h"
#include "camsim_app/options.h"
#include "camsim_app/report_card.h"

namespace camsim::app {

struct Incoming {
    std::vector<std::uint8_t> message; // one VISCA message (the first 17 bytes of one cut)
    std::uint64_t tag = 0;
    std::size_t length = 0;            // the bytes it had; more than message.size() when cut
    std::uint32_t marks = 0;           // the faults that touched it on its way in (markOf)
    std::uint64_t onLineUs = 0;        // how long the line took to carry it, from its first byte written
};

// Who sent a message, as the report and the report cards name it.
struct Controller {
    std::string name;                     // "pty /dev/pts/4", "tcp 127.0.0.1:40312", "udp 127.0.0.1:5555"
    std::optional<std::uint16_t> port;    // the peer's port, over TCP and UDP
    std::optional<std::uint32_t> sequence; // VISCA over IP: the message's sequence number
    std::optional<std::string> payloadType; // VISCA over IP: the message's payload type, "01 00"
    bool overIp = false;                   // a UDP sender, with the header or bare
};

// What an endpoint tells the report besides messages: connections,
// dropped datagrams, sequence resets; and for the report cards, the rules
// only it sees broken, the faults it applied and the controllers gone.
struct Notes {
    struct RuleNote {
        std::uint64_t tag = 0; // of the controller, as its messages carry it
        Rule rule = Rule::unknownMessage;
        std::vector<std::uint8_t> bytes;
        std::string detail;
        std::optional<IpHeader> header;
    };
    struct FaultNote {
        std::uint64_t tag = 0;
        std::string fault;
    };
    std::vector<std::string> lines;
    std::vector<RuleNote> rules;
    std::vector<FaultNote> faults;
    std::vector<std::string> departed; // controller names
    // Controllers that tried to start afresh: a sequence number reset over
    // IP, a connection while the camera boots.
    std::vector<std::string> restarts;
    // Messages that reached no camera, for the record: lost by a fault on
    // their way in (marked), or a re-send the endpoint answered itself.
    std::vector<Incoming> recordOnly;
    void add(std::string line) { lines.push_back(std::move(line)); }
    // A rule broken; none (a copy camsim made) is charged nothing.
    void rule(std::uint64_t tag, std::optional<Rule> broken, std::span<const std::uint8_t> bytes, std::string detail,
              std::optional<IpHeader> header = std::nullopt) {
        if (broken) {
            rules.push_back({tag, *broken, {bytes.begin(), bytes.end()}, std::move(detail), std::move(header)});
        }
    }
    void fault(std::uint64_t tag, std::string name) { faults.push_back({tag, std::move(name)}); }
    void clear() {
        lines.clear();
        rules.clear();
        faults.clear();
        departed.clear();
        restarts.clear();
        recordOnly.clear();
    }
};

class Endpoint {
public:
    Endpoint() = default;
    Endpoint(const Endpoint &) = delete;
    Endpoint &operator=(const Endpoint &) = delete;
    virtual ~Endpoint() = default;

    // "pty /dev/pts/4", "tcp 127.0.0.1:5678", "udp 127.0.0.1:52381".
    virtual std::string where() const = 0;
    // Waits at most timeoutMs for input and appends the messages that it
    // completes. False, with error, when the endpoint has failed.
    virtual bool wait(int timeoutMs, std::vector<Incoming> &in, Notes &notes, std::string &error) = 0;
    // Sends the replies that fell due together, in order, each to the
    // sender of the message it answers. A stream endpoint writes each
    // connection's share in one write, so that an ACK and the completion
    // given with it leave in one segment.
    // The faults it applies on the way mark each reply (TimedReply::marks).
    virtual void send(std::span<TimedReply> replies, Notes &notes) = 0;
    // Datagrams dropped for a bad header or length (UDP only).
    virtual std::uint64_t dropped() const { return 0; }
    // The controller that sent the message with the tag; its name is the
    // one the report cards and the fault log use.
    virtual Controller controller(std::uint64_t tag) const = 0;
    // The port listened on, over TCP and UDP.
    virtual std::optional<std::uint16_t> port() const { return std::nullopt; }
    // Whether the controller of the tag is still there to send to (a TCP
    // connection may have closed while a reply was owed).
    virtual bool reaches(std::uint64_t) const { return true; }
    // A fault dropped the message with the tag before a camera saw it: a
    // re-send of it is a new message.
    virtual void notTaken(std::uint64_t) {}
    // Every connection reset (TCP only).
    virtual void resetConnections(Notes &) {}
    // While away, the endpoint answers nothing itself (a RESET over IP);
    // a camera booting resets every connection and takes no new one.
    virtual void away(bool, bool, Notes &) {}
    // The camera started again: what it knew of its controllers (the
    // sequence numbers expected over IP) is forgotten.
    virtual void restarted() {}
    // Bytes that came faster than the line carries (the paced pty only).
    virtual std::uint64_t fasterThanLine() const { return 0; }
    // Whether camsim still owes the message with the tag a reply that has
    // not left (set by the loop): a connection closed by a fault waits for them.
    std::function<bool(std::uint64_t tag)> owes;
};

// Tags are an endpoint's own; the loop keeps the endpoint in the top byte
// of the tag that the chain sees, so that several endpoints share it.
inline constexpr unsigned endpointTagShift = 56;
inline constexpr std::uint64_t localTagMask = (std::uint64_t{1} << endpointTagShift) - 1;

// The bytes of the replies with the tag, one after the other, appended to out.
void appendReplies(std::span<const TimedReply> replies, std::uint64_t tag, std::vector<std::uint8_t> &out);

// Each returns nothing, with error, when it cannot listen. The faults are
// shared by every endpoint and outlive them.
std::unique_ptr<Endpoint> openPty(const Options &options, const Listen &where, Faults &faults, std::string &error);
std::unique_ptr<Endpoint> openTcp(const Options &options, const Listen &where, Faults &faults, std::string &error);
std::unique_ptr<Endpoint> openUdp(const Options &options, const Listen &where, Faults &faults, std::string &error);

} // namespace camsim::app

#endif
