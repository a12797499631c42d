// The end report: each controller's report card and each camera's state,
// with the counts of the run, as text or as JSON records.
#include "output.h"

#include <algorithm>
#include <cstdio>

#include "camsim/state_text.h"
#include "json_text.h"
#include "jsontext/json_writer.h"

namespace camsim::app {
namespace {

// ", faults: latency 4, loss 1": each fault met, in the order of the kinds;
// nothing when none was.
std::string faultsText(const FaultLog &log) {
    std::string text;
    for (std::size_t i = 0; i < faultKindCount; ++i) {
        if (log.total()[i] > 0) {
            text.append(text.empty() ? ", faults: " : ", ")
                .append(faultName(static_cast<FaultKind>(i)))
                .append(" ")
                .append(std::to_string(log.total()[i]));
        }
    }
    return text;
}

// ,"faults":{"latency":4,"loss":1}: every fault met.
std::string faultsJson(const FaultLog &log) {
    std::string json = ",\"faults\":{";
    bool first = true;
    for (std::size_t i = 0; i < faultKindCount; ++i) {
        if (log.total()[i] > 0) {
            json.append(first ? "" : ",").append(jsontext::jsonString(faultName(static_cast<FaultKind>(i))))
                .append(":").append(std::to_string(log.total()[i]));
            first = false;
        }
    }
    return json + "}";
}

std::string exampleJson(const Example &e) {
    std::string json = "{\"time_ms\":" + std::to_string(e.ms) + field("bytes", e.bytes);
    if (e.header) {
        json.append(field("sequence", e.header->sequence)).append(field("payload_type", e.header->payloadType));
    }
    return json.append(field("detail", e.detail)).append("}");
}

// "0.002: 81 09 04 47 FF, sequence 7, payload type 01 10: sent 0 ms after ..."
std::string exampleText(const Example &e) {
    std::string text = std::to_string(e.ms / 1000) + "." + seconds(e.ms).substr(9) + ": " + e.bytes;
    if (e.header) {
        text.append(", sequence ")
            .append(std::to_string(e.header->sequence))
            .append(", payload type ")
            .append(e.header->payloadType);
    }
    return text.append(": ").append(e.detail);
}

// "2 rules broken, 5 times; advice on 1 rule, 1 time", or "clean".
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

} // namespace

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
        faultsJson.append(faultsJson.empty() ? "" : ",").append(jsontext::jsonString(fault)).append(":").append(
            std::to_string(count));
    }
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

void Report::cards(const Cards &cards) {
    if (cards.cards().empty() && !json_) {
        put("report cards: no controller has sent a message");
    }
    for (const Card &card : cards.cards()) {
        if (recording()) {
            // {"event":"report_card","controller":...}
            record("{\"event\":\"report_card\"," + cardJson(card).substr(1));
        }
        if (json_) {
            continue;
        }
        std::vector<std::string> lines;
        for (const RuleInfo &info : rules()) {
            const Tally &t = card.tally(info.rule);
            if (t.count == 0) {
                continue;
            }
            const std::string lead = "  " + padded(std::string(info.name), 24) +
                                     padded(std::to_string(t.count), 5) +
                                     padded(std::string(severityName(info.severity)), 8);
            for (std::size_t i = 0; i < t.examples.size(); ++i) {
                lines.push_back((i == 0 ? lead + "first at " : std::string(lead.size(), ' ') + " then at ") +
                                exampleText(t.examples[i]));
            }
            lines.push_back(std::string(lead.size(), ' ') + "fix: " + std::string(info.advice));
        }
        std::string faultsText;
        for (const auto &[fault, count] : card.faults()) {
            faultsText.append(faultsText.empty() ? "" : ", ").append(fault).append(" ").append(std::to_string(count));
        }
        put("report card: " + card.controller() + ", " + std::to_string(card.messages()) + " messages: " +
            cardSummary(card));
        for (const std::string &line : lines) {
            put(line);
        }
        if (!faultsText.empty()) {
            put("  faults met: " + faultsText);
        }
    }
}

void Report::finalState(const Chain &chain, const EndCounts &counts) {
    std::size_t index = 0;
    for (const CameraModel &camera : chain.cameras()) {
        ++index;
        const auto fields = describeCamera(camera);
        if (recording()) {
            record("{\"event\":\"camera_state\"" + field("camera", index) + "," + jsonMembers(fields) + "}");
        }
        if (json_) {
            continue;
        }
        put("camera " + std::to_string(index) + ":");
        for (const StateField &f : fields) {
            put("  " + padded(f.label, 20) + f.text);
        }
    }
    const std::uint64_t unasked = chain.unaskedSent();
    if (recording()) {
        std::string end = "{\"event\":\"end\"" + field("messages", counts.messages) +
                          field("unanswered", chain.unanswered()) +
                          field("datagrams_dropped", counts.datagramsDropped);
        if (unasked > 0) {
            end += field("unasked", unasked);
        }
        if (counts.fasterThanLine > 0) {
            end += field("faster_than_line", counts.fasterThanLine);
        }
        if (counts.faults != nullptr) {
            end += faultsJson(*counts.faults);
        }
        record(end + "}");
    }
    if (json_) {
        return;
    }
    std::string end = "end: " + std::to_string(counts.messages) + " messages, " +
                      std::to_string(chain.unanswered()) + " not answered, " +
                      std::to_string(counts.datagramsDropped) + " datagrams dropped";
    if (unasked > 0) {
        end.append(", ").append(std::to_string(unasked)).append(" unasked replies sent");
    }
    if (counts.fasterThanLine > 0) {
        end.append(", ").append(std::to_string(counts.fasterThanLine)).append(" bytes faster than the line");
    }
    if (counts.faults != nullptr) {
        end.append(faultsText(*counts.faults));
    }
    put(end);
}

} // namespace camsim::app
