// The few pieces of JSON that camsim writes: quoted texts and members.
#ifndef CAMSIM_APP_JSON_TEXT_H
#define CAMSIM_APP_JSON_TEXT_H

#include <cstdint>
#include <string>

namespace camsim::app {

// Every text camsim writes is ASCII of its own or hex, so escaping the
// JSON specials and control bytes is all it takes.
std::string quoted(const std::string &text);
// ,"key":"text" and ,"key":number
std::string field(const char *key, const std::string &text);
std::string field(const char *key, std::uint64_t number);

} // namespace camsim::app

#endif
