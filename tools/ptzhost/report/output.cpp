#include "report/output.h"

#include "kovax.h"
#include "report/timeline_recorder.h"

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

void Output::start(const StartRecord &r) {
    put(format_.start(r));
    if (recorder_ != nullptr) {
        recorder_->start(r);
    }
}

void Output::call(const CallRecord &r) {
    put(format_.call(r));
    if (recorder_ != nullptr) {
        recorder_->call(r);
    }
}

void Output::frame(const FrameRecord &r) {
    put(format_.frame(r));
    if (recorder_ != nullptr) {
        recorder_->frame(r);
    }
}

void Output::reply(std::int64_t t, const ReplyRecord &r) {
    put(format_.reply(t, r));
    if (recorder_ != nullptr) {
        recorder_->reply(r, std::nullopt);
    }
}

void Output::end(const EndRecord &r) {
    put(format_.end(r));
    if (recorder_ != nullptr) {
        recorder_->end(r);
    }
}

void Output::tick(std::int64_t timeMs) {
    if (recorder_ != nullptr) {
        recorder_->tick(timeMs);
    }
}

void Output::put(const std::string &line) {
    if (muted_) {
        return;
    }
    std::fputs(line.c_str(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
}

} // namespace ptzhost
