#include "drivers/SecUPS.h"

namespace varnex {
namespace {

const GuardReportTexts kGuardTexts = {".\\SecUPS.cpp", 38, "m_hSemComm = CreateEvent( NULL, TRUE, TRUE, 0 )", 54,
                              "CloseHandle( m_hSemComm )"};

}  // namespace

CSecUPS::CSecUPS(const InitArgs& args) : m_hSemComm(kGuardTexts) { (void)args; }

}  // namespace varnex
