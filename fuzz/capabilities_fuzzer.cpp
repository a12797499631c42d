// Target for the capabilities reader and the small XML reader under it.
// Every input goes to the XML reader as it stands and, NUL-terminated, to
// the capabilities reader. An accepted document must stay within 8 levels,
// and accepted capabilities within their limits: presets 0 <= FIRST <= LAST
// <= 255, a tick of 1 to 10000 ms, a known line frame, an interface type and
// an address that is a whole number. If not, the target aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "driver/capabilities.h"
#include "driver/xml_reader.h"

namespace {

[[noreturn]] void fail(const char *why) {
    std::fprintf(stderr, "capabilities_fuzzer: %s\n", why);
    std::abort();
}

int depth(const ptzhost::Element &e) {
    int deepest = 0;
    for (const ptzhost::Element &child : e.children) {
        const int d = depth(child);
        deepest = d > deepest ? d : deepest;
    }
    return deepest + 1;
}

void checkElement(const ptzhost::Element &e) {
    if (e.name.empty()) {
        fail("an element without a name");
    }
    for (std::size_t i = 0; i < e.attributes.size(); ++i) {
        for (std::size_t j = i + 1; j < e.attributes.size(); ++j) {
            if (e.attributes[i].first == e.attributes[j].first) {
                fail("an attribute given twice was accepted");
            }
        }
    }
    for (const ptzhost::Element &child : e.children) {
        checkElement(child);
    }
}

void checkCapabilities(const ptzhost::Capabilities &c) {
    if (c.presetFirst < 0 || c.presetFirst > c.presetLast || c.presetLast > 255) {
        fail("a preset range beyond its limits");
    }
    if (c.timerIntervalMs < 1 || c.timerIntervalMs > 10000) {
        fail("a timer interval beyond its limits");
    }
    const serialline::LineSettings &l = c.line;
    if (l.baud < 50 || l.dataBits < 5 || l.dataBits > 8 || (l.stopBits != 1 && l.stopBits != 2)) {
        fail("line settings beyond their limits");
    }
    if (c.interfaceType.empty() || c.addressOffered.empty()) {
        fail("an empty interface type or address");
    }
    for (const char ch : c.addressOffered) {
        if (ch < '0' || ch > '9') {
            fail("an address that is not a whole number");
        }
    }
    serialline::LineSettings again;
    std::string error;
    if (!serialline::parseLineSettings(c.settingsText, again, error) || again.baud != l.baud ||
        again.dataBits != l.dataBits || again.parity != l.parity || again.stopBits != l.stopBits) {
        fail("the settings text does not read back the same");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Exact-size copies, so that a read past the end is caught.
    const std::vector<char> exact(data, data + size);
    ptzhost::Element root;
    std::string error;
    if (ptzhost::readXmlDocument(std::string_view(exact.data(), exact.size()), root, error)) {
        if (depth(root) > 9) {
            fail("a document deeper than 8 levels below its root was accepted");
        }
        checkElement(root);
    } else if (error.empty()) {
        fail("a refused document without a reason");
    }
    std::vector<char> text(data, data + size);
    text.push_back('\0');
    ptzhost::Capabilities caps;
    error.clear();
    if (ptzhost::parseCapabilities(text.data(), caps, error)) {
        checkCapabilities(caps);
    } else if (error.rfind("capabilities: ", 0) != 0) {
        fail("a refusal that does not say 'capabilities: '");
    }
    return 0;
}
