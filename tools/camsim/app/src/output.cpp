// What camsim prints as the run goes: where it listens, each message and
// reply, the notes and errors; the end report is end_report.cpp.
#include "output.h"

#include <cstdio>
#include <vector>

#include "visca/hex.h"
#include "visca/reply.h"
#include "camsim_app/message_text.h"
#include "json_text.h"

namespace camsim::app {
namespace {

// "81 01 ... FF" or, for a message cut, its first bytes and its length.
std::string shownBytes(const Incoming &m) {
    std::string text = visca::hexBytes(m.message);
    // Only a message that was cut is longer than the bytes kept of it; a whole one is shown with
    // no length.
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

// The seconds are padded to eight columns and the milliseconds to three digits, so lines align:
// 12345 gives six spaces and 12.345. Even the largest 64-bit time takes 21 characters, well inside
// the buffer.
std::string seconds(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%8llu.%03u", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned>(ms % 1000));
    return text;
}

// Only ever adds spaces: a text longer than the width is kept whole and pushes the rest of its
// line to the right.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

// Flushes after each line, so a reader at the end of a pipe sees it at once. A failure is only
// noted in ok_, which is not set back here by a later success.
void Report::put(const std::string &line) {
    if (std::fputs((line + "\n").c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        ok_ = false;
    }
}

// The tap gets the JSON in text mode too, which is why the callers below build the record first
// and only then leave if json_ is set.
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
    const std::size_t space = where.find(' ');
    const std::string transport = where.substr(0, space);
    const std::string address = where.substr(space + 1);
    if (recording()) {
        // "pty /dev/pts/4 (link /tmp/cam0)": the link has a field of its own.
        const std::size_t linkAt = address.find(" (link ");
        // " (link " is 7 characters and the closing bracket one more, hence 7 and 8. In the
        // example the address has 27 characters and linkAt is 10, so 27 - 10 - 8 = 9 characters
        // from position 17 are taken: /tmp/cam0.
        const std::string link =
            linkAt == std::string::npos ? "" : field("link", address.substr(linkAt + 7, address.size() - linkAt - 8));
        // With no link linkAt is npos, and substr(0, npos) keeps the whole address.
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
    // The text line names a profile only when it is not instant; the JSON record has it in every
    // case.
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
        if (m.length > m.message.size()) {
            // length and cut appear only for a message that was cut, so their absence tells a
            // reader that bytes is complete.
            length = field("length", m.length) + ",\"cut\":true";
        }
        record("{\"event\":\"message\"" + field("time_ms", ms) + field("bytes", visca::hexBytes(m.message)) + length +
            field("meaning", meaning) + ",\"answered\":" + (answered ? "true" : "false") + controllerFields(from) +
            "}");
    }
    if (json_) {
        return;
    }
    // 27 columns hold nine bytes in hex, which take 26 with their spaces; the reply lines use the
    // same width, so the meanings line up.
    put(seconds(ms) + "  message  " + padded(shownBytes(m), 27) + "  " + meaning +
        (answered ? "" : "  (no camera answers)") + named("from", from));
}

void Report::reply(std::uint64_t ms, const TimedReply &r, const Controller &to) {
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

void Report::note(std::uint64_t ms, const std::string &text) {
    if (recording()) {
        record("{\"event\":\"note\"" + field("time_ms", ms) + field("text", text) + "}");
    }
    if (json_) {
        return;
    }
    put(seconds(ms) + "  note     " + text);
}

// For callers that bring both forms ready made: json has to be a whole object and neither may end
// in a newline, as put adds one.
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
    // The text goes to standard error in JSON mode as well, so standard output carries nothing but
    // JSON there.
    std::fputs(("camsim: " + text + "\n").c_str(), stderr);
}

} // namespace camsim::app
