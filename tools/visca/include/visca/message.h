// One VISCA message in a fixed buffer of the protocol's packet limit.
#ifndef VISCA_MESSAGE_H
#define VISCA_MESSAGE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace visca {

inline constexpr std::size_t messageLimit = 16; // bytes, terminator included

struct Message {
    std::array<std::uint8_t, messageLimit> bytes{};
    std::uint8_t length = 0;

    std::span<const std::uint8_t> view() const noexcept { return {bytes.data(), length}; }
    // Appends a byte; false (and nothing appended) when the buffer is full.
    bool push(std::uint8_t byte) noexcept {
        if (length == bytes.size()) {
            return false;
        }
        bytes[length++] = byte;
        return true;
    }
    static Message of(std::initializer_list<std::uint8_t> list) noexcept {
        Message m;
        for (const std::uint8_t byte : list) {
            m.push(byte);
        }
        return m;
    }
    static Message of(std::span<const std::uint8_t> bytes) noexcept {
        Message m;
        for (const std::uint8_t byte : bytes) {
            m.push(byte);
        }
        return m;
    }
};

} // namespace visca

#endif
