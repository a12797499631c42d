// The faults and quirks camsim makes on request (--fault NAME[=VALUE]),
// each one a way real cameras and networks misbehave, with the one seeded
// source of chance they draw from and the counts of each fault met.
//
// The answer kinds (silent, syntax, busy, garbage, flood) change what the
// camera answers and are carried out by the chain (camsim/reply_queue.h);
// at most one of them is on. The others may be combined freely: those of
// the message path act in FaultStage (fault_stage.h), those of a line or a
// network in the endpoint that has one (garble on the pty; loss,
// duplicate, reorder and reply-port over UDP; disconnect-after on each).
#ifndef CAMSIM_APP_FAULTS_H
#define CAMSIM_APP_FAULTS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "camsim/reply_queue.h"
#include "visca/message.h"

namespace camsim::app {

enum class FaultKind : std::uint8_t {
    latency,        // every reply leaves MS later
    jitter,         // and up to MS more, drawn for each reply
    loss,           // UDP: a datagram, either way, is lost with chance P
    duplicate,      // UDP: a datagram, either way, comes twice with chance P
    reorder,        // UDP: a datagram, either way, is held back behind the next
    disconnectAfter, // TCP closes, UDP and the pty go silent, after N messages
    noCompletion,   // commands get their ACK and no completion
    slowInquiry,    // inquiry answers leave MS later
    busyInquiry,    // inquiries answered "buffer full" while both sockets are busy
    replyPort,      // UDP replies go to PORT of the sender's address
    deafAfterReply, // a message within MS of the last reply is dropped
    networkChange,  // z0 38 FF at start (pty) and after power on
    garble,         // pty: a reply byte changed, with chance P per reply
};
inline constexpr std::size_t faultKindCount = 13;

std::string_view faultName(FaultKind kind) noexcept;

// The marks of a message or reply (Incoming::marks, TimedReply::marks): a
// bit for each fault that touched it on its way.
constexpr std::uint32_t markOf(FaultKind kind) noexcept { return std::uint32_t{1} << static_cast<unsigned>(kind); }
// "latency,loss": the faults of the marks, in the order of the kinds; empty for none.
std::string markNames(std::uint32_t marks);

// Chances are kept in millionths, so that a seed gives the same faults on
// every platform.
inline constexpr std::uint32_t certain = 1'000'000;

struct FaultSettings {
    Fault answers = Fault::none;             // silent, syntax, busy, garbage or flood
    std::array<bool, faultKindCount> on{};   // which of the others are asked for
    std::uint32_t latencyMs = 0;
    std::uint32_t jitterMs = 0;
    std::uint32_t lossPpm = 0;
    std::uint32_t duplicatePpm = 0;
    std::uint32_t reorderPpm = 0;
    std::uint32_t disconnectAfter = 0;       // messages
    std::uint32_t slowInquiryMs = 0;
    std::uint16_t replyPort = 0;
    std::uint32_t deafAfterReplyMs = 0;
    std::uint32_t garblePpm = 0;

    bool has(FaultKind kind) const noexcept { return on[static_cast<std::size_t>(kind)]; }
    // Whether any fault on draws from the source of chance (the seed matters).
    bool drawsChance() const noexcept;
};

// One --fault value, NAME or NAME=VALUE, added to settings; false with why
// (the text after "invalid argument '...' for '--fault': ") when it is not
// one camsim knows or its value is malformed or out of range.
bool parseFault(std::string_view text, FaultSettings &settings, std::string &why);
// "expected silent, ..., latency=MS, ... or garble=P": every name --fault
// takes, from the table of faults, as an unknown one is told.
std::string knownFaults();
// "none", "busy", "latency=20 loss=0.25 no-completion": as they were asked for.
std::string describeFaults(const FaultSettings &settings);

// The one seeded source of chance (SplitMix64): the same seed and the
// same draws give the same faults.
class Chance {
public:
    explicit Chance(std::uint64_t seed) noexcept : state_(seed) {}
    std::uint64_t next() noexcept;
    // True with a chance of ppm millionths; draws nothing for 0.
    bool happens(std::uint32_t ppm) noexcept;
    // 0..most, each as likely; draws nothing for 0.
    std::uint32_t upTo(std::uint32_t most) noexcept;

private:
    std::uint64_t state_;
};

// The counts of each fault met, in all and by controller ("pty /dev/pts/4",
// "tcp 127.0.0.1:40312", "udp 127.0.0.1:52000").
class FaultLog {
public:
    using Counts = std::array<std::uint64_t, faultKindCount>;
    // The one place every fault met is counted; it tells the observer too
    // (camsim puts it on the controller's report card).
    void met(FaultKind kind, std::string_view controller);
    using Observer = std::function<void(FaultKind kind, std::string_view controller)>;
    void observe(Observer observer) { observer_ = std::move(observer); }
    std::uint64_t count(FaultKind kind) const noexcept { return total_[static_cast<std::size_t>(kind)]; }
    const Counts &total() const noexcept { return total_; }
    const std::map<std::string, Counts, std::less<>> &byController() const noexcept { return byController_; }

private:
    Counts total_{};
    std::map<std::string, Counts, std::less<>> byController_;
    Observer observer_;
};

// What the endpoints and the message path share: the settings, the chance
// they draw from and the log of what they did.
struct Faults {
    Faults(const FaultSettings &s, std::uint64_t seed) noexcept : settings(s), chance(seed) {}
    FaultSettings settings;
    Chance chance;
    FaultLog log;
};

// The garble fault on one reply: one byte of it, drawn, changed to another
// drawn value; nothing for an empty reply. True when it changed a byte.
bool garbleOne(visca::Message &reply, Chance &chance) noexcept;

} // namespace camsim::app

#endif
