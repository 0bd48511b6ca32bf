/* The public header compiles as plain C and its calls link. */
#include <stddef.h>
#include <stdio.h>

#include "varnex/varnex.h"

int main(void) {
    char value[VARNEX_VALUE_MAX + 1] = {0};
    /* No instance exists: every read is refused with -1. */
    int rc = DLL_VarnexRead("/nonexistent", "batteryadu.ini", 1, 1, "cmd-1", value, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0);
    if (rc != VARNEX_ERROR) {
        printf("read without instance gave %d\n", rc);
        return 1;
    }
    rc = DLL_VarnexSet("/nonexistent", "daikin.ini", 1, 1, "cmd-1", value, 0, 0, 0, 0, 0, 0, 0,
                       0, 0, 0, 0, 0, 0);
    DLL_VarnexUnInit("/nonexistent", "batteryadu.ini", 1);
    if (DLL_VarnexInit("/nonexistent", "no-such-type.ini", 1, 0, 9600, 8, 0, 0, 0) != VARNEX_INIT_FAILED) {
        printf("unknown type created\n");
        return 1;
    }
    printf("c header ok (set %d)\n", rc);
    return 0;
}
