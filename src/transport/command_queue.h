// The per-instance command queue: one slot per kind of command, the slot
// number being its priority. A newer frame of a kind replaces the pending one.
#ifndef KOVAX_TRANSPORT_COMMAND_QUEUE_H
#define KOVAX_TRANSPORT_COMMAND_QUEUE_H

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "kovax.h"

namespace kovax {

// The layout below (22 slots of 50 bytes for frames of at most 9, then the 22
// lengths) and the slot numbers 0/11/12/13/15/17/19 are the host-facing
// design of the record, not an accident of this code: do not compact them.
inline constexpr std::size_t slotCount = 22;    // slots 0 to 21
inline constexpr std::size_t slotCapacity = 50; // bytes per slot buffer

// Slot of each kind of frame. Lower numbers leave first.
enum Slot : std::uint8_t {
    slotFocusMode = 0, // ahead of every other kind
    slotPanTilt = 11,
    slotZoom = 12,
    slotFocusDrive = 13,
    slotIris = 15,
    slotPresetStore = 17,
    slotPresetRecall = 19,
};

struct CommandSlots {
    std::array<std::array<std::uint8_t, slotCapacity>, slotCount> frames; // pending bytes per slot
    std::array<std::uint16_t, slotCount> lengths; // pending byte count per slot; 0 = empty
};

// Empties every slot.
void clearSlots(CommandSlots &slots) noexcept;

// Puts count bytes into the slot, replacing whatever was pending there.
// A slot of slotCount or more, or a count above slotCapacity, changes nothing.
// Inline, so that a frame of known length is copied with fixed-size moves.
inline void queueCommand(CommandSlots &slots, std::uint8_t slot, const std::uint8_t *bytes,
                         std::uint16_t count) noexcept {
    if (slot >= slotCount || count > slotCapacity) {
        return;
    }
    std::memcpy(slots.frames[slot].data(), bytes, count);
    slots.lengths[slot] = count;
}

namespace scan {

// The 22 lengths are 44 bytes, read as words of the register's width (five
// 8-byte words and a 4-byte tail, or eleven 4-byte words): an idle tick tests
// one OR of them instead of 22 lengths.
using Word = std::size_t;
inline constexpr std::size_t lengthsPerWord = sizeof(Word) / sizeof(std::uint16_t);
inline constexpr std::size_t words = slotCount / lengthsPerWord;
inline constexpr std::size_t tailLengths = slotCount % lengthsPerWord;
static_assert(tailLengths == 0 || tailLengths == 2, "the tail is one 4-byte word");

template <typename W> W load(const std::uint16_t *lengths, std::size_t firstLength) noexcept {
    W w;
    std::memcpy(&w, lengths + firstLength, sizeof w);
    return w;
}

inline std::uint32_t tail(const std::uint16_t *lengths) noexcept {
    if constexpr (tailLengths == 0) {
        return 0;
    } else {
        return load<std::uint32_t>(lengths, words * lengthsPerWord);
    }
}

// Index of the first non-zero length within a non-zero word, in memory order.
// The bit count is never negative: dividing it as unsigned spares a sign
// extension.
template <typename W> std::size_t firstIn(W w) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<unsigned>(std::countr_zero(w)) / 16u;
    } else {
        return static_cast<unsigned>(std::countl_zero(w)) / 16u;
    }
}

template <std::size_t... I>
Word anyOf(const std::uint16_t *lengths, std::index_sequence<I...>) noexcept {
    return (load<Word>(lengths, I * lengthsPerWord) | ...);
}

// Where the words fit in registers (five of 8 bytes and the tail), the
// search halves them: the OR of the lower half says which half holds the
// first pending slot, so a slot in the fifth word is found in three tests
// instead of five. The idle tick tests the OR of the two halves, and the
// compiler keeps the words and the ORs it has loaded and computed.
inline constexpr std::size_t wordsAndTail = words + (tailLengths == 0 ? 0 : 1);
inline constexpr bool inRegisters = wordsAndTail <= 6;

// Word i, the tail being the last.
template <std::size_t I> [[gnu::always_inline]] inline Word wordAt(const std::uint16_t *lengths) noexcept {
    if constexpr (I < words) {
        return load<Word>(lengths, I * lengthsPerWord);
    } else {
        return tail(lengths);
    }
}

