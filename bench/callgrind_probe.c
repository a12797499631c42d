/* A host reduced to one kind of call, for counting instructions with
 * callgrind: it loads the driver library by path, as a host does, creates an
 * instance at address 0 with a write callback that does nothing, and repeats
 * one scenario ITERATIONS times. bench/callgrind.sh runs it under callgrind,
 * collecting only inside the kovax_ entry points, for two iteration counts;
 * the difference divided by the difference of the counts is the cost of one
 * iteration, free of loading, creation and release.
 *
 *   callgrind_probe LIBRARY SCENARIO ITERATIONS
 *
 * Scenarios:
 *   move      kovax_movePtz with pan, tilt and zoom changing on every call
 *   focus     kovax_execute(i, execFocusDrive, v), v changing on every call
 *   send      kovax_execute(i, execPresetRecall, 3), then the tick that sends
 *             its 7-byte frame
 *   idle      a tick with nothing queued and no countdown
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kovax.h"

typedef DriverInstance *(KOVAX_CALL *InitFunction)(uintptr_t, uintptr_t, const char *, WriteCallback,
                                                    uintptr_t);
typedef void(KOVAX_CALL *ReleaseFunction)(DriverInstance *);
typedef int32_t(KOVAX_CALL *MoveFunction)(DriverInstance *, int32_t, int32_t, int32_t);
typedef int32_t(KOVAX_CALL *ExecuteFunction)(DriverInstance *, int32_t, int32_t);

static int KOVAX_CALL discardFrame(uintptr_t hostValue, const uint8_t *bytes, uint32_t count) {
    (void)hostValue;
    (void)bytes;
    (void)count;
    return 0;
}

/* 64 values over each control's range and a little beyond, both signs: the
 * same spread for every run, so that two runs differ only in their length. */
#define VALUE_COUNT 64
static int32_t panValues[VALUE_COUNT];
static int32_t tiltValues[VALUE_COUNT];
static int32_t zoomValues[VALUE_COUNT];
static int32_t focusValues[VALUE_COUNT];

static void spread(int32_t *values, int32_t limit, uint32_t seed) {
    uint32_t state = seed;
    const uint32_t span = (uint32_t)(2 * limit + 1);
    for (int i = 0; i < VALUE_COUNT; ++i) {
        state = state * 1664525u + 1013904223u;
        values[i] = (int32_t)((state >> 8) % span) - limit;
    }
}

static void *findName(void *library, const char *name) {
    void *address = dlsym(library, name);
    if (address == NULL) {
        fprintf(stderr, "callgrind_probe: %s not found\n", name);
        exit(2);
    }
    return address;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: callgrind_probe LIBRARY move|focus|send|idle ITERATIONS\n");
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "callgrind_probe: %s\n", dlerror());
        return 2;
    }
    InitFunction init;
    ReleaseFunction release;
    MoveFunction movePtz;
    ExecuteFunction execute;
    /* POSIX guarantees that a data pointer from dlsym converts to a function pointer. */
    *(void **)&init = findName(library, "kovax_init");
    *(void **)&release = findName(library, "kovax_release");
    *(void **)&movePtz = findName(library, "kovax_movePtz");
    *(void **)&execute = findName(library, "kovax_execute");

    const char *scenario = argv[2];
    const long iterations = strtol(argv[3], NULL, 10);
    spread(panValues, 9000, 1);
    spread(tiltValues, 5500, 2);
    spread(zoomValues, 90, 3);
    spread(focusValues, 1100, 4);

    DriverInstance *instance = init(0, 0, "<parameter name='address'>0</parameter>", discardFrame, 0);
    if (instance == NULL) {
        return 2;
    }
    /* Auto focus is on from here, and the frame that asked for it has left. */
    execute(instance, execFocusAuto, 0);
    execute(instance, execTimerTick, 0);

    int32_t sum = 0;
    if (strcmp(scenario, "move") == 0) {
        for (long i = 0; i < iterations; ++i) {
            const int k = (int)(i % VALUE_COUNT);
            sum += movePtz(instance, panValues[k], tiltValues[k], zoomValues[k]);
        }
    } else if (strcmp(scenario, "focus") == 0) {
        for (long i = 0; i < iterations; ++i) {
            sum += execute(instance, execFocusDrive, focusValues[i % VALUE_COUNT]);
        }
    } else if (strcmp(scenario, "send") == 0) {
        for (long i = 0; i < iterations; ++i) {
            sum += execute(instance, execPresetRecall, 3);
            sum += execute(instance, execTimerTick, 0);
        }
    } else if (strcmp(scenario, "idle") == 0) {
        for (long i = 0; i < iterations; ++i) {
            sum += execute(instance, execTimerTick, 0);
        }
    } else {
        fprintf(stderr, "callgrind_probe: unknown scenario %s\n", scenario);
        return 2;
    }
    release(instance);
    dlclose(library);
    return sum == 0 ? 0 : 1;
}
