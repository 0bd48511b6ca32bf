/* A stand-in for the logging library Log4C.dll, for the Windows tests. It
 * offers the library's three calls and writes down every call it receives,
 * one line each, in the file named by the environment variable
 * LOG4C_STANDIN_FILE (nothing is written when it is not set):
 *
 *   vsprintf size=<n> format=<hex> text=<hex> priority=<n>
 *   msg file=<hex> line=<n> category=<hex> priority=<n> text=<hex> copied=<0|1>
 *   hexdump size=<n> count=<n> data=<hex>
 *
 * Texts are written as the hex of their bytes, so any encoding survives.
 * log_vsprintf_wrapper formats into a record of its own (text in the first
 * 1024 bytes, its priority, always 300, as a 32-bit value at byte 1024) and
 * returns that record's address; the caller's record is left alone. copied=1
 * says that the text log_msg got does not lie inside that record, i.e. the
 * caller copied the record before passing its text on. */
#include <windows.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#define STANDIN_API __declspec(dllexport)
#define RECORD_BYTES 1040
#define TEXT_BYTES 1024
#define PRIORITY_OFFSET 1024
#define STANDIN_PRIORITY 300

static unsigned char g_record[RECORD_BYTES];
static CRITICAL_SECTION g_lock;

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) InitializeCriticalSection(&g_lock);
    return TRUE;
}

static FILE* OpenRecordFile(void) {
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("LOG4C_STANDIN_FILE", path, sizeof path);
    if (n == 0 || n >= sizeof path) return NULL;
    return fopen(path, "ab");
}

static void PutHex(FILE* f, const void* data, size_t count) {
    const unsigned char* bytes = (const unsigned char*)data;
    size_t i;
    for (i = 0; i < count; ++i) fprintf(f, "%02X", bytes[i]);
}

static void PutText(FILE* f, const char* text) {
    if (text != NULL) PutHex(f, text, strlen(text));
}

STANDIN_API void* log_vsprintf_wrapper(void* record, int size, const char* format, ...) {
    va_list args;
    int priority = STANDIN_PRIORITY;
    FILE* f;
    (void)record;
    EnterCriticalSection(&g_lock);
    memset(g_record, 0, sizeof g_record);
    if (format != NULL) {
        va_start(args, format);
        _vsnprintf((char*)g_record, TEXT_BYTES - 1, format, args);
        va_end(args);
    }
    memcpy(g_record + PRIORITY_OFFSET, &priority, sizeof priority);
    f = OpenRecordFile();
    if (f != NULL) {
        fprintf(f, "vsprintf size=%d format=", size);
        PutText(f, format);
        fprintf(f, " text=");
        PutText(f, (const char*)g_record);
        fprintf(f, " priority=%d\n", priority);
        fclose(f);
    }
    LeaveCriticalSection(&g_lock);
    return g_record;
}

STANDIN_API int log_msg(const char* file, int line, const char* category, int priority, const char* text) {
    const unsigned char* at = (const unsigned char*)text;
    int copied = !(at >= g_record && at < g_record + sizeof g_record);
    FILE* f;
    EnterCriticalSection(&g_lock);
    f = OpenRecordFile();
    if (f != NULL) {
        fprintf(f, "msg file=");
        PutText(f, file);
        fprintf(f, " line=%d category=", line);
        PutText(f, category);
        fprintf(f, " priority=%d text=", priority);
        PutText(f, text);
        fprintf(f, " copied=%d\n", copied);
        fclose(f);
    }
    LeaveCriticalSection(&g_lock);
    return 0;
}

STANDIN_API void* log_hex_dump_vsnprintf_wrapper(int size, const void* data, int count) {
    FILE* f;
    EnterCriticalSection(&g_lock);
    f = OpenRecordFile();
    if (f != NULL) {
        fprintf(f, "hexdump size=%d count=%d data=", size, count);
        if (data != NULL && count > 0) PutHex(f, data, (size_t)count);
        fprintf(f, "\n");
        fclose(f);
    }
    LeaveCriticalSection(&g_lock);
    return NULL;
}
