// camsim's README lists every command and inquiry with an example and the
// replies a camera fresh from reset gives it (with the moment each leaves),
// and every setting with camsim's own range and reset value. This test
// reads both tables and holds them to the catalogue and to the camera
// model, so that neither can drift from what the README says.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "camsim/chain.h"
#include "visca/catalogue.h"
#include "visca/hex.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct TableRow {
    int line = 0;
    std::string name;
    Bytes example;
    std::vector<std::string> replies; // "90 41 FF at 0 ms"
};

struct SettingRow {
    int line = 0;
    std::string name;
    std::string inquiry; // "04 43"
    std::string values;  // "`00`..`FF`" or "`0`, `3`, `A`"
    std::string reset;   // "`80`"
};

Bytes parseHex(const std::string &text) {
    Bytes bytes;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
    }
    return bytes;
}

std::vector<std::string> cells(const std::string &line) {
    std::vector<std::string> out;
    std::size_t at = 1;
    while (at < line.size()) {
        const std::size_t bar = line.find('|', at);
        if (bar == std::string::npos) {
            break;
        }
        std::string cell = line.substr(at, bar - at);
        const auto first = cell.find_first_not_of(' ');
        const auto last = cell.find_last_not_of(' ');
        out.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        at = bar + 1;
    }
    return out;
}

// Replies as `90 41 FF`, `90 51 FF` at 2000 ms: each code span is a reply,
// leaving at 0 ms unless an "at N ms" follows it.
std::vector<std::string> parseReplies(const std::string &cell) {
    static const std::regex reply("`([0-9A-F ]+)`( at ([0-9]+) ms)?");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), reply); it != std::sregex_iterator(); ++it) {
        const std::string at = (*it)[3].matched ? (*it)[3].str() : "0";
        out.push_back((*it)[1].str() + " at " + at + " ms");
    }
    return out;
}

// The rows of the README's table whose header line begins with header.
std::vector<std::pair<int, std::vector<std::string>>> readRows(const std::string &header) {
    std::ifstream in(CAMSIM_README);
    std::vector<std::pair<int, std::vector<std::string>>> rows;
    std::string line;
    bool inTable = false;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.rfind(header, 0) == 0) {
            inTable = true;
            continue;
        }
        if (!inTable || line.rfind("|---", 0) == 0) {
            continue;
        }
        if (line.empty() || line[0] != '|') {
            break;
        }
        rows.push_back({number, cells(line)});
    }
    return rows;
}

std::string unquoted(const std::string &cell) {
    return cell.size() >= 2 && cell.front() == '`' && cell.back() == '`' ? cell.substr(1, cell.size() - 2) : cell;
}

std::vector<TableRow> readTable() {
    std::vector<TableRow> rows;
    for (const auto &[number, c] : readRows("| Name | Example |")) {
        if (c.size() < 3) {
            ADD_FAILURE() << "README line " << number << ": not a row of the command table";
            continue;
        }
        rows.push_back({number, unquoted(c[0]), parseHex(unquoted(c[1])), parseReplies(c[2])});
    }
    return rows;
}

std::vector<SettingRow> readSettings() {
    std::vector<SettingRow> rows;
    for (const auto &[number, c] : readRows("| Setting | Commands")) {
        if (c.size() < 5) {
            ADD_FAILURE() << "README line " << number << ": not a row of the settings table";
            continue;
        }
        rows.push_back({number, c[0], unquoted(c[2]), c[3], c[4]});
    }
    return rows;
}

// What a camera fresh from reset answers, with the moment each reply
// leaves; the clock runs on for a minute of virtual time.
std::vector<std::string> answerOf(const Bytes &example) {
    camsim::Chain chain;
    chain.receive(0, example);
    std::vector<std::string> out;
    for (std::uint64_t now = 0; now <= 60'000;) {
        while (const auto r = chain.takeDue(now)) {
            out.push_back(visca::hexBytes(r->message.view()) + " at " + std::to_string(r->atMs) + " ms");
        }
        const auto next = chain.nextEventMs();
        if (!next) {
            break;
        }
        now = *next > now ? *next : now + 1;
    }
    return out;
}

