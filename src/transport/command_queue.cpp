/*
 * Empties the queue by zeroing lengths; the frame bytes stay untouched.
 */
#include "transport/command_queue.h"

namespace kovax {

void clearSlots(CommandSlots &slots) noexcept {
    slots.lengths.fill(0);
}

} // namespace kovax
