// The search for the lowest-numbered pending slot, which every timer tick
// makes: the slot lengths read as machine words, so that an idle tick tests
// one OR of them instead of 22 lengths.
#ifndef KOVAX_TRANSPORT_SLOT_SCAN_H
#define KOVAX_TRANSPORT_SLOT_SCAN_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "transport/command_queue.h"

namespace kovax {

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

} // namespace kovax

#endif
