// "host:port", "[v6 address]:port" or a host alone (port 3493). Port 0 lets
// the system pick a free port.
#pragma once
#include <string>

namespace varnex::upsd {

constexpr int kDefaultPort = 3493;

// False, with `why`, when the text is not of that form.
bool ParseListenAddress(const std::string& text, std::string* host, int* port, std::string* why);

}  // namespace varnex::upsd
