/* Varnex: device-protocol library for power and environment monitoring.
 * The four calls a monitoring host uses. Plain C. */
#ifndef VARNEX_VARNEX_H
#define VARNEX_VARNEX_H

#if defined(_WIN32) && !defined(_WIN64)
#define VARNEX_CALL __stdcall
#else
#define VARNEX_CALL
#endif

#if defined(_WIN32)
#define VARNEX_API
#else
#define VARNEX_API __attribute__((visibility("default")))
#endif

/* The size of the host's value buffer. A read writes at most
 * VARNEX_VALUE_MAX - 1 characters of a value and nothing past the buffer's
 * end, so a buffer zeroed before the read always holds a terminated text. */
#define VARNEX_VALUE_MAX 80

#ifdef __cplusplus
extern "C" {
#endif

/* Creates the device instance (port, iniName). 1 when it exists afterwards, 0 on failure. */
VARNEX_API int VARNEX_CALL DLL_VarnexInit(const char* hostDir, const char* iniName, int port,
                                          int reserved8, int baudRate, int byteSize, int stopBits,
                                          int parity, int reserved32);

/* Destroys the instance (port, iniName), if there is one. */
VARNEX_API void VARNEX_CALL DLL_VarnexUnInit(const char* hostDir, const char* iniName, int port);

/* Reads one signal ("cmd-N") of the device at `address` into `value`. 0 on success, else a code. */
VARNEX_API int VARNEX_CALL DLL_VarnexRead(const char* hostDir, const char* iniName, int port,
                                          int address, const char* signal, char* value, int r7,
                                          int r8, int r9, int r10, int r11, int r12, int r13,
                                          int r14, int r15, int r16, int r17, int r18, int r19);

/* Sends one set command whose text is in `value`. */
VARNEX_API int VARNEX_CALL DLL_VarnexSet(const char* hostDir, const char* iniName, int port,
                                         int address, const char* signal, char* value, int r7,
                                         int r8, int r9, int r10, int r11, int r12, int r13,
                                         int r14, int r15, int r16, int r17, int r18, int r19);

#ifdef __cplusplus
}
#endif

#endif
