// Where records go. Each sink takes the records it cares about; the others
// fall through to the empty defaults.
#ifndef PTZHOST_REPORT_SINK_H
#define PTZHOST_REPORT_SINK_H

#include "records/records.h"

namespace ptzhost {

class Sink {
public:
    Sink() = default;
    Sink(const Sink &) = delete;
    Sink &operator=(const Sink &) = delete;
    virtual ~Sink() = default;

    virtual void start(const StartRecord &) {}
    virtual void call(const CallRecord &) {}
    virtual void frame(const FrameRecord &) {}
    virtual void reply(const ReplyRecord &) {}
    virtual void frameEnd(const FrameEndRecord &) {}
    virtual void skipped(const SkipRecord &) {}
    virtual void tick(const TickRecord &) {}
    virtual void end(const EndRecord &) {}
    virtual void state(const StateRecord &) {}
    virtual void list(const ListRecord &) {}
    virtual void error(const ErrorRecord &) {}
    virtual void warning(const WarningRecord &) {}
    virtual void link(const LinkRecord &) {}
};

} // namespace ptzhost

#endif
