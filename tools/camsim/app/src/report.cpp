#include "report.h"

#include <cstdio>
#include <vector>

#include "visca/hex.h"
#include "visca/reply.h"
#include "camsim/state_text.h"
#include "json_text.h"

namespace camsim::app {
namespace {

// Numbers as numbers; the preset list as an array; "none" as null.
std::string jsonValue(const StateField &f) {
    if (f.decimal) {
        return f.text;
    }
    if (f.number) {
        return std::to_string(*f.number);
    }
    if (f.key == "presets_stored") {
        std::string list = f.text == "none" ? "" : f.text;
        for (char &c : list) {
            c = c == ' ' ? ',' : c;
        }
        return "[" + list + "]";
    }
    if (f.text == "none") {
        return "null";
    }
    return quoted(f.text);
}

std::string seconds(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%8llu.%03u", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned>(ms % 1000));
    return text;
}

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
            json.append(first ? "" : ",").append(quoted(std::string(faultName(static_cast<FaultKind>(i)))))
                .append(":").append(std::to_string(log.total()[i]));
            first = false;
        }
    }
    return json + "}";
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// "81 01 ... FF" or, for a message cut, its first bytes and its length.
std::string shownBytes(const Incoming &m) {
    std::string text = visca::hexBytes(m.message);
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

std::string controllerFields(const Controller &c) {
    std::string text = field("controller", c.name);
    if (c.port) {
        text += field("controller_port", *c.port);
    }
    if (c.sequence) {
        text += field("sequence", *c.sequence);
    }
    return text;
}

std::string messageName(std::span<const std::uint8_t> bytes, const visca::Decoded &decoded) {
    if (decoded.row != nullptr) {
        return std::string(decoded.row->name);
    }
    const auto broadcast = visca::decodeBroadcastCommand(bytes);
    return broadcast ? std::string(broadcast->row->name) : std::string();
}

std::string messageMeaning(std::span<const std::uint8_t> bytes, const visca::Decoded &decoded) {
    if (const auto broadcast = visca::decodeBroadcastCommand(bytes)) {
        return "to every camera: " + visca::describe(*broadcast) +
               " (not carried out: of messages to every camera only Address Set and IF_Clear are)";
    }
    return visca::describe(decoded);
}

void Report::put(const std::string &line) {
    if (std::fputs((line + "\n").c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        ok_ = false;
    }
}

void Report::listening(const std::string &where, std::uint8_t cameras, std::uint32_t replyDelayMs,
                       const std::string &faults, std::optional<std::uint64_t> seed,
                       std::optional<std::uint16_t> port) {
    const std::size_t space = where.find(' ');
    const std::string transport = where.substr(0, space);
    const std::string address = where.substr(space + 1);
    if (json_) {
        // "pty /dev/pts/4 (link /tmp/cam0)": the link has a field of its own.
        const std::size_t linkAt = address.find(" (link ");
        const std::string link =
            linkAt == std::string::npos ? "" : field("link", address.substr(linkAt + 7, address.size() - linkAt - 8));
        put("{\"event\":\"listening\"" + field("transport", transport) +
            field("address", address.substr(0, linkAt)) + (port ? field("port", *port) : std::string()) + link +
            field("cameras", cameras) + field("reply_delay_ms", replyDelayMs) +
            field("fault", faults) + (seed ? field("seed", *seed) : std::string()) + "}");
        return;
    }
    std::string line = "camsim: listening on " + transport + " " + address + ", " + std::to_string(cameras) +
                       (cameras == 1 ? " camera" : " cameras") + ", reply delay " + std::to_string(replyDelayMs) +
                       " ms, fault " + faults;
    if (seed) {
        line.append(", seed ").append(std::to_string(*seed));
    }
    put(line);
}

void Report::message(std::uint64_t ms, const Incoming &m, const visca::Decoded &decoded, bool answered,
                     const Controller &from) {
    const std::string meaning = messageMeaning(m.message, decoded);
    if (json_) {
        std::string length;
        if (m.length > m.message.size()) {
            length = field("length", m.length) + ",\"cut\":true";
        }
        put("{\"event\":\"message\"" + field("time_ms", ms) + field("bytes", visca::hexBytes(m.message)) + length +
            field("meaning", meaning) + ",\"answered\":" + (answered ? "true" : "false") + controllerFields(from) +
            "}");
        return;
    }
    put(seconds(ms) + "  message  " + padded(shownBytes(m), 27) + "  " + meaning +
        (answered ? "" : "  (no camera answers)") + named("from", from));
}

void Report::reply(std::uint64_t ms, const TimedReply &r, const Controller &to) {
    if (r.unasked) {
        return; // thousands a second: counted at the end instead
    }
    const std::string meaning = visca::describeReply(visca::decodeReply(r.message.view()));
    if (json_) {
        put("{\"event\":\"reply\"" + field("time_ms", ms) + field("bytes", visca::hexBytes(r.message.view())) +
            field("meaning", meaning) + field("from", r.from) + controllerFields(to) + "}");
        return;
    }
    put(seconds(ms) + "  reply    " + padded(visca::hexBytes(r.message.view()), 27) + "  " + meaning +
        named("to", to));
}

void Report::cards(const Cards &cards) {
    if (cards.cards().empty() && !json_) {
        put("report cards: no controller has sent a message");
    }
    for (const Card &card : cards.cards()) {
        std::string rulesJson;
        std::vector<std::string> lines;
        for (const RuleInfo &info : rules()) {
            const Tally &t = card.tally(info.rule);
            if (t.count == 0) {
                continue;
            }
            const std::string name(info.name);
            rulesJson.append(rulesJson.empty() ? "" : ",")
                .append("{\"rule\":")
                .append(quoted(name))
                .append(field("count", t.count))
                .append(",\"first\":{\"time_ms\":")
                .append(std::to_string(t.first.ms))
                .append(field("bytes", t.first.bytes))
                .append(field("detail", t.first.detail))
                .append("}}");
            lines.push_back("  " + padded(name, 22) + padded(std::to_string(t.count), 5) + "first at " +
                            std::to_string(t.first.ms / 1000) + "." + seconds(t.first.ms).substr(9) + ": " + t.first.bytes + ": " + t.first.detail);
        }
        std::string faultsJson;
        std::string faultsText;
        for (const auto &[fault, count] : card.faults()) {
            faultsJson.append(faultsJson.empty() ? "" : ",").append(quoted(fault)).append(":").append(
                std::to_string(count));
            faultsText.append(faultsText.empty() ? "" : ", ").append(fault).append(" ").append(std::to_string(count));
        }
        if (json_) {
            put("{\"event\":\"report_card\"" + field("controller", card.controller()) +
                field("messages", card.messages()) + field("rules_broken", card.rulesBroken()) +
                field("times_broken", card.timesBroken()) + ",\"rules\":[" + rulesJson + "],\"faults\":{" +
                faultsJson + "}}");
            continue;
        }
        const std::size_t broken = card.rulesBroken();
        put("report card: " + card.controller() + ", " + std::to_string(card.messages()) + " messages: " +
            (broken == 0 ? std::string("clean")
                         : std::to_string(broken) + (broken == 1 ? " rule" : " rules") + " broken, " +
                               std::to_string(card.timesBroken()) + " times"));
        for (const std::string &line : lines) {
            put(line);
        }
        if (!faultsText.empty()) {
            put("  faults met: " + faultsText);
        }
    }
}

void Report::note(std::uint64_t ms, const std::string &text) {
    if (json_) {
        put("{\"event\":\"note\"" + field("time_ms", ms) + field("text", text) + "}");
        return;
    }
    put(seconds(ms) + "  note     " + text);
}

void Report::error(const std::string &text) {
    if (json_) {
        put("{\"event\":\"error\"" + field("message", text) + "}");
    }
    std::fputs(("camsim: " + text + "\n").c_str(), stderr);
}

void Report::finalState(const Chain &chain, const EndCounts &counts) {
    std::size_t index = 0;
    for (const CameraModel &camera : chain.cameras()) {
        ++index;
        const auto fields = describeCamera(camera);
        if (json_) {
            std::string line = "{\"event\":\"camera_state\"" + field("camera", index);
            for (const StateField &f : fields) {
                line += ",\"" + f.key + "\":" + jsonValue(f);
            }
            put(line + "}");
            continue;
        }
        put("camera " + std::to_string(index) + ":");
        for (const StateField &f : fields) {
            put("  " + padded(f.label, 20) + f.text);
        }
    }
    const std::uint64_t unasked = chain.unaskedSent();
    if (json_) {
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
        put(end + "}");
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