std::vector<unsigned> hexValues(const std::string &text) {
    static const std::regex value("`([0-9A-F]+)`");
    std::vector<unsigned> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), value); it != std::sregex_iterator(); ++it) {
        out.push_back(static_cast<unsigned>(std::stoul((*it)[1].str(), nullptr, 16)));
    }
    return out;
}

TEST(CommandTable, NamesEveryRowOfTheCatalogueOnce) {
    const auto table = readTable();
    ASSERT_FALSE(table.empty()) << "no command table in " << CAMSIM_README;
    std::set<std::string> named;
    for (const TableRow &row : table) {
        EXPECT_TRUE(named.insert(row.name).second) << "README line " << row.line << ": " << row.name << " twice";
        EXPECT_NE(visca::findRow(row.name), nullptr)
            << "README line " << row.line << ": " << row.name << " is not in the catalogue";
    }
    for (const visca::Row &row : visca::catalogue()) {
        EXPECT_TRUE(named.count(std::string(row.name))) << row.name << " is missing from the README's table";
    }
}

TEST(CommandTable, EachExampleIsItsRowAndIsAnsweredAsWritten) {
    for (const TableRow &row : readTable()) {
        const visca::Decoded d = visca::decode(row.example);
        ASSERT_EQ(d.fault, visca::FrameFault::none) << "README line " << row.line << ": " << row.name;
        EXPECT_EQ(d.row, visca::findRow(row.name))
            << "README line " << row.line << ": the example is " << (d.row ? d.row->name : "nothing");
        EXPECT_EQ(answerOf(row.example), row.replies) << "README line " << row.line << ": " << row.name;
    }
}

// Each setting's values and reset value are its register's: a range
// written `00`..`FF`, or a list of the values allowed.
TEST(SettingsTable, ValuesAndResetAreTheRegisters) {
    const auto settings = readSettings();
    ASSERT_FALSE(settings.empty()) << "no settings table in " << CAMSIM_README;
    for (const SettingRow &s : settings) {
        if (s.inquiry.find_first_not_of("0123456789ABCDEF ") != std::string::npos) {
            continue; // a setting without an inquiry: nothing is kept
        }
        Bytes frame = {0x81, 0x09};
        for (const std::uint8_t byte : parseHex(s.inquiry)) {
            frame.push_back(byte);
        }
        frame.push_back(0xFF);
        const visca::Decoded d = visca::decode(frame);
        ASSERT_TRUE(d.row != nullptr && visca::isInquiry(*d.row)) << "README line " << s.line << ": " << s.name;
        const visca::RegisterInfo &info = visca::registerInfo(d.row->answers[0].reg);
        const auto reset = hexValues(s.reset);
        ASSERT_EQ(reset.size(), 1u) << "README line " << s.line;
        EXPECT_EQ(reset[0], info.reset) << "README line " << s.line << ": " << s.name;
        const auto values = hexValues(s.values);
        if (s.values.find("..") != std::string::npos) {
            ASSERT_EQ(values.size(), 2u) << "README line " << s.line;
            EXPECT_EQ(values[0], info.low) << "README line " << s.line << ": " << s.name;
            EXPECT_EQ(values[1], info.high) << "README line " << s.line << ": " << s.name;
            EXPECT_EQ(info.only, 0u) << "README line " << s.line << ": " << s.name << " takes only some values";
            continue;
        }
        std::vector<unsigned> allowed;
        for (unsigned v = info.low; v <= info.high; ++v) {
            if (visca::registerAllows(info, v)) {
                allowed.push_back(v);
            }
        }
        EXPECT_EQ(values, allowed) << "README line " << s.line << ": " << s.name;
    }
}

} // namespace
