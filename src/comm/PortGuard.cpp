/*
 * Guards a port with an atomic flag that alone decides who holds it; the platform event follows
 * the flag, false while taken and true once released.
 */
#include "comm/PortGuard.h"

#include "comm/FatalReport.h"
#include "platform/Fatal.h"
#include "platform/GuardEvent.h"

namespace varnex {

PortGuard::PortGuard(const GuardReportTexts& texts) : m_texts(texts) {
    if (!platform::CreateGuardEvent(&m_hEvent))
        FatalError(texts.createCall, texts.unit, texts.createLine, platform::LastErrorCode());
}

PortGuard::~PortGuard() {
    if (!platform::CloseGuardEvent(m_hEvent))
        FatalError(m_texts.closeCall, m_texts.unit, m_texts.closeLine, platform::LastErrorCode());
}

bool PortGuard::TryTake() {
    bool expected = false;
    if (!m_bBusy.compare_exchange_strong(expected, true)) return false;
    platform::MarkGuardEvent(m_hEvent, false);
    return true;
}

void PortGuard::Release() {
    // Marked before the flag clears: in the other order this could overwrite the mark of the next
    // holder.
    platform::MarkGuardEvent(m_hEvent, true);
    m_bBusy.store(false);
}

}  // namespace varnex
