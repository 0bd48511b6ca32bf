/*
 * Looks a type name up, by exact match, among the simulated models; on Windows the answer is
 * always false.
 */
#include "cli/Simulators.h"

#include <algorithm>
#include <vector>

#ifndef _WIN32
#include "sim/Models.h"
#endif

namespace varnex::cli {

bool HasSimulator(const std::string& typeName) {
#ifdef _WIN32
    (void)typeName;
    return false;
#else
    const std::vector<std::string> names = sim::ModelNames();
    return std::find(names.begin(), names.end(), typeName) != names.end();
#endif
}

}  // namespace varnex::cli
