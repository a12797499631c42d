/*
 * Keeps one controller's score: each broken rule raises a count and leaves a few examples, and
 * faults are counted by name. The queries walk rules() and pick tallies by severity, so a rule
 * absent from that table is never totalled.
 */
#include "cards/card.h"

#include "visca/hex.h"

namespace cards {

void Card::noteRule(Rule rule, std::uint64_t ms, std::span<const std::uint8_t> bytes, std::string detail,
                    std::optional<IpHeader> header) {
    Tally &t = tallies_[static_cast<std::size_t>(rule)];
    ++t.count;
    // Past this limit the count still rises, but no hex text is built. first stays a copy of the
    // oldest example.
    if (t.examples.size() < mostExamples) {
        t.examples.push_back({ms, visca::hexBytes(bytes), std::move(detail), std::move(header)});
        t.first = t.examples.front();
    }
}

void Card::noteFault(std::string_view fault, std::uint64_t times) {
    const auto at = faults_.find(fault);
    if (at == faults_.end()) {
        faults_.emplace(std::string(fault), times);
    } else {
        at->second += times;
    }
}

// A rule broken 5 times adds 1 here and 5 in timesBroken().
std::size_t Card::rulesBroken(Severity severity) const noexcept {
    std::size_t n = 0;
    for (const RuleInfo &info : rules()) {
        n += info.severity == severity && tally(info.rule).count > 0 ? std::size_t{1} : std::size_t{0};
    }
    return n;
}

std::uint64_t Card::timesBroken(Severity severity) const noexcept {
    std::uint64_t n = 0;
    for (const RuleInfo &info : rules()) {
        n += info.severity == severity ? tally(info.rule).count : 0;
    }
    return n;
}

bool Card::broken(Severity atLeast) const noexcept {
    return rulesBroken() > 0 || (atLeast == Severity::advice && rulesBroken(Severity::advice) > 0);
}

} // namespace cards
