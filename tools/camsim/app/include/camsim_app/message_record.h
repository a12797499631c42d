// --record FILE: every message and reply as a JSON Lines record, with its
// time, endpoint, controller, camera, bytes, decoded name and the fault
// applied to it (empty when none), for replaying a run or attaching it to
// a bug report. The format and the file are the shared record's
// (record/record_line.h); this is camsim's side of it.
#ifndef CAMSIM_APP_MESSAGE_RECORD_H
#define CAMSIM_APP_MESSAGE_RECORD_H

#include <cstdint>
#include <span>
#include <string>

#include "camsim/reply_queue.h"
#include "camsim_app/endpoint.h"
#include "record/record_file.h"
#include "visca/catalogue.h"

namespace camsim::app {

class Record {
public:
    // Opens (and empties) the file; false, with error, when it cannot be written.
    bool open(const std::string &path, std::string &error) { return file_.open(path, error); }
    bool active() const noexcept { return file_.active(); }
    // False once a record could not be written.
    bool ok() const noexcept { return file_.ok(); }

    void message(std::uint64_t ms, const std::string &endpoint, const Controller &from,
                 const Incoming &message, const visca::Decoded &decoded, const std::string &fault = "");
    void reply(std::uint64_t ms, const std::string &endpoint, const Controller &to, const TimedReply &reply,
               const std::string &fault = "");

    // A record of the caller's own, one JSON object.
    void line(const std::string &json) { file_.put(json); }

private:
    record::File file_;
};

} // namespace camsim::app

#endif
