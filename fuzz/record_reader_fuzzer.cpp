// Feeds arbitrary bytes to the record reader, as a record file may hold
// anything. A line read must be written by the record writer as a line
// that reads back to the same text; a refusal must say why. On a broken
// rule the input is printed escaped and the target aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "jsontext/json_writer.h"
#include "record/record_line.h"
#include "record/record_reader.h"

namespace {

[[noreturn]] void fail(const char *what, std::string_view input) {
    std::fprintf(stderr, "record rule broken: %s: %s\n", what, jsontext::jsonString(input).c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    std::string why;
    const auto line = record::readLine(input, why);
    if (!line) {
        if (why.empty()) {
            fail("refused without a reason", input);
        }
        return 0;
    }
    const std::string written = record::writeLine(*line);
    const auto again = record::readLine(written, why);
    if (!again) {
        fail("a line written is not read back", input);
    }
    if (record::writeLine(*again) != written) {
        fail("a line read back is written otherwise", input);
    }
    return 0;
}
