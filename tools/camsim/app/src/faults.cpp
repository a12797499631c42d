/*
 * Reads fault names and values into FaultSettings, prints them back, and supplies the random draws
 * and the counts that the faults use. parseFault tries the answer kinds first and then the table
 * of faults, where each row names the type of value that setValue must read. The same table drives
 * the help text, the names and the description. Chances are held as millionths throughout, and
 * Chance turns them into yes or no from a state that moves on with each draw.
 */
#include "camsim_app/faults.h"

#include <utility>
#include <vector>

#include "cmdline/cmdline.h"

namespace camsim::app {
namespace {

enum class Value : std::uint8_t { none, milliseconds, chance, count, port };

// The rows must stand in the order of FaultKind, because faultName uses the kind as an index.
struct FaultRow {
    FaultKind kind;
    std::string_view name;
    Value value;
};

// Every fault with its name, as --fault takes it, and the value it needs.
constexpr FaultRow faultRows[] = {
    {FaultKind::latency, "latency", Value::milliseconds},
    {FaultKind::jitter, "jitter", Value::milliseconds},
    {FaultKind::loss, "loss", Value::chance},
    {FaultKind::duplicate, "duplicate", Value::chance},
    {FaultKind::reorder, "reorder", Value::chance},
    {FaultKind::disconnectAfter, "disconnect-after", Value::count},
    {FaultKind::noCompletion, "no-completion", Value::none},
    {FaultKind::slowInquiry, "slow-inquiry", Value::milliseconds},
    {FaultKind::busyInquiry, "busy-inquiry", Value::none},
    {FaultKind::replyPort, "reply-port", Value::port},
    {FaultKind::deafAfterReply, "deaf-after-reply", Value::milliseconds},
    {FaultKind::networkChange, "network-change", Value::none},
    {FaultKind::garble, "garble", Value::chance},
};
// Catches a missing or extra row, but not two rows that changed places.
static_assert(std::size(faultRows) == faultKindCount);

constexpr std::pair<std::string_view, Fault> answerKinds[] = {
    {"silent", Fault::silent}, {"syntax", Fault::syntax}, {"busy", Fault::busy},
    {"garbage", Fault::garbage}, {"flood", Fault::flood}};

// Ten minutes, the ceiling for every value in milliseconds.
constexpr std::uint32_t mostMs = 600000;

// "0", "1", "0.25", "1.000": a chance from 0 to 1 with at most six
// decimals, as millionths.
bool chanceValue(std::string_view text, std::uint32_t &ppm) {
    const std::size_t dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    const std::string_view part = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // One digit, 0 or 1, stands before the point. A point with nothing behind it is refused, and
    // so is a seventh decimal, which would be less than a millionth.
    if (whole.size() != 1 || (whole[0] != '0' && whole[0] != '1') ||
        (dot != std::string_view::npos && (part.empty() || part.size() > 6))) {
        return false;
    }
    std::uint32_t value = whole[0] == '1' ? certain : 0;
    // The weight of the first decimal: 0.25 adds 2 * 100000 and 5 * 10000, which gives 250000.
    std::uint32_t scale = certain / 10;
    for (const char c : part) {
        if (c < '0' || c > '9') {
            return false;
        }
        value += static_cast<std::uint32_t>(c - '0') * scale;
        scale /= 10;
    }
    // Refuses 1.5, which passes the test of the first digit, while 1.000 comes to exactly certain
    // and is taken.
    if (value > certain) {
        return false;
    }
    ppm = value;
    return true;
}

bool setValue(const FaultRow &row, std::string_view text, FaultSettings &s, std::string &why) {
    std::int64_t n = 0;
    // Reads text into n and names the range in why if that fails. The bounds also make the
    // narrowing casts below lose nothing.
    const auto number = [&](std::int64_t low, std::int64_t high, std::string_view unit) {
        if (cmdline::number(text, low, high, n)) {
            return true;
        }
        why = std::string(row.name).append(" expects ").append(std::to_string(low)).append(" to ")
                  .append(std::to_string(high)).append(unit);
        return false;
    };
    switch (row.value) {
    case Value::none: return true;
    case Value::chance:
        // Picks the field by kind, and the last branch takes whatever is not named. A new chance
        // fault needs its own line here, or its value would go to garblePpm.
        if (std::uint32_t ppm = 0; chanceValue(text, ppm)) {
            (row.kind == FaultKind::loss        ? s.lossPpm
             : row.kind == FaultKind::duplicate ? s.duplicatePpm
             : row.kind == FaultKind::reorder   ? s.reorderPpm
                                                : s.garblePpm) = ppm;
            return true;
        }
        why = std::string(row.name).append(" expects a chance from 0 to 1, such as 0.25");
        return false;
    case Value::count:
        if (!number(1, 1'000'000'000, " messages")) {
            return false;
        }
        s.disconnectAfter = static_cast<std::uint32_t>(n);
        return true;
    case Value::port:
        if (!number(1, 65535, "")) {
            return false;
        }
        s.replyPort = static_cast<std::uint16_t>(n);
        return true;
    // As with the chances, the last branch is a catch-all, here deafAfterReplyMs. Zero is a valid
    // delay.
    case Value::milliseconds:
        if (!number(0, mostMs, " milliseconds")) {
            return false;
        }
        (row.kind == FaultKind::latency       ? s.latencyMs
         : row.kind == FaultKind::jitter      ? s.jitterMs
         : row.kind == FaultKind::slowInquiry ? s.slowInquiryMs
                                              : s.deafAfterReplyMs) = static_cast<std::uint32_t>(n);
        return true;
    }
    return false;
}

// known tells whether the text was an answer kind at all, apart from the result. busy after syntax
// is known but fails; latency=5 is not known yet succeeds, so that parseFault goes on to the
// table.
bool parseAnswerKind(std::string_view text, FaultSettings &s, std::string &why, bool &known) {
    known = true;
    if (text == "none") {
        return true;
    }
    for (const auto &[name, kind] : answerKinds) {
        if (text != name) {
            continue;
        }
        // Giving the same kind twice is accepted; only a different second one is refused.
        if (s.answers != Fault::none && s.answers != kind) {
            why = "the camera answers one way at a time: silent, syntax, busy, garbage and flood do not go together";
            return false;
        }
        s.answers = kind;
        return true;
    }
    known = false;
    return true;
}

std::string chanceText(std::uint32_t ppm) {
    if (ppm == certain) {
        return "1";
    }
    // Adding certain keeps the leading zeros: 50000 gives 1050000, then 050000, then 05 and so
    // 0.05. For 0 no digit is left and the text is 0.
    std::string digits = std::to_string(certain + ppm).substr(1); // six digits
    while (!digits.empty() && digits.back() == '0') {
        digits.pop_back();
    }
    return digits.empty() ? "0" : std::string("0.").append(digits);
}

} // namespace

std::string knownFaults() {
    std::vector<std::string> names;
    for (const auto &entry : answerKinds) {
        names.emplace_back(entry.first);
    }
    names.emplace_back("none");
    for (const FaultRow &row : faultRows) {
        std::string name(row.name);
        switch (row.value) {
        case Value::none: break;
        case Value::milliseconds: name += "=MS"; break;
        case Value::chance: name += "=P"; break;
        case Value::count: name += "=N"; break;
        case Value::port: name += "=PORT"; break;
        }
        names.push_back(std::move(name));
    }
    std::string text = "expected ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Commas between the names, and "or" before the last.
        text.append(i == 0 ? "" : i + 1 == names.size() ? " or " : ", ").append(names[i]);
    }
    return text;
}

std::string_view faultName(FaultKind kind) noexcept { return faultRows[static_cast<std::size_t>(kind)].name; }

// Names the faults that take a chance, and jitter, whose delay is drawn. A new fault that uses
// Chance belongs here too.
bool FaultSettings::drawsChance() const noexcept {
    return has(FaultKind::jitter) || has(FaultKind::loss) || has(FaultKind::duplicate) ||
           has(FaultKind::reorder) || has(FaultKind::garble);
}

// Each call adds one fault to s and leaves the earlier ones in place, so a caller can repeat it
// for a list.
bool parseFault(std::string_view text, FaultSettings &s, std::string &why) {
    bool known = false;
    // Settles the text if it was an answer kind, good or bad. Success is read from why, so it must
    // come in empty: leftover text would turn a good answer kind into a failure.
    if (!parseAnswerKind(text, s, why, known) || known) {
        return known && why.empty();
    }
    const std::size_t equals = text.find('=');
    const std::string_view name = text.substr(0, equals);
    for (const FaultRow &row : faultRows) {
        if (name != row.name) {
            continue;
        }
        const bool given = equals != std::string_view::npos;
        // One test for both mistakes, a value too many and a value missing. loss= counts as given
        // here, and setValue then refuses the empty text.
        if (given != (row.value != Value::none)) {
            why = std::string(row.name).append(given ? " takes no value" : " needs a value, as in ")
                      .append(given ? "" : std::string(row.name).append("=").append(
                                               row.value == Value::chance ? "0.25" : "100"));
            return false;
        }
        if (!setValue(row, given ? text.substr(equals + 1) : std::string_view{}, s, why)) {
            return false;
        }
        // Set only after the value was read, so a refused value does not switch the fault on.
        s.on[static_cast<std::size_t>(row.kind)] = true;
        return true;
    }
    why = knownFaults();
    return false;
}

// Puts the answer kind first and the rest in table order, in the spelling parseFault takes. A loss
// given as 0.250 comes back as loss=0.25.
std::string describeFaults(const FaultSettings &s) {
    std::string text;
    if (s.answers != Fault::none) {
        for (const auto &[name, kind] : answerKinds) {
            if (kind == s.answers) {
                text = name;
            }
        }
    }
    for (const FaultRow &row : faultRows) {
        if (!s.has(row.kind)) {
            continue;
        }
        text.append(text.empty() ? "" : " ").append(row.name);
        switch (row.kind) {
        case FaultKind::latency: text.append("=").append(std::to_string(s.latencyMs)); break;
        case FaultKind::jitter: text.append("=").append(std::to_string(s.jitterMs)); break;
        case FaultKind::loss: text.append("=").append(chanceText(s.lossPpm)); break;
        case FaultKind::duplicate: text.append("=").append(chanceText(s.duplicatePpm)); break;
        case FaultKind::reorder: text.append("=").append(chanceText(s.reorderPpm)); break;
        case FaultKind::disconnectAfter: text.append("=").append(std::to_string(s.disconnectAfter)); break;
        case FaultKind::slowInquiry: text.append("=").append(std::to_string(s.slowInquiryMs)); break;
        case FaultKind::replyPort: text.append("=").append(std::to_string(s.replyPort)); break;
        case FaultKind::deafAfterReply: text.append("=").append(std::to_string(s.deafAfterReplyMs)); break;
        case FaultKind::garble: text.append("=").append(chanceText(s.garblePpm)); break;
        // The faults without a value show their name alone. A new one with a value needs its own
        // case, or the value is left out.
        default: break;
        }
    }
    return text.empty() ? "none" : text;
}

// Goes through the kinds in their own order, so the same marks give the same text however they
// were set. No marks give an empty text.
std::string markNames(std::uint32_t marks) {
    std::string text;
    for (std::size_t i = 0; i < faultKindCount; ++i) {
        if ((marks & markOf(static_cast<FaultKind>(i))) != 0) {
            text.append(text.empty() ? "" : ",").append(faultName(static_cast<FaultKind>(i)));
        }
    }
    return text;
}

// The state moves by a fixed step and the result is mixed from it, so an equal starting state
// repeats the same draws.
std::uint64_t Chance::next() noexcept {
    state_ += 0x9E3779B97F4A7C15u;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

bool Chance::happens(std::uint32_t ppm) noexcept {
    // A zero chance uses up no draw, so it leaves the later draws as they would have been.
    if (ppm == 0) {
        return false;
    }
    // The remainder runs from 0 to certain - 1, so 250000 comes true about one time in four and
    // certain every time.
    return next() % certain < ppm;
}

std::uint32_t Chance::upTo(std::uint32_t most) noexcept {
    if (most == 0) {
        return 0;
    }
    // Both ends are included: a most of 20 gives 0 to 20. The sum is made in 64 bits, as the
    // largest 32-bit value plus one would wrap to 0 and be divided by.
    return static_cast<std::uint32_t>(next() % (std::uint64_t{most} + 1));
}

void FaultLog::met(FaultKind kind, std::string_view controller) {
    const auto index = static_cast<std::size_t>(kind);
    ++total_[index];
    // Looked up by the view; a string is built only when a controller is met for the first time.
    auto at = byController_.find(controller);
    if (at == byController_.end()) {
        at = byController_.emplace(std::string(controller), Counts{}).first;
    }
    ++at->second[index];
    // Called last, so the counts already include this fault when the observer runs.
    if (observer_) {
        observer_(kind, controller);
    }
}

bool garbleOne(visca::Message &reply, Chance &chance) noexcept {
    // Guards the length - 1 below, which would wrap round for an empty reply.
    if (reply.length == 0) {
        return false;
    }
    const std::uint32_t at = chance.upTo(reply.length - 1u);
    // A change of 1..255, so that the byte is never left as it was.
    reply.bytes[at] = static_cast<std::uint8_t>(reply.bytes[at] ^ (1u + chance.upTo(254)));
    return true;
}

} // namespace camsim::app
