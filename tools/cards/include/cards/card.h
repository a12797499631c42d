// A controller's report card: which rules (cards/rules.h) it broke, how
// often, and the first times it did, with the bytes and what was wrong; the
// faults it met; how many messages it sent. The clock is the caller's: each
// rule is noted with its moment in ms. What decides that a rule was broken
// is the tool's own (camsim's camera model, ptzbridge's routing), with the
// checks both share in cards/checks.h.
#ifndef CARDS_CARD_H
#define CARDS_CARD_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cards/rules.h"

namespace cards {

// Over VISCA over IP, what the header of a message said.
struct IpHeader {
    std::uint32_t sequence = 0;
    std::string payloadType; // "01 00"
};

struct Example {
    std::uint64_t ms = 0;
    std::string bytes;  // hex, as the report prints bytes
    std::string detail; // what was wrong
    std::optional<IpHeader> header;
};

// A card keeps this many examples of each rule, the first ones.
inline constexpr std::size_t mostExamples = 3;

struct Tally {
    std::uint64_t count = 0;
    Example first;
    std::vector<Example> examples; // the first ones, up to mostExamples, first included
};

class Card {
public:
    explicit Card(std::string controller) : controller_(std::move(controller)) {}

    // A broken rule: counted, and kept as an example when it is among the first.
    void noteRule(Rule rule, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::string detail,
                  std::optional<IpHeader> header = std::nullopt);
    // A fault applied to what this controller sent or was sent ("loss"), or
    // bad input it sent that the card counts apart ("garbage").
    void noteFault(std::string_view fault, std::uint64_t times = 1);
    void noteMessage() noexcept { ++messages_; }

    const std::string &controller() const noexcept { return controller_; }
    const Tally &tally(Rule rule) const noexcept { return tallies_[static_cast<std::size_t>(rule)]; }
    // How many rules of the severity, each once, and how many times in all.
    std::size_t rulesBroken(Severity severity = Severity::breach) const noexcept;
    std::uint64_t timesBroken(Severity severity = Severity::breach) const noexcept;
    const std::map<std::string, std::uint64_t, std::less<>> &faults() const noexcept { return faults_; }
    std::uint64_t messages() const noexcept { return messages_; }
    // Whether the card has a rule of that severity or a graver one broken.
    bool broken(Severity atLeast = Severity::breach) const noexcept;

private:
    std::string controller_;
    std::array<Tally, static_cast<std::size_t>(Rule::count)> tallies_{};
    std::map<std::string, std::uint64_t, std::less<>> faults_;
    std::uint64_t messages_ = 0;
};

} // namespace cards

#endif
