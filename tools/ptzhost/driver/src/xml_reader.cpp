/*
 * Parses a text into a tree of Element values with one reader object that moves forward through
 * the input. readElement handles a tag and its attributes, then readContent collects text and
 * calls readElement again for each child, so the call depth follows the nesting. The methods share
 * the position pos_ and the message expected_: a failing step records what it wanted and returns
 * false, and its callers pass that up until readDocument adds the offset. The root may be partly
 * filled after a failure.
 */
#include "driver/xml_reader.h"

#include <utility>

namespace ptzhost {
namespace {

constexpr int deepestNesting = 8;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A recursive-descent reader for the XML subset the descriptor uses:
// elements, quoted attributes, text and the five predefined entities.
class XmlReader {
public:
    explicit XmlReader(std::string_view text) : text_(text) {}

    bool readDocument(Element &root, std::string &error) {
        skipSpace();
        if (!readElement(root, 0)) {
            // pos_ stays where reading stopped, so the offset is a byte count from 0 and may lie
            // just past the text at fault, for example after a mismatched closing name.
            error = "malformed XML at offset " + std::to_string(pos_) + ": " + expected_;
            return false;
        }
        skipSpace();
        // A second root such as "<a/><b/>" ends up here: the first element is complete, but input
        // remains.
        if (pos_ != text_.size()) {
            error = "unexpected text after </" + root.name + "> at offset " + std::to_string(pos_);
            return false;
        }
        return true;
    }

private:
    // Returns false so that callers can write "return fail(...)". The pointer is stored without a
    // copy, so what must outlive the reader; string literals do.
    bool fail(const char *what) {
        expected_ = what;
        return false;
    }
    // False at the end of the input as well as on another character, so callers need no bounds
    // check first, but a loop on !at(c) must test for the end itself.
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
    static bool nameChar(char c, bool first) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        return letter || (!first && ((c >= '0' && c <= '9') || c == '-' || c == '.'));
    }
    bool readName(std::string &name) {
        const std::size_t start = pos_;
        // The first character is judged by a stricter rule: "a-1" is read whole, while "1a" stops
        // at once and leaves an empty name, which fails.
        while (pos_ < text_.size() && nameChar(text_[pos_], pos_ == start)) {
            ++pos_;
        }
        name.assign(text_.substr(start, pos_ - start));
        return !name.empty() || fail("expected a name");
    }
    bool readEntity(std::string &out) {
        static constexpr std::pair<std::string_view, char> entities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}};
        for (const auto &[name, c] : entities) {
            // Each name includes the ampersand and semicolon, and pos_ moves past both, so the
            // result is not resolved again: "&amp;lt;" becomes the text "&lt;". On failure pos_
            // still points at the ampersand.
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
        // Only the quotation mark that opened the value closes it, so the other kind may appear
        // inside. A raw '<' is refused, which stops a forgotten closing mark from swallowing the
        // tags that follow.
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
        ++pos_;
        // Keeps the names in attributes unique, so a lookup by name has one possible answer.
        for (const auto &existing : e.attributes) {
            if (existing.first == name) {
                return fail("expected each attribute once");
            }
        }
        e.attributes.emplace_back(std::move(name), std::move(value));
        return true;
    }
    bool readContent(Element &e, int depth) {
        for (;;) {
            if (pos_ >= text_.size()) {
                return fail("expected a closing tag");
            }
            // Must come before the test for '<', or a closing tag would be read as the start of a
            // child.
            if (text_.substr(pos_, 2) == "</") {
                pos_ += 2;
                std::string name;
                // A failed readName leaves its own message, which fail() replaces here, so both
                // cases report the closing tag.
                if (!readName(name) || name != e.name) {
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
                // Text around children runs together: "<a>x<b/>y</a>" gives "xy" for a. White
                // space is kept as it stands, so callers trim it where it does not matter.
                e.text += text_[pos_++];
            }
        }
    }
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
            // Remembers the position to tell whether white space was skipped. An attribute needs
            // some before it, so "<a b='1'c='2'>" fails at the c, while "<a/>" and "<a />" both
            // pass because the tag's end is tested first.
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
    const char *expected_ = "";
};

} // namespace

// Exposes the reader's own test, so that code trimming element text agrees with the parser on what
// counts as white space.
bool isXmlSpace(char c) noexcept {
    return isSpace(c);
}

// The reader only views text, which must stay valid during the call; the tree in root holds its
// own copies. Pass an empty root, since attributes, children and text are appended to what is
// there.
bool readXmlDocument(std::string_view text, Element &root, std::string &error) {
    return XmlReader(text).readDocument(root, error);
}

} // namespace ptzhost
