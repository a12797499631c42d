// The settings a camera keeps in its registers: set, stepped and reset by
// the catalogue's generic rows, and read back by their inquiries. First a
// table with the numbers written out, then every generic row of the
// catalogue against the inquiry of its register.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "camsim/chain.h"
#include "chain_support.h"
#include "visca/catalogue.h"

namespace {

using camsimtest::Bytes;

// Each case runs against a camera chain of its own: the commands go in first, the inquiry last,
// and the answer shows what the register then holds. The replies are also counted, so a command
// that was wrongly refused or accepted shows up even when the register reads right. In "shutter
// direct past 15 refused" the one command must give one syntax error and no completion, and the
// inquiry must still read 07. The second half of the tests takes its expectations from the
// catalogue's own register limits instead of from written bytes.
struct SettingCase {
    const char *name;
    std::vector<Bytes> commands; // all at moment 0
    Bytes inquiry;
    const char *answer;
    std::size_t refused = 0;     // commands answered with a syntax error
};

// GoogleTest finds this by argument-dependent lookup, so a failing case prints its name instead of
// a dump of the struct's bytes.
void PrintTo(const SettingCase &c, std::ostream *os) { *os << c.name; }

class SettingReadsBack : public testing::TestWithParam<SettingCase> {};

// The expected answer is written without the "0: " that starts each compared reply line, so the
// prefix is added here.
TEST_P(SettingReadsBack, ThroughItsInquiry) {
    const SettingCase &c = GetParam();
    std::vector<camsimtest::Step> steps;
    for (const Bytes &command : c.commands) {
        steps.push_back({0, command});
    }
    // The inquiry goes last, so that its answer is the last reply and reads the register after the
    // commands have acted on it.
    steps.push_back({0, c.inquiry});
    // A new chain for each case: the expected values count from the start values, as in "R gain up
    // from 80", which must read 81.
    camsim::Chain chain;
    const std::vector<std::string> replies = camsimtest::run(chain, steps, 0);
    // back() on an empty vector is undefined, so the test has to stop here when nothing came back.
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back(), std::string("0: ") + c.answer);
    // Only whole lines equal to the syntax error count, so ACKs and the inquiry's answer do not
    // disturb the number.
    EXPECT_EQ(static_cast<std::size_t>(std::count(replies.begin(), replies.end(), "0: 90 60 02 FF")),
              c.refused);
    // The commands that were not refused must each complete, and on socket 1. "B gain reset after
    // steps" sends three and refuses none, so it needs three completions.
    EXPECT_EQ(static_cast<std::size_t>(std::count(replies.begin(), replies.end(), "0: 90 51 FF")),
              c.commands.size() - c.refused);
}

// The buffer is filled with FF, so the terminator is already in place once the two header bytes
// and the body are written over the front. up(0x03) passes 04 03 02 and gets 81 01 04 03 02 FF.
Bytes cmd(std::initializer_list<std::uint8_t> body) {
    Bytes b(body.size() + 3, 0xFF);
    b[0] = 0x81;
    b[1] = 0x01;
    std::copy(body.begin(), body.end(), b.begin() + 2);
    return b;
}
// For example, inq(0x04, 0x43) gives 81 09 04 43 FF.
Bytes inq(std::uint8_t group, std::uint8_t item) { return {0x81, 0x09, group, item, 0xFF}; }
// 8x 01 04 II 00 00 0p 0q FF.
Bytes direct(std::uint8_t item, std::uint8_t value) {
    // The value travels as two half-bytes, high one first: 0x16 becomes 01 06. The casts are
    // needed because the shift and the mask yield int, which a braced list of bytes does not
    // accept without one.
    return cmd({0x04, item, 0x00, 0x00, static_cast<std::uint8_t>(value >> 4),
                static_cast<std::uint8_t>(value & 0x0F)});
}
// In the table, steps and resets name a setting by an item 0x40 below the one its direct command
// and inquiry use: R gain is stepped with 03 but set and read with 43.
Bytes up(std::uint8_t item) { return cmd({0x04, item, 0x02}); }
Bytes down(std::uint8_t item) { return cmd({0x04, item, 0x03}); }
Bytes reset(std::uint8_t item) { return cmd({0x04, item, 0x00}); }

