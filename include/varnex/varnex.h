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

/* The most bytes a read ever writes into the host's value buffer, the
 * terminating NUL included: a value is at most VARNEX_VALUE_MAX - 1
 * characters. Give a buffer of at least this size. */
#define VARNEX_VALUE_MAX 80

/* The most device instances that live at once; a further Init returns 0. */
#define VARNEX_INSTANCES_MAX 20

/* Results of DLL_VarnexInit. */
#define VARNEX_INIT_OK 1
#define VARNEX_INIT_FAILED 0

/* Results of DLL_VarnexRead (DLL_VarnexSet always returns 0). */
#define VARNEX_OK 0
#define VARNEX_ERROR (-1)                 /* no instance, no read, no open port, address out of range, stale answer */
#define VARNEX_PORT_BUSY 50202            /* another exchange holds the port (never waits) */
#define VARNEX_NOTHING_RECEIVED 50203     /* nothing received within the answer window */
#define VARNEX_FIELD_ABSENT 50204         /* the answer holds no such field */
#define VARNEX_CHECKSUM_WRONG 50205       /* answer CHKSUM (or sum byte) wrong */
#define VARNEX_WRITE_INCOMPLETE 50206     /* request not completely written (also 50207, 50209) */
#define VARNEX_WRITE_INCOMPLETE_50207 50207
#define VARNEX_LENGTH_WRONG 50208         /* answer LENGTH checksum wrong */
#define VARNEX_WRITE_INCOMPLETE_50209 50209/* also a control reply without ACK (emerson_cm.ini) */
#define VARNEX_ANSWER_CHECKSUM_WRONG 60203
#define VARNEX_ANSWER_RTN_ERROR 60204
#define VARNEX_ANSWER_LENGTH_WRONG 60205

/* The reserved arguments: reserved8 and reserved32 of Init and r7 to r19
 * of Read and Set are carried and not used; pass 0. */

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
