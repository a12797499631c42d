// Numbers with their nouns, for every text the tool writes: "1 frame",
// "3 frames", "1 reply", "2 replies".
#ifndef PTZHOST_REPORT_WORDS_H
#define PTZHOST_REPORT_WORDS_H

#include <cstdint>
#include <string>
#include <string_view>

namespace ptzhost {

// n and the noun, with an "s" unless n is 1.
std::string counted(std::uint64_t n, std::string_view noun);
// n and one of the two forms.
std::string counted(std::uint64_t n, std::string_view one, std::string_view many);

} // namespace ptzhost

#endif
