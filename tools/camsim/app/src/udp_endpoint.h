// VISCA over IP: one message per datagram behind the 8-byte header, or a
// bare VISCA message (8x ... FF) with none, both on the one port. Each reply
// goes to the address and port its message came from, with the message's
// sequence number behind the header, or bare when the message came bare.
// A datagram with a bad header or length, or one that is not for a camera,
// is dropped and counted, never answered; an unknown payload type, and with
// --strict-sequence a number out of order, is answered with a control reply
// (0F 02, 0F 01), counted, and not carried out.
//
// The network's faults act here, on every datagram either way: loss,
// duplicate and reorder (a datagram held back until the next one in its
// direction has passed, or holdMs at most), reply-port (replies to another
// port of the sender's address); the fault stage's disconnect-after is
// carried out here as a sender no longer heard.
//
// udp_endpoint.cpp: the socket, the network's faults and the senders;
// udp_messages.cpp: what a datagram carries, message by message.
#ifndef CAMSIM_APP_UDP_ENDPOINT_H
#define CAMSIM_APP_UDP_ENDPOINT_H

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "camsim_app/endpoint.h"
#include "cards/checks.h"
#include "netio/socket.h"
#include "visca/hex.h"
#include "visca/over_ip.h"

namespace camsim::app::udp {

namespace ip = visca::ip;

// A reply's way back, kept in its message's tag: the sender's slot, the
// sequence number to answer with, whether the message came bare, its
// payload type, and whether it is a copy camsim's duplicate fault made
// (so that the copy's replies are told apart from the original's).
struct Route {
    std::uint32_t peer = 0;
    std::uint32_t sequence = 0;
    bool bare = false;
    ip::PayloadType type = ip::PayloadType::command;
    bool copy = false;
};

// Below the endpoint's byte of the loop's tags (endpoint.h); the peer's
// slot takes bits 32 to 39.
constexpr std::uint64_t bareBit = std::uint64_t{1} << 55;
constexpr std::uint64_t copyBit = std::uint64_t{1} << 54;
constexpr unsigned typeShift = 40;
constexpr std::uint64_t peerMask = 0xFF;

inline constexpr ip::PayloadType typeCodes[] = {ip::PayloadType::command, ip::PayloadType::inquiry,
                                         ip::PayloadType::deviceSetting};

inline std::uint64_t tagOf(const Route &r) {
    std::uint64_t type = 0;
    for (std::uint64_t i = 0; i < std::size(typeCodes); ++i) {
        type = typeCodes[i] == r.type ? i : type;
    }
    return (r.bare ? bareBit : 0) | (r.copy ? copyBit : 0) | (type << typeShift) |
           ((std::uint64_t{r.peer} & peerMask) << 32) | r.sequence;
}

inline Route routeOf(std::uint64_t tag) {
    return {static_cast<std::uint32_t>((tag >> 32) & peerMask), static_cast<std::uint32_t>(tag & 0xFFFFFFFFu),
            (tag & bareBit) != 0, typeCodes[std::min<std::uint64_t>((tag >> typeShift) & 3, 2)],
            (tag & copyBit) != 0};
}

inline std::string typeText(ip::PayloadType type) { return ::cards::payloadTypeText(type); }

// What camsim's faults did to a datagram on its way in.
struct Touched {
    bool copy = false;
    bool reordered = false;
};

// A datagram on its way, in or out.
struct Datagram {
    std::vector<std::uint8_t> bytes;
    netio::Address peer; // where it came from, or where it goes
};

class UdpEndpoint final : public Endpoint {
public:
    static constexpr std::size_t mostPeers = 64;
    // An IP camera's limit (--profile ip-camera): 5 controllers at once.
    static constexpr std::size_t ipCameraControllers = 5;
    static constexpr std::uint32_t refusedPeer = 0xFFFFFFFFu;
    static constexpr int datagramsPerWait = 64;
    // The longest a reordered datagram is held back.
    static constexpr std::uint64_t holdMs = 20;

    explicit UdpEndpoint(Faults &faults) : faults_(faults) {}

    bool open(const Options &options, const Listen &o, std::string &error);

    std::string where() const override { return "udp " + netio::formatAddress(socket_.localAddress()); }
    std::uint64_t dropped() const override { return dropped_; }
    std::optional<std::uint16_t> port() const override { return socket_.localAddress().port; }

    Controller controller(std::uint64_t tag) const override;

    bool wait(int timeoutMs, std::vector<Incoming> &in, Notes &notes, std::string &error) override;

    // A datagram per reply, as VISCA over IP carries one message in each.
    void send(std::span<TimedReply> replies, Notes &notes) override;

    // The order goes back to where it stood, so that the re-send is the
    // number expected.
    void notTaken(std::uint64_t tag) override;

    void away(bool away, bool, Notes &) override { away_ = away; }
    // The camera started again: every sender's sequence number is
    // expected afresh.
    void restarted() override;

