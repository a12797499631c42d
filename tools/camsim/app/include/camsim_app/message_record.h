// --record FILE: every message and reply as a JSON Lines record, with its
// time, endpoint, controller, camera, bytes, decoded name and the fault
// applied to it (empty when none), for replaying a run or attaching it to
// a bug report.
#ifndef CAMSIM_APP_MESSAGE_RECORD_H
#define CAMSIM_APP_MESSAGE_RECORD_H

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "camsim/reply_queue.h"
#include "camsim_app/endpoint.h"
#include "visca/catalogue.h"

namespace camsim::app {

class Record {
public:
    Record() = default;
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    ~Record();

    // Opens (and empties) the file; false, with error, when it cannot be written.
    bool open(const std::string &path, std::string &error);
    bool active() const noexcept { return file_ != nullptr; }
    // False once a record could not be written.
    bool ok() const noexcept { return ok_; }

    void message(std::uint64_t ms, const std::string &endpoint, const Controller &from,
                 const Incoming &message, const visca::Decoded &decoded, const std::string &fault = "");
    void reply(std::uint64_t ms, const std::string &endpoint, const Controller &to, const TimedReply &reply,
               const std::string &fault = "");

    // A record of the caller's own, one JSON object.
    void line(const std::string &json) { put(json); }

private:
    void put(const std::string &line);
    std::FILE *file_ = nullptr;
    std::string path_;
    bool ok_ = true;
};

} // namespace camsim::app

#endif
