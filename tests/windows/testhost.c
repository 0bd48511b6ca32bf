/* A small Windows host for Varnex.dll, run under Wine by run_wine_scenario.sh.
 *
 *   testhost.exe profile AWKWARD_INI
 *       every case of awkward_cases.h through GetPrivateProfileStringA /
 *       GetPrivateProfileIntA
 *   testhost.exe scenario HOST_DIR REQUEST_LOG LOG4C_RECORD PORT_A PORT_B PORT_SLOW PORT_SILENT PORT_MISSING
 *       instances, reads, the port guard and the log records, against
 *       simulated battery monitors on PORT_A, PORT_B, PORT_SLOW (whose
 *       answers come late) and PORT_SILENT (which never answers), nothing on
 *       PORT_MISSING. REQUEST_LOG is the simulators' record of each
 *       request and answer; LOG4C_RECORD the stand-in logging library's
 *       record of its calls.
 *   testhost.exe quiet HOST_DIR PORT_A
 *       one traced read with no logging library present (its lines go to the
 *       debugger output)
 *   testhost.exe drivers HOST_DIR REQUEST_LOG LOG4C_RECORD PORT:TABLE[:FAULT] ...
 *       requests, values, sets and log records of further device types,
 *       each against a fresh simulator of TABLE (with FAULT) on PORT
 *   testhost.exe line HOST_DIR PORT
 *       the line settings the library leaves on the port (flow control off,
 *       write time-out) after an earlier program turned flow control on
 *   testhost.exe faults HOST_DIR CONTROL_DIR REQUEST_LOG PORT_SILENT PORT_BADSUM PORT_GONE
 *       the codes of line faults, as on Linux: a battery monitor that never
 *       answers, one whose answers carry a wrong CHKSUM, and one whose line
 *       the simulators take away and bring back (through CONTROL_DIR)
 *
 *   testhost.exe network HOST_DIR CONTROL_DIR REQUEST_LOG PORT_RAW PORT_RFC2217 PORT_UNSERVED
 *       the four calls over network lines of the port map (VARNEX_PORTS):
 *       PORT_RAW and PORT_RFC2217 lead to ser2net in front of a simulated
 *       battery monitor, PORT_UNSERVED to a loopback port where nothing
 *       listens; ser2net is stopped and started again (through CONTROL_DIR)
 *
 *   testhost.exe exclusive HOST_DIR PORT
 *       while this process holds PORT, Init of it in a second process (this
 *       program again, "tryinit") fails; once it let the port go, it succeeds
 *   testhost.exe tryinit HOST_DIR PORT EXPECTED
 *       Init of batteryadu.ini on PORT returns EXPECTED (the instance is
 *       destroyed again when it was made)
 *
 * Prints one "ok" / "not ok" line per check and exits 0 when all passed. */
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "awkward_cases.h"

typedef int(WINAPI* InitFn)(const char*, const char*, int, int, int, int, int, int, int);
typedef void(WINAPI* UnInitFn)(const char*, const char*, int);
typedef int(WINAPI* ReadFn)(const char*, const char*, int, int, const char*, char*, int, int, int, int, int, int,
                            int, int, int, int, int, int, int);

static InitFn g_init;
static UnInitFn g_uninit;
static ReadFn g_read;
static ReadFn g_set;
static const char* g_hostDir;
static int g_failures;

#define VALUE_BUFFER 256
#define VALUE_MAX 80 /* the most bytes a read may write into the value buffer */
#define LINE_MAX_BYTES 8192

static void Check(int passed, const char* what, ...) {
    va_list args;
    printf(passed ? "ok - " : "not ok - ");
    va_start(args, what);
    vprintf(what, args);
    va_end(args);
    printf("\n");
    fflush(stdout);
    if (!passed) ++g_failures;
}

/* ---- the four calls ---------------------------------------------------- */

static int LoadLibraryCalls(void) {
    HMODULE dll = LoadLibraryA("Varnex.dll");
    Check(dll != NULL, "Varnex.dll loads");
    if (dll == NULL) return 0;
    g_init = (InitFn)(void*)GetProcAddress(dll, "DLL_VarnexInit");
    g_uninit = (UnInitFn)(void*)GetProcAddress(dll, "DLL_VarnexUnInit");
    g_read = (ReadFn)(void*)GetProcAddress(dll, "DLL_VarnexRead");
    g_set = (ReadFn)(void*)GetProcAddress(dll, "DLL_VarnexSet");
    Check(g_init && g_uninit && g_read && g_set, "the four calls are exported under their plain names");
    Check(GetProcAddress(dll, "DLL_VarnexInit@36") == NULL && GetProcAddress(dll, "_DLL_VarnexInit@36") == NULL,
          "no decorated names are exported");
    return g_init && g_uninit && g_read && g_set;
}

static int Init(const char* table, int port) { return g_init(g_hostDir, table, port, 0, 9600, 8, 0, 0, 0); }

/* A read into a value buffer prefilled with 'Z'; also checks that the read
 * wrote nothing past the first VALUE_MAX bytes. */
