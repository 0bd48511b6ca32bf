#include "host/InstanceTable.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "codec/Log.h"
#include "host/DeviceManager.h"

namespace varnex {
namespace {
constexpr const char* kUnit = ".\\InstanceTable.cpp";
}  // namespace
namespace {

// An entry is reserved while its instance is being created (the port opens
// outside the table's lock), live while calls may use it, and closing while
// UnInit waits for the calls still in flight and then closes the port.
enum class SlotState { kFree, kOpening, kLive, kClosing };

struct InstanceSlot {
    CDeviceManager* manager;
    int port;
    char name[kInstanceNameSize];
    SlotState state;
    int calls;  // reads and sets in flight
};

InstanceSlot g_slots[kInstanceSlots];
std::mutex g_tableLock;
// Signalled whenever an entry changes state or its last call in flight returns.
std::condition_variable g_changed;

bool NameFits(const char* name) {
    return name != nullptr && std::strlen(name) < static_cast<size_t>(kInstanceNameSize);
}

bool SlotFree(const InstanceSlot& slot) { return slot.state == SlotState::kFree; }

void ClearSlot(InstanceSlot& slot) {
    slot.manager = nullptr;
    slot.port = 0;
    std::memset(slot.name, 0, sizeof slot.name);
    slot.state = SlotState::kFree;
    slot.calls = 0;
}

// The entry with this key in any state but free, the highest index winning;
// -1 when none. Caller holds the lock.
int FindSlot(int port, const char* name) {
    if (!NameFits(name)) return -1;
    int found = -1;
    for (int i = 0; i < kInstanceSlots; ++i) {
        if (!SlotFree(g_slots[i]) && g_slots[i].port == port && std::strcmp(g_slots[i].name, name) == 0)
            found = i;
    }
    return found;
}

// A call in flight on a live instance: it keeps the instance from closing
// until it returns.
class CallOnInstance {
public:
    CallOnInstance(int port, const char* name) {
        std::lock_guard<std::mutex> lock(g_tableLock);
        int i = FindSlot(port, name);
        if (i < 0 || g_slots[i].state != SlotState::kLive || g_slots[i].manager == nullptr) return;
        ++g_slots[i].calls;
        m_nSlot = i;
    }
    ~CallOnInstance() {
        if (m_nSlot < 0) return;
        std::lock_guard<std::mutex> lock(g_tableLock);
        InstanceSlot& slot = g_slots[m_nSlot];
        if (--slot.calls == 0 && slot.state == SlotState::kClosing) g_changed.notify_all();
    }
    CallOnInstance(const CallOnInstance&) = delete;
    CallOnInstance& operator=(const CallOnInstance&) = delete;

    // Null when there is no live instance of the key.
    CDeviceManager* Manager() const { return m_nSlot >= 0 ? g_slots[m_nSlot].manager : nullptr; }

private:
    int m_nSlot = -1;
};

}  // namespace

void ClearInstanceTable() {
    std::lock_guard<std::mutex> lock(g_tableLock);
    for (InstanceSlot& slot : g_slots) ClearSlot(slot);
}

int InitInstance(const InitArgs& args) {
    if (!NameFits(args.iniName)) {
        LogLine(kUnit, __LINE__, "Init: no command-table name, or one longer than 259 characters", kLogWarning);
        return 0;
    }
    // A key of port 0 and an empty name would look like a free entry.
    if (args.port == 0 && args.iniName[0] == '\0') return 0;

    int free = -1;
    {
        std::unique_lock<std::mutex> lock(g_tableLock);
        for (;;) {
            int i = FindSlot(args.port, args.iniName);
            if (i < 0) break;
            if (g_slots[i].state == SlotState::kLive) return 1;
            // Being created or closed by another call: the outcome decides.
            g_changed.wait(lock);
        }
        for (int i = 0; i < kInstanceSlots && free < 0; ++i)
            if (SlotFree(g_slots[i])) free = i;
        if (free < 0) {
            LogFormat(kUnit, __LINE__, kLogWarning,
                      "Init of %s on COM%d: the instance table is full (all %d instances in use)", args.iniName,
                      args.port, kInstanceSlots);
            return 0;
        }
        InstanceSlot& slot = g_slots[free];
        std::strcpy(slot.name, args.iniName);
        slot.port = args.port;
        slot.manager = nullptr;
        slot.calls = 0;
        slot.state = SlotState::kOpening;
    }

    // Opening a port may take its time (a virtual COM port can take seconds):
    // the table stays free for the other instances meanwhile.
    CDeviceManager* manager = new (std::nothrow) CDeviceManager();
    int result = manager != nullptr ? manager->Init(args) : 0;
    if (result == 0) {
        delete manager;
        manager = nullptr;
    }

    std::lock_guard<std::mutex> lock(g_tableLock);
    InstanceSlot& slot = g_slots[free];
    if (result == 0) {
        ClearSlot(slot);
    } else {
        slot.manager = manager;
        slot.state = SlotState::kLive;
    }
    g_changed.notify_all();
    return result;
}

void UnInitInstance(const char* hostDir, const char* iniName, int port) {
    int i = -1;
    CDeviceManager* manager = nullptr;
    {
        std::unique_lock<std::mutex> lock(g_tableLock);
        for (;;) {
            i = FindSlot(port, iniName);
            if (i < 0) return;
            if (g_slots[i].state == SlotState::kLive) break;
            // Being created: its outcome decides. Being closed by another
            // UnInit: this one, too, returns once the port is closed.
            g_changed.wait(lock);
        }
        // From now on the key finds no instance; the calls in flight, each
        // bounded by its answer window, finish on a live driver first.
        g_slots[i].state = SlotState::kClosing;
        g_changed.wait(lock, [i] { return g_slots[i].calls == 0; });
        manager = g_slots[i].manager;
    }

    if (manager != nullptr) {
        manager->UnInit(hostDir, iniName, port);
        delete manager;  // the driver and its port are gone when this returns
    }

    std::lock_guard<std::mutex> lock(g_tableLock);
    ClearSlot(g_slots[i]);
    g_changed.notify_all();
}

int ReadInstance(const DriverArgs& args) {
    CallOnInstance call(args.port, args.iniName);
    CDeviceManager* manager = call.Manager();
    return manager != nullptr ? manager->Read(args) : -1;
}

int SetInstance(const DriverArgs& args) {
    CallOnInstance call(args.port, args.iniName);
    CDeviceManager* manager = call.Manager();
    return manager != nullptr ? manager->Set(args) : -1;
}

int InstancesInUse() {
    std::lock_guard<std::mutex> lock(g_tableLock);
    int used = 0;
    for (const InstanceSlot& slot : g_slots)
        if (!SlotFree(slot)) ++used;
    return used;
}

}  // namespace varnex
