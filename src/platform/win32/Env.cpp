#include "platform/Env.h"

#include <cstdlib>

namespace varnex::platform {

// The C runtime's copy of the environment, taken when the process started.
const char* EnvValue(const char* name) { return name != nullptr ? std::getenv(name) : nullptr; }

}  // namespace varnex::platform
