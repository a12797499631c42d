/*
 * Turns a message or a reply into one record::Line and puts it, as text from record::writeLine, in
 * the record file. Both start from one helper for the time, direction, endpoint and controller,
 * then add the camera, the bytes and the wording. With no active file they return before any of
 * that is built.
 */
#include "camsim_app/message_record.h"

#include <algorithm>

#include "camsim_app/message_text.h"
#include "record/record_line.h"
#include "visca/hex.h"
#include "visca/reply.h"

namespace camsim::app {
namespace {

record::Line who(std::uint64_t ms, const char *direction, const std::string &endpoint, const Controller &c) {
    record::Line line;
    line.timeMs = ms;
    line.direction = direction;
    line.endpoint = endpoint;
    line.controller = c.name;
    if (c.port) {
        line.controllerPort = *c.port;
    }
    line.sequence = c.sequence;
    line.payloadType = c.payloadType;
    return line;
}

} // namespace

void Record::message(std::uint64_t ms, const std::string &endpoint, const Controller &from, const Incoming &m,
                     const visca::Decoded &decoded, const std::string &fault) {
    if (!file_.active()) {
        return;
    }
    record::Line line = who(ms, "message", endpoint, from);
    line.camera = decoded.address;
    line.bytes = visca::hexBytes(m.message);
    // A message that was cut keeps only its first bytes, while m.length counts them all: 16 bytes
    // kept of 300 are recorded with length 300. The larger is taken, so the length is never below
    // the bytes shown.
    line.length = std::max(m.length, m.message.size());
    line.name = messageName(m.message, decoded);
    line.meaning = messageMeaning(m.message, decoded);
    line.fault = fault;
    file_.put(record::writeLine(line));
}

void Record::reply(std::uint64_t ms, const std::string &endpoint, const Controller &to, const TimedReply &r,
                   const std::string &fault) {
    if (!file_.active()) {
        return;
    }
    record::Line line = who(ms, "reply", endpoint, to);
    line.camera = r.from;
    line.bytes = visca::hexBytes(r.message.view());
    line.length = r.message.length;
    line.name = visca::describeReply(visca::decodeReply(r.message.view()));
    line.fault = fault;
    file_.put(record::writeLine(line));
}

} // namespace camsim::app
