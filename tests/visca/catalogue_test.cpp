// The catalogue as data: every row's pattern and answer can be read, each
// row's message comes back as that row with its fields, names are unique,
// and the registers hold their own reset values. Then the decoder's verdicts
// and the meaning texts on frames written out by hand: one table of every
// kind of frame the host and the camera meet, and the refusals.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "visca/catalogue.h"
#include "visca/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives the first range the row sets for the field, or nullptr when it sets none. acceptedFields()
// takes nullptr as leave to pick a value by the row's op instead. The pointer leads into the row's
// own ranges, not to a copy.
const visca::Range *rangeOf(const visca::Row &row, char field) {
    for (const visca::Range &r : row.ranges) {
        if (r.field == field) {
            return &r;
        }
    }
    return nullptr;
}

// Walks up from the low end to the first value the range takes. A nonzero r.only is a bit mask in
// which bit v stands for the value v; 0 means that the whole span from low to high is allowed.
// With low 1 and a mask of 0x2C09 (bits 0, 3, 10, 11 and 13), 1 and 2 fail the test and 3 is
// returned.
std::uint32_t lowestAllowed(const visca::Range &r) {
    for (std::uint32_t v = r.low; v <= r.high; ++v) {
        // The test for v < 32 has to come before the shift, because shifting a 32-bit number by 32
        // or more is undefined. A range with a mask therefore allows nothing above 31, even if its
        // high end lies further up.
        if (r.only == 0 || (v < 32 && ((r.only >> v) & 1u) != 0)) {
            return v;
        }
    }
    // Reached when no value from low to high passes the mask, or when low is above high. The
    // result is then not a value the range allows.
    return r.low;
}

// A value for each field that the row accepts: the low end of its range,
// the register's reset value for a setting, 1 otherwise (a moving pan/tilt
// needs a speed other than 0).
visca::Fields acceptedFields(const visca::Row &row) {
    visca::Fields fields;
    // The fields come from the row's command pattern, not from its answer, so the result suits
    // encode() and not encodeAnswer().
    const visca::PatternFields pf = visca::patternFields(row.pattern);
    for (std::size_t i = 0; i < pf.count; ++i) {
        const char f = pf.items[i].field;
        std::uint32_t value = 1;
        // A range goes before the register: a setField row that limits its field p gets the low
        // end of that range, and the reset value is taken for p only where the row gives no range.
        if (const visca::Range *r = rangeOf(row, f)) {
            value = lowestAllowed(*r);
        } else if (row.op == visca::Op::setField && f == 'p') {
            value = visca::registerInfo(row.reg).reset;
        }
        fields.set(f, value);
    }
    return fields;
}

// Makes an owned string of the name, which the set of strings in the uniqueness test can hold and
// compare by its text.
std::string nameOf(const visca::Row &row) { return std::string(row.name); }

// Reads the patterns with patternFields() alone, without building a message. The checks are
// EXPECTs, so one run lists all the rows that fail, each with its name.
TEST(Catalogue, EveryPatternAndAnswerReads) {
    for (const visca::Row &row : visca::catalogue()) {
        EXPECT_TRUE(visca::patternFields(row.pattern).valid) << row.name;
        // An equality, so it fails both ways: for an inquiry without an answer pattern and for a
        // command that has one.
        EXPECT_EQ(visca::isInquiry(row), !row.answer.empty()) << row.name;
        if (visca::isInquiry(row)) {
            const visca::PatternFields answer = visca::patternFields(row.answer);
            EXPECT_TRUE(answer.valid) << row.name;
            for (std::size_t i = 0; i < answer.count; ++i) {
                // Searches the row's bindings for the letter of this answer field. A field without
                // a binding would have no register behind its value. The check goes one way: a
                // binding whose letter is missing from the answer pattern is not noticed here.
                bool bound = false;
                for (const visca::Binding &b : row.answers) {
                    bound = bound || b.field == answer.items[i].field;
                }
                EXPECT_TRUE(bound) << row.name << ": answer field " << answer.items[i].field;
            }
        }
    }
}

TEST(Catalogue, NamesAreUniqueAndFindable) {
    std::set<std::string> names;
    for (const visca::Row &row : visca::catalogue()) {
        // insert() reports false in second when the set already holds the name, so the later of
        // two rows with the same name is the one reported.
        EXPECT_TRUE(names.insert(nameOf(row)).second) << row.name;
        // Names are kept to lower-case letters, digits and hyphens; a new row with a capital, a
        // space or an underscore fails here.
        EXPECT_EQ(row.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos)
            << row.name;
        // Compares addresses, not contents: findRow() must lead to the very element the loop is
        // standing on. Two calls of catalogue() must therefore give the same rows in memory, and a
        // copy of the row would fail.
        EXPECT_EQ(visca::findRow(row.name), &row);
    }
    EXPECT_EQ(visca::findRow("no-such-row"), nullptr);
}

