// Reading the environment variables the library honours (VARNEX_*).
#pragma once

namespace varnex::platform {
// The value of the variable, or nullptr when it is not set.
const char* EnvValue(const char* name);
}  // namespace varnex::platform
