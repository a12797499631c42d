#include "report/output.h"

#include <cerrno>

#include "kovax.h"
#include "syserror/syserror.h"

namespace ptzhost {

std::string resultName(std::int32_t result) {
    switch (result) {
    case resultOk: return "resultOk";
    case resultUnknownCode: return "resultUnknownCode";
    case resultBadPreset: return "resultBadPreset";
    default: return "unknown result";
    }
}

std::string argumentList(const std::vector<std::int64_t> &args) {
    std::string list;
    for (const std::int64_t a : args) {
        list += (list.empty() ? "" : ", ") + std::to_string(a);
    }
    return list;
}

void LineSink::put(const std::string &line) {
    if (muted_ || failed_ || line.empty()) {
        return;
    }
    if (guard_ != nullptr) {
        guard_->beforeLine();
    }
    errno = 0;
    const bool written = std::fputs(line.c_str(), stream_) >= 0 && std::fputc('\n', stream_) != EOF &&
                         std::fflush(stream_) == 0;
    if (guard_ != nullptr && written) {
        guard_->afterLine();
    }
    if (!written) {
        const int code = errno;
        failed_ = true;
        failure_ = std::string("cannot write to ") +
                   (stream_ == stdout ? "standard output" : "the output") +
                   (code != 0 ? ": " + syserror::errnoText(code) : std::string());
    }
}

} // namespace ptzhost
