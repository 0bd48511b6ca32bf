/*
 * Keeps a driver's ports in a singly linked list that owns both entries and ports. OpenComPort
 * looks the number up first and appends a new port only after Configure has succeeded, so a failed
 * open leaves the list as it was. Lookups walk from the head, and destruction closes every port
 * before it frees the first. The list has no lock of its own.
 */
#include "comm/DeviceBase.h"

#include <new>

namespace varnex {

CDeviceBase::~CDeviceBase() {
    CloseAllPorts();
    PortEntry* entry = m_pFirst;
    while (entry != nullptr) {
        // Read before the delete, since the entry's link is gone with it.
        PortEntry* next = entry->pNext;
        delete entry->pPort;
        delete entry;
        entry = next;
    }
    m_pFirst = m_pLast = nullptr;
}

int CDeviceBase::OpenComPort(int port, int reserved8, int baudRate, int byteSize, int stopBits,
                             int parity, int reserved32, const char* line) {
    if (FindPort(port) != nullptr) return 1;  // already open: the first settings stay
    PortSettings settings;
    // Only the low byte reaches the settings: 259 becomes 3 here, while the pool keeps 259 as its
    // key, so FindPort(3) does not find this port.
    settings.port = static_cast<uint8_t>(port & 0xFF);
    settings.baudRate = static_cast<uint32_t>(baudRate);
    settings.byteSize = static_cast<uint8_t>(byteSize & 0xFF);
    settings.parity = static_cast<uint8_t>(parity & 0xFF);
    settings.stopBits = static_cast<uint8_t>(stopBits & 0xFF);
    settings.reserved8 = static_cast<uint8_t>(reserved8 & 0xFF);
    settings.reserved32 = static_cast<uint32_t>(reserved32);

    CSerialPort* serialPort = new (std::nothrow) CSerialPort();
    if (serialPort == nullptr) return 0;
    if (serialPort->Configure(&settings, line) == 0) {
        delete serialPort;
        return 0;
    }
    return AddPort(port, serialPort) ? 1 : 0;
}

bool CDeviceBase::AddPort(int port, CSerialPort* serialPort) {
    PortEntry* entry = new (std::nothrow) PortEntry{port, serialPort, nullptr};
    if (entry == nullptr) {
        delete serialPort;
        return false;
    }
    if (m_pLast != nullptr)
        m_pLast->pNext = entry;
    else
        m_pFirst = entry;
    m_pLast = entry;
    return true;
}

CSerialPort* CDeviceBase::FindPort(int port) const {
    for (PortEntry* entry = m_pFirst; entry != nullptr; entry = entry->pNext)
        if (entry->nPort == port && entry->pPort != nullptr) return entry->pPort;
    return nullptr;
}

int CDeviceBase::CloseAllPorts() {
    for (PortEntry* entry = m_pFirst; entry != nullptr; entry = entry->pNext)
        if (entry->pPort != nullptr) entry->pPort->Close();
    return 1;
}

}  // namespace varnex
