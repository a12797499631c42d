/*
 * Formats the events of a run as aligned text or as one JSON object per line, chosen once by
 * json_. Lines for standard output go through put, which records a failed write in ok_; the
 * server's loop watches that flag and stops. In JSON each object starts with its "event" member
 * and is extended by field, whose results begin with a comma. In text, the time and a padded label
 * keep messages, replies and notes in the same columns. listening comes first, and finalState
 * closes the run with the cameras and the totals.
 */
#include "report.h"

#include <cstdio>

#include "visca/hex.h"
#include "visca/reply.h"
#include "camsim/state_text.h"

namespace camsim::app {
namespace {

// Every text here is ASCII of our own or hex, so escaping the JSON
// specials and control bytes is all it takes.
std::string quoted(const std::string &text) {
    std::string out = "\"";
    for (const char c : text) {
        // Without the cast, a char above 0x7F could be negative, pass as a control byte and give a
        // wrong index into digits.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            static constexpr char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The leading comma means that a field can only follow another member. The key is written as it
// stands, so it must need no escaping.
std::string field(const char *key, const std::string &text) { return std::string(",\"") + key + "\":" + quoted(text); }
std::string field(const char *key, std::uint64_t number) {
    return std::string(",\"") + key + "\":" + std::to_string(number);
}

// Numbers as numbers; the preset list as an array; "none" as null.
std::string jsonValue(const StateField &f) {
    // The order of the tests matters. A decimal field's text is already a number and is used
    // unquoted, ahead of number; the preset list must come before the general "none" test, or an
    // empty list would become null instead of [].
    if (f.decimal) {
        return f.text;
    }
    if (f.number) {
        return std::to_string(*f.number);
    }
    if (f.key == "presets_stored") {
        std::string list = f.text == "none" ? "" : f.text;
        // "0 3 5" becomes [0,3,5]. Each space turns into a comma, so the numbers must be separated
        // by single spaces.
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
    // 12345 ms gives "12.345" with the 12 right-aligned in eight places. The longest possible
    // result has 21 characters, so the buffer is large enough.
    std::snprintf(text, sizeof text, "%8llu.%03u", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned>(ms % 1000));
    return text;
}

std::string padded(std::string text, std::size_t width) {
    // Longer text is left whole: the columns shift, but nothing is cut off.
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

} // namespace

// The words are the ones parseFault accepts, so the report shows a fault as it is typed after
// --fault.
std::string describeFaultKind(Fault fault) {
    switch (fault) {
    case Fault::none: return "none";
    case Fault::silent: return "silent";
    case Fault::syntax: return "syntax";
    case Fault::busy: return "busy";
    case Fault::garbage: return "garbage";
    case Fault::flood: return "flood";
    }
    return "?";
}

void Report::put(const std::string &line) {
    // Flushing after every line lets a reader on a pipe see events as they happen, and brings out
    // a write error now rather than at exit. ok_ never returns to true.
    if (std::fputs((line + "\n").c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        ok_ = false;
    }
}

void Report::listening(const std::string &where, std::uint8_t cameras, std::uint32_t replyDelayMs,
                       Fault fault) {
    const std::size_t space = where.find(' ');
    const std::string transport = where.substr(0, space);
    const std::string address = where.substr(space + 1);
    if (json_) {
        // "pty /dev/pts/4 (link /tmp/cam0)": the link has a field of its own.
        const std::size_t linkAt = address.find(" (link ");
        // " (link " has 7 characters, and the 8 also takes off the closing bracket. In "/dev/pts/4
        // (link /tmp/cam0)", 27 long with linkAt 10, this takes 9 characters from position 17:
        // "/tmp/cam0".
        const std::string link =
            linkAt == std::string::npos ? "" : field("link", address.substr(linkAt + 7, address.size() - linkAt - 8));
        put("{\"event\":\"listening\"" + field("transport", transport) +
            field("address", address.substr(0, linkAt)) + link +
            field("cameras", cameras) + field("reply_delay_ms", replyDelayMs) +
            field("fault", describeFaultKind(fault)) + "}");
        return;
    }
    put("camsim: listening on " + transport + " " + address + ", " + std::to_string(cameras) +
        (cameras == 1 ? " camera" : " cameras") + ", reply delay " + std::to_string(replyDelayMs) +
        " ms, fault " + describeFaultKind(fault));
}

void Report::message(std::uint64_t ms, std::span<const std::uint8_t> bytes, const visca::Decoded &decoded,
                     bool answered) {
    const std::string meaning = visca::describe(decoded);
    if (json_) {
        put("{\"event\":\"message\"" + field("time_ms", ms) + field("bytes", visca::hexBytes(bytes)) +
            field("meaning", meaning) + ",\"answered\":" + (answered ? "true" : "false") + "}");
        return;
    }
    put(seconds(ms) + "  message  " + padded(visca::hexBytes(bytes), 27) + "  " + meaning +
        (answered ? "" : "  (no camera answers)"));
}

void Report::reply(std::uint64_t ms, const TimedReply &r) {
    if (r.unasked) {
        return; // thousands a second: counted at the end instead
    }
    const std::string meaning = visca::describeReply(visca::decodeReply(r.message.view()));
    if (json_) {
        put("{\"event\":\"reply\"" + field("time_ms", ms) + field("bytes", visca::hexBytes(r.message.view())) +
            field("meaning", meaning) + field("from", r.from) + "}");
        return;
    }
    put(seconds(ms) + "  reply    " + padded(visca::hexBytes(r.message.view()), 27) + "  " + meaning);
}

void Report::note(std::uint64_t ms, const std::string &text) {
    if (json_) {
        put("{\"event\":\"note\"" + field("time_ms", ms) + field("text", text) + "}");
        return;
    }
    put(seconds(ms) + "  note     " + text);
}

// Goes to standard error in both modes, and also to standard output as an event under --json. It
// does not touch ok_ itself or end the run; the caller decides the exit status.
void Report::error(const std::string &text) {
    if (json_) {
        put("{\"event\":\"error\"" + field("message", text) + "}");
    }
    std::fputs(("camsim: " + text + "\n").c_str(), stderr);
}

void Report::finalState(const Chain &chain, std::uint64_t messages, std::uint64_t datagramsDropped) {
    std::size_t index = 0;
    for (const CameraModel &camera : chain.cameras()) {
        // Raised before use, so cameras are numbered from 1.
        ++index;
        const auto fields = describeCamera(camera);
        if (json_) {
            std::string line = "{\"event\":\"camera_state\"" + field("camera", index);
            for (const StateField &f : fields) {
                // field would quote the value, but jsonValue may return a number, an array or
                // null, so the member is put together by hand.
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
    // "unasked" appears only when such replies were sent, so a reader of the JSON must take its
    // absence as zero.
    if (json_) {
        put("{\"event\":\"end\"" + field("messages", messages) + field("unanswered", chain.unanswered()) +
            field("datagrams_dropped", datagramsDropped) +
            (chain.unaskedSent() > 0 ? field("unasked", chain.unaskedSent()) : std::string()) + "}");
        return;
    }
    std::string end = "end: " + std::to_string(messages) + " messages, " + std::to_string(chain.unanswered()) +
                      " not answered, " + std::to_string(datagramsDropped) + " datagrams dropped";
    if (chain.unaskedSent() > 0) {
        end.append(", ").append(std::to_string(chain.unaskedSent())).append(" unasked replies sent");
    }
    put(end);
}

} // namespace camsim::app