// Goes round in a circle: encode() builds a message from a row and values it accepts, and decode()
// must find the same row, address and values in the bytes. A new row whose bytes are already
// matched by another row shows up here.
TEST(Catalogue, EachRowsMessageDecodesAsThatRow) {
    for (const visca::Row &row : visca::catalogue()) {
        // Address 8 is the broadcast address and gives the header 88; the other rows go to camera
        // 3 with the header 83. A number other than 1 shows that the address is carried through
        // and not assumed.
        const std::uint8_t address = visca::isBroadcast(row) ? 8 : 3;
        const visca::Fields fields = acceptedFields(row);
        const auto message = visca::encode(row, address, fields);
        // An ASSERT, because the message is dereferenced below. The first row that cannot be
        // encoded thus ends the whole test, and the rows after it are not tried.
        ASSERT_TRUE(message) << row.name;
        const visca::Decoded d = visca::decode(message->view());
        EXPECT_EQ(d.fault, visca::FrameFault::none) << row.name << ": " << visca::hexBytes(message->view());
        // The rows are compared by address. On a failure the text names the row that took the
        // message instead, or says "nothing" when d.row is null.
        EXPECT_EQ(d.row, &row) << row.name << " read as " << (d.row ? d.row->name : "nothing");
        EXPECT_EQ(d.address, address) << row.name;
        // Compares the fields by their letters, so the decoder may store them in another order
        // than the encoder was given.
        for (std::uint8_t i = 0; i < fields.count; ++i) {
            EXPECT_EQ(d.fields.get(fields.letters[i]), fields.values[i]) << row.name << " field " << fields.letters[i];
        }
        EXPECT_EQ(visca::describe(d).find('{'), std::string::npos) << row.name;
    }
}

// The same circle for answers: encodeAnswer() writes high values into the answer pattern and
// decodeAnswer() must return them. Rows that are not inquiries have no answer pattern and are
// passed over.
TEST(Catalogue, EachInquiryAnswerReadsBack) {
    for (const visca::Row &row : visca::catalogue()) {
        if (!visca::isInquiry(row)) {
            continue;
        }
        visca::Fields fields;
        const visca::PatternFields pf = visca::patternFields(row.answer);
        for (std::size_t i = 0; i < pf.count; ++i) {
            // The highest value the field holds, but never FF, the terminator.
            const std::uint32_t high = pf.items[i].bits % 8 == 0 ? 0xFE : (1u << pf.items[i].bits) - 1;
            // The mask cuts the value to the width of the field: 4 bits give F, 8 bits give FE and
            // 16 bits give 00FE. An FF byte among the data would end the message early. The width
            // must stay below 32, since 1u is shifted by it.
            fields.set(pf.items[i].field, high & ((1u << pf.items[i].bits) - 1));
        }
        const visca::Message answer = visca::encodeAnswer(row, 5, fields);
        ASSERT_GT(answer.length, 2) << row.name;
        // A camera's answer carries its address in the high half of the first byte, with 8 added:
        // 5 + 8 is D, so the byte is D0.
        EXPECT_EQ(answer.bytes[0], 0xD0) << row.name;
        const auto read = visca::decodeAnswer(row, answer.view());
        ASSERT_TRUE(read) << row.name << ": " << visca::hexBytes(answer.view());
        for (std::size_t i = 0; i < pf.count; ++i) {
            EXPECT_EQ(read->get(pf.items[i].field), fields.get(pf.items[i].field)) << row.name;
        }
        // 90 41 FF is an acknowledgement for socket 1. It has a reply header and a terminator, but
        // no inquiry may take it for its answer.
        EXPECT_FALSE(visca::decodeAnswer(row, Bytes{0x90, 0x41, 0xFF})) << row.name;
    }
}

