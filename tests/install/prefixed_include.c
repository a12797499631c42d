/* A host that names the header by its folder, <fcbex780s/kovax.h>, as the
 * installed header allows beside the plain <kovax.h>. Prints the model and
 * the header's version. */
#include <stdio.h>

#include <fcbex780s/kovax.h>

int main(void) {
    const char *const *models = kovax_getModelList();
    if (models == NULL || models[0] == NULL) {
        fprintf(stderr, "no model\n");
        return 1;
    }
    printf("%s %s\n", models[0], KOVAX_VERSION);
    return 0;
}
