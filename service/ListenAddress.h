// Where an output of the collector listens (the metrics endpoint, the UPS
// protocol): "host:port", "[IPv6 address]:port", or a host (or "[IPv6
// address]") alone for the output's own port. The port is a number from 0 to
// 65535 (a leading "+" is taken); 0 lets the system pick a free one. The host
// is a name or an address, never a number alone (that is a port without its
// host). Any thread may call these.
#pragma once
#include <string>

namespace varnex::service {

struct ListenAddress {
    std::string host;  // without the [ ] of an IPv6 address
    int port = 0;
};

// False, with `why` naming the text, when it is not of that form.
bool ParseListenAddress(const std::string& text, int defaultPort, ListenAddress* out, std::string* why);

// "host:port", the host in [ ] when it is an IPv6 address.
std::string ShowListenAddress(const ListenAddress& address);

}  // namespace varnex::service
