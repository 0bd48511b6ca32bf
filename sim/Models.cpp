#include "sim/Models.h"

#include "sim/models/BatteryAduModel.h"
#include "sim/models/EmersonCmModel.h"
#include "sim/models/SdaIiModel.h"

namespace varnex::sim {
namespace {

template <class Model>
std::unique_ptr<DeviceModel> Make() {
    return std::make_unique<Model>();
}

struct ModelRow {
    const char* tableName;
    std::unique_ptr<DeviceModel> (*create)();
};

// One row per command-table name.
const ModelRow kModels[] = {
    {"batteryadu.ini", Make<BatteryAduModel>},
    {"Battery.ini", Make<BatteryAduModel>},
    {"sda_ii.ini", Make<SdaIiModel>},
    {"emerson_cm.ini", Make<EmersonCmModel>},
};

}  // namespace

std::unique_ptr<DeviceModel> CreateModel(const std::string& tableName) {
    for (const ModelRow& row : kModels)
        if (tableName == row.tableName) return row.create();
    return nullptr;
}

std::vector<std::string> ModelNames() {
    std::vector<std::string> names;
    for (const ModelRow& row : kModels) names.emplace_back(row.tableName);
    return names;
}

}  // namespace varnex::sim
