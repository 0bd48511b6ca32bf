#include "host/InstanceTable.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "host/DeviceManager.h"
#include "log/Log.h"
#include "platform/NeverDestroyed.h"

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

struct Table {
    InstanceSlot slots[kInstanceSlots] = {};
    std::mutex lock;
    // Signalled whenever an entry changes state or its last call in flight returns.
    std::condition_variable changed;
};

// Never destroyed: a host's exit handler or global destructor may still make
// any of the four calls.
Table& TheTable() {
    static NeverDestroyed<Table> table;
    return table.Get();
}

InstanceSlot* Slots() { return TheTable().slots; }
std::mutex& TableLock() { return TheTable().lock; }
std::condition_variable& Changed() { return TheTable().changed; }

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
        const InstanceSlot& slot = Slots()[i];
        if (!SlotFree(slot) && slot.port == port && std::strcmp(slot.name, name) == 0) found = i;
    }
    return found;
}

// A call in flight on a live instance: it keeps the instance from closing
// until it returns.
class CallOnInstance {
public:
    CallOnInstance(int port, const char* name) {
        std::lock_guard<std::mutex> lock(TableLock());
        int i = FindSlot(port, name);
        if (i < 0) return;
        InstanceSlot& slot = Slots()[i];
        if (slot.state != SlotState::kLive || slot.manager == nullptr) return;
        ++slot.calls;
        m_nSlot = i;
    }
    ~CallOnInstance() {
        if (m_nSlot < 0) return;
        std::lock_guard<std::mutex> lock(TableLock());
        InstanceSlot& slot = Slots()[m_nSlot];
        if (--slot.calls == 0 && slot.state == SlotState::kClosing) Changed().notify_all();
    }
    CallOnInstance(const CallOnInstance&) = delete;
    CallOnInstance& operator=(const CallOnInstance&) = delete;

    // Null when there is no live instance of the key.
    CDeviceManager* Manager() const { return m_nSlot >= 0 ? Slots()[m_nSlot].manager : nullptr; }

private:
    int m_nSlot = -1;
};

}  // namespace

void ClearInstanceTable() {
    std::lock_guard<std::mutex> lock(TableLock());
    for (int i = 0; i < kInstanceSlots; ++i) ClearSlot(Slots()[i]);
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
        std::unique_lock<std::mutex> lock(TableLock());
        for (;;) {
            int i = FindSlot(args.port, args.iniName);
            if (i < 0) break;
            if (Slots()[i].state == SlotState::kLive) return 1;
            // Being created or closed by another call: the outcome decides.
            Changed().wait(lock);
        }
        for (int i = 0; i < kInstanceSlots && free < 0; ++i)
            if (SlotFree(Slots()[i])) free = i;
        if (free < 0) {
            LogFormat(kUnit, __LINE__, kLogWarning,
                      "Init of %s on COM%d: the instance table is full (all %d instances in use)", args.iniName,
                      args.port, kInstanceSlots);
            return 0;
        }
        InstanceSlot& slot = Slots()[free];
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

    std::lock_guard<std::mutex> lock(TableLock());
    InstanceSlot& slot = Slots()[free];
    if (result == 0) {
        ClearSlot(slot);
    } else {
        slot.manager = manager;
        slot.state = SlotState::kLive;
    }
    Changed().notify_all();
    return result;
}

void UnInitInstance(const char* hostDir, const char* iniName, int port) {
    int i = -1;
    CDeviceManager* manager = nullptr;
    {
        std::unique_lock<std::mutex> lock(TableLock());
        for (;;) {
            i = FindSlot(port, iniName);
            if (i < 0) return;
            if (Slots()[i].state == SlotState::kLive) break;
            // Being created: its outcome decides. Being closed by another
            // UnInit: this one, too, returns once the port is closed.
            Changed().wait(lock);
        }
        // From now on the key finds no instance; the calls in flight, each
        // bounded by its answer window, finish on a live driver first.
        Slots()[i].state = SlotState::kClosing;
        Changed().wait(lock, [i] { return Slots()[i].calls == 0; });
        manager = Slots()[i].manager;
    }

    if (manager != nullptr) {
        manager->UnInit(hostDir, iniName, port);
        delete manager;  // the driver and its port are gone when this returns
    }

    std::lock_guard<std::mutex> lock(TableLock());
    ClearSlot(Slots()[i]);
    Changed().notify_all();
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
    std::lock_guard<std::mutex> lock(TableLock());
    int used = 0;
    for (int i = 0; i < kInstanceSlots; ++i)
        if (!SlotFree(Slots()[i])) ++used;
    return used;
}

}  // namespace varnex
