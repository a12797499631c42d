/*
 * Turns a Card into a one-line summary, a block of aligned text lines, or one line of JSON. Both
 * long forms walk rules() in table order, skip rules with a zero count and render the stored
 * examples through a helper of their own; the summary ends the first line of the text block. The
 * card is only read. The lists inside the JSON are built first and then set into the outer object.
 */
#include "cards/card_text.h"

#include <cstdio>

#include "jsontext/json_writer.h"

namespace cards {
namespace {

// Begins with a comma, so it can only follow a member already written; the first member of an
// object is written by hand. The text is escaped but the key is not, so a key must be one that
// needs no escaping.
std::string field(const char *key, const std::string &text) {
    return std::string(",\"").append(key).append("\":").append(jsontext::jsonString(text));
}

std::string field(const char *key, std::uint64_t number) {
    return std::string(",\"").append(key).append("\":").append(std::to_string(number));
}

// Text at or over the width comes back whole, never cut, so a long one pushes the columns after it
// to the right.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

std::string exampleJson(const Example &e) {
    std::string json = "{\"time_ms\":" + std::to_string(e.ms) + field("bytes", e.bytes);
    // Without a header both members are left out, not written as null or zero.
    if (e.header) {
        json.append(field("sequence", e.header->sequence)).append(field("payload_type", e.header->payloadType));
    }
    return json.append(field("detail", e.detail)).append("}");
}

// "0.002: 81 09 04 47 FF, sequence 7, payload type 01 10: sent 0 ms after ..."
std::string exampleText(const Example &e) {
    char at[32];
    // The remainder needs its three digits: 12034 ms gives 12.034, and 2 ms gives 0.002 where a
    // plain %u would give 0.2.
    std::snprintf(at, sizeof at, "%llu.%03u", static_cast<unsigned long long>(e.ms / 1000),
                  static_cast<unsigned>(e.ms % 1000));
    std::string text = std::string(at) + ": " + e.bytes;
    if (e.header) {
        text.append(", sequence ")
            .append(std::to_string(e.header->sequence))
            .append(", payload type ")
            .append(e.header->payloadType);
    }
    return text.append(": ").append(e.detail);
}

} // namespace

// Two breaches met 5 times in all and one advice rule met once give "2 rules broken, 5 times;
// advice on 1 rule, 1 time".
std::string cardSummary(const Card &card) {
    const std::size_t breaches = card.rulesBroken(Severity::breach);
    const std::size_t advised = card.rulesBroken(Severity::advice);
    const auto times = [](std::uint64_t n) { return std::to_string(n) + (n == 1 ? " time" : " times"); };
    std::string text;
    if (breaches > 0) {
        text = std::to_string(breaches) + (breaches == 1 ? " rule" : " rules") + " broken, " +
               times(card.timesBroken(Severity::breach));
    }
    if (advised > 0) {
        text.append(text.empty() ? "" : "; ")
            .append("advice on ")
            .append(std::to_string(advised))
            .append(advised == 1 ? " rule, " : " rules, ")
            .append(times(card.timesBroken(Severity::advice)));
    }
    return text.empty() ? "clean" : text;
}

std::vector<std::string> cardLines(const Card &card, const std::string &faultsLabel) {
    std::vector<std::string> lines{"report card: " + card.controller() + ", " + std::to_string(card.messages()) +
                                   " messages: " + cardSummary(card)};
    for (const RuleInfo &info : rules()) {
        const Tally &t = card.tally(info.rule);
        if (t.count == 0) {
            continue;
        }
        // The indent of 2 and the widths 24, 5 and 8 make a lead of 39 characters as long as each
        // part fits. The rule's later lines start with as many blanks.
        const std::string lead = "  " + padded(std::string(info.name), 24) + padded(std::to_string(t.count), 5) +
                                 padded(std::string(severityName(info.severity)), 8);
        for (std::size_t i = 0; i < t.examples.size(); ++i) {
            // The blank before "then at " brings it to the nine characters of "first at ", so the
            // times stand under each other.
            lines.push_back((i == 0 ? lead + "first at " : std::string(lead.size(), ' ') + " then at ") +
                            exampleText(t.examples[i]));
        }
        lines.push_back(std::string(lead.size(), ' ') + "fix: " + std::string(info.advice));
    }
    std::string faultsText;
    for (const auto &[fault, count] : card.faults()) {
        faultsText.append(faultsText.empty() ? "" : ", ").append(fault).append(" ").append(std::to_string(count));
    }
    if (!faultsText.empty()) {
        lines.push_back("  " + faultsLabel + ": " + faultsText);
    }
    return lines;
}

std::string cardJson(const Card &card) {
    std::string rulesJson;
    for (const RuleInfo &info : rules()) {
        const Tally &t = card.tally(info.rule);
        if (t.count == 0) {
            continue;
        }
        std::string examples;
        for (const Example &e : t.examples) {
            examples.append(examples.empty() ? "" : ",").append(exampleJson(e));
        }
        // The comma goes before an entry, and only when one is already there, so the list needs no
        // trimming at its end. The first example is written twice: as "first" and at the head of
        // "examples".
        rulesJson.append(rulesJson.empty() ? "" : ",")
            .append("{\"rule\":")
            .append(jsontext::jsonString(info.name))
            .append(field("severity", std::string(severityName(info.severity))))
            .append(field("count", t.count))
            .append(",\"first\":")
            .append(exampleJson(t.first))
            .append(",\"examples\":[")
            .append(examples)
            .append("]")
            .append(field("advice", std::string(info.advice)))
            .append("}");
    }
    std::string faultsJson;
    for (const auto &[fault, count] : card.faults()) {
        // Fault names become member keys here, so they are escaped, unlike the fixed keys given to
        // field().
        faultsJson.append(faultsJson.empty() ? "" : ",").append(jsontext::jsonString(fault)).append(":").append(
            std::to_string(count));
    }
    // The controller has to open the object because field() starts with a comma. Empty lists still
    // appear, as [] and {}.
    std::string json = "{\"controller\":" + jsontext::jsonString(card.controller());
    json.append(field("messages", card.messages()))
        .append(field("rules_broken", card.rulesBroken(Severity::breach)))
        .append(field("times_broken", card.timesBroken(Severity::breach)))
        .append(field("advice_rules", card.rulesBroken(Severity::advice)))
        .append(field("advice_times", card.timesBroken(Severity::advice)))
        .append(",\"rules\":[")
        .append(rulesJson)
        .append("],\"faults\":{")
        .append(faultsJson)
        .append("}}");
    return json;
}

} // namespace cards
