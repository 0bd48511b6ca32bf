#include "host/InstanceTable.h"

#include <cstring>
#include <mutex>
#include <new>

#include "host/DeviceManager.h"

namespace varnex {
namespace {

struct InstanceSlot {
    CDeviceManager* manager;
    int port;
    char name[kInstanceNameSize];
};

InstanceSlot g_slots[kInstanceSlots];
std::mutex g_tableLock;

bool NameFits(const char* name) {
    return name != nullptr && std::strlen(name) < static_cast<size_t>(kInstanceNameSize);
}

bool SlotFree(const InstanceSlot& slot) { return slot.port == 0 && slot.name[0] == '\0'; }

void ClearSlot(InstanceSlot& slot) {
    slot.manager = nullptr;
    slot.port = 0;
    std::memset(slot.name, 0, sizeof slot.name);
}

// The entry with this key, the highest index winning; -1 when none. Caller holds the lock.
int FindSlot(int port, const char* name) {
    if (!NameFits(name)) return -1;
    int found = -1;
    for (int i = 0; i < kInstanceSlots; ++i) {
        if (g_slots[i].port == port && std::strcmp(g_slots[i].name, name) == 0 &&
            !SlotFree(g_slots[i]))
            found = i;
    }
    return found;
}

// The manager of a key with a reference taken for the caller, or nullptr.
CDeviceManager* Acquire(int port, const char* name) {
    std::lock_guard<std::mutex> lock(g_tableLock);
    int i = FindSlot(port, name);
    if (i < 0 || g_slots[i].manager == nullptr) return nullptr;
    g_slots[i].manager->AddRef();
    return g_slots[i].manager;
}

}  // namespace

void ClearInstanceTable() {
    std::lock_guard<std::mutex> lock(g_tableLock);
    for (InstanceSlot& slot : g_slots) ClearSlot(slot);
}

int InitInstance(const InitArgs& args) {
    if (!NameFits(args.iniName)) return 0;
    std::lock_guard<std::mutex> lock(g_tableLock);
    if (FindSlot(args.port, args.iniName) >= 0) return 1;
    int free = -1;
    for (int i = 0; i < kInstanceSlots && free < 0; ++i)
        if (SlotFree(g_slots[i])) free = i;
    // A key of port 0 and an empty name would look like a free entry.
    if (free < 0 || (args.port == 0 && args.iniName[0] == '\0')) return 0;

    InstanceSlot& slot = g_slots[free];
    CDeviceManager* manager = new (std::nothrow) CDeviceManager();
    if (manager == nullptr) return 0;
    int result = manager->Init(args);
    if (result == 0) {
        manager->Release();
        return 0;
    }
    std::strcpy(slot.name, args.iniName);
    slot.port = args.port;
    slot.manager = manager;
    return result;
}

void UnInitInstance(const char* hostDir, const char* iniName, int port) {
    CDeviceManager* manager = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_tableLock);
        int i = FindSlot(port, iniName);
        if (i < 0 || g_slots[i].manager == nullptr) return;
        manager = g_slots[i].manager;
        ClearSlot(g_slots[i]);
    }
    // The table's reference goes; a read or set still in flight on another
    // thread keeps the manager, its driver and its port alive until it returns,
    // and the last reference destroys them.
    (void)hostDir;
    manager->Release();
}

int ReadInstance(const DriverArgs& args) {
    CDeviceManager* manager = Acquire(args.port, args.iniName);
    if (manager == nullptr) return -1;
    int result = manager->Read(args);
    manager->Release();
    return result;
}

int SetInstance(const DriverArgs& args) {
    CDeviceManager* manager = Acquire(args.port, args.iniName);
    if (manager == nullptr) return -1;
    int result = manager->Set(args);
    manager->Release();
    return result;
}

int InstancesInUse() {
    std::lock_guard<std::mutex> lock(g_tableLock);
    int used = 0;
    for (const InstanceSlot& slot : g_slots)
        if (!SlotFree(slot)) ++used;
    return used;
}

}  // namespace varnex
