// A --record line read back (record_line.h): for the tests and for tools
// that take a run's record apart. Built where nlohmann/json is found.
#ifndef RECORD_RECORD_READER_H
#define RECORD_RECORD_READER_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "record/record_line.h"

namespace record {

// One line: a JSON object with time_ms (a whole number from 0) and
// direction (a string); the other members of record_line.h where present,
// each of its kind; any other member a whole number, a string or a truth,
// kept in own. Nothing, with why, for anything else. Never throws but
// std::bad_alloc.
std::optional<Line> readLine(std::string_view text, std::string &why);

// Every line of a file's text; a line that is no record is left out and
// counted in bad when given.
std::vector<Line> readLines(std::string_view text, std::size_t *bad = nullptr);

} // namespace record

#endif