    std::uint64_t nowMs() const;

private:
    // The last message a sender's number was accepted for, so that a
    // re-send of it is answered as a camera answers one.
    struct LastTaken {
        std::uint32_t sequence = 0;
        ip::PayloadType type = ip::PayloadType::command;
        std::vector<std::uint8_t> payload;
        bool done = false; // its completion, answer or error has left
        std::optional<std::uint32_t> expectedBefore; // the order as it stood before it
    };

    struct Peer {
        netio::Address address;
        ip::SequenceCheck sequence;
        std::uint32_t messages = 0; // taken from it, for disconnect-after
        std::optional<LastTaken> last;
        bool lostIn = false;        // a fault lost a datagram of it: the next number may jump
        bool reset = false;         // it has sent a RESET
        bool headed = false;        // it has sent a message with the header
        std::uint64_t heard = 0;    // when last heard, in datagrams taken (heard_)
    };

    struct Held {
        Datagram datagram;
        std::uint64_t sinceMs = 0;
    };


    bool chance(FaultKind kind, std::uint32_t ppm);
    void met(FaultKind kind, const netio::Address &peer) { faults_.log.met(kind, "udp " + netio::formatAddress(peer)); }

    int msUntilHeld() const;

    // A datagram held back for holdMs goes on even when none came after it.
    void releaseHeld(std::vector<Incoming> &in, Notes &notes);

    // A datagram received: the network's faults, then what it carries.
    void take(std::vector<Incoming> &in, Notes &notes);

    // The network's faults on a datagram, the same either way: lost, held
    // back until the next one in its direction has passed (reorder), or
    // passed on, twice with the duplicate fault, with the one held back
    // behind it. The faults are met by the controller `who`. Returns the
    // marks of the faults it met.
    template <typename Pass>
    std::uint32_t onTheWay(std::optional<Held> &held, const Datagram &d, const netio::Address &who, Pass pass);

    // A datagram the loss fault took: recorded as lost, and the sender's
    // next number may jump over it.
    void lostOnTheWay(const Datagram &d, Notes &notes);

    // What one datagram carries.
    void handle(std::span<const std::uint8_t> bytes, const netio::Address &from, std::vector<Incoming> &in,
                Notes &notes, Touched touched = {});

    // A message as the report shows it: at most a cut message's 17 bytes,
    // with the length it had.
    static std::span<const std::uint8_t> shown(std::span<const std::uint8_t> bytes);
    static Incoming incoming(std::span<const std::uint8_t> bytes, std::uint64_t tag, Touched touched = {});

    // A command, inquiry or device setting: in sequence, or with --strict
    // refused. A re-send of the last message taken, with its number, is
    // answered as a camera answers one: the sequence error when it was
    // carried out, nothing more when its completion is still to come. A
    // number out of place because of camsim's own faults (a copy, a
    // datagram held back or lost) is taken without a word.
    void takeMessage(const ip::Datagram &d, std::uint32_t peer, std::vector<Incoming> &in, Notes &notes,
                     Touched touched);

    // What the header says against its message, and whether a RESET came first.
    void checkHeader(const ip::Datagram &d, std::uint32_t peer, std::uint64_t tag, Notes &notes);

    // The sequence number reset, answered at once; any other control command dropped.
    void takeControl(const ip::Datagram &d, const netio::Address &from, const std::string &sender, Notes &notes);

    // A sender past the camera's controllers: dropped, with a note the first time.
    void refuseController(const netio::Address &from, Notes &notes);

    void drop(const std::string &sender, const std::string &why, Notes &notes);

    // Not carried out, and the sender told why with a control reply.
    void refuse(const netio::Address &from, std::uint32_t sequence, std::span<const std::uint8_t> answer,
                const std::string &why, Notes &notes);

    // False once the sender has sent disconnect-after's count of
    // messages: it is heard no more. A copy camsim made is not one.
    bool heard(std::uint32_t peer, Notes &notes, Touched touched = {});

    // A datagram to a controller: the network's faults on the way out,
    // returned as marks.
    std::uint32_t sendTo(const netio::Address &to, std::span<const std::uint8_t> datagram, Notes &notes);

    void transmit(const Datagram &d, Notes &notes);

    std::uint32_t peerIndex(const netio::Address &address);

    Faults &faults_;
    netio::Socket socket_;
    std::vector<Peer> peers_;
    std::optional<Held> heldIn_;
    std::optional<Held> heldOut_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::uint64_t heard_ = 0; // datagrams taken, for each sender's last heard
    std::uint64_t dropped_ = 0;
    bool strict_ = false;
    bool away_ = false; // an event keeps the camera from answering
    bool rawPort_ = false;
    std::size_t mostControllers_ = mostPeers;
    std::vector<netio::Address> refusedControllers_;
};

} // namespace camsim::app::udp

#endif
