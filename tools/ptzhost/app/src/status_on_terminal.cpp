/*
 * Ties a StatusLine to the output as both sink and line guard for the lifetime of one object, and
 * lets it draw on the BottomLine through callbacks that capture this.
 */
#include "status_on_terminal.h"

#include <chrono>

#include "stop_signals.h"

namespace ptzhost {

StatusOnTerminal::StatusOnTerminal(const Options &o, Output &output) : output_(output) {
    if (o.json || o.interactive || !outputIsTerminal()) {
        return;
    }
    line_ = std::make_unique<StatusLine>(
        StatusLine::Screen{[this](const std::string &text) { bottom_.show(text); }, [this] { bottom_.clear(); },
                           &BottomLine::room},
        [] {
            return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now().time_since_epoch())
                                                 .count());
        });
    output.addSink(*line_);
    output.setLineGuard(line_.get());
    onForcedExit(&clearBottomLineNow, this);
}

StatusOnTerminal::~StatusOnTerminal() {
    // Empty when the constructor returned early and attached nothing. Otherwise the output must
    // let go of the line here, before the member that owns it is destroyed.
    if (line_) {
        line_->finish();
        output_.setLineGuard(nullptr);
        output_.removeSink(*line_);
        dropForcedExit(this);
    }
}

} // namespace ptzhost
