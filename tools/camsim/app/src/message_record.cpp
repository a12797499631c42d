#include "camsim_app/message_record.h"

#include <algorithm>

#include "camsim_app/message_text.h"
#include "json_text.h"
#include "visca/hex.h"
#include "visca/reply.h"

namespace camsim::app {
namespace {

std::string who(const std::string &endpoint, const Controller &c) {
    return field("endpoint", endpoint) + controllerFields(c);
}

} // namespace

Record::~Record() {
    if (file_ != nullptr) {
        std::fclose(file_);
    }
}

bool Record::open(const std::string &path, std::string &error) {
#ifdef _WIN32
    file_ = std::fopen(path.c_str(), "w");
#else
    file_ = std::fopen(path.c_str(), "we"); // not inherited by a child
#endif
    if (file_ == nullptr) {
        error = "cannot write the record '" + path + "'";
        return false;
    }
    path_ = path;
    return true;
}

void Record::put(const std::string &line) {
    if (file_ == nullptr || !ok_) {
        return;
    }
    if (std::fputs(line.c_str(), file_) < 0 || std::fputc('\n', file_) < 0 || std::fflush(file_) != 0) {
        ok_ = false;
    }
}

void Record::message(std::uint64_t ms, const std::string &endpoint, const Controller &from, const Incoming &m,
                     const visca::Decoded &decoded, const std::string &fault) {
    if (file_ == nullptr) {
        return;
    }
    put(std::string("{\"time_ms\":")
            .append(std::to_string(ms))
            .append(field("direction", std::string("message")))
            .append(who(endpoint, from))
            .append(field("camera", decoded.address))
            .append(field("bytes", visca::hexBytes(m.message)))
            .append(field("length", std::max(m.length, m.message.size())))
            .append(field("name", messageName(m.message, decoded)))
            .append(field("meaning", messageMeaning(m.message, decoded)))
            .append(field("fault", fault))
            .append("}"));
}

void Record::reply(std::uint64_t ms, const std::string &endpoint, const Controller &to, const TimedReply &r,
                   const std::string &fault) {
    if (file_ == nullptr) {
        return;
    }
    put(std::string("{\"time_ms\":")
            .append(std::to_string(ms))
            .append(field("direction", std::string("reply")))
            .append(who(endpoint, to))
            .append(field("camera", r.from))
            .append(field("bytes", visca::hexBytes(r.message.view())))
            .append(field("length", r.message.length))
            .append(field("name", visca::describeReply(visca::decodeReply(r.message.view()))))
            .append(field("fault", fault))
            .append("}"));
}

} // namespace camsim::app
