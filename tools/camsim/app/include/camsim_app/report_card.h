// The report card of each controller (the pty, each TCP connection, each
// UDP sender): which of the rules a real camera relies on it broke, how
// often, and the first time it did, with the bytes and what was wrong; and
// the faults it met. The rules are one table (cards/rules.h), the README
// lists it. The clock is the caller's: every call takes the moment in ms.
//
// Cards watches the messages as the chain took them and the replies as they
// leave, and decides the rules it can see from there; the camera's refusals
// (standby, buffer full, a cancel of an empty socket) it takes as the camera
// model decided them (camsim::Refusal), never from the bytes. Rules that only an
// endpoint sees (a UDP header, a line's pace) and the faults applied to a
// controller come in through Card::noteRule and Card::noteFault.
#ifndef CAMSIM_APP_REPORT_CARD_H
#define CAMSIM_APP_REPORT_CARD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camsim/chain.h"
#include "camsim/reply_queue.h"
#include "cards/card.h"
#include "cards/checks.h"
#include "cards/rules.h"
#include "visca/catalogue.h"
#include "visca/reply.h"

namespace camsim::app {

// The card, its rules and the checks of a message alone are the shared
// library's (cards/); camsim decides on top of them what its camera model saw.
using cards::Card;
using cards::Example;
using cards::IpHeader;
using cards::mostExamples;
using cards::Rule;
using cards::RuleInfo;
using cards::Severity;
using cards::Tally;
using cards::faultText;
using cards::frameUs;
using cards::ruleInfo;
using cards::rules;
using cards::severityName;

struct CardOptions {
    std::uint64_t idleAfterMs = 0;  // a drive left running this long after the last message (0: never)
    // How late camsim may answer: the reply delay, the latency of the
    // profile and of the faults that delay replies. A first answer is
    // waited for this much longer.
    std::uint32_t replyDelayMs = 0;
};

// A controller's wait for a first answer ends after this long past the
// reply delay: one that sends again after that has given up, rightly.
inline constexpr std::uint64_t answerWaitMs = 1000;

// How a message came, beyond its bytes.
struct Via {
    std::optional<IpHeader> header; // VISCA over IP with the header: its sequence number and type
    bool overIp = false;        // VISCA over IP, with the header or bare
    bool copy = false;          // a copy camsim's duplicate fault made: the controller sent it once
    bool reordered = false;     // camsim's reorder fault held it back: it came later than it was sent
    bool faultAnswered = false; // camsim's busy-inquiry fault answered it, not the camera
    // How long it took the line to carry it to camsim, in µs (a paced pty):
    // the controller wrote it that much before it arrived.
    std::uint64_t onLineUs = 0;
    Refusal refusal = Refusal::none; // what the camera decided on it at once (FaultStage's Delivered)
};

class Cards {
public:
    explicit Cards(const CardOptions &options) : options_(options) {}

    // The card of a controller, made at its first mention.
    Card &of(const std::string &controller);

    // A message as the chain took it, with the chain as it stands after it;
    // length is the bytes it had on the line (more than bytes when cut).
    // What camsim did to it is in via: a message a fault touched is never
    // charged for what the fault did.
    void message(std::uint64_t ms, const std::string &controller, std::span<const std::uint8_t> bytes,
                 std::size_t length, const visca::Decoded &decoded, bool answered, const Chain &chain,
                 const Via &via = {});
    // A reply leaving to the controller.
    void reply(std::uint64_t ms, const std::string &controller, const TimedReply &reply);
    // An unasked reply (the flood fault) from the camera at the address: to
    // the controller it looks like the answer it waits for, so that what it
    // sends next is not charged as sent before one.
    void unasked(std::uint64_t ms, const std::string &controller, std::uint8_t address);
    // The controller is gone (a TCP connection closed).
    void departed(std::uint64_t ms, const std::string &controller, const Chain &chain);
    // Looks for drives left running past the quiet stretch; call often.
    void idle(std::uint64_t ms, const Chain &chain);
    // camsim ends: drives still running are left by their controllers.
    void stopped(std::uint64_t ms, const Chain &chain);

    const std::deque<Card> &cards() const noexcept { return cards_; }
    // Whether any controller broke a rule of that severity or a graver one.
    bool anyBroken(Severity atLeast = Severity::breach) const noexcept;

private:
    struct Waiting {
        std::uint64_t ms = 0;
        visca::Message bytes;
        visca::Op op = visca::Op::inquire;
        bool excused = false; // a copy, or reordered: no before-ack for what follows it
        bool faultAnswered = false;
        std::optional<IpHeader> header;
        const void *kind = nullptr; // as Refused::kind
        std::optional<std::uint64_t> answeredMs; // when its first answer left
        std::optional<std::uint64_t> seemedMs;   // when an unasked reply (the flood fault) looked like it
    };
    // A command refused for a full buffer, until it is sent again.
    struct Refused {
        std::uint64_t ms = 0;
        visca::Message bytes;
        const void *kind = nullptr; // what another command must differ in to leave it behind
        std::optional<IpHeader> header;
    };
    // The command that holds a camera's socket, from its ACK to its end.
    struct Held {
        visca::Message bytes;
        bool held = false;
        bool excused = false; // held by a copy camsim's duplicate fault made
    };
    struct Drive {
        std::size_t owner = 0; // 1 + the index of the controller that started it; 0 none
        visca::Message bytes;  // the message that started it
    };
    static constexpr std::size_t driveKinds = 3; // pan/tilt, zoom, focus
    struct Tracker {
        std::uint64_t lastHeardMs = 0;
        bool idleNoted = false;
        std::array<std::deque<Waiting>, longestChain + 1> waiting{}; // by camera address
        std::array<std::optional<Refused>, longestChain + 1> refused{}; // by camera address
        std::array<std::optional<std::uint64_t>, longestChain + 1> lastInquiryUs{}; // by camera address
    };

    std::size_t indexOf(const std::string &controller);
    void noteDecoding(Card &card, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::size_t length,
                      const visca::Decoded &decoded, const Chain &chain, const Via &via);
    void noteDrive(std::size_t index, const visca::Decoded &decoded, std::span<const std::uint8_t> bytes,
                   const Chain &chain);
    // The drives the controller started that still run, as text; empty for none.
    std::string runningDrives(std::size_t index, const Chain &chain, visca::Message &firstBytes) const;
    void leftRunning(std::size_t index, std::uint64_t ms, const Chain &chain, const std::string &when, bool release);
    // A command refused earlier and not sent again: charged, as the controller moves on or leaves.
    void leftRefused(std::size_t index, std::uint64_t ms, std::uint8_t address, const std::string &why);
    void noteResend(std::size_t index, std::uint64_t ms, const visca::Decoded &decoded,
                    std::span<const std::uint8_t> bytes);
    void noteSockets(std::uint8_t address, const visca::Reply &reply, const Waiting &front);
    std::string holders(std::uint8_t address) const;

    CardOptions options_;
    std::deque<Card> cards_;
    std::vector<Tracker> trackers_;
    std::array<std::array<Drive, driveKinds>, longestChain> drives_{}; // by camera index in the chain
    std::array<std::array<Held, 3>, longestChain + 1> held_{};          // by camera address and socket
};

} // namespace camsim::app

#endif
