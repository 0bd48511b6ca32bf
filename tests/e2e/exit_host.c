/* A plain C host that still reads after main has returned: from an exit
 * handler registered before its first call into the library, so that the
 * handler runs after whatever the library set up at that first call would
 * have been torn down.
 *
 *   exit_host HOST_DIR PORT
 *
 * Prints "main: RC" and "exit handler: RC VALUE"; exits 0 when both reads
 * gave 0, 3 when the handler's read failed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "varnex/varnex.h"

static const char* g_hostDir;
static int g_port;

static int ReadOnce(char* value) {
    int rc;
    if (DLL_VarnexInit(g_hostDir, "batteryadu.ini", g_port, 0, 9600, 8, 0, 0, 0) != 1) return -100;
    memset(value, 0, VARNEX_VALUE_MAX);
    /* The first signal of its group: every read asks the unit. */
    rc = DLL_VarnexRead(g_hostDir, "batteryadu.ini", g_port, 1, "cmd-3", value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0, 0, 0);
    DLL_VarnexUnInit(g_hostDir, "batteryadu.ini", g_port);
    return rc;
}

static void ReadAtExit(void) {
    char value[VARNEX_VALUE_MAX];
    int rc = ReadOnce(value);
    printf("exit handler: %d %s\n", rc, value);
    fflush(stdout);
    if (rc != 0) _exit(3);
}

int main(int argc, char** argv) {
    char value[VARNEX_VALUE_MAX];
    int rc;
    if (argc != 3) {
        fprintf(stderr, "usage: exit_host HOST_DIR PORT\n");
        return 2;
    }
    g_hostDir = argv[1];
    g_port = atoi(argv[2]);
    if (atexit(ReadAtExit) != 0) return 2;
    rc = ReadOnce(value);
    printf("main: %d %s\n", rc, value);
    fflush(stdout);
    return rc == 0 ? 0 : 1;
}
