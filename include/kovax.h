/*
 * kovax.h - driver library for the "Rvision FCB-EX780S" pan/tilt/zoom camera.
 *
 * The host loads the library, reads the model list and the capabilities text,
 * creates one DriverInstance per camera with kovax_init() and then calls
 * kovax_execute(instance, execTimerTick, 0) every 200 ms. Commands given
 * through kovax_movePtz() and kovax_execute() only queue VISCA frames; each
 * timer tick hands at most one frame to the host's WriteCallback.
 *
 * Naming: every exported function starts with "kovax_". Codes and results
 * are plain integer constants whose numbers never change.
 *
 * Errors: calls report failure only through negative results (see
 * KovaxResult). Nothing is logged, and no C++ exception leaves the library.
 *
 * Threads: the library has no threads and takes no locks. All calls on one
 * instance, the timer tick included, must be serialised by the host.
 * Different instances share nothing and may be used from different threads.
 *
 * Memory: kovax_init() allocates one block; kovax_release() frees it. No other
 * call allocates.
 *
 * The header is usable from C99 and from C++.
 */
#ifndef KOVAX_H
#define KOVAX_H

#include <stdint.h>

/* KOVAX_VERSION_MAJOR, _MINOR, _PATCH and the KOVAX_VERSION string. */
#include "kovax_version.h"

/* Calling convention of every entry point and of WriteCallback: cdecl. */
#if defined(_WIN32)
#define KOVAX_CALL __cdecl
#else
#define KOVAX_CALL
#endif

/* Marks the exported entry points when the library itself is built. */
#if defined(KOVAX_BUILDING_LIBRARY) && !defined(_WIN32) && defined(__GNUC__)
#define KOVAX_API __attribute__((visibility("default")))
#else
#define KOVAX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* One camera's driver state. Opaque: hosts only hold its address. */
typedef struct DriverInstance DriverInstance;

/*
 * The host's transmit function. Called only from inside
 * kovax_execute(instance, execTimerTick, ...), at most once per call, on the
 * calling thread, with the hostValue given to kovax_init(), the frame's bytes
 * and their number. The bytes are valid only during the call. The result is
 * ignored and a frame is never retried.
 *
 * From inside the callback the host may, on the instance being ticked:
 *  - queue commands (kovax_movePtz, kovax_execute with any command code):
 *    they leave on later ticks, and the bytes being sent do not change;
 *  - tick again (kovax_execute with execTimerTick): the nested tick sends the
 *    next pending frame and counts as a tick of its own;
 *  - release it (kovax_release): the instance is freed once the callback has
 *    returned, and nothing more happens on it; the tick that called the
 *    callback, and every tick it is nested in, returns without touching it.
 *    The host must not use the instance after releasing it, inside the
 *    callback or after.
 */
typedef int(KOVAX_CALL *WriteCallback)(uintptr_t hostValue, const uint8_t *bytes,
                                       uint32_t count);

/* Codes accepted by kovax_execute(). */
enum KovaxExecuteCode {
    execFocusDrive = 19,    /* value: signed focus speed, -1000..1000; 0 stops */
    execIrisDrive = 20,     /* value: sign only: >0 up, <0 down, 0 reset */
    execFocusManual = 32,   /* value ignored: switch to manual focus */
    execFocusAuto = 33,     /* value ignored: switch to auto focus */
    execPresetRecall = 102, /* value: preset number 1..6 */
    execPresetStore = 103,  /* value: preset number 1..6 */
    execNoAction = 104,     /* value ignored: does nothing */
    execTimerTick = 256     /* value ignored: the host's 200 ms timer */
};

/* Results of kovax_execute() and kovax_movePtz(). */
enum KovaxResult {
    resultOk = 0,           /* done */
    resultUnknownCode = -1, /* the code is not one of KovaxExecuteCode */
    resultBadPreset = -2    /* the preset number is outside 1..6 */
};

/*
 * Returns the null-terminated list of model names this driver supports:
 * "Rvision FCB-EX780S", then NULL. Static; needs no instance.
 */
KOVAX_API const char *const *KOVAX_CALL kovax_getModelList(void);

/*
 * Returns the capabilities text: an XML fragment giving the preset range,
 * the supported controls, the "address" parameter, the serial line settings
 * ("RS232", "9600,8N1") and the timer interval (200 ms). Static; needs no
 * instance.
 */
KOVAX_API const char *KOVAX_CALL kovax_getCapabilities(void);

/*
 * Creates a driver instance for one camera.
 *
 * hostValue is handed back as the first argument of every writeCallback call.
 * hostArg2 and hostArg5 are stored and otherwise unused. parameterText is a
 * NUL-terminated text such as "<parameter name='address'>0</parameter>"
 * giving the camera's 0-based VISCA address, or NULL; without an address the
 * instance uses address 1.
 *
 * Returns the new instance, or NULL if writeCallback is NULL (nothing is
 * allocated then) or the instance cannot be allocated.
 */
KOVAX_API DriverInstance *KOVAX_CALL kovax_init(uintptr_t hostValue, uintptr_t hostArg2,
                                                const char *parameterText,
                                                WriteCallback writeCallback,
                                                uintptr_t hostArg5);

/*
 * Frees an instance. Frames still queued are dropped unsent. NULL is allowed
 * and does nothing. The instance must not be used afterwards. Called from
 * inside the instance's WriteCallback, it frees the instance once the
 * callback has returned (see WriteCallback).
 */
KOVAX_API void KOVAX_CALL kovax_release(DriverInstance *instance);

/*
 * Moves the camera: signed pan (positive right), tilt (positive up) and zoom
 * (positive tele) speeds, 0 meaning stop. Pan speeds run to 8000, tilt speeds
 * to 4984, zoom speeds to 80. Switches the camera to auto focus if needed and
 * restarts the 10 s countdown to manual focus. instance must not be NULL.
 * Returns resultOk.
 */
KOVAX_API int32_t KOVAX_CALL kovax_movePtz(DriverInstance *instance, int32_t pan,
                                           int32_t tilt, int32_t zoom);

/*
 * Runs one numbered command (see KovaxExecuteCode). instance must not be
 * NULL. Returns resultOk, resultBadPreset for a preset number outside 1..6,
 * or resultUnknownCode for a code not in the list.
 */
KOVAX_API int32_t KOVAX_CALL kovax_execute(DriverInstance *instance, int32_t code,
                                           int32_t value);

/* Returns NULL: the driver has no icon. */
KOVAX_API const void *KOVAX_CALL kovax_getIcon(void);

/*
 * Accepts and ignores any arguments; does nothing. In C before C23 it is
 * declared without a prototype, so that a host may call it with arguments; C23
 * reads () as "no arguments", so there it takes (...), as in C++.
 */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 202311L)
KOVAX_API void KOVAX_CALL kovax_handleEvent(...);
#else
KOVAX_API void KOVAX_CALL kovax_handleEvent();
#endif

#ifdef __cplusplus
}
#endif

#endif /* KOVAX_H */
