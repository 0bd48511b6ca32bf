// Texts from outside (a device's answer, a table's name, a client's request,
// a set value) made safe for the outputs that carry them: valid UTF-8 for a
// format that must be UTF-8, and one line for a log.
#pragma once
#include <string>

namespace varnex::service {

// `text` with each byte that is not part of well-formed UTF-8 replaced by
// U+FFFD (the replacement character); well-formed text is left as it is.
std::string ValidUtf8(const std::string& text);

// `text` for one log line: line breaks, other control characters and bytes
// outside UTF-8 written as \n, \r, \t or \xNN; the rest as it is.
std::string OneLogLine(const std::string& text);

}  // namespace varnex::service
