/*
 * Turns the driver's XML description into a Capabilities value and refuses whatever departs from
 * the expected form. parseCapabilities bounds the text, has XmlReader build a tree of Element
 * values, and then lets one helper per section look up its elements, check them and fill in the
 * result. The helpers run in a fixed order and the first failure ends the work, so its message is
 * the one reported. Each layer puts its own context in front of the message from below. Output
 * fields are written along the way, so they are meaningful only after a return of true.
 */
#include "capabilities.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace ptzhost {
namespace {

// parseCapabilities spells this limit out in its error message, so the two have to change
// together.
constexpr std::size_t longestText = 8192;
// Bounds the recursion between readElement and readContent, and with it the stack that a deeply
// nested text can use. The number also appears in readElement's message.
constexpr int deepestNesting = 8;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A node owns its children by value, so the whole tree lives and dies with the root. Pointers
// handed out by onlyChild and attribute point into it and must not outlive it.
struct Element {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;
    // Pieces around child elements are joined: a<b/>c leaves "ac" here. White space is kept, and
    // readers trim it when they need to.
    std::string text; // character data directly inside, entities resolved
};

// A recursive-descent reader for the XML subset the descriptor uses:
// elements, quoted attributes, text and the five predefined entities.
class XmlReader {
public:
    // Keeps only a view, so the text has to outlive the reader.
    explicit XmlReader(std::string_view text) : text_(text) {}

