/* A host written in C99, linked against the library: the header must serve
 * C as it stands, kovax_handleEvent included. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "kovax.h"

static uint8_t lastFrame[16];
static uint32_t lastCount;
static int calls;

static int KOVAX_CALL writeFrame(uintptr_t hostValue, const uint8_t *bytes, uint32_t count) {
    (void)hostValue;
    /* A frame too long for the buffer is not copied, but its length is still recorded below, so
       the length check in main fails instead of the buffer overrunning. */
    if (count <= sizeof lastFrame) {
        memcpy(lastFrame, bytes, count);
    }
    lastCount = count;
    ++calls;
    return 0;
}

/* Returns 1 from the function it stands in, which main passes on as the exit status. The do/while
   makes it a single statement, also under an if without braces. */
#define CHECK(condition)                                                           \
    do {                                                                           \
        if (!(condition)) {                                                        \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            return 1;                                                              \
        }                                                                          \
    } while (0)

int main(void) {
    static const uint8_t expected[] = {0x81, 0x01, 0x04, 0x3F, 0x01, 0x04, 0xFF};
    DriverInstance *instance;
    CHECK(strcmp(kovax_getModelList()[0], "Rvision FCB-EX780S") == 0);
    CHECK(kovax_getIcon() == NULL);
    /* Two calls with different numbers and types of arguments compile only if the header leaves
       the parameters open. */
    kovax_handleEvent();
    kovax_handleEvent(1, "event", 2.5);

    instance = kovax_init(7, 0, "<parameter name='address'>0</parameter>", writeFrame, 0);
    CHECK(instance != NULL);
    CHECK(kovax_execute(instance, execPresetStore, 4) == resultOk);
    /* The tick calls writeFrame before it returns, so the recorded frame can be checked at once. */
    CHECK(kovax_execute(instance, execTimerTick, 0) == resultOk);
    CHECK(calls == 1);
    CHECK(lastCount == sizeof expected);
    CHECK(memcmp(lastFrame, expected, sizeof expected) == 0);
    kovax_release(instance);
    puts("c host: ok");
    return 0;
}