TEST(Catalogue, RegistersAndSettingsAgree) {
    // Starts at 1 and stops before Register::count, which serves as the bound and is not looked up
    // itself.
    for (std::size_t i = 1; i < static_cast<std::size_t>(visca::Register::count); ++i) {
        const auto reg = static_cast<visca::Register>(i);
        const visca::RegisterInfo &info = visca::registerInfo(reg);
        // The entry found for a register must name that same register, so an entry that has
        // slipped to another place is caught.
        EXPECT_EQ(info.reg, reg) << i;
        EXPECT_TRUE(visca::registerAllows(info, info.reset)) << info.name;
    }
    // Collects the registers that the inquiries' answers are bound to. This needs a full pass of
    // its own before the commands are checked, since a command may stand in the catalogue ahead of
    // the inquiry that reads its register.
    std::set<visca::Register> read;
    for (const visca::Row &row : visca::catalogue()) {
        for (const visca::Binding &b : row.answers) {
            read.insert(b.reg);
        }
    }
    for (const visca::Row &row : visca::catalogue()) {
        switch (row.op) {
        case visca::Op::set:
            // A set row carries its value in the row itself, so the value can be checked against
            // the register here. It then falls through to the checks shared with the other ops
            // that change a register.
            EXPECT_TRUE(visca::registerAllows(visca::registerInfo(row.reg), row.value)) << row.name;
            [[fallthrough]];
        case visca::Op::setField:
        case visca::Op::toggle:
        case visca::Op::stepUp:
        case visca::Op::stepDown:
        case visca::Op::stepReset:
            // Whatever a command sets, an inquiry reads back.
            EXPECT_NE(row.reg, visca::Register::none) << row.name;
            EXPECT_TRUE(read.count(row.reg)) << row.name << " sets a register no inquiry reads";
            break;
        // Rows with other ops are not held to these rules and may go without a register.
        default: break;
        }
    }
}

// A row by its name in the catalogue and the word actionWord() must give for it. An empty word is
// a valid expectation, as for "home".
struct WordCase {
    const char *row;
    const char *action;
};

class ActionWord : public testing::TestWithParam<WordCase> {};

TEST_P(ActionWord, IsTheRowsOwn) {
    // The ASSERT below stops a misspelt or renamed row from being dereferenced, and prints the
    // name that was not found.
    const visca::Row *row = visca::findRow(GetParam().row);
    ASSERT_NE(row, nullptr) << GetParam().row;
    EXPECT_EQ(visca::actionWord(*row), GetParam().action);
}

// The word is not cut out of the row's name: "memory-set" must give "store". The pairs also cover
// a variable-speed row, where "zoom-tele-variable" gives plain "tele".
INSTANTIATE_TEST_SUITE_P(Rows, ActionWord,
                         testing::Values(WordCase{"zoom-tele-variable", "tele"}, WordCase{"zoom-stop", "stop"},
                                         WordCase{"focus-near", "near"}, WordCase{"focus-auto", "auto"},
                                         WordCase{"iris-reset", "reset"}, WordCase{"memory-set", "store"},
                                         WordCase{"memory-recall", "recall"}, WordCase{"home", ""}));

// Names depend on the field as well as the value. Where there is no name, the number itself comes
// back as text, both for a value without one (7 in q) and for a field that has none at all (V).
TEST(ValueName, ComesFromTheRowsMeaning) {
    const visca::Row *drive = visca::findRow("pan-tilt-drive");
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(visca::valueName(*drive, 'p', 1), "left");
    EXPECT_EQ(visca::valueName(*drive, 'p', 3), "stop");
    EXPECT_EQ(visca::valueName(*drive, 'q', 2), "down");
    EXPECT_EQ(visca::valueName(*drive, 'q', 7), "7") << "a value it gives no name";
    EXPECT_EQ(visca::valueName(*drive, 'V', 6), "6") << "a field it names no values of";
}

// A whole frame, header and terminator included, with the exact text describe() must give. For a
// refused frame that is "not accepted: " followed by the reason.
struct FrameCase {
    Bytes frame;
    const char *meaning;
};

class Names : public testing::TestWithParam<FrameCase> {};

TEST_P(Names, TheFrame) {
    // The result of decode() goes to describe() without a look at its fault, so describe() must
    // cope with refused frames too. That lets one table hold both kinds.
    const visca::Decoded d = visca::decode(GetParam().frame);
    EXPECT_EQ(visca::describe(d), GetParam().meaning) << visca::hexBytes(GetParam().frame);
}