    // Accepts exactly one root element with optional white space around it. An XML declaration,
    // comment or DOCTYPE is refused, because a name has to follow the '<'.
    bool readDocument(Element &root, std::string &error) {
        skipSpace();
        if (!readElement(root, 0)) {
            error = "malformed XML at offset " + std::to_string(pos_) + ": " + expected_;
            return false;
        }
        skipSpace();
        if (pos_ != text_.size()) {
            error = "unexpected text after </" + root.name + "> at offset " + std::to_string(pos_);
            return false;
        }
        return true;
    }

private:
    // Records what was expected and returns false, so a parse step can fail in one expression. The
    // position stays where reading stopped, and readDocument puts both into its message. Only the
    // pointer is stored, hence the string literals.
    bool fail(const char *what) {
        expected_ = what;
        return false;
    }
    // False at the end of the text, so callers need no bounds check of their own.
    bool at(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    bool take(char c) {
        if (!at(c)) {
            return false;
        }
        ++pos_;
        return true;
    }
    void skipSpace() {
        while (pos_ < text_.size() && isSpace(text_[pos_])) {
            ++pos_;
        }
    }
    // Digits, '-' and '.' may appear in a name but not start it. A colon is not accepted, so names
    // with a namespace prefix fail.
    static bool nameChar(char c, bool first) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        return letter || (!first && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
    }
    bool readName(std::string &name) {
        const std::size_t start = pos_;
        // Comparing pos_ with start applies the stricter rule to the first character only.
        while (pos_ < text_.size() && nameChar(text_[pos_], pos_ == start)) {
            ++pos_;
        }
        name.assign(text_.substr(start, pos_ - start));
        return !name.empty() || fail("expected a name");
    }
    // Called with pos_ on an '&'. An entity outside the table, including a numeric one such as
    // &#65;, is an error and is not copied as text.
    bool readEntity(std::string &out) {
        static constexpr std::pair<std::string_view, char> entities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
        for (const auto &[name, c] : entities) {
            if (text_.substr(pos_, name.size()) == name) {
                out += c;
                pos_ += name.size();
                return true;
            }
        }
        return fail("expected one of &lt; &gt; &amp; &apos; &quot;");
    }
    bool readAttribute(Element &e) {
        std::string name;
        if (!readName(name)) {
            return false;
        }
        skipSpace();
        if (!take('=')) {
            return fail("expected '=' after an attribute name");
        }
        skipSpace();
        if (!at('\'') && !at('"')) {
            return fail("expected a quoted attribute value");
        }
        const char quote = text_[pos_++];
        std::string value;
        // at() is also false at the end of the text, so the loop itself has to check for the end.
        // It rejects '<' too, which stops a forgotten quotation mark from swallowing the markup
        // that follows.
        while (!at(quote)) {
            if (pos_ >= text_.size() || at('<')) {
                return fail("expected the closing quotation mark");
            }
            if (at('&')) {
                if (!readEntity(value)) {
                    return false;
                }
            } else {
                value += text_[pos_++];
            }
        }
        // Steps over the closing quotation mark, which the loop has only looked at.
        ++pos_;
        for (const auto &existing : e.attributes) {
            if (existing.first == name) {
                return fail("expected each attribute once");
            }
        }
        e.attributes.emplace_back(std::move(name), std::move(value));
        return true;
    }
    // Reads from just after the opening tag through the matching closing tag. Text and entities
    // are added to e.text, while each nested element is read recursively and moved into
    // e.children.
    bool readContent(Element &e, int depth) {
        for (;;) {
            if (pos_ >= text_.size()) {
                return fail("expected a closing tag");
            }
            // Has to be tested before the plain '<' case, or a closing tag would be read as the
            // start of a child.
            if (text_.substr(pos_, 2) == "</") {
                pos_ += 2;
                std::string name;
                if (!readName(name) || name != e.name) {
                    // Replaces the message left by readName, so a missing name and a wrong one
                    // read alike.
                    return fail("expected the matching closing tag");
                }
                skipSpace();
                return take('>') || fail("expected '>'");
            }
            if (at('<')) {
                Element child;
                if (!readElement(child, depth + 1)) {
                    return false;
                }
                e.children.push_back(std::move(child));
            } else if (at('&')) {
                if (!readEntity(e.text)) {
                    return false;
                }
            } else {
                e.text += text_[pos_++];
            }
        }
    }
    // Reads the opening tag, its attributes and, unless the tag ends in '/>', the content. It
    // calls readContent, which calls back with depth + 1 for each child.
    bool readElement(Element &e, int depth) {
        if (depth > deepestNesting) {
            return fail("expected at most 8 levels of elements");
        }
        if (!take('<')) {
            return fail("expected '<'");
        }
        if (!readName(e.name)) {
            return false;
        }
        for (;;) {
            // If skipSpace has not moved and the tag does not end here, there was no separator
            // before the next attribute. So a='1'b='2' is refused, while a='1' b='2' is accepted.
            const std::size_t before = pos_;
            skipSpace();
            if (take('/')) {
                return take('>') || fail("expected '>' after '/'");
            }
            if (take('>')) {
                return readContent(e, depth);
            }
            if (pos_ == before) {
                return fail("expected white space, '>' or '/>'");
            }
            if (!readAttribute(e)) {
                return false;
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    // Holds the reason for the last failure; it means something only after a read has returned
    // false.
    const char *expected_ = "";
};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Accepts digits only, over the whole of s. from_chars would take a leading minus, so signs are
// refused beforehand; a number too large for 32 bits comes back as an error code. With "12x" the
// result is false although value has become 12, so value counts only on success.
bool parseWhole(std::string_view s, std::int32_t &value) {
    if (s.empty() || s.front() == '+' || s.front() == '-') {
        return false;
    }
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    return result.ec == std::errc() && result.ptr == s.data() + s.size();
}

// The pointer leads into e, and nullptr means that the attribute is absent, which differs from an
// empty value.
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
            // The search goes on after a match, because a second element of the same name has to
            // be reported.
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
    // Splits at the first dash: "1-255" gives 1 and 255. With "-5" the first part is empty, and in
    // "1-2-3" the second is "2-3"; parseWhole refuses both. Spaces around the dash fail as well,
    // since only the ends of the text are trimmed.
    const std::size_t dash = text.find('-');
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
    // Looks for <settings> only if <type> was found, so the first error is not overwritten. A
    // missing element of either kind leaves settings null, and one test covers both.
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
    // Collects the inner reason separately so that the element's name can be put in front of it.
    std::string why;
    if (!parseLineSettings(out.settingsText, out.line, why)) {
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
    // Used only to check that the text is a number. The result keeps the trimmed text itself, so
    // "007" stays "007".
    std::int32_t value = 0;
    out.addressOffered = std::string(trimmed(found->text));
    if (!parseWhole(out.addressOffered, value)) {
        error = "<parameter name='address'> must hold a whole number, got '" + found->text + "'";
        return false;
    }
    return true;
}

} // namespace

// Splits "9600,8N1" at the comma into baud 9600 and the frame "8N1", whose three characters are
// data bits, parity and stop bits. Nothing is trimmed, and lower-case parity letters are refused.
// line is written only after all checks have passed, so a failure leaves it as it was.
bool parseLineSettings(const std::string &text, LineSettings &line, std::string &error) {
    const std::size_t comma = text.find(',');
    std::int32_t baud = 0;
    // Without a comma, npos + 1 would wrap to 0 and make the whole text the frame, so that case
    // gets an empty one.
    const std::string frame = comma == std::string::npos ? "" : text.substr(comma + 1);
    if (comma == std::string::npos || !parseWhole(std::string_view(text).substr(0, comma), baud) ||
        baud < 50 || frame.size() != 3) {
        error = "expected BAUD,DPS such as 9600,8N1, got '" + text + "'";
        return false;
    }
    const char data = frame[0];
    const char parity = frame[1];
    const char stop = frame[2];
    if (data < '5' || data > '8' || (parity != 'N' && parity != 'E' && parity != 'O') ||
        (stop != '1' && stop != '2')) {
        error = "expected data bits 5-8, parity N, E or O and stop bits 1 or 2, got '" + text + "'";
        return false;
    }
    line.baud = static_cast<std::uint32_t>(baud);
    // The digit's character code minus that of '0' gives its value, so '8' becomes 8; the range
    // check above guarantees a digit.
    line.dataBits = static_cast<std::uint8_t>(data - '0');
    line.parity = parity == 'N' ? Parity::none : (parity == 'E' ? Parity::even : Parity::odd);
    line.stopBits = static_cast<std::uint8_t>(stop - '0');
    return true;
}

// Gives text such as "9600 baud, 8 data bits, no parity, 1 stop bit", with the plural for other
// stop bit counts. A parity that is neither none nor even reads as "odd".
std::string describeLineSettings(const LineSettings &line) {
    const char *parity =
        line.parity == Parity::none ? "no" : (line.parity == Parity::even ? "even" : "odd");
    return std::to_string(line.baud) + " baud, " + std::to_string(line.dataBits) +
           " data bits, " + parity + " parity, " + std::to_string(line.stopBits) + " stop bit" +
           (line.stopBits == 1 ? "" : "s");
}

bool parseCapabilities(const char *text, Capabilities &caps, std::string &error) {
    if (text == nullptr) {
        error = "capabilities: the driver returned no text";
        return false;
    }
    // Looks at no more than 8193 bytes, so a text without a terminator cannot lead the scan on
    // without end. Exactly 8192 bytes still pass; the extra byte shows that the text is longer.
    const std::size_t length = strnlen(text, longestText + 1);
    if (length > longestText) {
        error = "capabilities: text longer than 8192 bytes";
        return false;
    }
    Element root;
    std::string why;
    XmlReader reader(std::string_view(text, length));
    bool ok = reader.readDocument(root, why);
    if (ok && root.name != "caps") {
        why = "root element is <" + root.name + ">, expected <caps>";
        ok = false;
    }
    // The && chain stops at the first section that fails, which keeps its reason in why.
    ok = ok && readPresetRange(root, caps, why) && readInterface(root, caps, why) &&
         readAddressParameter(root, caps, why);
    if (ok) {
        const Element *timer = onlyChild(root, "timerInterval", why);
        ok = timer != nullptr;
        // The lower bound of 1 rules out a zero interval, which parseWhole alone would accept.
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
