// The device-type table: one row per command-table name, in the order Init
// tries them. A row routes an instance's calls to its driver and holds every
// fact the tools tell of the type: the layout from the driver's own profile,
// the rest written out once in the row. Everything that lists types, names
// a kind of device, reads a type's small codes or judges a set's reply goes
// by this table. Read-only after start-up: any thread may read it.
#pragma once
#include "comm/DriverArgs.h"
#include "host/TypeLayout.h"
#include "platform/LineSettings.h"

namespace varnex {

class CDeviceBase;

// Every type's units leave the factory at 9600 baud, 8 data bits, no parity, one stop bit.
constexpr LineSettings kUsualLine = {9600, 8, 0, 0};

// What a type's units are. The UPS outputs serve the UPS types only.
enum class DeviceKind { kUps, kBatteryMonitor, kAirConditioner };
// "UPS", "battery monitor", "air-conditioner".
const char* DeviceKindText(DeviceKind kind);

// How a unit answers a set command.
enum class SetReplyForm {
    kReturnCode,     // a YD/T 1363.3 frame whose RTN says whether it was carried out
    kAckAfterAddress,  // the unit's address byte, then ACK or NAK
    kLetterAck,      // STX, the command letter, two address digits, ACK or NAK, ETX
};

// A read result whose meaning is the type's own (its answer checks), in words.
struct TypeCode {
    int code;
    const char* text;
};

// The facts written out in the row: what no driver holds as data.
struct TypeDescription {
    DeviceKind kind;
    const char* model;       // the device model the driver is named after
    const char* family;      // protocol family; for YD/T 1363.3 types what follows VER and CID1
    bool addressSent;        // false: the address plays no part on the line
    const char* groupNote;   // how reads are answered when not by groups ("" when by groups)
    const char* setSignals;  // "49,50": the signals only a set uses ("" without a set)
    int setValueLength;      // characters of value the set frame carries (0: none)
    bool setSends;           // false: the set puts nothing on the line
    const char* setValue;    // the value a demonstration sends with the first set signal
    const char* setNote;     // what the set does, in words
    SetReplyForm setReply;   // how the unit answers a set
    const TypeCode* codes;   // the type's own read results (nullptr: none)
    int codeCount;
};

// One row of the device-type table: a command-table name, its driver, and
// what the tools tell of the type.
struct DeviceType {
    const char* name;
    CDeviceBase* (*create)(const InitArgs& args);            // nullptr when out of memory
    int (*read)(CDeviceBase* driver, const DriverArgs& args);  // nullptr: no read operation
    int (*set)(CDeviceBase* driver, const DriverArgs& args);   // nullptr: no set operation
    // Opens the port; nullptr uses the pool's OpenComPort.
    int (*open)(CDeviceBase* driver, const InitArgs& args);
    TypeLayout (*layout)();
    TypeDescription description;
    LineSettings line;  // the settings the units of the type are usually set to
};

constexpr int kDeviceTypes = 23;

// The rows in table order.
const DeviceType* DeviceTypes();
// The row of an exact, case-sensitive name, or -1.
int DeviceTypeIndex(const char* iniName);

}  // namespace varnex
