/*
 * Names driver result codes and writes finished lines to the output's stream, dropping them while
 * it is muted.
 */
#include "report/output.h"

#include "kovax.h"

namespace ptzhost {

std::string resultName(std::int32_t result) {
    switch (result) {
    case resultOk: return "resultOk";
    case resultUnknownCode: return "resultUnknownCode";
    case resultBadPreset: return "resultBadPreset";
    default: return "unknown result";
    }
}

void Output::put(const std::string &line) {
    if (muted_) {
        return;
    }
    std::fputs(line.c_str(), stream_);
    std::fputc('\n', stream_);
    // Flushed per line, so a reader on a pipe sees each one at once.
    std::fflush(stream_);
}

} // namespace ptzhost