// Numeric settings answer in half-bytes, so 80 reads 00 00 08 00, while modes and switches answer
// in a single byte. A refused case asks for the register it tried to change, and expects its start
// value. Names go through caseName because GoogleTest takes only letters, digits and underscores
// in them, and they must stay distinct.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingReadsBack,
    testing::Values(
        SettingCase{"R gain starts at 80", {}, inq(0x04, 0x43), "90 50 00 00 08 00 FF"},
        SettingCase{"R gain direct 40", {direct(0x43, 0x40)}, inq(0x04, 0x43), "90 50 00 00 04 00 FF"},
        SettingCase{"R gain up from 80", {up(0x03)}, inq(0x04, 0x43), "90 50 00 00 08 01 FF"},
        SettingCase{"R gain up at FF stays FF", {direct(0x43, 0xFF), up(0x03)}, inq(0x04, 0x43),
                    "90 50 00 00 0F 0F FF"},
        SettingCase{"B gain down at 00 stays 00", {direct(0x44, 0x00), down(0x04)}, inq(0x04, 0x44),
                    "90 50 00 00 00 00 FF"},
        SettingCase{"B gain reset after steps", {down(0x04), down(0x04), reset(0x04)}, inq(0x04, 0x44),
                    "90 50 00 00 08 00 FF"},
        SettingCase{"shutter up twice from 07", {up(0x0A), up(0x0A)}, inq(0x04, 0x4A), "90 50 00 00 00 09 FF"},
        SettingCase{"shutter direct past 15 refused", {direct(0x4A, 0x16)}, inq(0x04, 0x4A),
                    "90 50 00 00 00 07 FF", 1},
        SettingCase{"iris starts at 08", {}, inq(0x04, 0x4B), "90 50 00 00 00 08 FF"},
        SettingCase{"iris up at 11 stays 11", {direct(0x4B, 0x11), up(0x0B)}, inq(0x04, 0x4B),
                    "90 50 00 00 01 01 FF"},
        SettingCase{"iris reset", {up(0x0B), reset(0x0B)}, inq(0x04, 0x4B), "90 50 00 00 00 08 FF"},
        SettingCase{"gain down at 00 stays 00", {down(0x0C)}, inq(0x04, 0x4C), "90 50 00 00 00 00 FF"},
        SettingCase{"gain up at 0F stays 0F", {direct(0x4C, 0x0F), up(0x0C)}, inq(0x04, 0x4C),
                    "90 50 00 00 00 0F FF"},
        SettingCase{"bright up at 1F stays 1F", {direct(0x4D, 0x1F), up(0x0D)}, inq(0x04, 0x4D),
                    "90 50 00 00 01 0F FF"},
        SettingCase{"exposure compensation on", {cmd({0x04, 0x3E, 0x02})}, inq(0x04, 0x3E), "90 50 02 FF"},
        SettingCase{"exposure compensation level up from 07", {up(0x0E)}, inq(0x04, 0x4E),
                    "90 50 00 00 00 08 FF"},
        SettingCase{"aperture down from 05", {down(0x02)}, inq(0x04, 0x42), "90 50 00 00 00 04 FF"},
        SettingCase{"white balance outdoor", {cmd({0x04, 0x35, 0x02})}, inq(0x04, 0x35), "90 50 02 FF"},
        SettingCase{"white balance 6 refused", {cmd({0x04, 0x35, 0x06})}, inq(0x04, 0x35), "90 50 00 FF", 1},
        SettingCase{"white balance trigger changes nothing", {cmd({0x04, 0x10, 0x05})}, inq(0x04, 0x35),
                    "90 50 00 FF"},
        SettingCase{"AE mode shutter priority", {cmd({0x04, 0x39, 0x0A})}, inq(0x04, 0x39), "90 50 0A FF"},
        SettingCase{"AE mode 2 refused", {cmd({0x04, 0x39, 0x02})}, inq(0x04, 0x39), "90 50 00 FF", 1},
        SettingCase{"slow shutter auto", {cmd({0x04, 0x5A, 0x02})}, inq(0x04, 0x5A), "90 50 02 FF"},
        SettingCase{"backlight on", {cmd({0x04, 0x33, 0x02})}, inq(0x04, 0x33), "90 50 02 FF"},
        SettingCase{"picture effect black and white", {cmd({0x04, 0x63, 0x04})}, inq(0x04, 0x63),
                    "90 50 04 FF"},
        SettingCase{"picture effect 3 refused", {cmd({0x04, 0x63, 0x03})}, inq(0x04, 0x63), "90 50 00 FF", 1},
        SettingCase{"mirror on", {cmd({0x04, 0x61, 0x02})}, inq(0x04, 0x61), "90 50 02 FF"},
        SettingCase{"freeze on, off", {cmd({0x04, 0x62, 0x02}), cmd({0x04, 0x62, 0x03})}, inq(0x04, 0x62),
                    "90 50 03 FF"},
        SettingCase{"wide mode full", {cmd({0x04, 0x60, 0x02})}, inq(0x04, 0x60), "90 50 02 FF"},
        SettingCase{"IR cut filter removed", {cmd({0x04, 0x01, 0x02})}, inq(0x04, 0x01), "90 50 02 FF"},
        SettingCase{"digital zoom on", {cmd({0x04, 0x06, 0x02})}, inq(0x04, 0x06), "90 50 02 FF"},
        SettingCase{"AF sensitivity low", {cmd({0x04, 0x58, 0x03})}, inq(0x04, 0x58), "90 50 03 FF"},
        SettingCase{"focus toggle from auto", {cmd({0x04, 0x38, 0x10})}, inq(0x04, 0x38), "90 50 03 FF"},
        SettingCase{"focus toggle twice", {cmd({0x04, 0x38, 0x10}), cmd({0x04, 0x38, 0x10})}, inq(0x04, 0x38),
                    "90 50 02 FF"},
        SettingCase{"focus near limit 3000", {cmd({0x04, 0x28, 0x03, 0x00, 0x00, 0x00})}, inq(0x04, 0x28),
                    "90 50 03 00 00 00 FF"},
        SettingCase{"keylock on", {cmd({0x04, 0x17, 0x02})}, inq(0x04, 0x17), "90 50 02 FF"},
        SettingCase{"camera ID starts at 0001", {}, inq(0x04, 0x22), "90 50 00 00 00 01 FF"},
        SettingCase{"camera ID 1234", {cmd({0x04, 0x22, 0x01, 0x02, 0x03, 0x04})}, inq(0x04, 0x22),
                    "90 50 01 02 03 04 FF"},
        SettingCase{"datascreen toggle from off", {cmd({0x06, 0x06, 0x10})}, inq(0x06, 0x06), "90 50 02 FF"}),
    [](const testing::TestParamInfo<SettingCase> &param) { return camsimtest::caseName(param.param.name); });

