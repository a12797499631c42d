#include "report.h"

#include <cstdio>

#include "visca/hex.h"
#include "visca/reply.h"
#include "camsim/state_text.h"

namespace camsim::app {
namespace {

std::string quoted(const std::string &text) { return jsonQuoted(text); }

std::string field(const char *key, const std::string &text) { return std::string(",\"") + key + "\":" + quoted(text); }
std::string field(const char *key, std::uint64_t number) {
    return std::string(",\"") + key + "\":" + std::to_string(number);
}

std::string seconds(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%8llu.%03u", static_cast<unsigned long long>(ms / 1000),
                  static_cast<unsigned>(ms % 1000));
    return text;
}

std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

} // namespace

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
    if (std::fputs((line + "\n").c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        ok_ = false;
    }
}

void Report::record(const std::string &json) {
    if (json_) {
        put(json);
    }
    if (tap_) {
        tap_(json);
    }
}

void Report::listening(const std::string &where, std::uint8_t cameras, std::uint32_t replyDelayMs,
                       Fault fault) {
    const std::size_t space = where.find(' ');
    const std::string transport = where.substr(0, space);
    const std::string address = where.substr(space + 1);
    if (recording()) {
        // "pty /dev/pts/4 (link /tmp/cam0)": the link has a field of its own.
        const std::size_t linkAt = address.find(" (link ");
        const std::string link =
            linkAt == std::string::npos ? "" : field("link", address.substr(linkAt + 7, address.size() - linkAt - 8));
        record("{\"event\":\"listening\"" + field("transport", transport) +
               field("address", address.substr(0, linkAt)) + link + field("cameras", cameras) +
               field("reply_delay_ms", replyDelayMs) + field("fault", describeFaultKind(fault)) + "}");
    }
    if (!json_) {
        put("camsim: listening on " + transport + " " + address + ", " + std::to_string(cameras) +
            (cameras == 1 ? " camera" : " cameras") + ", reply delay " + std::to_string(replyDelayMs) +
            " ms, fault " + describeFaultKind(fault));
    }
}

void Report::webPage(const std::string &url) {
    if (recording()) {
        record("{\"event\":\"web\"" + field("url", url) + "}");
    }
    if (!json_) {
        put("camsim: web page at " + url);
    }
}

void Report::message(std::uint64_t ms, std::span<const std::uint8_t> bytes, const visca::Decoded &decoded,
                     bool answered, const std::string &controller) {
    const std::string meaning = visca::describe(decoded);
    if (recording()) {
        record("{\"event\":\"message\"" + field("time_ms", ms) + field("bytes", visca::hexBytes(bytes)) +
               field("meaning", meaning) + ",\"answered\":" + (answered ? "true" : "false") +
               field("controller", controller) + "}");
    }
    if (!json_) {
        put(seconds(ms) + "  message  " + padded(visca::hexBytes(bytes), 27) + "  " + meaning +
            (answered ? "" : "  (no camera answers)"));
    }
}

void Report::reply(std::uint64_t ms, const TimedReply &r) {
    if (r.unasked) {
        return; // thousands a second: counted at the end instead
    }
    const std::string meaning = visca::describeReply(visca::decodeReply(r.message.view()));
    if (recording()) {
        record("{\"event\":\"reply\"" + field("time_ms", ms) + field("bytes", visca::hexBytes(r.message.view())) +
               field("meaning", meaning) + field("from", r.from) + "}");
    }
    if (!json_) {
        put(seconds(ms) + "  reply    " + padded(visca::hexBytes(r.message.view()), 27) + "  " + meaning);
    }
}

void Report::note(std::uint64_t ms, const std::string &text) {
    if (recording()) {
        record("{\"event\":\"note\"" + field("time_ms", ms) + field("text", text) + "}");
    }
    if (!json_) {
        put(seconds(ms) + "  note     " + text);
    }
}

void Report::error(const std::string &text) {
    if (recording()) {
        record("{\"event\":\"error\"" + field("message", text) + "}");
    }
    std::fputs(("camsim: " + text + "\n").c_str(), stderr);
}

void Report::finalState(const Chain &chain, std::uint64_t messages, std::uint64_t datagramsDropped) {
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
    if (recording()) {
        record("{\"event\":\"end\"" + field("messages", messages) + field("unanswered", chain.unanswered()) +
            field("datagrams_dropped", datagramsDropped) +
            (chain.unaskedSent() > 0 ? field("unasked", chain.unaskedSent()) : std::string()) + "}");
    }
    if (json_) {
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
