/* A small C host built against an installed Varnex: the four calls link and
   answer as they should with no device on the line. */
#include <stdio.h>
#include <string.h>

#include <varnex/varnex.h>

int main(int argc, char** argv) {
    const char* host = argc > 1 ? argv[1] : ".";
    char value[VARNEX_VALUE_MAX + 1];
    int failures = 0;
    memset(value, 0, sizeof value);

    /* No such port: the instance is not created. */
    if (DLL_VarnexInit(host, "batteryadu.ini", 250, 0, 9600, 8, 0, 0, 0) != 0) ++failures;
    /* No instance: a read is refused and the buffer stays as it was. */
    if (DLL_VarnexRead(host, "batteryadu.ini", 250, 1, "cmd-3", value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0, 0, 0) != -1)
        ++failures;
    if (value[0] != '\0') ++failures;
    DLL_VarnexUnInit(host, "batteryadu.ini", 250);
    printf("%s\n", failures == 0 ? "varnex host: ok" : "varnex host: FAILED");
    return failures == 0 ? 0 : 1;
}
