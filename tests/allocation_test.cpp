// Nothing is allocated between kovax_init and kovax_release. Every C++
// allocation in this program is counted, and so are the calls to the C
// allocator from the code linked into it, through the linker's --wrap. The
// C library's own allocations (a strdup inside it, say) pass the wrap by; on
// glibc the allocator's own statistics see them.
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include "kovax.h"

namespace {

// Gates both counters, so that what the test framework allocates outside the measured stretches
// stays out of them. The counters are plain variables, updated without locking.
bool counting = false;
long allocations = 0;
long releases = 0;

void *countedAllocate(std::size_t size) {
    if (counting) {
        ++allocations;
    }
    // malloc may answer null for a size of 0, which the check below would take for exhaustion,
    // while operator new has to return a usable pointer; so at least one byte is asked for.
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void countedRelease(void *p) noexcept {
    // Deleting null is legal and frees nothing, so it does not count.
    if (counting && p != nullptr) {
        ++releases;
    }
    std::free(p);
}

} // namespace

void *operator new(std::size_t size) { return countedAllocate(size); }
void *operator new[](std::size_t size) { return countedAllocate(size); }
// This form reports failure as null: an exception leaving a noexcept function would end the
// program.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return countedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return countedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void *p) noexcept { countedRelease(p); }
void operator delete[](void *p) noexcept { countedRelease(p); }
void operator delete(void *p, std::size_t) noexcept { countedRelease(p); }
void operator delete[](void *p, std::size_t) noexcept { countedRelease(p); }

extern "C" {
// Under --wrap the linker sends calls to malloc to __wrap_malloc and resolves __real_malloc to the
// C library's own function; the other three pairs work alike.
void *__real_malloc(std::size_t);
void *__real_calloc(std::size_t, std::size_t);
void *__real_realloc(void *, std::size_t);
void __real_free(void *);

void *__wrap_malloc(std::size_t size) {
    allocations += counting ? 1 : 0;
    return __real_malloc(size);
}
void *__wrap_calloc(std::size_t n, std::size_t size) {
    allocations += counting ? 1 : 0;
    return __real_calloc(n, size);
}
void *__wrap_realloc(void *p, std::size_t size) {
    // A realloc counts as one allocation even when it shrinks the block or leaves it in place, and
    // it adds nothing to releases.
    allocations += counting ? 1 : 0;
    return __real_realloc(p, size);
}
void __wrap_free(void *p) {
    releases += counting && p != nullptr ? 1 : 0;
    __real_free(p);
}
}

namespace {

int KOVAX_CALL discard(std::uintptr_t, const std::uint8_t *, std::uint32_t) { return 0; }

// xorshift32: a fixed, varied call sequence.
std::uint32_t nextRandom(std::uint32_t &state) {
    // A state of 0 would stay 0 for good, so the seed must be non-zero.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

TEST(Allocation, NoneBetweenInitAndRelease) {
    static constexpr std::int32_t codes[] = {execFocusDrive, execIrisDrive,  execFocusManual,
                                             execFocusAuto,  execPresetRecall, execPresetStore,
                                             execNoAction,   execTimerTick,  7};
    DriverInstance *instance =
        kovax_init(0, 0, "<parameter name='address'>3</parameter>", &discard, 0);
    ASSERT_NE(instance, nullptr);

#if defined(__GLIBC__)
    const struct mallinfo2 heapBefore = mallinfo2();
#endif
    counting = true;
    std::uint32_t state = 2463534242u;
    for (int i = 0; i < 200000; ++i) {
        const std::uint32_t r = nextRandom(state);
        const auto value = static_cast<std::int32_t>(nextRandom(state));
        // The two low bits choose the call: 0 moves, 1 executes a code from the list, 2 and 3
        // tick, so about half the calls are ticks. The code comes from r >> 8, since the low bits
        // are already fixed within a case.
        switch (r % 4) {
        case 0:
            kovax_movePtz(instance, value, static_cast<std::int32_t>(r), value / 1000);
            break;
        case 1:
            // The remainder keeps the sign of value, so the argument runs from -7 to 7: -13 gives
            // -5.
            kovax_execute(instance, codes[(r >> 8) % std::size(codes)], value % 8);
            break;
        default:
            kovax_execute(instance, execTimerTick, 0);
            break;
        }
    }
    counting = false;
#if defined(__GLIBC__)
    // Read before the first expectation, as the test framework may allocate too.
    const struct mallinfo2 heapAfter = mallinfo2();
    EXPECT_EQ(heapAfter.uordblks, heapBefore.uordblks); // bytes in use
    EXPECT_EQ(heapAfter.hblks, heapBefore.hblks);       // blocks mapped on their own
    EXPECT_EQ(heapAfter.hblkhd, heapBefore.hblkhd);
#endif

    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(releases, 0);
    kovax_release(instance);
}

TEST(Allocation, NoneForARefusedNullCallback) {
    allocations = releases = 0;
    counting = true;
    DriverInstance *instance = kovax_init(0, 0, "<parameter name='address'>3</parameter>", nullptr, 0);
    counting = false;
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(allocations, 0);
    // Back to zero for the next test, which does not clear the counters before it starts counting.
    allocations = releases = 0;
}

TEST(Allocation, OneBlockPerInstance) {
    counting = true;
    DriverInstance *instance = kovax_init(0, 0, nullptr, &discard, 0);
    // Kept apart from the final count, so that the expectation concerns kovax_init alone.
    const long afterInit = allocations;
    kovax_release(instance);
    counting = false;
    EXPECT_EQ(afterInit, 1);
    EXPECT_EQ(releases, 1);
    allocations = releases = 0;
}

} // namespace
