// The report card of each controller (the pty, each TCP connection, each
// UDP sender): which of the rules a real camera relies on it broke, how
// often, and the first time it did, with the bytes and what was wrong; and
// the faults it met. The rules are one table (rules()), the README lists
// it. The clock is the caller's: every call takes the moment in ms.
//
// Cards watches the messages as the chain took them and the replies as they
// leave, and decides the rules it can see from there. Rules that only an
// endpoint sees (a UDP header, a line's pace) and the faults applied to a
// controller come in through Card::noteRule and Card::noteFault.
#ifndef CAMSIM_APP_REPORT_CARD_H
#define CAMSIM_APP_REPORT_CARD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "camsim/chain.h"
#include "camsim/reply_queue.h"
#include "visca/catalogue.h"

namespace camsim::app {

enum class Rule : std::uint8_t {
    beforeAck,          // a message before the previous one's first answer
    bufferFull,         // refused with z0 60 03 FF: both sockets held
    unknownMessage,     // no catalogue row matches
    wrongLength,        // a known message with the wrong number of bytes
    badParameter,       // a known message with a parameter out of range
    tooLong,            // over 16 bytes
    standbyCommand,     // a command other than power in standby
    cancelEmpty,        // a cancel of an empty socket
    driveLeftRunning,   // a drive running at disconnect, at the end, after a quiet stretch
    sequenceOrder,      // VISCA over IP: a sequence number that does not count up by one
    headerLength,       // VISCA over IP: a header whose length does not match
    unknownPayloadType, // VISCA over IP: a payload type no camera knows
    tooFast,            // a paced line: bytes faster than the line carries
    noSuchCamera,       // an address no camera of the chain has
    broadcastCommand,   // 88 ... other than Address Set and IF_Clear
    count
};

struct RuleInfo {
    Rule rule;
    std::string_view name;    // "before-ack"
    std::string_view meaning; // what breaks it
    std::string_view why;     // why a real camera cares
};
std::span<const RuleInfo> rules() noexcept;
const RuleInfo &ruleInfo(Rule rule) noexcept;

struct Example {
    std::uint64_t ms = 0;
    std::string bytes;  // hex, as the report prints bytes
    std::string detail; // what was wrong
};

struct Tally {
    std::uint64_t count = 0;
    Example first;
};

class Card {
public:
    explicit Card(std::string controller) : controller_(std::move(controller)) {}

    // A broken rule: counted, and kept as the example when it is the first.
    void noteRule(Rule rule, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::string detail);
    // A fault applied to what this controller sent or was sent ("loss").
    void noteFault(std::string_view fault);
    void noteMessage() noexcept { ++messages_; }

    const std::string &controller() const noexcept { return controller_; }
    const Tally &tally(Rule rule) const noexcept { return tallies_[static_cast<std::size_t>(rule)]; }
    std::size_t rulesBroken() const noexcept;   // how many rules, each once
    std::uint64_t timesBroken() const noexcept; // how many times in all
    const std::map<std::string, std::uint64_t, std::less<>> &faults() const noexcept { return faults_; }
    std::uint64_t messages() const noexcept { return messages_; }

private:
    std::string controller_;
    std::array<Tally, static_cast<std::size_t>(Rule::count)> tallies_{};
    std::map<std::string, std::uint64_t, std::less<>> faults_;
    std::uint64_t messages_ = 0;
};

struct CardOptions {
    std::uint64_t idleAfterMs = 0;  // a drive left running this long after the last message (0: never)
    std::uint32_t replyDelayMs = 0; // the chain's; a first answer is waited for this much longer
};

// A controller's wait for a first answer ends after this long past the
// reply delay: one that sends again after that has given up, rightly.
inline constexpr std::uint64_t answerWaitMs = 1000;

class Cards {
public:
    explicit Cards(const CardOptions &options) : options_(options) {}

    // The card of a controller, made at its first mention.
    Card &of(const std::string &controller);

    // A message as the chain took it, with the chain as it stands after it;
    // length is the bytes it had on the line (more than bytes when cut).
    void message(std::uint64_t ms, const std::string &controller, std::span<const std::uint8_t> bytes,
                 std::size_t length, const visca::Decoded &decoded, bool answered, const Chain &chain);
    // A reply leaving to the controller.
    void reply(std::uint64_t ms, const std::string &controller, const TimedReply &reply);
    // The controller is gone (a TCP connection closed).
    void departed(std::uint64_t ms, const std::string &controller, const Chain &chain);
    // Looks for drives left running past the quiet stretch; call often.
    void idle(std::uint64_t ms, const Chain &chain);
    // camsim ends: drives still running are left by their controllers.
    void stopped(std::uint64_t ms, const Chain &chain);

    const std::deque<Card> &cards() const noexcept { return cards_; }
    bool anyBroken() const noexcept;

private:
    struct Waiting {
        std::uint64_t ms = 0;
        visca::Message bytes;
        visca::Op op = visca::Op::inquire;
        bool refused = false; // answered with an error, whatever its row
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
    };

    std::size_t indexOf(const std::string &controller);
    void noteDecoding(Card &card, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::size_t length,
                      const visca::Decoded &decoded, const Chain &chain);
    void noteDrive(std::size_t index, const visca::Decoded &decoded, std::span<const std::uint8_t> bytes,
                   const Chain &chain);
    // The drives the controller started that still run, as text; empty for none.
    std::string runningDrives(std::size_t index, const Chain &chain, visca::Message &firstBytes) const;
    void leftRunning(std::size_t index, std::uint64_t ms, const Chain &chain, const std::string &when, bool release);

    CardOptions options_;
    std::deque<Card> cards_;
    std::vector<Tracker> trackers_;
    std::array<std::array<Drive, driveKinds>, longestChain> drives_{}; // by camera index in the chain
};

} // namespace camsim::app

#endif