// The OR of the words Lo..Hi-1.
template <std::size_t Lo, std::size_t Hi>
[[gnu::always_inline]] inline Word orOf(const std::uint16_t *lengths) noexcept {
    if constexpr (Hi - Lo == 1) {
        return wordAt<Lo>(lengths);
    } else {
        constexpr std::size_t mid = (Lo + Hi) / 2;
        return orOf<Lo, mid>(lengths) | orOf<mid, Hi>(lengths);
    }
}

// The first non-zero length in the words Lo..Hi-1, one of which is non-zero.
template <std::size_t Lo, std::size_t Hi>
[[gnu::always_inline]] inline std::size_t halving(const std::uint16_t *lengths) noexcept {
    if constexpr (Hi - Lo == 1) {
        return Lo * lengthsPerWord + firstIn(wordAt<Lo>(lengths));
    } else {
        constexpr std::size_t mid = (Lo + Hi) / 2;
        return orOf<Lo, mid>(lengths) != 0 ? halving<Lo, mid>(lengths) : halving<mid, Hi>(lengths);
    }
}

// The first non-empty slot, once anyOf has found one, where the words do not
// fit in registers (eleven of 4 bytes): a loop that loads them again is
// cheaper than keeping them.
template <std::size_t... I>
std::size_t firstOf(const std::uint16_t *lengths, std::index_sequence<I...>) noexcept {
    // Only the half that holds a pending slot is searched: at most six
    // words are loaded again.
    constexpr std::size_t firstHalf = (words + 1) / 2;
    std::size_t w = anyOf(lengths, std::make_index_sequence<firstHalf>{}) != 0 ? 0 : firstHalf;
    for (; w < words; ++w) {
        const Word word = load<Word>(lengths, w * lengthsPerWord);
        if (word != 0) {
            return w * lengthsPerWord + firstIn(word);
        }
    }
    return words * lengthsPerWord + firstIn(tail(lengths));
}

} // namespace scan

// The lowest-numbered non-empty slot, or slotCount when every slot is empty.
inline std::size_t firstPendingSlot(const CommandSlots &slots) noexcept {
    const std::uint16_t *lengths = slots.lengths.data();
    if constexpr (scan::inRegisters) {
        if (scan::orOf<0, scan::wordsAndTail>(lengths) == 0) {
            return slotCount;
        }
        return scan::halving<0, scan::wordsAndTail>(lengths);
    } else {
        constexpr auto allWords = std::make_index_sequence<scan::words>{};
        if ((scan::anyOf(lengths, allWords) | scan::tail(lengths)) == 0) {
            return slotCount;
        }
        return scan::firstOf(lengths, allWords);
    }
}

// Hands the frame pending in the given non-empty slot to the callback. The
// slot is emptied and its bytes copied out before the call, so a frame queued
// from inside the callback is kept for a later tick and cannot change the
// bytes being sent.
// Inline, so that the tick needs no call of its own around the host's.
inline void sendSlot(CommandSlots &slots, std::size_t slot, WriteCallback writeCallback,
                     std::uintptr_t hostValue) noexcept {
    const std::uint16_t count = slots.lengths[slot];

    // Copies of fixed size are a few moves, where one of the exact count is a
    // call to memcpy: the first 16 bytes, which hold every frame of this
    // driver, or else the whole slot.
    constexpr std::size_t shortCopy = 16;
    std::array<std::uint8_t, slotCapacity> outgoing;
    if (count <= shortCopy) {
        std::memcpy(outgoing.data(), slots.frames[slot].data(), shortCopy);
    } else {
        outgoing = slots.frames[slot];
    }
    slots.lengths[slot] = 0;

    writeCallback(hostValue, outgoing.data(), count);
}

// Hands the pending frame of the lowest-numbered non-empty slot to the
// callback, if there is one, as sendSlot does.
inline void sendNextCommand(CommandSlots &slots, WriteCallback writeCallback,
                            std::uintptr_t hostValue) noexcept {
    const std::size_t slot = firstPendingSlot(slots);
    if (slot != slotCount) {
        sendSlot(slots, slot, writeCallback, hostValue);
    }
}

} // namespace kovax

#endif
