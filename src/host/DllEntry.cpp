// Entry point of Varnex.dll. When the library is loaded the instance table is
// cleared; when it is unloaded nothing is torn down: instances still live then
// belong to a host that is going away.
#include "host/InstanceTable.h"

namespace {

// The loader's reason code for "the library is being loaded into the process".
constexpr unsigned long kProcessAttach = 1;

}  // namespace

extern "C" __attribute__((stdcall)) int DllMain(void* module, unsigned long reason, void* reserved);

extern "C" __attribute__((stdcall)) int DllMain(void* /*module*/, unsigned long reason, void* /*reserved*/) {
    if (reason == kProcessAttach) varnex::ClearInstanceTable();
    return 1;
}
