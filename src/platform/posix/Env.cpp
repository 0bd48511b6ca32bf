/*
 * Looks variables up with getenv; a null name counts as not set.
 */
#include "platform/Env.h"

#include <cstdlib>

namespace varnex::platform {

const char* EnvValue(const char* name) { return name != nullptr ? std::getenv(name) : nullptr; }

}  // namespace varnex::platform
