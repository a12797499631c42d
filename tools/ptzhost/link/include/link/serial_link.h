// A real serial line (serialline, shared with the bridge) as a Link.
#ifndef PTZHOST_LINK_SERIAL_LINK_H
#define PTZHOST_LINK_SERIAL_LINK_H

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "link/link.h"
#include "serialline/line_settings.h"
#include "serialline/serial_line.h"

namespace ptzhost {

class SerialLink final : public Link {
public:
    // As serialline::SerialLine::open: nullptr with an error naming the
    // device ("DEVICE is busy" when another process holds it).
    static std::unique_ptr<SerialLink> open(const std::string &device, const serialline::LineSettings &settings,
                                            std::string &error);

    std::string name() const override { return line_->device(); }
    bool send(std::span<const std::uint8_t> message, std::string &error) override {
        return line_->send(message, error);
    }
    bool receive(std::int64_t timeoutMs, std::vector<std::uint8_t> &received, std::string &error) override {
        return line_->receive(timeoutMs, received, error, mostBytesPerReceive);
    }
    void close() noexcept override { line_->close(); }
    // Opens the device again, once it is there again (an adapter plugged
    // back in).
    bool reopen(std::int64_t, bool (*)() noexcept, std::string &error) override { return line_->reopen(error); }
    // restoreNow() of the line of a SerialLink given as a void pointer, for
    // the handlers of a forced exit. Async-signal-safe on POSIX.
    static void restoreNowFor(void *link) noexcept;

private:
    explicit SerialLink(std::unique_ptr<serialline::SerialLine> line) noexcept : line_(std::move(line)) {}

    std::unique_ptr<serialline::SerialLine> line_;
};

} // namespace ptzhost

#endif
