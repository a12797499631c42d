// The eight exported entry points: the C boundary. They create and destroy
// instances, check preset numbers and pick the operation; the operations,
// the timer tick among them, live in transport/ and motion/.
#include <cstdlib>
#include <new>

#include "driver/descriptors.h"
#include "driver/driver_instance.h"
#include "parameter_text/parameter_reader.h"
#include "motion/motion_control.h"
#include "transport/camera_commands.h"
#include "transport/command_queue.h"
#include "transport/timer_tick.h"

namespace {

constexpr std::int32_t firstPreset = 1;
constexpr std::int32_t lastPreset = 6;

using PresetOperation = void (*)(DriverInstance &, std::uint8_t) noexcept;

// Runs a preset operation for a number in 1..6.
std::int32_t runPreset(DriverInstance &instance, std::int32_t number, PresetOperation operation) noexcept {
    if (number < firstPreset || number > lastPreset) {
        return resultBadPreset;
    }
    operation(instance, static_cast<std::uint8_t>(number));
    return resultOk;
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
    instance->cameraAddress = kovax::readCameraAddress(parameterText, kovax::defaultCameraAddress);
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
    kovax::destroyInstance(instance);
}

KOVAX_API int32_t KOVAX_CALL kovax_movePtz(DriverInstance *instance, int32_t pan, int32_t tilt,
                                           int32_t zoom) {
    kovax::movePtz(*instance, pan, tilt, zoom);
    return resultOk;
}

KOVAX_API int32_t KOVAX_CALL kovax_execute(DriverInstance *instance, int32_t code, int32_t value) {
    // The switch below compiles to a tree of comparisons. The calls a host
    // makes most, its timer tick, focus drive and the presets, are tested
    // ahead of it, the tick first.
    if (code == execTimerTick) {
        return kovax::runTimerTick(*instance);
    }
    if (code == execFocusDrive) {
        kovax::driveFocus(*instance, value);
        return resultOk;
    }
    if (code == execPresetRecall) {
        return runPreset(*instance, value, kovax::recallPreset);
    }
    if (code == execPresetStore) {
        return runPreset(*instance, value, kovax::storePreset);
    }
    switch (code) {
    case execIrisDrive:
        kovax::driveIris(*instance, value);
        return resultOk;
    case execFocusManual:
        kovax::setFocusMode(*instance, false);
        return resultOk;
    case execFocusAuto:
        kovax::setFocusMode(*instance, true);
        return resultOk;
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
