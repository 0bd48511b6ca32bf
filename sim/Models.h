// The simulated device types, by command-table name.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "sim/DeviceModel.h"

namespace varnex::sim {

// A fresh model for the device type of a command-table name (names compare
// exactly, as the library compares them); nullptr for a name no model serves.
std::unique_ptr<DeviceModel> CreateModel(const std::string& tableName);

// The command-table names that have a model, in table order.
std::vector<std::string> ModelNames();

}  // namespace varnex::sim
