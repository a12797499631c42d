// Differential target for the parameter reader: every input goes through
// kovax::readCameraAddress and through a reference that applies the C
// library's sscanf, with the element's scan format, at every '<' it tries.
// The two must agree on the address, and an instance created from the text
// must put that address in its frames' header byte; if not, the input is
// printed escaped and the target aborts.
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "parameter_text/parameter_reader.h"
#include "kovax.h"

namespace {

constexpr std::int32_t fallbackAddress = 1;

bool isCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading white space, an optional sign, digits up to the first non-digit;
// the number wraps modulo 2^32 and no digits read as 0.
std::int32_t referenceDecimal(const char *p) {
    while (isCSpace(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    std::uint32_t number = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        number = number * 10u + static_cast<std::uint32_t>(*p - '0');
    }
    return static_cast<std::int32_t>(negative ? 0u - number : number);
}

// The reader as the C library's scanner sees it. sscanf re-reads the rest
// of the text on each call, so this is quadratic in the number of '<'; it
// only ever sees fuzz inputs.
std::int32_t referenceAddress(const char *text) {
    std::int32_t address = fallbackAddress;
    const char *p = std::strchr(text, '<');
    while (p != nullptr) {
        char name[65];
        char value[65];
        int consumed = -1; // %n stores only when the whole element matched
        const int fields = std::sscanf(
            p, "<parameter name = %*c%64[^'\"]%*c >%64[^<]</parameter>%n", name, value, &consumed);
        if (consumed >= 0) {
            if (fields != 2) {
                std::fprintf(stderr, "parameter_fuzzer: sscanf matched with %d fields\n", fields);
                std::abort();
            }
            if (std::strcmp(name, "address") == 0) {
                address = referenceDecimal(value);
            }
            p = std::strchr(p + consumed, '<');
        } else {
            p = std::strchr(p + 1, '<');
        }
    }
    return address;
}

int KOVAX_CALL recordHeader(std::uintptr_t hostValue, const std::uint8_t *bytes,
                            std::uint32_t count) {
    *reinterpret_cast<std::uint8_t *>(hostValue) = count != 0 ? bytes[0] : 0;
    return 0;
}

// The header byte of the first frame sent by an instance created from text.
std::uint8_t sentHeader(const char *text) {
    std::uint8_t header = 0;
    DriverInstance *instance =
        kovax_init(reinterpret_cast<std::uintptr_t>(&header), 0, text, recordHeader, 0);
    if (instance == nullptr) {
        std::abort();
    }
    kovax_execute(instance, execFocusAuto, 0);
    kovax_execute(instance, execTimerTick, 0);
    kovax_release(instance);
    return header;
}

void printEscaped(const std::uint8_t *data, std::size_t size) {
    std::fputc('"', stderr);
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned c = data[i];
        if (c == '"' || c == '\\') {
            std::fprintf(stderr, "\\%c", static_cast<char>(c));
        } else if (c >= 0x20 && c < 0x7F) {
            std::fputc(static_cast<int>(c), stderr);
        } else {
            std::fprintf(stderr, "\\x%02X", c);
        }
    }
    std::fputs("\"\n", stderr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Exactly size + 1 bytes, so that ASan reports any read past the NUL.
    const std::unique_ptr<char[]> text(new char[size + 1]);
    if (size != 0) {
        std::memcpy(text.get(), data, size);
    }
    text[size] = '\0';

    const std::int32_t got = kovax::readCameraAddress(text.get(), fallbackAddress);
    const std::int32_t want = referenceAddress(text.get());
    if (got != want) {
        std::fprintf(stderr,
                     "parameter_fuzzer: readCameraAddress gave %" PRId32
                     ", the sscanf reference %" PRId32 ", for %zu bytes:\n",
                     got, want, size);
        printEscaped(data, size);
        std::abort();
    }
    const auto wantHeader =
        static_cast<std::uint8_t>(0x80u | ((static_cast<std::uint32_t>(want) + 1u) & 0xFFu));
    const std::uint8_t gotHeader = sentHeader(text.get());
    if (gotHeader != wantHeader) {
        std::fprintf(stderr,
                     "parameter_fuzzer: header byte %02X, expected %02X for address %" PRId32
                     ", for %zu bytes:\n",
                     static_cast<unsigned>(gotHeader), static_cast<unsigned>(wantHeader), want,
                     size);
        printEscaped(data, size);
        std::abort();
    }
    return 0;
}
