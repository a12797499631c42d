/* Prints the version the installed header announces: the string, then the
 * three numbers, one per line. */
#include <stdio.h>

#include "kovax.h"

int main(void) {
    printf("%s\n%d.%d.%d\n", KOVAX_VERSION, KOVAX_VERSION_MAJOR, KOVAX_VERSION_MINOR,
           KOVAX_VERSION_PATCH);
    return 0;
}
