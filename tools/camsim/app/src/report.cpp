/*
 * Turns what the simulator receives, sends and counts into JSON records, text lines or both. The
 * Report methods build a record when --json is on or a tap is set, and record() prints it, hands
 * it to the tap or does both; without --json, text lines go out through put(). A tap alone
 * therefore gets JSON while the terminal still shows text. Records are joined by hand from pieces
 * that bring their own leading comma, so the first member of each object is written out without
 * one.
 */
#include "report.h"

#include <cstdio>
#include <vector>

#include "visca/hex.h"
#include "visca/reply.h"
#include "camsim/state_text.h"
#include "json_text.h"
#include "jsontext/json_writer.h"

namespace camsim::app {
namespace {

std::string seconds(std::uint64_t ms) {
    char text[32];
    // Eight columns for the whole seconds, then the point and three digits. exampleText() cuts the
    // digits out by position, so a change of width here must be made there too.
    std::snprintf(text, sizeof text, "%8llu.%03u", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned>(ms % 1000));
    return text;
}

// ", faults: latency 4, loss 1": each fault met, in the order of the kinds;
// nothing when none was.
std::string faultsText(const FaultLog &log) {
    // The result opens with a comma because it is added to the end of the end line. An empty text
    // means no fault has been written yet, which picks the lead over the plain separator.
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
    // Starts with a comma, to follow the other members of a record. Unlike the text form, it still
    // gives an empty object when no fault was met.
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

std::string padded(std::string text, std::size_t width) {
    // Text already at or over the width comes back whole, so nothing is lost but the columns after
    // it shift to the right.
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// "81 01 ... FF" or, for a message cut, its first bytes and its length.
std::string shownBytes(const Incoming &m) {
    std::string text = visca::hexBytes(m.message);
    // The length counts the whole message as it came, while the bytes kept may be fewer; a
    // difference between the two is what marks a cut.
    if (m.length > m.message.size()) {
        text.append(" ... (").append(std::to_string(m.length)).append(" bytes, cut)");
    }
    return text;
}

// " from tcp 127.0.0.1:40312", with ", sequence 5" over VISCA over IP.
std::string named(const char *way, const Controller &c) {
    std::string text = std::string("  ").append(way).append(" ").append(c.name);
    if (c.sequence) {
        text.append(", sequence ").append(std::to_string(*c.sequence));
    }
    return text;
}

} // namespace

// The members that name a controller, each with its leading comma, so the result can follow any
// member of a record. The port, sequence and payload type are left out when the controller has
// none, rather than written as null.
std::string controllerFields(const Controller &c) {
    std::string text = field("controller", c.name);
    if (c.port) {
        text += field("controller_port", *c.port);
    }
    if (c.sequence) {
        text += field("sequence", *c.sequence);
    }
    if (c.payloadType) {
        text += field("payload_type", *c.payloadType);
    }
    return text;
}

// The catalogue name of a message. Without a row of its own it is tried as a command to every
// camera; if that fails too, the name is empty.
std::string messageName(std::span<const std::uint8_t> bytes, const visca::Decoded &decoded) {
    if (decoded.row != nullptr) {
        return std::string(decoded.row->name);
    }
    const auto broadcast = visca::decodeBroadcastCommand(bytes);
    return broadcast ? std::string(broadcast->row->name) : std::string();
}

// The broadcast test comes first, because such a message gets its own wording whatever the decoded
// result says. Next comes the unknown command, explained from its bytes, and the rest is left to
// describe().
std::string messageMeaning(std::span<const std::uint8_t> bytes, const visca::Decoded &decoded) {
    if (const auto broadcast = visca::decodeBroadcastCommand(bytes)) {
        return "to every camera: " + visca::describe(*broadcast) +
               " (not carried out: of messages to every camera only Address Set and IF_Clear are)";
    }
    if (decoded.fault == visca::FrameFault::unknownCommand) {
        return "not accepted: " + faultText(bytes, decoded.fault); // an unknown inquiry is named one
    }
    return visca::describe(decoded);
}

void Report::put(const std::string &line) {
    // Each line is flushed at once, so a reader on a pipe sees it without delay and a failed write
    // is noticed here. Nothing sets ok_ back to true, so one failure lasts to the end of the run.
    if (std::fputs((line + "\n").c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        ok_ = false;
    }
}

// The two outputs are independent: with --json and a tap, the same string goes to both. Callers
// test recording() first, which spares building a record that nobody would take.
void Report::record(const std::string &json) {
    if (json_) {
        put(json);
    }
    if (tap_) {
        tap_(json);
    }
}

void Report::listening(const std::string &where, std::uint8_t cameras, std::uint32_t replyDelayMs,
                       const std::string &faults, std::optional<std::uint64_t> seed,
                       std::optional<std::uint16_t> port, const std::string &profile) {
    // The endpoint's description is split at its first space: "pty /dev/pts/4" gives the transport
    // "pty" and the address "/dev/pts/4".
    const std::size_t space = where.find(' ');
    const std::string transport = where.substr(0, space);
    const std::string address = where.substr(space + 1);
    if (recording()) {
        // "pty /dev/pts/4 (link /tmp/cam0)": the link has a field of its own.
        const std::size_t linkAt = address.find(" (link ");
        // Skips the 7 characters of " (link " and drops the closing bracket as well, hence 8. In
        // "/dev/pts/4 (link /tmp/cam0)", 27 long with the link part at 10, this takes 9 characters
        // from 17: "/tmp/cam0".
        const std::string link =
            linkAt == std::string::npos ? "" : field("link", address.substr(linkAt + 7, address.size() - linkAt - 8));
        record("{\"event\":\"listening\"" + field("transport", transport) +
            field("address", address.substr(0, linkAt)) + (port ? field("port", *port) : std::string()) + link +
            field("cameras", cameras) + field("reply_delay_ms", replyDelayMs) +
            field("fault", faults) + field("profile", profile) + (seed ? field("seed", *seed) : std::string()) + "}");
    }
    if (json_) {
        return;
    }
    std::string line = "camsim: listening on " + transport + " " + address + ", " + std::to_string(cameras) +
                       (cameras == 1 ? " camera" : " cameras") + ", reply delay " + std::to_string(replyDelayMs) +
                       " ms, fault " + faults;
    // The text line mentions the profile when it differs from the default; the record carries it
    // in either case.
    if (profile != "instant") {
        line.append(", profile ").append(profile);
    }
    if (seed) {
        line.append(", seed ").append(std::to_string(*seed));
    }
    put(line);
}

void Report::webPage(const std::string &url) {
    if (recording()) {
        record("{\"event\":\"web\"" + field("url", url) + "}");
    }
    if (!json_) {
        put("camsim: web page at " + url);
    }
}

void Report::message(std::uint64_t ms, const Incoming &m, const visca::Decoded &decoded, bool answered,
                     const Controller &from) {
    const std::string meaning = messageMeaning(m.message, decoded);
    if (recording()) {
        std::string length;
        // The length and cut members appear for a cut message alone, so a reader of the records
        // can take their absence to mean that the bytes are complete.
        if (m.length > m.message.size()) {
            length = field("length", m.length) + ",\"cut\":true";
        }
        record("{\"event\":\"message\"" + field("time_ms", ms) + field("bytes", visca::hexBytes(m.message)) + length +
            field("meaning", meaning) + ",\"answered\":" + (answered ? "true" : "false") + controllerFields(from) +
            "}");
    }
    if (json_) {
        return;
    }
    put(seconds(ms) + "  message  " + padded(shownBytes(m), 27) + "  " + meaning +
        (answered ? "" : "  (no camera answers)") + named("from", from));
}

void Report::reply(std::uint64_t ms, const TimedReply &r, const Controller &to) {
    // This comes before the recording, so unasked replies reach neither the tap nor the JSON
    // output.
    if (r.unasked) {
        return; // thousands a second: counted at the end instead
    }
    const std::string meaning = visca::describeReply(visca::decodeReply(r.message.view()));
    if (recording()) {
        record("{\"event\":\"reply\"" + field("time_ms", ms) + field("bytes", visca::hexBytes(r.message.view())) +
            field("meaning", meaning) + field("from", r.from) + controllerFields(to) + "}");
    }
    if (json_) {
        return;
    }
    put(seconds(ms) + "  reply    " + padded(visca::hexBytes(r.message.view()), 27) + "  " + meaning +
        named("to", to));
}

namespace {

std::string exampleJson(const Example &e) {
    std::string json = "{\"time_ms\":" + std::to_string(e.ms) + field("bytes", e.bytes);
    if (e.header) {
        json.append(field("sequence", e.header->sequence)).append(field("payload_type", e.header->payloadType));
    }
    return json.append(field("detail", e.detail)).append("}");
}

// "0.002: 81 09 04 47 FF, sequence 7, payload type 01 10: sent 0 ms after ..."
std::string exampleText(const Example &e) {
    // For 2 ms, seconds() gives "       0.002"; its characters from index 9 are "002", and with
    // the whole seconds in front this makes "0.002" without the padding. The index holds while the
    // whole seconds fit in eight digits.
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
    // Breaches and advice are counted apart, each as the number of different rules and the number
    // of times. One rule broken five times reads "1 rule broken, 5 times".
    const std::size_t breaches = card.rulesBroken(Severity::breach);
    const std::size_t advised = card.rulesBroken(Severity::advice);
    const auto times = [](std::uint64_t n) { return std::to_string(n) + (n == 1 ? " time" : " times"); };
    std::string text;
    if (breaches > 0) {
        text = std::to_string(breaches) + (breaches == 1 ? " rule" : " rules") + " broken, " +
               times(card.timesBroken(Severity::breach));
    }
    if (advised > 0) {
        // The semicolon is needed only after a part on breaches; a card with advice alone starts
        // straight with "advice on".
        text.append(text.empty() ? "" : "; ")
            .append("advice on ")
            .append(std::to_string(advised))
            .append(advised == 1 ? " rule, " : " rules, ")
            .append(times(card.timesBroken(Severity::advice)));
    }
    return text.empty() ? "clean" : text;
}

} // namespace

// The rules and faults are built first as lists without their brackets, then set into the object.
// The result must keep its opening brace as the first character, since Report::cards() removes
// that one character to put the event member in front.
std::string cardJson(const Card &card) {
    std::string rulesJson;
    for (const RuleInfo &info : rules()) {
        const Tally &t = card.tally(info.rule);
        // Rules with a count of zero are left out, so the array holds just what this controller
        // did, in the order of rules().
        if (t.count == 0) {
            continue;
        }
        std::string examples;
        for (const Example &e : t.examples) {
            examples.append(examples.empty() ? "" : ",").append(exampleJson(e));
        }
        // An empty list so far means this is the first rule, which takes no comma before it.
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
    // With --json an empty set of cards prints nothing. With a tap alone the text line is printed,
    // but the tap gets no record for it.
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
            // Name, count and severity take 39 columns with the indent, when none is longer than
            // its column. The lines below are indented by the real length of this lead, so they
            // line up even after a long name.
            const std::string lead = "  " + padded(std::string(info.name), 24) +
                                     padded(std::to_string(t.count), 5) +
                                     padded(std::string(severityName(info.severity)), 8);
            for (std::size_t i = 0; i < t.examples.size(); ++i) {
                // "first at " and " then at " are both 9 characters long, which keeps the times in
                // one column. The lead is printed with example 0, so a tally that has a count
                // needs at least one example for its rule to be named.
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

void Report::note(std::uint64_t ms, const std::string &text) {
    if (recording()) {
        record("{\"event\":\"note\"" + field("time_ms", ms) + field("text", text) + "}");
    }
    if (json_) {
        return;
    }
    put(seconds(ms) + "  note     " + text);
}

// The caller's JSON must be one complete object without a line break, because it is passed on
// unchanged and each record takes one line.
void Report::raw(const std::string &json, const std::string &text) {
    if (recording()) {
        record(json);
    }
    if (!json_) {
        put(text);
    }
}

void Report::error(const std::string &text) {
    if (recording()) {
        record("{\"event\":\"error\"" + field("message", text) + "}");
    }
    // The text goes to stderr with --json as well, beside the record, so it does not mix with the
    // lines on stdout. It does not pass through put(), so a failure here leaves ok_ as it is.
    std::fputs(("camsim: " + text + "\n").c_str(), stderr);
}

void Report::finalState(const Chain &chain, const EndCounts &counts) {
    std::size_t index = 0;
    for (const CameraModel &camera : chain.cameras()) {
        // Raised before use, so cameras are numbered from 1 in both the records and the text.
        ++index;
        // Described once for both outputs, so the record and the printed lines show the same
        // state.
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
        // Counts that do not apply to every run are added when above zero; messages, unanswered
        // and dropped datagrams are written even at 0.
        if (unasked > 0) {
            end += field("unasked", unasked);
        }
        if (counts.fasterThanLine > 0) {
            end += field("faster_than_line", counts.fasterThanLine);
        }
        // A null pointer leaves the faults member out. A log without any fault met gives an empty
        // object here, and adds nothing to the text line below.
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
