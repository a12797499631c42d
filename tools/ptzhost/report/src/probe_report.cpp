#include "report/probe_report.h"

#include "visca/hex.h"
#include "jsontext/json_writer.h"

namespace ptzhost {

using jsontext::JsonObject;

namespace {

// High byte first: 0x0504 is written as the bytes 05 and 04, with leading zeros kept so that the
// columns hold.
std::string word(std::uint16_t value) {
    return visca::hexByte(static_cast<std::uint8_t>(value >> 8)) +
           visca::hexByte(static_cast<std::uint8_t>(value & 0xFF));
}

// Hundredths of a degree as degrees with two decimals: "-0.50", "12.05".
std::string degrees(std::int16_t hundredths) {
    const int whole = hundredths / 100;
    const int rest = hundredths < 0 ? -(hundredths % 100) : hundredths % 100;
    std::string text = hundredths < 0 && whole == 0 ? "-" : "";
    text.append(std::to_string(whole)).append(rest < 10 ? ".0" : ".").append(std::to_string(rest));
    return text;
}

// Adds one space after the padding, so that even a text as long as the column or longer stays
// apart from the next one.
std::string padded(std::string text, std::size_t width) {
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text + " ";
}

std::string header(const std::string &port, const ProbeResult &r) {
    std::string line = "probe on " + port + ": interface clear " +
                       (r.interfaceCleared ? "answered" : "not answered") + ", address set ";
    if (r.nextAddress) {
        // The reply to an address set carries the next free address, and cameras count from 1: a 3
        // means that two cameras took addresses.
        const unsigned n = *r.nextAddress - 1u;
        line += "answered: " + std::to_string(n) + (n == 1 ? " camera" : " cameras");
    } else {
        line += "not answered";
    }
    return line;
}

bool reaches(const ProbedCamera &c, const std::optional<AddressInUse> &address) {
    // Without an address this is false for every camera. The comparison is with the camera's
    // option value, not with its VISCA address, which the table shows in a column of its own.
    return address && address->value == c.addressOption();
}

// What the mark means, or that nothing is marked.
std::string markLine(const ProbeResult &r, const AddressInUse &address) {
    // The driver's default is named as such, since the user did not type that number.
    const std::string option =
        "--address " + std::to_string(address.value) + (address.given ? "" : ", the driver's default,");
    for (const ProbedCamera &c : r.cameras) {
        if (reaches(c, address)) {
            return "* marks the camera that " + option + " reaches";
        }
    }
    return option + " reaches none of these cameras";
}

} // namespace

std::string probeText(const std::string &port, const ProbeResult &r, std::optional<AddressInUse> address) {
    std::string out = header(port, r);
    if (r.answered() == 0) {
        return out + (r.interrupted ? "\ninterrupted by a signal before any camera answered"
                                    : "\nno camera answered: check the cable and the camera's power; a slow camera "
                                      "needs a longer --reply-timeout");
    }
    out += '\n';
    out += "  " + padded("VISCA", 5) + padded("--address", 9) + padded("vendor", 6) + padded("model", 5) +
           padded("ROM", 4) + padded("pan", 8) + padded("tilt", 7) + padded("zoom", 4) + "focus mode";
    for (const ProbedCamera &c : r.cameras) {
        const auto &v = c.version;
        out += '\n';
        out += (reaches(c, address) ? "* " : "  ") + padded(std::to_string(c.address), 5) +
               padded(std::to_string(c.addressOption()), 9) + padded(v ? word(v->vendor) : "-", 6) +
               padded(v ? word(v->model) : "-", 5) + padded(v ? word(v->rom) : "-", 4) +
               padded(c.panTilt ? degrees(c.panTilt->pan) : "-", 8) +
               padded(c.panTilt ? degrees(c.panTilt->tilt) : "-", 7) + padded(c.zoom ? word(*c.zoom) : "-", 4) +
               (c.autoFocus ? (*c.autoFocus ? "auto" : "manual") : "-");
    }
    if (address) {
        out += '\n' + markLine(r, *address);
    }
    if (r.interrupted) {
        out += "\ninterrupted by a signal: the probe did not ask every camera";
    }
    return out;
}

std::string probeJson(const std::string &port, const ProbeResult &r, std::optional<AddressInUse> address) {
    std::string cameras;
    for (const ProbedCamera &c : r.cameras) {
        JsonObject o;
        o.add("address", std::int64_t{c.address}).add("address_option", std::int64_t{c.addressOption()});
        o.addRaw("reached", reaches(c, address) ? "true" : "false");
        for (const auto &[key, value] :
             {std::pair{"vendor", c.version ? std::optional(c.version->vendor) : std::nullopt},
              std::pair{"model", c.version ? std::optional(c.version->model) : std::nullopt},
              std::pair{"rom", c.version ? std::optional(c.version->rom) : std::nullopt}}) {
            value ? o.add(key, word(*value)) : o.addNull(key);
        }
        c.panTilt ? o.addRaw("pan_degrees", degrees(c.panTilt->pan)) : o.addNull("pan_degrees");
        c.panTilt ? o.addRaw("tilt_degrees", degrees(c.panTilt->tilt)) : o.addNull("tilt_degrees");
        // A hex word, as the table shows it and as the version words are.
        c.zoom ? o.add("zoom_position", word(*c.zoom)) : o.addNull("zoom_position");
        c.autoFocus ? o.add("focus_mode", *c.autoFocus ? "auto" : "manual") : o.addNull("focus_mode");
        if (!cameras.empty()) {
            cameras += ',';
        }
        cameras += o.text();
    }
    JsonObject o;
    o.add("event", "probe").add("port", port).addRaw("interface_clear", r.interfaceCleared ? "true" : "false");
    r.nextAddress ? o.add("next_address", std::int64_t{*r.nextAddress}) : o.addNull("next_address");
    address ? o.add("address_option", std::int64_t{address->value}) : o.addNull("address_option");
    o.addRaw("address_option_given", address && address->given ? "true" : "false");
    o.add("count", static_cast<std::int64_t>(r.answered())).addRaw("cameras", "[" + cameras + "]");
    o.addRaw("interrupted", r.interrupted ? "true" : "false");
    return o.text();
}

} // namespace ptzhost
