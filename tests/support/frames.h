// Frames as the tests speak of them: written as hex text, compared as bytes,
// printed as hex when an expectation fails.
#ifndef KOVAX_TESTS_SUPPORT_FRAMES_H
#define KOVAX_TESTS_SUPPORT_FRAMES_H

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

struct Bytes {
    std::vector<std::uint8_t> data;
    bool operator==(const Bytes &) const = default;
};

// "81 01 04 38 02 FF" -> bytes.
inline Bytes hex(const std::string &text) {
    Bytes bytes;
    std::istringstream in(text);
    unsigned value = 0;
    while (in >> std::hex >> value) {
        bytes.data.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

inline std::string toHex(const Bytes &bytes) {
    std::string out;
    char buffer[4];
    for (std::uint8_t b : bytes.data) {
        std::snprintf(buffer, sizeof buffer, "%02X", b);
        if (!out.empty()) {
            out += ' ';
        }
        out += buffer;
    }
    return out;
}

// GoogleTest's printer: frames read as hex in failure messages.
inline void PrintTo(const Bytes &bytes, std::ostream *os) {
    *os << '[' << toHex(bytes) << ']';
}

using Frames = std::vector<Bytes>;

inline Frames hexFrames(std::initializer_list<const char *> texts) {
    Frames frames;
    for (const char *text : texts) {
        frames.push_back(hex(text));
    }
    return frames;
}

} // namespace testing_support

#endif