// Positions travel four bits to a byte: 0F 0C 0E 00 joins to FCE0, which is -800 as a signed
// 16-bit number, and 00 03 0E 08 is 03E8, or 1000. Drive speeds are printed in hex as sent. In a
// variable zoom byte the high half is the direction and the low half the speed, so 23 is tele at
// 3. The limit clear frames show that a wrong byte in the fixed tail counts as a bad parameter,
// not as an unknown command.
INSTANTIATE_TEST_SUITE_P(
    ByHand, Names,
    testing::Values(
        FrameCase{{0x81, 0x01, 0x06, 0x01, 0xA6, 0x28, 0x02, 0x03, 0xFF},
                  "pan/tilt drive: pan right speed A6, tilt stop speed 28"},
        FrameCase{{0x81, 0x01, 0x06, 0x01, 0xA6, 0x88, 0x01, 0x01, 0xFF},
                  "pan/tilt drive: pan left speed A6, tilt up speed 88"},
        FrameCase{{0x87, 0x01, 0x06, 0x01, 0xFE, 0x9D, 0x03, 0x02, 0xFF},
                  "pan/tilt drive: pan stop speed FE, tilt down speed 9D"},
        FrameCase{{0x81, 0x01, 0x04, 0x07, 0x23, 0xFF}, "zoom drive: tele speed 3"},
        FrameCase{{0x81, 0x01, 0x04, 0x07, 0x36, 0xFF}, "zoom drive: wide speed 6"},
        FrameCase{{0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}, "zoom drive: stop"},
        FrameCase{{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, "zoom drive: tele at standard speed"},
        FrameCase{{0x81, 0x01, 0x04, 0x08, 0x30, 0xFF}, "focus drive: near speed 0"},
        FrameCase{{0x81, 0x01, 0x04, 0x08, 0x21, 0xFF}, "focus drive: far speed 1"},
        FrameCase{{0x81, 0x01, 0x04, 0x08, 0x00, 0xFF}, "focus drive: stop"},
        FrameCase{{0x81, 0x01, 0x04, 0x38, 0x02, 0xFF}, "focus mode: auto"},
        FrameCase{{0x81, 0x01, 0x04, 0x38, 0x03, 0xFF}, "focus mode: manual"},
        FrameCase{{0x81, 0x01, 0x04, 0x0B, 0x02, 0xFF}, "iris: up"},
        FrameCase{{0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF}, "iris: down"},
        FrameCase{{0x81, 0x01, 0x04, 0x0B, 0x00, 0xFF}, "iris: reset"},
        FrameCase{{0x81, 0x01, 0x04, 0x3F, 0x01, 0x02, 0xFF}, "preset store: 2"},
        FrameCase{{0x82, 0x01, 0x04, 0x3F, 0x02, 0x06, 0xFF}, "preset recall: 6"},
        FrameCase{{0x81, 0x01, 0x00, 0x01, 0xFF}, "interface clear"},
        FrameCase{{0x81, 0x09, 0x00, 0x02, 0xFF}, "version inquiry"},
        FrameCase{{0x83, 0x09, 0x06, 0x12, 0xFF}, "pan/tilt position inquiry"},
        FrameCase{{0x81, 0x09, 0x04, 0x47, 0xFF}, "zoom position inquiry"},
        FrameCase{{0x81, 0x09, 0x04, 0x48, 0xFF}, "focus position inquiry"},
        FrameCase{{0x81, 0x09, 0x04, 0x38, 0xFF}, "focus mode inquiry"},
        FrameCase{{0x88, 0x30, 0x01, 0xFF}, "address set (broadcast): first address 1"},
        FrameCase{{0x88, 0x01, 0x00, 0x01, 0xFF}, "interface clear (broadcast)"},
        FrameCase{{0x81, 0x09, 0x06, 0x10, 0xFF}, "pan/tilt status inquiry"},
        // A stopped axis takes any speed byte, 00 included.
        FrameCase{{0x81, 0x01, 0x06, 0x01, 0x18, 0x00, 0x01, 0x03, 0xFF},
                  "pan/tilt drive: pan left speed 18, tilt stop speed 00"},
        FrameCase{{0x81, 0x01, 0x06, 0x01, 0x00, 0x00, 0x03, 0x03, 0xFF},
                  "pan/tilt drive: pan stop speed 00, tilt stop speed 00"},
        FrameCase{{0x81, 0x01, 0x06, 0x01, 0x10, 0x00, 0x02, 0x03, 0xFF},
                  "pan/tilt drive: pan right speed 10, tilt stop speed 00"},
        FrameCase{{0x81, 0x01, 0x06, 0x01, 0x00, 0x10, 0x02, 0x03, 0xFF},
                  "not accepted: parameter byte out of range"},
        FrameCase{{0x81, 0x01, 0x06, 0x02, 0x18, 0x14, 0x0F, 0x0C, 0x0E, 0x00, 0x00, 0x03, 0x0E, 0x08, 0xFF},
                  "absolute position: pan -800, tilt 1000 at speeds 18 14"},
        FrameCase{{0x81, 0x01, 0x04, 0x47, 0x01, 0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D, 0xFF},
                  "zoom and focus direct: zoom 1234, focus ABCD"},
        FrameCase{{0x81, 0x01, 0x04, 0x39, 0x0A, 0xFF}, "AE mode: shutter priority"},
        FrameCase{{0x81, 0x01, 0x04, 0x39, 0x02, 0xFF}, "not accepted: parameter byte out of range"},
        FrameCase{{0x81, 0x01, 0x04, 0x35, 0x04, 0xFF}, "white balance: auto tracing"},
        FrameCase{{0x81, 0x01, 0x04, 0x43, 0x00, 0x00, 0x04, 0x00, 0xFF}, "R gain direct: 40"},
        FrameCase{{0x82, 0x22, 0xFF}, "cancel: socket 2"},
        FrameCase{{0x82, 0x22, 0x00, 0xFF}, "not accepted: wrong length for the command"},
        FrameCase{{0x81, 0x01, 0x06, 0x07, 0x01, 0x01, 0x07, 0x0F, 0x0F, 0x0F, 0x07, 0x0F, 0x0F, 0x0F, 0xFF},
                  "pan/tilt limit clear: up-right"},
        FrameCase{{0x81, 0x01, 0x06, 0x07, 0x01, 0x01, 0x07, 0x0F, 0x0F, 0x0E, 0x07, 0x0F, 0x0F, 0x0F, 0xFF},
                  "not accepted: parameter byte out of range"},
        FrameCase{{0x81, 0x01, 0x04, 0x00, 0x03, 0xFF}, "power: off (standby)"},
        FrameCase{{0x81, 0x09, 0x06, 0x11, 0xFF}, "pan/tilt maximum speed inquiry"},
        FrameCase{{0x81, 0x09, 0x04, 0x99, 0xFF}, "not accepted: unknown command"},
        FrameCase{{0x81, 0x0A, 0x04, 0x38, 0xFF},
                  "not accepted: neither a command nor an inquiry (second byte is not 01 or 09)"}));

TEST(Catalogue, DescribesAnAnswerByItsRegisters) {
    const visca::Row *position = visca::findRow("pan-tilt-position");
    ASSERT_NE(position, nullptr);
    // Position registers count hundredths of a degree: 0F 0F 0C 0E is FFCE, or -50, and reads as
    // -0.50, where the minus sign must survive a whole part of 0. 00 03 0E 08 is 1000 and reads as
    // 10.00.
    const auto fields = visca::decodeAnswer(
        *position, Bytes{0x90, 0x50, 0x0F, 0x0F, 0x0C, 0x0E, 0x00, 0x03, 0x0E, 0x08, 0xFF});
    ASSERT_TRUE(fields);
    EXPECT_EQ(visca::describeAnswer(*position, *fields), "pan position -0.50 degrees, tilt position 10.00 degrees");
    // The lowest signed 16-bit value, 8000, is -32768 and reads as -327.68. The tilt of 5 shows
    // that the hundredths are padded to two digits, 0.05 and not 0.5.
    const auto far = visca::decodeAnswer(
        *position, Bytes{0x90, 0x50, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0xFF});
    ASSERT_TRUE(far);
    EXPECT_EQ(visca::describeAnswer(*position, *far), "pan position -327.68 degrees, tilt position 0.05 degrees");
    const visca::Row *version = visca::findRow("version");
    ASSERT_NE(version, nullptr);
    // Here the data are whole bytes, not halves: 4B 58 joins to 4B58, and the values are printed
    // in hex with their leading zeros.
    const auto v = visca::decodeAnswer(*version, Bytes{0x90, 0x50, 0x4B, 0x58, 0x07, 0x80, 0x01, 0x10, 0x02, 0xFF});
    ASSERT_TRUE(v);
    EXPECT_EQ(visca::describeAnswer(*version, *v), "vendor 4B58, model 0780, ROM version 0110, sockets 02");
}

TEST(Catalogue, EncodesOnlyWhatFitsTheTokens) {
    const visca::Row *zoom = visca::findRow("zoom-tele-variable");
    ASSERT_NE(zoom, nullptr);
    visca::Fields f;
    // 0x10 needs five bits and the speed has four in this pattern. encode() must return nothing
    // rather than drop the top bit, which would send speed 0.
    f.set('p', 0x10);
    EXPECT_FALSE(visca::encode(*zoom, 1, f));
    // Setting the same letter again replaces the first value. The 5 then lands in the low half of
    // the byte 25, next to the fixed 2 for tele.
    f.set('p', 5);
    EXPECT_EQ(visca::hexBytes(visca::encode(*zoom, 1, f)->view()), "81 01 04 07 25 FF");
}

} // namespace
