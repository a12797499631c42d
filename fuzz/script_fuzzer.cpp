// Target for the script parser. Every input is parsed as a script; the
// steps must keep their limits (lines in order, waits within 24 hours,
// ticks counted at 200 ms, preset numbers in range, a sent frame that passes the
// frame checks, an inquiry of the catalogue), every error must name its line,
// and a script that parsed must parse again, from its steps' own texts, to
// the same steps. If not, the input is printed escaped and the target aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "script/script.h"
#include "kovax.h"
#include "visca/catalogue.h"
#include "visca/frame.h"

namespace {

constexpr ptzhost::ScriptRules rules{1, 6};
// Written out here, so that the parser's own constant is checked too.
constexpr std::int64_t dayMs = 24LL * 60 * 60 * 1000;
constexpr std::int64_t mostWaitTicks = dayMs / 200; // the rules' interval

[[noreturn]] void fail(const char *why, std::string_view input) {
    std::fprintf(stderr, "script_fuzzer: %s; input:\n", why);
    for (const char c : input) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F && c != '\\') {
            std::fputc(c, stderr);
        } else {
            std::fprintf(stderr, "\\x%02X", byte);
        }
    }
    std::fputc('\n', stderr);
    std::abort();
}

bool sameSteps(const ptzhost::Step &a, const ptzhost::Step &b) {
    return a.kind == b.kind && a.text == b.text && a.pan == b.pan && a.tilt == b.tilt &&
           a.zoom == b.zoom && a.code == b.code && a.value == b.value &&
           a.waitAmount == b.waitAmount && a.waitInTicks == b.waitInTicks && a.bytes == b.bytes &&
           a.inquiry == b.inquiry;
}

void checkSteps(const std::vector<ptzhost::Step> &steps, std::string_view input) {
    int previous = 0;
    for (const ptzhost::Step &step : steps) {
        if (step.line <= previous) {
            fail("steps out of line order", input);
        }
        previous = step.line;
        if (step.text.empty() || step.text.find('#') != std::string::npos) {
            fail("a step's text is empty or keeps its comment", input);
        }
        if (step.kind == ptzhost::StepKind::wait &&
            (step.waitAmount < 0 ||
             step.waitAmount > (step.waitInTicks ? mostWaitTicks : dayMs))) {
            fail("a wait beyond its limits", input);
        }
        if (step.kind == ptzhost::StepKind::execute && step.text.rfind("preset", 0) == 0 &&
            (step.value < rules.presetFirst || step.value > rules.presetLast)) {
            fail("a preset outside the range", input);
        }
        if (step.kind == ptzhost::StepKind::send && visca::checkFrame(step.bytes) != visca::FrameFault::none) {
            fail("a sent frame that fails the frame checks", input);
        }
        if (step.kind == ptzhost::StepKind::inquire) {
            const visca::Row *row = visca::findRow(step.inquiry);
            if (row == nullptr || !visca::isInquiry(*row)) {
                fail("an inquiry that is not in the catalogue", input);
            }
        }
        if (step.kind == ptzhost::StepKind::wait && ptzhost::waitTicks(step, 200) < 0) {
            fail("a negative tick count", input);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // An exact-size copy, so that a read past the end is caught.
    const std::vector<char> copy(data, data + size);
    const std::string_view input(copy.data(), copy.size());
    std::vector<std::string> errors;
    const std::vector<ptzhost::Step> steps = ptzhost::parseScript(input, "f", rules, errors);
    for (const std::string &error : errors) {
        if (error.rfind("f:", 0) != 0 || error.size() < 4 || error[2] < '1' || error[2] > '9') {
            fail("an error without its line", input);
        }
    }
    checkSteps(steps, input);
    if (!errors.empty()) {
        return 0;
    }
    std::string again;
    for (const ptzhost::Step &step : steps) {
        again += step.text + "\n";
    }
    std::vector<std::string> errorsAgain;
    const std::vector<ptzhost::Step> reparsed = ptzhost::parseScript(again, "f", rules, errorsAgain);
    if (!errorsAgain.empty() || reparsed.size() != steps.size()) {
        fail("a parsed script does not parse again", input);
    }
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (!sameSteps(steps[i], reparsed[i])) {
            fail("a parsed script parses again to other steps", input);
        }
    }
    return 0;
}
