// The process-wide table of 20 device instances, keyed by (COM port, command-table name).
#pragma once
#include "comm/DriverArgs.h"

namespace varnex {

class CDeviceManager;

constexpr int kInstanceSlots = 20;
constexpr int kInstanceNameSize = 260;  // 259 characters and the NUL

// Clears every entry; the library does this once when it is loaded.
void ClearInstanceTable();

// 1 when the instance exists afterwards, 0 when it could not be created
// (unknown name, port not opened, no free entry, name too long).
int InitInstance(const InitArgs& args);
void UnInitInstance(const char* hostDir, const char* iniName, int port);
// The manager's result, or -1 when there is no such instance.
int ReadInstance(const DriverArgs& args);
int SetInstance(const DriverArgs& args);

// For tests: how many entries are in use.
int InstancesInUse();

}  // namespace varnex
