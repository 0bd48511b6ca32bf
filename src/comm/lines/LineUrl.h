// What a line is, as a line address, the port map or a config writes it:
//   tcp://HOST:PORT       a device server's raw TCP port: bytes as they are
//   rfc2217://HOST:PORT   a device server speaking telnet with the COM-PORT option
//   /dev/ttyUSB0          a serial device of this machine, by its path
// HOST is a name, an IPv4 address, or an IPv6 address in brackets.
#pragma once
#include <cstdint>
#include <string>

namespace varnex {

struct LineUrl {
    enum Kind { kSerialPath, kRawTcp, kRfc2217 };
    Kind kind = kSerialPath;
    std::string host;   // network lines
    uint16_t port = 0;  // network lines
    std::string path;   // kSerialPath
    std::string text;   // as written
};

// False, with *why saying what is wrong, when `text` is none of the forms.
bool ParseLineUrl(const std::string& text, LineUrl* url, std::string* why);

// What the line leads to, the name it is held by in this process: a device
// path as written; for a network line its host, in lower case, and TCP port
// (raw and RFC 2217 reach the same port of the same server).
std::string LineIdentity(const LineUrl& url);

}  // namespace varnex
