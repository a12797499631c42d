/*
 * Puts a count before its noun, in the singular for 1 and in the plural for other counts, 0
 * included.
 */
#include "report/words.h"

namespace ptzhost {

std::string counted(std::uint64_t n, std::string_view noun) {
    std::string text = counted(n, noun, noun);
    if (n != 1) {
        text += 's';
    }
    return text;
}

std::string counted(std::uint64_t n, std::string_view one, std::string_view many) {
    std::string text = std::to_string(n);
    text += ' ';
    text.append(n == 1 ? one : many);
    return text;
}

} // namespace ptzhost
