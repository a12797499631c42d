// The timer tick: the frame of the lowest-numbered pending slot goes to the
// host's callback, then the focus countdown steps on. One tick sends at most
// one frame. A tick nested in a callback that has released the instance does
// nothing; a callback that releases the instance has it freed here once it
// returns.
//
// Compiled into kovax_execute's file, and of internal linkage (static): the
// compiler then gives these functions a calling convention of its own, which
// on 32-bit x86 passes the arguments in registers and saves the tick six
// instructions against a function other files could call.
#ifndef KOVAX_TRANSPORT_TIMER_TICK_H
#define KOVAX_TRANSPORT_TIMER_TICK_H

#include <cstddef>
#include <cstdint>

#include "driver/driver_instance.h"
#include "kovax.h"
#include "motion/focus_automation.h"
#include "transport/command_queue.h"
#include "transport/slot_scan.h"

namespace kovax {

// Hands the frame of a non-empty slot to the host's callback. The host may
// release the instance from inside the callback: kovax_release then only
// marks it, and the outermost callback's tick frees it once the callback has
// returned. Returns true when the instance was released, and so must not be
// touched any more.
static inline bool transmit(DriverInstance &instance, std::size_t slot) noexcept {
    const std::uint8_t outerCallback = instance.inCallback; // non-zero in a nested tick
    instance.inCallback = 1;
    sendSlot(instance.commandSlots, slot, instance.writeCallback, instance.hostValue);
    instance.inCallback = outerCallback;
    if (instance.releasePending == 0) {
        return false;
    }
    if (outerCallback == 0) {
        destroyInstance(&instance);
    }
    return true;
}

// The tick once a frame is pending in the slot: transmission, then the focus
// timeout step unless the callback released the instance. Returns resultOk.
// Out of line, so that the tick jumps to it, and the idle tick does not pay
// for the registers kept across the callback.
[[gnu::noinline]] static inline std::int32_t sendThenAdvance(DriverInstance &instance, std::size_t slot) noexcept {
    if (!transmit(instance, slot)) {
        advanceFocusTimeout(instance);
    }
    return resultOk;
}

// Out of line as well, so that kovax_execute jumps to it and keeps no stack
// frame for focus drive and the presets.
[[gnu::noinline]] static inline std::int32_t runTimerTick(DriverInstance &instance) noexcept {
    if (instance.releasePending != 0) {
        return resultOk;
    }
    const std::size_t slot = firstPendingSlot(instance.commandSlots);
    if (slot != slotCount) {
        return sendThenAdvance(instance, slot);
    }
    advanceFocusTimeout(instance);
    return resultOk;
}

} // namespace kovax

#endif
