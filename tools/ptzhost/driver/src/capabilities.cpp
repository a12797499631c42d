#include "driver/capabilities.h"

#include <charconv>
#include <cstring>
#include <string_view>

#include "driver/xml_reader.h"

namespace ptzhost {
namespace {

constexpr std::size_t longestText = 8192;

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isXmlSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isXmlSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Accepts decimal digits alone, so a successful value lies in 0 to 2147483647. The sign check is
// needed because from_chars would take a leading minus. Requiring ptr at the end refuses leftovers
// such as "12ms", and a number too large for 32 bits comes back as an error code.
bool parseWhole(std::string_view s, std::int32_t &value) {
    if (s.empty() || s.front() == '+' || s.front() == '-') {
        return false;
    }
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    return result.ec == std::errc() && result.ptr == s.data() + s.size();
}

// The result points into e, so it is valid only while e's attributes stay unchanged. nullptr means
// absent, which is distinct from an empty value.
const std::string *attribute(const Element &e, std::string_view name) {
    for (const auto &[key, value] : e.attributes) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

// Finds the one child of parent called name; reports none or several.
const Element *onlyChild(const Element &parent, std::string_view name, std::string &error) {
    const Element *found = nullptr;
    for (const Element &child : parent.children) {
        if (child.name == name) {
            if (found != nullptr) {
                error = "more than one <" + std::string(name) + "> in <" + parent.name + ">";
                return nullptr;
            }
            found = &child;
        }
    }
    if (found == nullptr) {
        error = "missing <" + std::string(name) + "> in <" + parent.name + ">";
    }
    return found;
}

bool readPresetRange(const Element &caps, Capabilities &out, std::string &error) {
    const Element *e = onlyChild(caps, "presetRange", error);
    if (e == nullptr) {
        return false;
    }
    const std::string_view text = trimmed(e->text);
    const std::size_t dash = text.find('-');
    // Splits at the first dash: "0-127" gives 0 and 127. In "1-2-3" the right half "2-3" is
    // refused by parseWhole, and "-5" fails on its empty left half. Neither number can be
    // negative, so FIRST <= LAST <= 255 bounds both.
    if (dash == std::string_view::npos || !parseWhole(text.substr(0, dash), out.presetFirst) ||
        !parseWhole(text.substr(dash + 1), out.presetLast) || out.presetFirst > out.presetLast ||
        out.presetLast > 255) {
        error = "<presetRange> must be FIRST-LAST with 0 <= FIRST <= LAST <= 255, got '" +
                e->text + "'";
        return false;
    }
    return true;
}

bool readInterface(const Element &caps, Capabilities &out, std::string &error) {
    const Element *iface = onlyChild(caps, "interface", error);
    if (iface == nullptr) {
        return false;
    }
    const Element *type = onlyChild(*iface, "type", error);
    const Element *settings = type != nullptr ? onlyChild(*iface, "settings", error) : nullptr;
    if (settings == nullptr) {
        return false;
    }
    out.interfaceType = std::string(trimmed(type->text));
    out.settingsText = std::string(trimmed(settings->text));
    if (out.interfaceType.empty()) {
        error = "<type> in <interface> is empty";
        return false;
    }
    std::string why;
    if (!serialline::parseLineSettings(out.settingsText, out.line, why)) {
        error = "<settings> in <interface>: " + why;
        return false;
    }
    return true;
}

bool readAddressParameter(const Element &caps, Capabilities &out, std::string &error) {
    const Element *found = nullptr;
    for (const Element &child : caps.children) {
        if (child.name != "parameter") {
            continue;
        }
        // Required of each parameter, even after the address has been found, so the loop does not
        // stop early. Parameters with other names are skipped.
        const std::string *name = attribute(child, "name");
        if (name == nullptr) {
            error = "<parameter> without a name attribute";
            return false;
        }
        if (*name == "address") {
            if (found != nullptr) {
                error = "more than one <parameter name='address'>";
                return false;
            }
            found = &child;
        }
    }
    if (found == nullptr) {
        error = "missing <parameter name='address'>";
        return false;
    }
    std::int32_t value = 0;
    out.addressOffered = std::string(trimmed(found->text));
    // The number is parsed only as a check and then dropped: the caller gets the trimmed text, and
    // no range applies beyond what parseWhole accepts.
    if (!parseWhole(out.addressOffered, value)) {
        error = "<parameter name='address'> must hold a whole number, got '" + found->text + "'";
        return false;
    }
    return true;
}

} // namespace

bool parseCapabilities(const char *text, Capabilities &caps, std::string &error) {
    if (text == nullptr) {
        error = "capabilities: the driver returned no text";
        return false;
    }
    // Scans at most 8193 bytes, even if no terminator turns up. The one extra byte tells a text of
    // exactly 8192 bytes, which passes, from a longer one.
    const std::size_t length = strnlen(text, longestText + 1);
    if (length > longestText) {
        error = "capabilities: text longer than 8192 bytes";
        return false;
    }
    Element root;
    std::string why;
    bool ok = readXmlDocument(std::string_view(text, length), root, why);
    if (ok && root.name != "caps") {
        why = "root element is <" + root.name + ">, expected <caps>";
        ok = false;
    }
    ok = ok && readPresetRange(root, caps, why) && readInterface(root, caps, why) &&
         readAddressParameter(root, caps, why);
    if (ok) {
        const Element *timer = onlyChild(root, "timerInterval", why);
        ok = timer != nullptr;
        // The range tests run only after a successful parse, so they never judge a value left from
        // before. "0" parses but falls below 1.
        if (ok && (!parseWhole(trimmed(timer->text), caps.timerIntervalMs) ||
                   caps.timerIntervalMs < 1 || caps.timerIntervalMs > 10000)) {
            why = "<timerInterval> must be 1 to 10000 milliseconds, got '" + timer->text + "'";
            ok = false;
        }
    }
    if (!ok) {
        error = "capabilities: " + why;
    }
    return ok;
}

} // namespace ptzhost
