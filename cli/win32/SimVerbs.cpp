// On Windows the varnex command reads devices only: the simulators serve
// pseudo-terminals, which Windows does not have, so "sim" and "demo" are not
// offered there.
#include "cli/Commands.h"

namespace varnex::cli {

void AddSimCommand(CLI::App&, int*) {}
void AddDemoCommand(CLI::App&, int*) {}

}  // namespace varnex::cli
