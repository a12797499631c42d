/*
 * A stand-in for the driver that fails the host's checks: its capabilities
 * text lacks the closing tag, and built with FAKE_NO_EXECUTE it does not
 * export kovax_execute either.
 */
#include <stddef.h>

#include "kovax.h"

/* The NULL entry ends the list, since kovax_getModelList hands out a bare pointer with no count.
   The array is static, so that pointer stays valid after the call returns. */
static const char *const models[] = {"Test camera", NULL};

const char *const *KOVAX_CALL kovax_getModelList(void) {
    return models;
}

const char *KOVAX_CALL kovax_getCapabilities(void) {
    /* The adjacent literals join into one string with no separators between the pieces. */
    return "<caps><presetRange>1-6</presetRange><parameter name='address'>0</parameter>"
           "<interface><type>RS232</type><settings>9600,8N1</settings></interface>"
           "<timerInterval>200</timerInterval>";
}

DriverInstance *KOVAX_CALL kovax_init(uintptr_t hostValue, uintptr_t hostArg2,
                                      const char *parameterText, WriteCallback writeCallback,
                                      uintptr_t hostArg5) {
    (void)hostValue;
    (void)hostArg2;
    (void)parameterText;
    (void)writeCallback;
    (void)hostArg5;
    /* No instance is ever created, whatever the arguments, so the functions below ignore their
       instance pointer and kovax_release has nothing to free. */
    return NULL;
}

void KOVAX_CALL kovax_release(DriverInstance *instance) {
    (void)instance;
}

int32_t KOVAX_CALL kovax_movePtz(DriverInstance *instance, int32_t pan, int32_t tilt,
                                 int32_t zoom) {
    (void)instance;
    (void)pan;
    (void)tilt;
    (void)zoom;
    return 0;
}

#if !defined(FAKE_NO_EXECUTE)
int32_t KOVAX_CALL kovax_execute(DriverInstance *instance, int32_t code, int32_t value) {
    (void)instance;
    (void)code;
    (void)value;
    /* The result is 0 for any code and value; defining FAKE_NO_EXECUTE removes the whole function,
       not just its body. */
    return 0;
}
#endif

const void *KOVAX_CALL kovax_getIcon(void) {
    return NULL;
}

void KOVAX_CALL kovax_handleEvent() {
}
