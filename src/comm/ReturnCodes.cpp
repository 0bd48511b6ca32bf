/*
 * Turns a result code into a fixed English text, matching exact codes first, then the device's own
 * codes, with one text for whatever is left. The texts are string literals, so the caller never
 * frees them.
 */
#include "comm/ReturnCodes.h"

namespace varnex {

const char* ReturnCodeText(int code) {
    switch (code) {
        case 0: return "success";
        case -1: return "no instance, no read operation, no open port, address refused, or answer stale";
        case 50202: return "port busy: another exchange holds the port";
        case 50203: return "nothing received from the device";
        case 50204: return "the answer holds no such field";
        case 50205: return "answer checksum wrong";
        case 50206:
        case 50207: return "request not completely written";
        case 50209: return "request not completely written, or control request refused (no ACK)";
        case 50208: return "answer length checksum wrong";
        case 60203: return "answer checksum (CHKSUM) wrong";
        case 60204: return "device reported an error (RTN)";
        case 60205: return "answer length checksum digit wrong";
        // The codes from here down have no name in the ReturnCode enum; they are matched by number
        // alone.
        case 50322: return "port busy";
        case 50323: return "nothing received from the device";
        case 50327: return "request not completely written";
        case 60323: return "answer checksum (CHKSUM) wrong";
        case 60324: return "device reported an error (RTN)";
        case 60325: return "answer length checksum digit wrong";
        default: break;
    }
    // Zero has already returned from the switch, so 19 gives "device return code" and 20 falls
    // through to "unknown code".
    if (code >= 1 && code <= 19) return "device return code";
    if (code == 65535) return "device return code";
    return "unknown code";
}

}  // namespace varnex
