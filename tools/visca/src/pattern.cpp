// Reading and writing messages by the catalogue's patterns: matching a
// frame against the rows and filling fields in.
#include <algorithm>
#include <vector>

#include "visca/catalogue.h"

namespace visca {
namespace {

// header and replyHeader are separate kinds because fits() accepts different bytes for them, while
// write() treats them alike. bad marks text that could not be read and makes tokenize() refuse the
// whole pattern.
enum class TokenKind : std::uint8_t { literal, header, replyHeader, nibble, byte, bad };

struct Token {
    TokenKind kind = TokenKind::bad;
    std::uint8_t value = 0; // the literal, or a nibble token's high nibble
    char field = 0;
};

// Takes capitals only, so lowercase a to f stay free to name fields.
int hexDigit(char c) noexcept {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Capitals A to F are left out because they are hex digits: "AA" is the literal 0xAA, while "aa"
// is a byte of field a.
bool isLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'G' && c <= 'Z'); }

// Classifies one two-character token, with the literal test first. "04" gives the literal 0x04,
// "0p" a nibble token with high nibble 0 and field p, and "pp" a whole byte of field p. Text of
// another length or shape comes back as bad.
Token readToken(std::string_view text) noexcept {
    Token t;
    if (text.size() != 2) {
        return t;
    }
    const int high = hexDigit(text[0]);
    const int low = hexDigit(text[1]);
    if (high >= 0 && low >= 0) {
        return {TokenKind::literal, static_cast<std::uint8_t>(high << 4 | low), 0};
    }
    // Must come before the nibble test: x is a letter, so "8x" would otherwise read as high nibble
    // 8 with a field x.
    if (text == "8x") {
        return {TokenKind::header, 0, 0};
    }
    if (text == "y0") {
        return {TokenKind::replyHeader, 0, 0};
    }
    if (high >= 0 && isLetter(text[1])) {
        return {TokenKind::nibble, static_cast<std::uint8_t>(high), text[1]};
    }
    if (isLetter(text[0]) && text[0] == text[1]) {
        return {TokenKind::byte, 0, text[0]};
    }
    return t;
}

// A pattern as tokens, in a fixed buffer: no pattern is longer than a frame.
struct Tokens {
    std::array<Token, longestFrame> items{};
    std::size_t size = 0;
    bool ok = true;
};

// Splits on spaces, so repeated, leading and trailing ones do no harm. An empty pattern gives zero
// tokens with ok still true, which callers have to rule out themselves. On a bad token or one too
// many, ok turns false and the tokens read so far stay in place.
Tokens tokenize(std::string_view pattern) noexcept {
    Tokens tokens;
    std::size_t at = 0;
    while (at < pattern.size()) {
        if (pattern[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(pattern.find(' ', at), pattern.size());
        const Token t = readToken(pattern.substr(at, end - at));
        if (t.kind == TokenKind::bad || tokens.size == tokens.items.size()) {
            tokens.ok = false;
            return tokens;
        }
        tokens.items[tokens.size++] = t;
        at = end;
    }
    return tokens;
}

// Each row's pattern and answer as tokens, read once.
struct CompiledRow {
    Tokens pattern;
    Tokens answer;
};

// Finds the row's tokens by its position in the catalogue, so a copy of a catalogue row does not
// hit the table and is tokenized again. The table is built on first use, and the language makes
// that initialisation thread-safe.
const CompiledRow &compiled(const Row &row) noexcept {
    static const std::vector<CompiledRow> table = [] {
        std::vector<CompiledRow> rows;
        for (const Row &r : catalogue()) {
            rows.push_back({tokenize(r.pattern), tokenize(r.answer)});
        }
        return rows;
    }();
    const std::span<const Row> all = catalogue();
    if (&row >= all.data() && &row < all.data() + all.size()) {
        return table[static_cast<std::size_t>(&row - all.data())];
    }
    // A row from elsewhere (a test's own): read on each call.
    thread_local CompiledRow scratch;
    // The reference returned here holds good until the next call on the same thread with another
    // such row, which overwrites it.
    scratch = {tokenize(row.pattern), tokenize(row.answer)};
    return scratch;
}

// Shifts the digits gathered so far up and puts the new one below, so the first token of a field
// is its most significant. With "0p 0p" and bytes 01 02, p goes from 0 to 1 to 0x12. It relies on
// get() answering 0 for a field not yet set.
void append(Fields &fields, char letter, std::uint32_t digit, unsigned bits) noexcept {
    fields.set(letter, (fields.get(letter) << bits) | digit);
}

// Whether one byte fits one token; a field's digits go into fields.
bool fits(const Token &t, std::uint8_t byte, Fields &fields) noexcept {
    switch (t.kind) {
    case TokenKind::literal: return byte == t.value;
    case TokenKind::header: return byte >= 0x81 && byte <= 0x87;
    case TokenKind::replyHeader: return byte >= 0x90 && (byte & 0x0F) == 0;
    case TokenKind::nibble:
        if ((byte >> 4) != t.value) {
            return false;
        }
        // The high nibble has been checked against the pattern, so just the low four bits carry
        // field data.
        append(fields, t.field, byte & 0x0Fu, 4);
        return true;
    case TokenKind::byte: append(fields, t.field, byte, 8); return true;
    case TokenKind::bad: break;
    }
    return false;
}

bool inRange(const Range &r, std::uint32_t value) noexcept {
    if (value < r.low || value > r.high) {
        return false;
    }
    // only is a bit mask of allowed values, with 0 meaning no mask: 0x0C admits 2 and 3. The test
    // against 32 comes first because a larger shift would be undefined.
    return r.only == 0 || (value < 32 && ((r.only >> value) & 1u) != 0);
}

// A Range whose field is 0 is an empty slot and is skipped. A field the frame did not set is
// tested as 0. For setField rows the value in p must also be allowed for the row's register, and
// the row's own check runs last.
bool rangesHold(const Row &row, const Fields &fields) noexcept {
    for (const Range &r : row.ranges) {
        if (r.field != 0 && !inRange(r, fields.get(r.field))) {
            return false;
        }
    }
    if (row.op == Op::setField && !registerAllows(registerInfo(row.reg), fields.get('p'))) {
        return false;
    }
    return row.check == nullptr || row.check(fields);
}

// The order matters: decode() compares these with > to find the nearest row. Each value names the
// last stage passed, so length means the size was right but a byte was not, and bytes means the
// ranges failed.
enum class Fit : std::uint8_t { none, key, length, bytes, whole };

// How far a frame fits a row: its leading bytes (the header and the three
// bytes that name a message), its length, every byte, and the ranges.
Fit fitRow(const Row &row, std::span<const std::uint8_t> frame, Fields &fields) noexcept {
    const Tokens &tokens = compiled(row).pattern;
    if (!tokens.ok || tokens.size < 2) {
        return Fit::none;
    }
    fields = {};
    // The last token is kept out of the key, so a pattern of three tokens has a key of two.
    const std::size_t keyLength = std::min<std::size_t>(4, tokens.size - 1);
    for (std::size_t i = 0; i < keyLength; ++i) {
        // The key bytes go into a throwaway Fields. They are matched again below, and digits
        // appended in both passes would be counted twice.
        Fields scratch;
        // The terminator test keeps a frame that ends early from having its end byte taken as a
        // field's value.
        if (i >= frame.size() || frame[i] == terminator || !fits(tokens.items[i], frame[i], scratch)) {
            return Fit::none;
        }
    }
    if (frame.size() != tokens.size) {
        return Fit::key;
    }
    for (std::size_t i = 0; i < tokens.size; ++i) {
        if (!fits(tokens.items[i], frame[i], fields)) {
            return Fit::length;
        }
    }
    return rangesHold(row, fields) ? Fit::whole : Fit::bytes;
}

// The bits each field takes in a pattern.
struct FieldWidths {
    std::array<char, 8> letters{};
    std::array<unsigned, 8> bits{};
    std::size_t count = 0;

    // Finds the letter's bit count or adds the letter with 0 bits, so callers can use += at once.
    // Letters stay in order of first appearance.
    unsigned &of(char letter) noexcept {
        for (std::size_t i = 0; i < count; ++i) {
            if (letters[i] == letter) {
                return bits[i];
            }
        }
        letters[count] = letter;
        bits[count] = 0;
        return bits[count < letters.size() - 1 ? count++ : count];
    }
};

FieldWidths widthsOf(const Tokens &tokens) noexcept {
    FieldWidths w;
    for (std::size_t i = 0; i < tokens.size; ++i) {
        const Token &t = tokens.items[i];
        if (t.kind == TokenKind::nibble) {
            w.of(t.field) += 4;
        } else if (t.kind == TokenKind::byte) {
            w.of(t.field) += 8;
        }
    }
    return w;
}

// The inverse of fits() and append(). The widths are first used to refuse values too large for the
// pattern, then counted down to pick each token's digits. A field missing from fields is written
// as 0.
std::optional<Message> write(const Tokens &tokens, std::uint8_t header, const Fields &fields) noexcept {
    if (!tokens.ok) {
        return std::nullopt;
    }
    FieldWidths left = widthsOf(tokens);
    for (std::size_t i = 0; i < left.count; ++i) {
        const std::uint32_t value = fields.get(left.letters[i]);
        // With two nibble tokens a field has 8 bits, so 0x1FF leaves 1 after the shift and is
        // refused instead of being cut short. From 32 bits on any value fits, and the shift would
        // be undefined.
        if (left.bits[i] < 32 && (value >> left.bits[i]) != 0) {
            return std::nullopt;
        }
    }
    Message m;
    for (std::size_t i = 0; i < tokens.size; ++i) {
        const Token &t = tokens.items[i];
        switch (t.kind) {
        case TokenKind::literal: m.push(t.value); break;
        case TokenKind::header:
        case TokenKind::replyHeader: m.push(header); break;
        case TokenKind::nibble: {
            unsigned &bits = left.of(t.field);
            // Counting down first selects the highest digits not yet written: for 0x1234 over four
            // nibble tokens, bits goes 12, 8, 4, 0 and the digits come out 1, 2, 3, 4.
            bits -= 4;
            m.push(static_cast<std::uint8_t>((std::uint32_t{t.value} << 4) | ((fields.get(t.field) >> bits) & 0x0Fu)));
            break;
        }
        case TokenKind::byte: {
            unsigned &bits = left.of(t.field);
            bits -= 8;
            m.push(static_cast<std::uint8_t>((fields.get(t.field) >> bits) & 0xFF));
            break;
        }
        case TokenKind::bad: return std::nullopt;
        }
    }
    return m;
}

} // namespace

bool Fields::has(char letter) const noexcept {
    for (std::uint8_t i = 0; i < count; ++i) {
        if (letters[i] == letter) {
            return true;
        }
    }
    return false;
}

// Answers 0 for an absent letter too; has() tells the two cases apart.
std::uint32_t Fields::get(char letter) const noexcept {
    for (std::uint8_t i = 0; i < count; ++i) {
        if (letters[i] == letter) {
            return values[i];
        }
    }
    return 0;
}

// Overwrites a letter already present, so letters stay unique. A new letter is dropped silently
// once the array is full.
void Fields::set(char letter, std::uint32_t value) noexcept {
    for (std::uint8_t i = 0; i < count; ++i) {
        if (letters[i] == letter) {
            values[i] = value;
            return;
        }
    }
    if (count < letters.size()) {
        letters[count] = letter;
        values[count] = value;
        ++count;
    }
}

Decoded decode(std::span<const std::uint8_t> frame) noexcept {
    Decoded d;
    d.fault = checkFrame(frame);
    // Filled in for faults other than badHeader too, so a frame refused for its length or content
    // still carries its address.
    if (d.fault != FrameFault::badHeader) {
        d.address = headerAddress(frame[0]);
    }
    if (d.fault != FrameFault::none) {
        return d;
    }
    Fit best = Fit::none;
    for (const Row &row : catalogue()) {
        Fields fields;
        const Fit fit = fitRow(row, frame, fields);
        // The first whole fit ends the search, so catalogue order decides between rows that both
        // match.
        if (fit == Fit::whole) {
            d.row = &row;
            d.fields = fields;
            return d;
        }
        // The strict comparison keeps the earliest of equally near rows. That row is returned
        // along with the fault, but fields stays unset.
        if (fit > best) {
            best = fit;
            d.row = &row;
        }
    }
    d.fault = best == Fit::none  ? FrameFault::unknownCommand
              : best == Fit::key ? FrameFault::wrongLength
                                 : FrameFault::badParameter;
    if (best == Fit::none) {
        d.row = nullptr;
    }
    return d;
}

// Handles a command sent to the broadcast address that decode() does not accept as it stands. A
// copy is given the header of address 1 and decoded again, and rows that are themselves broadcasts
// are refused.
std::optional<Decoded> decodeBroadcastCommand(std::span<const std::uint8_t> frame) noexcept {
    if (frame.empty() || frame[0] != broadcastHeader || frame.size() > longestFrame ||
        decode(frame).fault == FrameFault::none) {
        return std::nullopt;
    }
    Message one = Message::of(frame);
    one.bytes[0] = controllerHeader(1);
    Decoded d = decode(one.view());
    if (d.fault != FrameFault::none || isBroadcast(*d.row)) {
        return std::nullopt;
    }
    // Replaces the borrowed address 1 with the one the frame really carried.
    d.address = broadcastHeader & 0x0F;
    return d;
}

std::optional<Message> encode(const Row &row, std::uint8_t address, const Fields &fields) noexcept {
    return write(compiled(row).pattern, controllerHeader(address), fields);
}

// An answer that cannot be written, through a bad pattern or a value too wide, comes back as an
// empty Message.
Message encodeAnswer(const Row &row, std::uint8_t address, const Fields &fields) noexcept {
    return write(compiled(row).answer, replyHeader(address), fields).value_or(Message{});
}

std::optional<Fields> decodeAnswer(const Row &row, std::span<const std::uint8_t> reply) noexcept {
    const Tokens &tokens = compiled(row).answer;
    // An empty answer tokenizes without error to zero tokens, so without this test an empty reply
    // would count as a match.
    if (row.answer.empty() || !tokens.ok || reply.size() != tokens.size) {
        return std::nullopt;
    }
    Fields fields;
    for (std::size_t i = 0; i < tokens.size; ++i) {
        if (!fits(tokens.items[i], reply[i], fields)) {
            return std::nullopt;
        }
    }
    return fields;
}

// When valid is false, the items cover just the tokens read before the one that failed.
PatternFields patternFields(std::string_view pattern) noexcept {
    PatternFields out;
    const Tokens tokens = tokenize(pattern);
    out.valid = tokens.ok;
    FieldWidths w = widthsOf(tokens);
    for (std::size_t i = 0; i < w.count && i < out.items.size(); ++i) {
        out.items[i] = {w.letters[i], w.bits[i]};
    }
    out.count = w.count;
    return out;
}

} // namespace visca