// The inquiry that reads a register, and the answer field it fills.
const visca::Row *inquiryOf(visca::Register reg, char &field) {
    // The second answer slot must be empty, so an inquiry that reports several fields is passed
    // over. The first match wins.
    for (const visca::Row &row : visca::catalogue()) {
        if (visca::isInquiry(row) && row.answers[0].reg == reg && row.answers[1].field == 0) {
            field = row.answers[0].field;
            return &row;
        }
    }
    // Without a match, field keeps the value the caller gave it.
    return nullptr;
}

// Sends the row's message with its field p, and reads the register back.
std::optional<std::uint32_t> afterRow(camsim::Chain &chain, const visca::Row &row, std::uint32_t p) {
    // The field is filled in for any row, but handed to the encoder only for setField rows. The
    // others are encoded with no fields, and their p has no effect.
    visca::Fields fields;
    fields.set('p', p);
    const auto sent = visca::encode(row, 1, row.op == visca::Op::setField ? fields : visca::Fields{});
    char field = 0;
    const visca::Row *inquiry = inquiryOf(row.reg, field);
    // A missing inquiry and a failed encoding both end in an empty result, which never equals a
    // number, so the caller's EXPECT_EQ fails.
    const auto asked = inquiry ? visca::encode(*inquiry, 1) : std::nullopt;
    if (!sent || !asked) {
        return std::nullopt;
    }
    // The command has to go in before the inquiry, or the old value would be read.
    chain.receive(0, sent->view());
    chain.receive(0, asked->view());
    std::optional<std::uint32_t> value;
    // Takes out everything due at moment 0, so a second call on the same chain does not begin with
    // these replies. Only a message that decodes as this inquiry's answer sets the value.
    while (const auto r = chain.takeDue(0)) {
        if (const auto answer = visca::decodeAnswer(*inquiry, r->message.view())) {
            value = answer->get(field);
        }
    }
    return value;
}

