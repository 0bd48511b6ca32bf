// Where the listener's messages go: the collector's log, or a test's capture.
// Called from the listener's thread; an empty sink drops them.
#pragma once
#include <functional>
#include <string>

namespace varnex::upsd {

enum class Severity { kInfo, kWarning };

using LogSink = std::function<void(Severity, const std::string&)>;

}  // namespace varnex::upsd
