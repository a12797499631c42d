// The eight exported entry points. They create and destroy instances, check
// preset numbers and pick the operation; the operations live in transport/
// and motion/.
#include <cstdlib>
#include <new>

#include "driver/descriptors.h"
#include "driver/driver_instance.h"
#include "driver/parameter_reader.h"
#include "motion/focus_automation.h"
#include "motion/motion_control.h"
#include "transport/camera_commands.h"
#include "transport/command_queue.h"

namespace {

constexpr std::int32_t defaultCameraAddress = 1;
constexpr std::int32_t firstPreset = 1;
constexpr std::int32_t lastPreset = 6;

std::int32_t runPresetCode(DriverInstance &instance, std::int32_t code, std::int32_t number) noexcept {
    if (number < firstPreset || number > lastPreset) {
        return resultBadPreset;
    }
    const auto preset = static_cast<std::uint8_t>(number);
    if (code == execPresetRecall) {
        kovax::recallPreset(instance, preset);
    } else {
        kovax::storePreset(instance, preset);
    }
    return resultOk;
}

void destroyInstance(DriverInstance *instance) noexcept {
    instance->~DriverInstance();
    std::free(instance);
}

// Hands the frame of a non-empty slot to the host's callback. The host may
// release the instance from inside the callback: kovax_release then only
// marks it, and the outermost callback's tick frees it once the callback has
// returned. Returns true when the instance was released, and so must not be
// touched any more. Kept out of line, so that the idle tick and the commands
// do not pay for its registers.
[[gnu::noinline]] bool transmit(DriverInstance &instance, std::size_t slot) noexcept {
    const std::uint8_t outerCallback = instance.inCallback; // non-zero in a nested tick
    instance.inCallback = 1;
    kovax::sendSlot(instance.commandSlots, slot, instance.writeCallback, instance.hostValue);
    instance.inCallback = outerCallback;
    if (instance.releasePending == 0) {
        return false;
    }
    if (outerCallback == 0) {
        destroyInstance(&instance);
    }
    return true;
}

// Transmission, then the focus timeout step. A tick nested in a callback
// that has released the instance does nothing.
void runTimerTick(DriverInstance &instance) noexcept {
    if (instance.releasePending != 0) {
        return;
    }
    const std::size_t slot = kovax::firstPendingSlot(instance.commandSlots);
    if (slot != kovax::slotCount && transmit(instance, slot)) {
        return;
    }
    kovax::advanceFocusTimeout(instance);
}

} // namespace

extern "C" {

KOVAX_API const char *const *KOVAX_CALL kovax_getModelList(void) {
    return kovax::modelList;
}

KOVAX_API const char *KOVAX_CALL kovax_getCapabilities(void) {
    return kovax::capabilitiesText;
}

KOVAX_API DriverInstance *KOVAX_CALL kovax_init(uintptr_t hostValue, uintptr_t hostArg2,
                                                const char *parameterText,
                                                WriteCallback writeCallback,
                                                uintptr_t hostArg5) {
    if (writeCallback == nullptr) {
        return nullptr; // a host error that would otherwise crash on the first sending tick
    }
    void *block = std::malloc(sizeof(DriverInstance));
    if (block == nullptr) {
        return nullptr;
    }
    auto *instance = new (block) DriverInstance;
    instance->hostValue = hostValue;
    instance->hostArg2 = hostArg2;
    instance->writeCallback = writeCallback;
    instance->hostArg5 = hostArg5;
    instance->lastPan = 0;
    instance->lastTilt = 0;
    instance->lastZoom = 0;
    instance->autoFocusOn = 0; // unknown at start: the first movement asks for auto focus
    instance->inCallback = 0;
    instance->releasePending = 0;
    instance->cameraAddress = kovax::readCameraAddress(parameterText, defaultCameraAddress);
    kovax::clearSlots(instance->commandSlots);
    instance->autoFocusTimeoutMs = 0;
    return instance;
}

KOVAX_API void KOVAX_CALL kovax_release(DriverInstance *instance) {
    if (instance == nullptr) {
        return;
    }
    if (instance->inCallback != 0) {
        instance->releasePending = 1; // freed by the tick once the callback returns
        return;
    }
    destroyInstance(instance);
}

KOVAX_API int32_t KOVAX_CALL kovax_movePtz(DriverInstance *instance, int32_t pan, int32_t tilt,
                                           int32_t zoom) {
    kovax::movePtz(*instance, pan, tilt, zoom);
    return resultOk;
}

KOVAX_API int32_t KOVAX_CALL kovax_execute(DriverInstance *instance, int32_t code, int32_t value) {
    if (code == execTimerTick) { // the most frequent call by far: tested first
        runTimerTick(*instance);
        return resultOk;
    }
    switch (code) {
    case execFocusDrive:
        kovax::driveFocus(*instance, value);
        return resultOk;
    case execIrisDrive:
        kovax::driveIris(*instance, value);
        return resultOk;
    case execFocusManual:
        kovax::setFocusMode(*instance, false);
        return resultOk;
    case execFocusAuto:
        kovax::setFocusMode(*instance, true);
        return resultOk;
    case execPresetRecall:
    case execPresetStore:
        return runPresetCode(*instance, code, value);
    case execNoAction:
        return resultOk;
    default:
        return resultUnknownCode;
    }
}

KOVAX_API const void *KOVAX_CALL kovax_getIcon(void) {
    return nullptr;
}

KOVAX_API void KOVAX_CALL kovax_handleEvent(...) {}

} // extern "C"