TEST(CatalogueSettings, EveryGenericRowActsOnItsRegisterAndReadsBack) {
    using visca::Op;
    // Counted so that the test cannot pass by skipping the whole catalogue.
    std::size_t checked = 0;
    for (const visca::Row &row : visca::catalogue()) {
        // Power rows name a register but are left out here; they would otherwise end in the
        // default branch as a failure.
        if (row.reg == visca::Register::none || visca::isInquiry(row) || row.op == Op::power) {
            continue;
        }
        const visca::RegisterInfo &info = visca::registerInfo(row.reg);
        // Each row gets a new chain, because the toggle and step expectations start from the
        // register's reset value.
        camsim::Chain chain;
        switch (row.op) {
        case Op::set: EXPECT_EQ(afterRow(chain, row, 0), row.value) << row.name; break;
        case Op::setField:
            // Both ends of the range must be accepted and read back, the high one on the same
            // chain after the low one.
            EXPECT_EQ(afterRow(chain, row, info.low), info.low) << row.name;
            EXPECT_EQ(afterRow(chain, row, info.high), info.high) << row.name;
            break;
        case Op::toggle:
            // The first toggle must leave the reset value, from 02 to 03 or otherwise to 02, and
            // the second must bring it back.
            EXPECT_EQ(afterRow(chain, row, 0), info.reset == 0x02 ? 0x03u : 0x02u) << row.name;
            EXPECT_EQ(afterRow(chain, row, 0), info.reset) << row.name;
            break;
        case Op::stepUp:
            // A step at the top stays there. R gain, for instance, goes from 80 to 81.
            EXPECT_EQ(afterRow(chain, row, 0), std::min<std::uint32_t>(info.reset + 1u, info.high))
                << row.name;
            break;
        case Op::stepDown:
            // The comparison comes before the subtraction, since an unsigned 0 minus 1 would wrap
            // round. A register that starts at its low end must stay there.
            EXPECT_EQ(afterRow(chain, row, 0), info.reset > info.low ? info.reset - 1u : info.low)
                << row.name;
            break;
        case Op::stepReset: {
            // Moved off its reset value by the up row of the same setting first.
            const std::string name(row.name);
            // The up row is found by name: the last five characters, the length of "reset", are
            // cut off and "up" is put in their place. Renaming either row breaks the pairing.
            const visca::Row *upRow = visca::findRow(name.substr(0, name.size() - 5) + "up");
            ASSERT_NE(upRow, nullptr) << row.name;
            // Without this move, a reset that did nothing would pass as well.
            EXPECT_NE(afterRow(chain, *upRow, 0), info.reset) << row.name;
            EXPECT_EQ(afterRow(chain, row, 0), info.reset) << row.name;
            break;
        }
        // A register row with another operation fails here, so a new operation needs a branch of
        // its own or a place among the skipped rows.
        default: ADD_FAILURE() << row.name << ": a register row that is not generic"; break;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0u);
}

} // namespace
