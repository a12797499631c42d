// A report card as the tools show it: lines of text for people, and one
// JSON object, {"controller":...,"messages":...,"rules":[...],"faults":{}},
// that camsim's report_card record and web page, and ptzbridge's card
// event and web view, carry as it is.
#ifndef CARDS_CARD_TEXT_H
#define CARDS_CARD_TEXT_H

#include <string>
#include <vector>

#include "cards/card.h"

namespace cards {

// "report card: tcp 127.0.0.1:40312, 7 messages: 2 rules broken, 5 times",
// then a line for each example of each rule broken and its fix, then the
// faults (camsim: "faults met", the faults it applied; ptzbridge: "bad
// input", what it dropped).
std::vector<std::string> cardLines(const Card &card, const std::string &faultsLabel = "faults met");
// "2 rules broken, 5 times; advice on 1 rule, 1 time", or "clean".
std::string cardSummary(const Card &card);
std::string cardJson(const Card &card);

} // namespace cards

#endif