static int Read(const char* table, int port, int address, const char* signal, char* value) {
    int rc, i, clean = 1;
    memset(value, 'Z', VALUE_BUFFER);
    rc = g_read(g_hostDir, table, port, address, signal, value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (i = VALUE_MAX; i < VALUE_BUFFER; ++i) clean = clean && value[i] == 'Z';
    if (!clean) Check(0, "%s %s at %d: the read wrote past %d bytes of the value buffer", table, signal, address,
                      VALUE_MAX);
    return rc;
}

/* The value text, or "(untouched)" when the buffer still holds its fill. */
static const char* Text(char* value) {
    if (value[0] == 'Z') return "(untouched)";
    value[VALUE_MAX - 1] = '\0';
    return value;
}

/* ---- frames ------------------------------------------------------------ */

/* The request the battery monitor expects for `address` and `cid2`:
 * "~" "20" ADR "46" CID2 "E002" "01" CHKSUM CR, CHKSUM the two's complement
 * of the byte sum of everything between "~" and CHKSUM. */
static void BatteryRequest(int address, const char* cid2, char* out) {
    unsigned sum = 0;
    size_t i;
    sprintf(out, "~20%02X46%.2sE00201", address & 0xFF, cid2);
    for (i = 1; out[i] != '\0'; ++i) sum += (unsigned char)out[i];
    sprintf(out + strlen(out), "%04X\r", (~sum + 1) & 0xFFFFu);
}

static void ToHex(const char* bytes, size_t count, char* out) {
    size_t i;
    for (i = 0; i < count; ++i) sprintf(out + 2 * i, "%02X", (unsigned char)bytes[i]);
    out[2 * count] = '\0';
}

static int HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/* Hex text to bytes; the count, or -1. */
static int FromHex(const char* hex, char* out, int size) {
    int n = 0;
    while (hex[0] != '\0' && hex[1] != '\0' && n < size) {
        int high = HexNibble(hex[0]), low = HexNibble(hex[1]);
        if (high < 0 || low < 0) return -1;
        out[n++] = (char)(high * 16 + low);
        hex += 2;
    }
    return hex[0] == '\0' ? n : -1;
}

/* A FLOAT field of an answer: four bytes of an IEEE single, least significant
 * first, each as two hex digits, printed as "%f". */
static void FloatField(const char* answer, int index, char* out) {
    unsigned char bytes[4];
    float value;
    int k;
    for (k = 0; k < 4; ++k)
        bytes[k] = (unsigned char)(HexNibble(answer[index + 2 * k]) * 16 + HexNibble(answer[index + 2 * k + 1]));
    memcpy(&value, bytes, sizeof value);
    sprintf(out, "%f", (double)value);
}

/* ---- the simulators' request log ---------------------------------------- */

static const char* g_requestLog;

typedef struct Exchange {
    char request[LINE_MAX_BYTES];  /* hex */
    char answer[LINE_MAX_BYTES];   /* the answer's bytes as text ("-" for none) */
    double at;                     /* the simulators' clock when the device took it, ms */
} Exchange;

/* How many requests the device on `port` has received; the last one in `last`. */
static int RequestsOn(int port, Exchange* last) {
    static char line[3 * LINE_MAX_BYTES];
    int count = 0;
    FILE* f = fopen(g_requestLog, "rb");
    if (f == NULL) return 0;
    while (fgets(line, sizeof line, f) != NULL) {
        int linePort = 0;
        char table[MAX_PATH], request[LINE_MAX_BYTES], answer[LINE_MAX_BYTES];
        double at = 0;
        if (sscanf(line, "%d %259s %8191s %8191s %lf", &linePort, table, request, answer, &at) < 4) continue;
        if (linePort != port) continue;
        ++count;
        if (last != NULL) {
            int n;
            strcpy(last->request, request);
            last->at = at;
            n = strcmp(answer, "-") == 0 ? -1 : FromHex(answer, last->answer, LINE_MAX_BYTES - 1);
            if (n < 0) strcpy(last->answer, "-");
            else last->answer[n] = '\0';
        }
    }
    fclose(f);
    return count;
}

/* Checks that the last read sent exactly the request for (address, cid2)
 * as request number `expectedCount` on the port. */
static void CheckRequest(int port, int address, const char* cid2, int expectedCount, Exchange* last,
                         const char* what) {
    char frame[64], hex[160];
    int count = RequestsOn(port, last);
    BatteryRequest(address, cid2, frame);
    ToHex(frame, strlen(frame), hex);
    Check(count == expectedCount && strcmp(last->request, hex) == 0,
          "%s: request %d on com%d is %s (got %d requests, the last %s)", what, expectedCount, port, hex, count,
          count > 0 ? last->request : "none");
}

/* ---- the scenario ------------------------------------------------------- */

typedef struct SlowRead {
    int port;
    int rc;
    char value[VALUE_BUFFER];
} SlowRead;

static DWORD WINAPI SlowReadThread(LPVOID context) {
    SlowRead* read = (SlowRead*)context;
    read->rc = Read("batteryadu.ini", read->port, 1, "cmd-3", read->value);
    return 0;
}

static void InstanceChecks(int portA, int portB, int portMissing) {
    char value[VALUE_BUFFER];
    Check(Init("batteryadu.ini", portA) == 1, "batteryadu.ini on com%d is created", portA);
    Check(Init("batteryadu.ini", portA) == 1, "a second init of the same key returns 1");
    Check(RequestsOn(portA, NULL) == 0, "creating an instance sends nothing to the device");
    Check(Init("Battery.ini", portA) == 0, "a second name on com%d cannot open the port", portA);
    Check(Init("nosuch.ini", portB) == 0, "an unknown command-table name is refused");
    Check(Init("batteryadu.ini", portMissing) == 0, "a missing port com%d is refused", portMissing);
    Check(Init("Battery.ini", portB) == 1, "Battery.ini takes com%d, left free by the failed init", portB);
    Check(Read("batteryadu.ini", portMissing, 1, "cmd-3", value) == -1, "a read of a failed instance gives -1");
    Check(Read("BatteryADU.ini", portA, 1, "cmd-3", value) == -1 && value[0] == 'Z',
          "a name differing only in letter case finds no instance");
}

static void ReadChecks(int portA, int portB) {
    char value[VALUE_BUFFER], expected[64];
    Exchange last;
    int rc;

    /* A new address polls with the CID2 of the signal read first. */
    rc = Read("batteryadu.ini", portA, 1, "cmd-1", value);
    CheckRequest(portA, 1, "47", 1, &last, "cmd-1 of a new address polls the parameters");
    Check(rc == 0 && strcmp(Text(value), "100.000000") == 0, "rated capacity of unit 1 is 100 Ah: rc %d, %s", rc,
          Text(value));

    rc = Read("batteryadu.ini", portA, 1, "cmd-3", value);
    CheckRequest(portA, 1, "42", 2, &last, "cmd-3 polls the analog values");
    FloatField(last.answer, 209, expected);
    Check(rc == 0 && strcmp(Text(value), expected) == 0, "string voltage of unit 1 is the answer's %s: rc %d, %s",
          expected, rc, Text(value));

    rc = Read("batteryadu.ini", portA, 1, "cmd-55", value);
    Check(rc == 0 && strcmp(Text(value), "24") == 0 && RequestsOn(portA, NULL) == 2,
          "cmd-55 decodes 24 cells from the held answer without a request: rc %d, %s", rc, Text(value));
    rc = Read("batteryadu.ini", portA, 1, "cmd-58", value);
    Check(rc == 0 && strcmp(Text(value), "0") == 0, "unit 1 is float-charging: rc %d, %s", rc, Text(value));

    rc = Read("batteryadu.ini", portA, 6, "cmd-3", value);
    CheckRequest(portA, 6, "42", 3, &last, "cmd-3 of unit 6");
    rc = Read("batteryadu.ini", portA, 6, "cmd-58", value);
    Check(rc == 0 && strcmp(Text(value), "2") == 0, "unit 6 is discharging: rc %d, %s", rc, Text(value));
    rc = Read("batteryadu.ini", portA, 6, "cmd-59", value);
    CheckRequest(portA, 6, "44", 4, &last, "cmd-59 polls the alarms");
    Check(rc == 0 && strcmp(Text(value), "1") == 0, "unit 6's string voltage is below its limit: rc %d, %s", rc,
          Text(value));

    rc = Read("batteryadu.ini", portA, 19, "cmd-59", value);
    CheckRequest(portA, 19, "44", 5, &last, "cmd-59 of unit 19");
    rc = Read("batteryadu.ini", portA, 19, "cmd-60", value);
    Check(rc == 0 && strcmp(Text(value), "2") == 0, "unit 19's ambient temperature is above its limit: rc %d, %s",
          rc, Text(value));

    rc = Read("batteryadu.ini", portA, 21, "cmd-3", value);
    Check(rc == -1 && value[0] == 'Z' && RequestsOn(portA, NULL) == 5,
          "address 21, outside the cache, is refused without a request: rc %d", rc);

    /* The Battery.ini instance has a cache of its own: its first read polls. */
    rc = Read("Battery.ini", portB, 2, "cmd-55", value);
    CheckRequest(portB, 2, "42", 1, &last, "Battery.ini's first read of unit 2 polls");
    Check(rc == 0 && strcmp(Text(value), "24") == 0, "Battery.ini reads 24 cells: rc %d, %s", rc, Text(value));
    rc = Read("Battery.ini", portB, 2, "cmd-61", value);
    CheckRequest(portB, 2, "47", 2, &last, "cmd-61 polls the parameters");
    rc = Read("Battery.ini", portB, 2, "cmd-1", value);
    Check(rc == 0 && strcmp(Text(value), "200.000000") == 0 && RequestsOn(portB, NULL) == 2,
          "unit 2's rated capacity of 200 Ah comes from the held answer: rc %d, %s", rc, Text(value));
}

static void SilentChecks(int portSilent) {
    char value[VALUE_BUFFER];
    Exchange last;
    int rc;
    Check(Init("batteryadu.ini", portSilent) == 1, "batteryadu.ini on the silent com%d is created", portSilent);
    rc = Read("batteryadu.ini", portSilent, 3, "cmd-3", value);
    CheckRequest(portSilent, 3, "42", 1, &last, "a poll of the silent unit");
    Check(rc == 50203 && value[0] == 'Z', "a unit that never answers gives 50203, the buffer untouched: rc %d", rc);
    g_uninit(g_hostDir, "batteryadu.ini", portSilent);
}

static void GuardChecks(int portSlow) {
    SlowRead slow;
    HANDLE thread;
    char value[VALUE_BUFFER];
    int rc, waited;

    Check(Init("batteryadu.ini", portSlow) == 1, "batteryadu.ini on the slow com%d is created", portSlow);
    slow.port = portSlow;
    SlowReadThread(&slow);
    Check(slow.rc == 0, "a read of the slow unit succeeds once its answer comes: rc %d", slow.rc);

    thread = CreateThread(NULL, 0, SlowReadThread, &slow, 0, NULL);
    /* Once the device has the request, the exchange holds the port. */
    for (waited = 0; RequestsOn(portSlow, NULL) < 2 && waited < 3000; waited += 5) Sleep(5);
    rc = Read("batteryadu.ini", portSlow, 1, "cmd-3", value);
    Check(rc == 50202 && value[0] == 'Z', "a second poll during the exchange gets 50202 at once: rc %d", rc);
    rc = Read("batteryadu.ini", portSlow, 1, "cmd-55", value);
    Check(rc == 0 && strcmp(Text(value), "24") == 0, "a cache read during the exchange is served: rc %d, %s", rc,
          Text(value));
    WaitForSingleObject(thread, 10000);
    CloseHandle(thread);
    Check(slow.rc == 0 && RequestsOn(portSlow, NULL) == 2, "the blocked read completes: rc %d, %d requests", slow.rc,
          RequestsOn(portSlow, NULL));
    rc = Read("batteryadu.ini", portSlow, 1, "cmd-3", value);
    Check(rc == 0, "the port is free again afterwards: rc %d", rc);
    g_uninit(g_hostDir, "batteryadu.ini", portSlow);
}

static void UnInitChecks(int portA, int portB) {
    char value[VALUE_BUFFER];
    int rc, before;
    g_uninit(g_hostDir, "batteryadu.ini", portA);
    Check(Read("batteryadu.ini", portA, 1, "cmd-3", value) == -1, "after uninit a read gives -1");
    g_uninit(g_hostDir, "batteryadu.ini", portA); /* nothing to destroy: no effect */
    /* Port numbers above 255 open the port of their low byte. */
    Check(Init("batteryadu.ini", portA + 256) == 1, "com%d is opened again as port %d", portA, portA + 256);
    rc = Read("batteryadu.ini", portA + 256, 1, "cmd-3", value);
    Check(rc == 0, "a read through port %d reaches com%d: rc %d", portA + 256, portA, rc);
    before = RequestsOn(portA, NULL);
    strcpy(value, "1");
    rc = g_set(g_hostDir, "batteryadu.ini", portA + 256, 1, "cmd-3", value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    Check(rc == 0 && RequestsOn(portA, NULL) == before, "a set on a type without one gives 0 and sends nothing");
    g_uninit(g_hostDir, "batteryadu.ini", portA + 256);
    g_uninit(g_hostDir, "Battery.ini", portB);
    Check(Init("Battery.ini", portA) == 1, "com%d can be taken by another name after uninit", portA);
    g_uninit(g_hostDir, "Battery.ini", portA);
}

/* ---- the line as the library leaves it ---------------------------------- */

/* The library's own handle of a COM port: the one handle of the process that
 * answers GetCommTimeouts (the host holds none of its own by then). */
static HANDLE FindCommHandle(int* found) {
    HANDLE comm = INVALID_HANDLE_VALUE;
    ULONG_PTR value;
    COMMTIMEOUTS timeouts;
    *found = 0;
    for (value = 4; value < 0x10000; value += 4) {
        HANDLE h = (HANDLE)value;
        if (GetFileType(h) != FILE_TYPE_CHAR || !GetCommTimeouts(h, &timeouts)) continue;
        comm = h;
        ++*found;
    }
    return comm;
}

/* An earlier program left hardware and XON/XOFF flow control, DSR
 * sensitivity, an error character and abort-on-error in the driver; after
 * DLL_VarnexInit the line is raw, and writes have a time-out. */
static void LineChecks(int port) {
    char path[32], value[VALUE_BUFFER];
    HANDLE own, comm;
    DCB dcb;
    COMMTIMEOUTS timeouts;
    int found = 0, rc;

    sprintf(path, "\\\\.\\com%d", port);
    own = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    Check(own != INVALID_HANDLE_VALUE, "the host opens %s itself first", path);
    if (own == INVALID_HANDLE_VALUE) return;
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(own, &dcb);
    dcb.fOutxCtsFlow = 1;
    dcb.fOutxDsrFlow = 1;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fDsrSensitivity = 1;
    dcb.fOutX = 1;
    dcb.fInX = 1;
    dcb.fErrorChar = 1;
    dcb.fAbortOnError = 1;
    Check(SetCommState(own, &dcb) != 0, "an earlier program sets flow control on com%d", port);
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    GetCommState(own, &dcb);
    Check(dcb.fOutxCtsFlow && dcb.fOutX && dcb.fInX, "the driver keeps it: CTS %u, XON/XOFF out %u in %u",
          dcb.fOutxCtsFlow, dcb.fOutX, dcb.fInX);
    CloseHandle(own);

    Check(Init("batteryadu.ini", port) == 1, "batteryadu.ini on com%d is created", port);
    comm = FindCommHandle(&found);
    Check(found == 1, "the library holds one COM port handle (found %d)", found);
    if (found != 1) {
        g_uninit(g_hostDir, "batteryadu.ini", port);
        return;
    }
    memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    Check(GetCommState(comm, &dcb) != 0, "GetCommState on the library's handle");
    Check(dcb.BaudRate == 9600 && dcb.ByteSize == 8 && dcb.Parity == 0 && dcb.StopBits == 0 && !dcb.fParity,
          "the line is 9600 8N1: %lu %u %u %u", (unsigned long)dcb.BaudRate, dcb.ByteSize, dcb.Parity,
          dcb.StopBits);
    Check(!dcb.fOutxCtsFlow && !dcb.fOutxDsrFlow, "no output flow control on CTS (%u) or DSR (%u)",
          dcb.fOutxCtsFlow, dcb.fOutxDsrFlow);
    Check(!dcb.fOutX && !dcb.fInX, "no XON/XOFF: out %u, in %u", dcb.fOutX, dcb.fInX);
    Check(dcb.fDtrControl == DTR_CONTROL_ENABLE && dcb.fRtsControl == RTS_CONTROL_ENABLE,
          "DTR and RTS on: %u %u", dcb.fDtrControl, dcb.fRtsControl);
    Check(!dcb.fDsrSensitivity && !dcb.fErrorChar && !dcb.fNull && !dcb.fAbortOnError && dcb.fBinary,
          "no DSR sensitivity (%u), error char (%u), NUL stripping (%u) or abort on error (%u); binary (%u)",
          dcb.fDsrSensitivity, dcb.fErrorChar, dcb.fNull, dcb.fAbortOnError, dcb.fBinary);
    memset(&timeouts, 0, sizeof timeouts);
    Check(GetCommTimeouts(comm, &timeouts) != 0, "GetCommTimeouts on the library's handle");
    Check(timeouts.ReadIntervalTimeout == MAXDWORD && timeouts.ReadTotalTimeoutMultiplier == 0 &&
              timeouts.ReadTotalTimeoutConstant == 0,
          "a read returns at once with what is queued: %lu %lu %lu", (unsigned long)timeouts.ReadIntervalTimeout,
          (unsigned long)timeouts.ReadTotalTimeoutMultiplier, (unsigned long)timeouts.ReadTotalTimeoutConstant);
    /* 9600 baud, 10 bits a character: 1.04 ms, rounded up to 2 ms a byte. */
    Check(timeouts.WriteTotalTimeoutMultiplier == 2 && timeouts.WriteTotalTimeoutConstant == 1000,
          "a write may take its wire time and a second: %lu ms a byte + %lu ms",
          (unsigned long)timeouts.WriteTotalTimeoutMultiplier, (unsigned long)timeouts.WriteTotalTimeoutConstant);
    rc = Read("batteryadu.ini", port, 1, "cmd-3", value);
    Check(rc == 0, "a read over the raw line succeeds: rc %d", rc);
    g_uninit(g_hostDir, "batteryadu.ini", port);
}

/* ---- the log records through the stand-in logging library --------------- */

/* The value of `key=` in a record line, hex-decoded when `hex`; 0 when absent. */
static int Field(const char* line, const char* key, int hex, char* out, int size) {
    char pattern[32];
    const char* at;
    int n = 0;
    sprintf(pattern, " %s=", key);
    at = strstr(line, pattern);
    if (at == NULL) return 0;
    at += strlen(pattern);
    if (hex) {
        while (HexNibble(at[0]) >= 0 && HexNibble(at[1]) >= 0 && n < size - 1) {
            out[n++] = (char)(HexNibble(at[0]) * 16 + HexNibble(at[1]));
            at += 2;
        }
    } else {
        while (*at != '\0' && *at != ' ' && *at != '\r' && *at != '\n' && n < size - 1) out[n++] = *at++;
    }
    out[n] = '\0';
    return 1;
}

static void LogChecks(const char* recordPath, int portA) {
    static char line[3 * LINE_MAX_BYTES], format[64], text[LINE_MAX_BYTES], msgText[LINE_MAX_BYTES];
    char size[16], priority[16], file[64], lineNo[16], category[32], copied[8], frame[64], want[256];
    int lines = 0, pairs = 0, wellFormed = 1, requestSeen = 0, answerSeen = 0, pending = 0;
    size_t i;
    FILE* f = fopen(recordPath, "rb");
    Check(f != NULL, "the logging library was loaded and called (%s)", recordPath);
    if (f == NULL) return;

    /* The first exchange of the scenario: unit 1 on com A, the parameters. */
    BatteryRequest(1, "47", frame);
    sprintf(want, "port %d addr 1 -> %d bytes:", portA, (int)strlen(frame));
    for (i = 0; i < strlen(frame); ++i) sprintf(want + strlen(want), " %02X", (unsigned char)frame[i]);

    while (fgets(line, sizeof line, f) != NULL) {
        ++lines;
        if (strncmp(line, "vsprintf ", 9) == 0) {
            /* Each line: the text through "%s", then log_msg with the copy. */
            if (pending) wellFormed = 0;
            Field(line, "size", 0, size, sizeof size);
            Field(line, "format", 1, format, sizeof format);
            Field(line, "text", 1, text, sizeof text);
            if (strcmp(size, "500") != 0 || strcmp(format, "%s") != 0) wellFormed = 0;
            pending = 1;
        } else if (strncmp(line, "msg ", 4) == 0) {
            Field(line, "file", 1, file, sizeof file);
            Field(line, "line", 0, lineNo, sizeof lineNo);
            Field(line, "category", 1, category, sizeof category);
            Field(line, "priority", 0, priority, sizeof priority);
            Field(line, "text", 1, msgText, sizeof msgText);
            Field(line, "copied", 0, copied, sizeof copied);
            if (!pending || strcmp(category, "root") != 0 || strcmp(priority, "300") != 0 ||
                strcmp(copied, "1") != 0 || strcmp(msgText, text) != 0) {
                wellFormed = 0;
                printf("# ill-formed: %s", line);
            }
            pending = 0;
            ++pairs;
            if (strcmp(file, "trace") == 0 && strcmp(lineNo, "0") == 0) {
                if (strncmp(msgText, want, strlen(want)) == 0) requestSeen = 1;
                if (requestSeen && !answerSeen && strstr(msgText, " <- ") != NULL &&
                    strncmp(msgText, "port ", 5) == 0)
                    answerSeen = 1;
            }
        } else {
            wellFormed = 0;
            printf("# unexpected record: %s", line);
        }
    }
    fclose(f);
    Check(pairs > 0 && wellFormed && !pending,
          "every log line is log_vsprintf_wrapper(record, 500, \"%%s\", text) then log_msg(unit, line, \"root\", "
          "the record's priority, the copied text): %d lines, %d pairs",
          lines, pairs);
    Check(requestSeen, "the trace logs the first request: \"%s\"", want);
    Check(answerSeen, "the trace logs its answer");
}

/* ---- the drivers of the other device types ------------------------------ */

static const char* g_logRecord; /* the stand-in logging library's record of its calls */

/* Checks that the request number `expectedCount` on `port` is the last one
 * and that it is `frame`, byte for byte. */
static void CheckFrame(int port, int expectedCount, const char* frame, Exchange* last, const char* what) {
    char hex[160];
    int count = RequestsOn(port, last);
    ToHex(frame, strlen(frame), hex);
    Check(count == expectedCount && strcmp(last->request, hex) == 0,
          "%s: request %d on com%d is %s (got %d requests, the last %s)", what, expectedCount, port, hex, count,
          count > 0 ? last->request : "none");
}

/* The library's answer window, ms: a read that waits for an answer it does
 * not get costs this much. */
#define ANSWER_WINDOW_MS 3000

/* The simulators' clock (ms) from the request `before` to the last one on
 * `port`; -1 when there is none after it. */
static double MsSinceRequest(int port, const Exchange* before, int countBefore) {
    Exchange last;
    if (RequestsOn(port, &last) <= countBefore || before->at <= 0 || last.at <= 0) return -1;
    return last.at - before->at;
}

/* The exchange that polled last on `port` ended as soon as its answer was
 * whole: `signal`, read right after it, polls, and on the simulators' clock
 * its request follows the one before by less than an answer window, which a
 * read that waited its window out could not do. */
static void CheckEndedBeforeTheWindow(const char* table, int port, int address, const char* signal,
                                      const char* what) {
    char value[VALUE_BUFFER];
    Exchange before;
    int count = RequestsOn(port, &before), rc;
    double gap;
    rc = Read(table, port, address, signal, value);
    gap = MsSinceRequest(port, &before, count);
    Check(rc == 0 && gap >= 0 && gap < ANSWER_WINDOW_MS,
          "%s: the next poll's request came %.0f ms after its own on the simulators' clock: rc %d", what, gap, rc);
}

/* A field copied as it stands (no terminator of its own): its characters,
 * followed by the buffer's fill or a NUL. */
static int CopiedField(const char* value, const char* expected) {
    size_t n = strlen(expected);
    return strncmp(value, expected, n) == 0 && (value[n] == 'Z' || value[n] == '\0');
}

/* Characters [0, len) of the `index`-th ';'-separated field of `text` (the
 * first field is number 1). */
static void SemicolonField(const char* text, int index, int len, char* out) {
    int field = 1, n = 0;
    for (; *text != '\0' && field < index; ++text)
        if (*text == ';') ++field;
    while (*text != '\0' && *text != ';' && n < len) out[n++] = *text++;
    out[n] = '\0';
}

/* The records of the stand-in logging library so far; the last in `last`. */
static int LogRecords(char* last, size_t size) {
    static char line[3 * LINE_MAX_BYTES];
    int count = 0;
    FILE* f = fopen(g_logRecord, "rb");
    if (last != NULL) last[0] = '\0';
    if (f == NULL) return 0;
    while (fgets(line, sizeof line, f) != NULL) {
        ++count;
        if (last != NULL) {
            size_t n = strcspn(line, "\r\n");
            if (n >= size) n = size - 1;
            memcpy(last, line, n);
            last[n] = '\0';
        }
    }
    fclose(f);
    return count;
}

/* What a step's value must be. */
typedef enum ValueRule {
    ANY_VALUE,       /* not checked (a set) */
    SAME_TEXT,       /* `text` */
    COPIED_TEXT,     /* `text` as the field stands, see CopiedField */
    ANSWER_FLOAT,    /* the FLOAT at character `field` of the answer that served it */
    ANSWER_FIELD,    /* the first five characters of ';'-separated field `field` of that answer */
    UNTOUCHED        /* the buffer still holds its fill */
} ValueRule;

/* One call of a device's checks: a read, or a set to `set`; the request it
 * sends (NULL: none, it is served from the held answer), its code and its value. */
typedef struct Step {
    const char* set;
    int address;
    const char* signal;
    const char* frame;
    int rc;
    ValueRule rule;
    const char* text;
    int field;
    const char* what;
} Step;

/* What the logging library gets from a device's steps. */
typedef enum LogRule {
    LOG_NOT_CHECKED,
    LOG_NOTHING,       /* no record */
    LOG_ANSWER_DUMP    /* one hex-dump record of the last answer's 29 bytes */
} LogRule;

typedef struct DriverCheck {
    const char* device; /* TABLE[:FAULT] as the simulators take it */
    const char* table;
    const Step* steps;
    int stepCount;
    LogRule log;
    /* When set: `endsEarly` of unit 1, read right after, polls and its
     * exchange ends before the answer window (CheckEndedBeforeTheWindow). */
    const char* endsEarly;
    const char* endsEarlyWhat;
} DriverCheck;

#define STEPS(s) s, (int)(sizeof s / sizeof s[0])

/* The upsnxr.ini UPS: the ratings of unit 2 (40 kVA, a rating that does not
 * wander from answer to answer). */
static const Step kUpsNxrSteps[] = {
    {NULL, 2, "cmd-144", "~10022AE2E00200FD1C\r", 0, SAME_TEXT, "40.000000", 0,
     "upsnxr.ini cmd-144 of unit 2 polls the ratings; unit 2's rated capacity is 40 kVA"},
    {NULL, 2, "cmd-145", NULL, 0, ANY_VALUE, NULL, 0, "cmd-145 decodes from the held ratings"},
};

/* The upsuh11.ini UPS: unit 1 runs on mains, its battery full. */
static const Step kUpsUH11Steps[] = {
    {NULL, 1, "cmd-1", "~21012A410000FDA4\r", 0, ANSWER_FLOAT, NULL, 15,
     "upsuh11.ini cmd-1 of unit 1 polls the analog values; input voltage A is the answer's"},
    {NULL, 1, "cmd-39", "~21012AE10000FD93\r", 0, SAME_TEXT, "100.000000", 0,
     "cmd-39 polls the battery capacity; unit 1's battery is full"},
};

/* The daikin.ini air-conditioner, fresh: unit 1 runs (on, fan, compressor
 * and humidifier) with its return air at 24.1 C; switched off it runs
 * nothing and its return air drifts to 27.1 C. */
static const Step kDaikinSteps[] = {
    {NULL, 1, "cmd-2", "~200160420000FDB1\r", 0, SAME_TEXT, "24.100000", 0,
     "daikin.ini cmd-2 polls the analog values; unit 1's return air is 24.1 C"},
    {NULL, 1, "cmd-1", "~200160430000FDB0\r", 0, SAME_TEXT, "11101", 0,
     "daikin.ini cmd-1 polls the switch states; unit 1 is on, fan, compressor, humidifier"},
    {"1F", 1, "cmd-9", "~20016045E0021FFD20\r", 0, ANY_VALUE, NULL, 0,
     "daikin.ini set cmd-9 \"1F\" sends the switch-off and gives 0"},
    {NULL, 1, "cmd-1", "~200160430000FDB0\r", 0, SAME_TEXT, "00000", 0,
     "cmd-1 polls again after the set; unit 1 switched off runs nothing"},
    {NULL, 1, "cmd-2", "~200160420000FDB1\r", 0, SAME_TEXT, "27.100000", 0,
     "cmd-2 polls again after the set; unit 1's return air drifts to 27.1 C"},
};

/* Unit 1 (set point 23 C, return air 24.1 C) answers its data request of
 * five bytes with 29; good answers leave no log record. */
static const Step kEmersonCmSteps[] = {
    {NULL, 1, "cmd-4", "\xF0\x05\x03\x20\x18", 0, SAME_TEXT, "23", 0,
     "emerson_cm.ini cmd-4 sends the operating-data request; unit 1's temperature set point is 23 C"},
    {NULL, 1, "cmd-22", "\xF0\x05\x03\x20\x18", 0, SAME_TEXT, "241", 0,
     "cmd-22 sends the request again; unit 1's return air reads 241 tenths of a C"},
};

/* A data answer whose sum byte is wrong gives 50205, and its 29 bytes go to
 * the logging library's hex dump. */
static const Step kEmersonCmBadSumSteps[] = {
    {NULL, 3, "cmd-5", "\xF2\x05\x03\x20\x1A", 50205, UNTOUCHED, NULL, 0,
     "emerson_cm.ini cmd-5 of unit 3: a wrong sum gives 50205, the buffer untouched"},
};

/* The scantak_3c.ini command-line UPS: its rating line "#220.0 020 048.0 50.0",
 * whole at its CR. */
static const Step kSanTakSteps[] = {
    {NULL, 1, "cmd-14", "QF\r", 0, COPIED_TEXT, "220.0", 0,
     "scantak_3c.ini cmd-14 asks for the rating; the rated voltage is 220.0"},
    {NULL, 1, "cmd-15", NULL, 0, COPIED_TEXT, "020", 0, "the rated current \"020\" comes from the held rating"},
};

/* The delta.ini UPS: an answer with no end byte, whole at the count of
 * characters its header gives. */
static const Step kUpsDeltaSteps[] = {
    {NULL, 1, "cmd-1", "~00P003STS", 0, SAME_TEXT, "0", 0,
     "delta.ini cmd-1 asks for the status; the output mode is normal"},
    {NULL, 1, "cmd-4", NULL, 0, ANSWER_FIELD, NULL, 5, "the input voltage is the held answer's fifth field"},
};

static const DriverCheck kDriverChecks[] = {
    {"upsnxr.ini", "upsnxr.ini", STEPS(kUpsNxrSteps), LOG_NOT_CHECKED, NULL, NULL},
    {"upsuh11.ini", "upsuh11.ini", STEPS(kUpsUH11Steps), LOG_NOT_CHECKED, NULL, NULL},
    {"daikin.ini", "daikin.ini", STEPS(kDaikinSteps), LOG_NOT_CHECKED, NULL, NULL},
    {"emerson_cm.ini", "emerson_cm.ini", STEPS(kEmersonCmSteps), LOG_NOTHING, NULL, NULL},
    {"emerson_cm.ini:badsum", "emerson_cm.ini", STEPS(kEmersonCmBadSumSteps), LOG_ANSWER_DUMP, NULL, NULL},
    {"scantak_3c.ini", "scantak_3c.ini", STEPS(kSanTakSteps), LOG_NOT_CHECKED, "cmd-14",
     "the exchange ends at the answer's CR, well before the answer window"},
    {"delta.ini", "delta.ini", STEPS(kUpsDeltaSteps), LOG_NOT_CHECKED, "cmd-1",
     "the exchange ends when the line goes quiet, well before the answer window"},
};

/* The value of step `s` against its rule; `answer`: the answer that served it. */
static int ValueAsRuled(const Step* s, char* value, const char* answer, char* expected) {
    strcpy(expected, s->text != NULL ? s->text : "");
    switch (s->rule) {
        case ANY_VALUE: return 1;
        case SAME_TEXT: return strcmp(Text(value), s->text) == 0;
        case COPIED_TEXT: return CopiedField(value, s->text);
        case ANSWER_FLOAT: FloatField(answer, s->field, expected); return strcmp(Text(value), expected) == 0;
        case ANSWER_FIELD:
            SemicolonField(answer, s->field, 5, expected);
            return expected[0] != '\0' && strcmp(Text(value), expected) == 0;
        case UNTOUCHED: strcpy(expected, "(untouched)"); return value[0] == 'Z';
    }
    return 0;
}

/* One device's steps against its simulator on `port`. */
static void RunDriverCheck(const DriverCheck* d, int port) {
    static char record[3 * LINE_MAX_BYTES];
    char value[VALUE_BUFFER], expected[64], want[128];
    Exchange last;
    int i, rc, requests = 0, records = LogRecords(NULL, 0), after;
    last.answer[0] = '\0';
    Check(Init(d->table, port) == 1, "%s on com%d is created", d->device, port);
    for (i = 0; i < d->stepCount; ++i) {
        const Step* s = &d->steps[i];
        if (s->set != NULL) {
            strcpy(value, s->set);
            rc = g_set(g_hostDir, d->table, port, s->address, s->signal, value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0);
        } else {
            rc = Read(d->table, port, s->address, s->signal, value);
        }
        if (s->frame != NULL) {
            CheckFrame(port, ++requests, s->frame, &last, s->what);
        } else {
            int count = RequestsOn(port, NULL);
            Check(count == requests, "%s: no request (%d requests, wanted %d)", s->what, count, requests);
        }
        Check(rc == s->rc && ValueAsRuled(s, value, last.answer, expected), "%s: rc %d (wanted %d), %.*s (wanted %s)",
              s->what, rc, s->rc, s->rule == COPIED_TEXT ? 6 : VALUE_MAX, s->rule == COPIED_TEXT ? value : Text(value),
              expected);
    }
    if (d->endsEarly != NULL) CheckEndedBeforeTheWindow(d->table, port, 1, d->endsEarly, d->endsEarlyWhat);
    after = LogRecords(record, sizeof record);
    if (d->log == LOG_NOTHING) {
        Check(after == records, "good answers leave no log record (%d before, %d after)", records, after);
    } else if (d->log == LOG_ANSWER_DUMP) {
        strcpy(want, "hexdump size=500 count=29 data=");
        ToHex(last.answer, 29, want + strlen(want));
        Check(after == records + 1 && strcmp(record, want) == 0,
              "the refused answer is one hex-dump record of its 29 bytes: %d new records, the last \"%s\", wanted "
              "\"%s\"",
              after - records, record, want);
    }
    g_uninit(g_hostDir, d->table, port);
}

/* Each argument PORT:TABLE[:FAULT], as the simulators were started: the
 * checks of that device against its simulator on that port. */
static void DriverChecks(int count, char** devices) {
    int i;
    size_t k;
    for (i = 0; i < count; ++i) {
        const char* colon = strchr(devices[i], ':');
        int found = 0;
        for (k = 0; colon != NULL && k < sizeof kDriverChecks / sizeof kDriverChecks[0]; ++k) {
            if (strcmp(kDriverChecks[k].device, colon + 1) != 0) continue;
            printf("# %s\n", devices[i]);
            RunDriverCheck(&kDriverChecks[k], atoi(devices[i]));
            found = 1;
        }
        Check(found, "%s names a device with checks of its own", devices[i]);
    }
}

/* ---- the profile calls -------------------------------------------------- */

static void ProfileChecks(const char* path) {
    size_t i;
    char buffer[128 + 8];
    for (i = 0; i < sizeof kAwkwardStringCases / sizeof kAwkwardStringCases[0]; ++i) {
        const AwkwardStringCase* c = &kAwkwardStringCases[i];
        DWORD n;
        int guardKept;
        memset(buffer, 0x7F, sizeof buffer);
        n = GetPrivateProfileStringA(c->section, c->key, c->defaultValue, buffer, c->bufferSize, path);
        guardKept = c->bufferSize < sizeof buffer && (unsigned char)buffer[c->bufferSize] == 0x7F;
        Check(n == strlen(c->expected) && strcmp(buffer, c->expected) == 0 && guardKept,
              "string [%s] %s (default %s%s%s, buffer %u): \"%s\", got %lu \"%.*s\"", c->section, c->key,
              c->defaultValue ? "\"" : "", c->defaultValue ? c->defaultValue : "NULL", c->defaultValue ? "\"" : "",
              c->bufferSize, c->expected, (unsigned long)n, (int)(c->bufferSize < sizeof buffer ? c->bufferSize : 0),
              buffer);
    }
    for (i = 0; i < sizeof kAwkwardIntCases / sizeof kAwkwardIntCases[0]; ++i) {
        const AwkwardIntCase* c = &kAwkwardIntCases[i];
        int got = (int)GetPrivateProfileIntA(c->section, c->key, c->defaultValue, path);
        Check(got == c->expected, "int [%s] %s (default %d): %d, got %d", c->section, c->key, c->defaultValue,
              c->expected, got);
    }
}

/* ---- line faults: the codes they give, as on Linux ---------------------- */

static const char* g_controlDir;

/* The control file `name` of `what` (a port number, or "-server"). */
static void ControlFile(const char* name, const char* what, char* out) {
    sprintf(out, "%s\\%s%s", g_controlDir, name, what);
}

static int FileExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

/* Waits up to 30 s until the control file `name` of `what` exists (or not). */
static int WaitControlFile(const char* name, const char* what, int present) {
    char path[MAX_PATH + 32];
    int i;
    ControlFile(name, what, path);
    for (i = 0; i < 1500; ++i) {
        if (FileExists(path) == present) return 1;
        Sleep(20);
    }
    return 0;
}

/* The simulators take `what` away (gone = 1) or bring it back (gone = 0),
 * and say when they have. */
static int TakeAway(const char* what, int gone) {
    char path[MAX_PATH + 32];
    ControlFile("gone", what, path);
    if (gone) {
        HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
        if (f == INVALID_HANDLE_VALUE) return 0;
        CloseHandle(f);
    } else if (!DeleteFileA(path)) {
        return 0;
    }
    return WaitControlFile("stopped", what, gone);
}

/* The simulators close the terminal of `port` and remove its link (gone = 1),
 * or link a new terminal under the same name (gone = 0). */
static int TakeLineAway(int port, int gone) {
    char what[16];
    sprintf(what, "%d", port);
    return TakeAway(what, gone);
}

static void LineFaultChecks(int portSilent, int portBadSum, int portGone) {
    char value[VALUE_BUFFER], cached[VALUE_BUFFER];
    Exchange silentRequest, badSumRequest;
    DWORD start, took;
    double gap;
    int rc, i, badSumCount;

    silentRequest.at = 0;
    Check(Init("batteryadu.ini", portSilent) == 1, "batteryadu.ini on the silent com%d is created", portSilent);
    rc = Read("batteryadu.ini", portSilent, 2, "cmd-3", value);
    Check(rc == 50203 && value[0] == 'Z', "a silent unit gives 50203, the buffer untouched: rc %d", rc);
    Check(RequestsOn(portSilent, &silentRequest) == 1, "the silent unit was asked once");
    g_uninit(g_hostDir, "batteryadu.ini", portSilent);

    /* The next unit's request follows the silent one's by one answer window
     * and the little it takes to make an instance: a read that waited a
     * second window, or asked again, could not be done by two. */
    badSumCount = RequestsOn(portBadSum, NULL);
    Check(Init("batteryadu.ini", portBadSum) == 1, "batteryadu.ini on com%d is created", portBadSum);
    rc = Read("batteryadu.ini", portBadSum, 2, "cmd-3", value);
    gap = RequestsOn(portBadSum, &badSumRequest) > badSumCount && silentRequest.at > 0
              ? badSumRequest.at - silentRequest.at
              : -1;
    Check(gap >= 0 && gap < 2 * ANSWER_WINDOW_MS,
          "the silent unit costs the answer window, no more: the next request came %.0f ms after its own on the "
          "simulators' clock", gap);
    Check(rc == 60203 && value[0] == 'Z', "an answer with a wrong CHKSUM gives 60203, the buffer untouched: rc %d",
          rc);
    g_uninit(g_hostDir, "batteryadu.ini", portBadSum);

    Check(Init("batteryadu.ini", portGone) == 1, "batteryadu.ini on com%d is created", portGone);
    rc = Read("batteryadu.ini", portGone, 2, "cmd-3", value);
    Check(rc == 0, "a poll before the line goes away succeeds: rc %d", rc);
    rc = Read("batteryadu.ini", portGone, 2, "cmd-4", cached);
    Check(rc == 0, "a cached signal reads before the line goes away: rc %d", rc);
    cached[VALUE_MAX - 1] = '\0';

    if (!TakeLineAway(portGone, 1)) {
        Check(0, "the simulators take com%d away", portGone);
        g_uninit(g_hostDir, "batteryadu.ini", portGone);
        return;
    }
    for (i = 0; i < 2; ++i) {
        start = GetTickCount();
        rc = Read("batteryadu.ini", portGone, 2, "cmd-3", value);
        took = GetTickCount() - start;
        Check(rc == 50206 && value[0] == 'Z', "poll %d of a line that went away gives 50206, the buffer untouched: rc %d",
              i + 1, rc);
        /* Nothing reaches the simulators here: the host's clock tells it. */
        Check(took < ANSWER_WINDOW_MS, "poll %d of a line that went away is not waited on: %lu ms", i + 1,
              (unsigned long)took);
        rc = Read("batteryadu.ini", portGone, 2, "cmd-4", value);
        Check(rc == 0 && strcmp(value, cached) == 0, "meanwhile the last answer serves while fresh: rc %d, %s", rc,
              Text(value));
    }

    if (!TakeLineAway(portGone, 0)) {
        Check(0, "the simulators bring com%d back", portGone);
        g_uninit(g_hostDir, "batteryadu.ini", portGone);
        return;
    }
    rc = Read("batteryadu.ini", portGone, 2, "cmd-3", value);
    Check(rc == 0, "the line back, the next poll succeeds without a new init: rc %d", rc);
    CheckEndedBeforeTheWindow("batteryadu.ini", portGone, 2, "cmd-3", "and ends as soon as its answer is whole");

    /* Away and back between two polls: the next poll finds the old handle
     * failing its status query and goes through the new line. */
    if (!TakeLineAway(portGone, 1) || !TakeLineAway(portGone, 0)) {
        Check(0, "the simulators take com%d away and bring it back", portGone);
    } else {
        rc = Read("batteryadu.ini", portGone, 2, "cmd-3", value);
        Check(rc == 0, "a line replaced between two polls is picked up by the next one: rc %d", rc);
    }
    g_uninit(g_hostDir, "batteryadu.ini", portGone);
}

/* ---- network lines through the port map --------------------------------- */

typedef struct NetLine {
    int port;
    const char* kind;
    char cached[VALUE_BUFFER]; /* cmd-4 as read while the server was there */
} NetLine;

/* The four calls over a line the port map sends to ser2net. The port has no
 * COM port of its own: an Init that fell back to the local port would fail. */
static int NetworkReads(NetLine* line) {
    char value[VALUE_BUFFER], expected[64];
    Exchange last;
    int rc;
    rc = Init("batteryadu.ini", line->port);
    Check(rc == 1, "batteryadu.ini on port %d, a %s line of the port map, is created: %d", line->port, line->kind,
          rc);
    if (rc != 1) return 0;
    rc = Read("batteryadu.ini", line->port, 1, "cmd-1", value);
    CheckRequest(line->port, 1, "47", 1, &last, "cmd-1 over the network line polls the parameters");
    Check(rc == 0 && strcmp(Text(value), "100.000000") == 0, "%s: rated capacity of unit 1 is 100 Ah: rc %d, %s",
          line->kind, rc, Text(value));
    rc = Read("batteryadu.ini", line->port, 1, "cmd-3", value);
    CheckRequest(line->port, 1, "42", 2, &last, "cmd-3 over the network line polls the analog values");
    FloatField(last.answer, 209, expected);
    Check(rc == 0 && strcmp(Text(value), expected) == 0, "%s: string voltage of unit 1 is the answer's %s: rc %d, %s",
          line->kind, expected, rc, Text(value));
    rc = Read("batteryadu.ini", line->port, 1, "cmd-4", line->cached);
    Check(rc == 0 && RequestsOn(line->port, NULL) == 2, "%s: cmd-4 comes from the held answer: rc %d", line->kind,
          rc);
    line->cached[VALUE_MAX - 1] = '\0';
    strcpy(value, "1");
    rc = g_set(g_hostDir, "batteryadu.ini", line->port, 1, "cmd-3", value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    Check(rc == 0 && RequestsOn(line->port, NULL) == 2, "%s: a set on a type without one gives 0 and sends nothing",
          line->kind);
    return 1;
}

/* Reads again until a poll gets through (a line that failed is tried again
 * after a pause that grows), for up to 60 s; its code. */
static int PollUntilServed(int port, char* value) {
    DWORD start = GetTickCount();
    int rc = Read("batteryadu.ini", port, 1, "cmd-3", value);
    while (rc != 0 && GetTickCount() - start < 60000) {
        Sleep(50);
        rc = Read("batteryadu.ini", port, 1, "cmd-3", value);
    }
    return rc;
}

static void NetworkChecks(int portRaw, int portRfc2217, int portUnserved) {
    NetLine lines[2];
    char value[VALUE_BUFFER];
    int i, rc, ready = 1, before;
    lines[0].port = portRaw;
    lines[0].kind = "raw TCP";
    lines[1].port = portRfc2217;
    lines[1].kind = "RFC 2217";
    for (i = 0; i < 2; ++i) ready = NetworkReads(&lines[i]) && ready;

    rc = Init("batteryadu.ini", portUnserved);
    Check(rc == 0, "port %d, mapped to a loopback port where no server listens, fails Init: %d", portUnserved, rc);
    rc = Read("batteryadu.ini", portUnserved, 1, "cmd-3", value);
    Check(rc == -1 && value[0] == 'Z', "and a read of it gives -1, the buffer untouched: rc %d", rc);
    if (!ready) return;

    if (!TakeAway("-server", 1)) {
        Check(0, "the simulators stop ser2net");
    } else {
        for (i = 0; i < 2; ++i) {
            before = RequestsOn(lines[i].port, NULL);
            rc = Read("batteryadu.ini", lines[i].port, 1, "cmd-3", value);
            Check(rc == 50206 && value[0] == 'Z', "%s: a poll while the server is gone gives 50206, the buffer "
                  "untouched: rc %d", lines[i].kind, rc);
            rc = Read("batteryadu.ini", lines[i].port, 1, "cmd-4", value);
            Check(rc == 0 && strcmp(value, lines[i].cached) == 0,
                  "%s: meanwhile the last answer serves while fresh: rc %d, %s", lines[i].kind, rc, Text(value));
            Check(RequestsOn(lines[i].port, NULL) == before, "%s: nothing reached the unit meanwhile",
                  lines[i].kind);
        }
        if (!TakeAway("-server", 0)) {
            Check(0, "the simulators start ser2net again");
        } else {
            for (i = 0; i < 2; ++i) {
                before = RequestsOn(lines[i].port, NULL);
                rc = PollUntilServed(lines[i].port, value);
                Check(rc == 0 && RequestsOn(lines[i].port, NULL) == before + 1,
                      "%s: the server back, a poll gets through without a new Init: rc %d, %d requests since",
                      lines[i].kind, rc, RequestsOn(lines[i].port, NULL) - before);
            }
        }
    }
    for (i = 0; i < 2; ++i) g_uninit(g_hostDir, "batteryadu.ini", lines[i].port);
}

/* ---- main --------------------------------------------------------------- */

/* ---- a port held by another process ---------------------------------- */

/* Runs "testhost.exe tryinit HOST_DIR PORT EXPECTED" and waits for it; its
 * exit code, or -1 when it could not be started. */
static int TryInitInAnotherProcess(int port, int expected) {
    char self[MAX_PATH];
    char command[3 * MAX_PATH];
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    DWORD code = 1;
    if (GetModuleFileNameA(NULL, self, sizeof self) == 0) return -1;
    snprintf(command, sizeof command, "\"%s\" tryinit \"%s\" %d %d", self, g_hostDir, port, expected);
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return (int)code;
}

static void ExclusiveChecks(int port) {
    int code;
    Check(Init("batteryadu.ini", port) == 1, "batteryadu.ini on com%d is created", port);
    code = TryInitInAnotherProcess(port, 0);
    Check(code == 0, "while this process holds com%d, another process cannot open it (its run: %d)", port, code);
    g_uninit(g_hostDir, "batteryadu.ini", port);
    code = TryInitInAnotherProcess(port, 1);
    Check(code == 0, "once this process let com%d go, another process opens it (its run: %d)", port, code);
    Check(Init("batteryadu.ini", port) == 1, "and after that process ended, this one opens com%d again", port);
    g_uninit(g_hostDir, "batteryadu.ini", port);
}

static int Finish(void) {
    printf(g_failures == 0 ? "# all checks passed\n" : "# %d checks failed\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "profile") == 0) {
        ProfileChecks(argv[2]);
        return Finish();
    }
    if (argc == 10 && strcmp(argv[1], "scenario") == 0) {
        int portA = atoi(argv[5]), portB = atoi(argv[6]), portSlow = atoi(argv[7]), portSilent = atoi(argv[8]);
        int portMissing = atoi(argv[9]);
        g_hostDir = argv[2];
        g_requestLog = argv[3];
        if (!LoadLibraryCalls()) return Finish();
        InstanceChecks(portA, portB, portMissing);
        ReadChecks(portA, portB);
        GuardChecks(portSlow);
        SilentChecks(portSilent);
        UnInitChecks(portA, portB);
        LogChecks(argv[4], portA);
        return Finish();
    }
    if (argc >= 5 && strcmp(argv[1], "drivers") == 0) {
        g_hostDir = argv[2];
        g_requestLog = argv[3];
        g_logRecord = argv[4];
        if (!LoadLibraryCalls()) return Finish();
        DriverChecks(argc - 5, argv + 5);
        return Finish();
    }
    if (argc == 4 && strcmp(argv[1], "line") == 0) {
        g_hostDir = argv[2];
        if (!LoadLibraryCalls()) return Finish();
        LineChecks(atoi(argv[3]));
        return Finish();
    }
    if (argc == 8 && strcmp(argv[1], "faults") == 0) {
        g_hostDir = argv[2];
        g_controlDir = argv[3];
        g_requestLog = argv[4];
        if (!LoadLibraryCalls()) return Finish();
        LineFaultChecks(atoi(argv[5]), atoi(argv[6]), atoi(argv[7]));
        return Finish();
    }
    if (argc == 8 && strcmp(argv[1], "network") == 0) {
        g_hostDir = argv[2];
        g_controlDir = argv[3];
        g_requestLog = argv[4];
        if (!LoadLibraryCalls()) return Finish();
        NetworkChecks(atoi(argv[5]), atoi(argv[6]), atoi(argv[7]));
        return Finish();
    }
    if (argc == 4 && strcmp(argv[1], "quiet") == 0) {
        char value[VALUE_BUFFER];
        int port = atoi(argv[3]), rc;
        g_hostDir = argv[2];
        if (!LoadLibraryCalls()) return Finish();
        Check(GetModuleHandleA("Log4C.dll") == NULL, "no logging library is loaded");
        Check(Init("batteryadu.ini", port) == 1, "batteryadu.ini on com%d is created", port);
        rc = Read("batteryadu.ini", port, 1, "cmd-3", value);
        Check(rc == 0, "a traced read without the logging library succeeds: rc %d", rc);
        Check(GetModuleHandleA("Log4C.dll") == NULL, "still no logging library after logging");
        g_uninit(g_hostDir, "batteryadu.ini", port);
        return Finish();
    }
    if (argc == 4 && strcmp(argv[1], "exclusive") == 0) {
        g_hostDir = argv[2];
        if (!LoadLibraryCalls()) return Finish();
        ExclusiveChecks(atoi(argv[3]));
        return Finish();
    }
    if (argc == 5 && strcmp(argv[1], "tryinit") == 0) {
        int port = atoi(argv[3]), expected = atoi(argv[4]), rc;
        g_hostDir = argv[2];
        if (!LoadLibraryCalls()) return Finish();
        rc = Init("batteryadu.ini", port);
        Check(rc == expected, "  (second process) Init of com%d returns %d: %d", port, expected, rc);
        if (rc == 1) g_uninit(g_hostDir, "batteryadu.ini", port);
        return Finish();
    }
    fprintf(stderr,
            "usage: testhost profile AWKWARD_INI\n"
            "       testhost scenario HOST_DIR REQUEST_LOG LOG4C_RECORD PORT_A PORT_B PORT_SLOW PORT_SILENT PORT_MISSING\n"
            "       testhost quiet HOST_DIR PORT\n"
            "       testhost drivers HOST_DIR REQUEST_LOG LOG4C_RECORD PORT:TABLE[:FAULT] ...\n"
            "       testhost line HOST_DIR PORT\n"
            "       testhost faults HOST_DIR CONTROL_DIR REQUEST_LOG PORT_SILENT PORT_BADSUM PORT_GONE\n"
            "       testhost network HOST_DIR CONTROL_DIR REQUEST_LOG PORT_RAW PORT_RFC2217 PORT_UNSERVED\n"
            "       testhost exclusive HOST_DIR PORT\n"
            "       testhost tryinit HOST_DIR PORT EXPECTED\n");
    return 2;
}
