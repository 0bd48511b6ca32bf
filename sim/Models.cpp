/*
 * A fixed table ties each command-table name to a function that builds the matching simulated
 * device. CreateModel searches it and calls that function, while ModelNames lists the same rows,
 * so a new row shows up in both. Several names may share one model class, yet each call builds a
 * separate object.
 */
#include "sim/Models.h"

#include "sim/models/BatteryAdu2000Model.h"
#include "sim/models/BatteryAduModel.h"
#include "sim/models/UL33Model.h"
#include "sim/models/UpsUH11Model.h"
#include "sim/models/UpsUH31Model.h"
#include "sim/models/ParadigmNxV260Model.h"
#include "sim/models/UpsHipulseModel.h"
#include "sim/models/DaikinModel.h"
#include "sim/models/DataMate3000Model.h"
#include "sim/models/M84c5zModel.h"
#include "sim/models/UpsNxrModel.h"
#include "sim/models/CommandLineUpsModel.h"
#include "sim/models/DeltaUpsModel.h"
#include "sim/models/PresenceModel.h"
#include "sim/models/SK6000Model.h"
#include "sim/models/StatusLineUpsModel.h"
#include "sim/models/EmersonCmModel.h"
#include "sim/models/SdaIiModel.h"

namespace varnex::sim {
namespace {

// Gives every model class a creator of the same signature, so that its address fits in a table
// row. The class must be constructible without arguments.
template <class Model>
std::unique_ptr<DeviceModel> Make() {
    return std::make_unique<Model>();
}

// Written out because Make passes no constructor argument and this row needs one.
std::unique_ptr<DeviceModel> MakeAddressedCommandLineUps() {
    return std::make_unique<CommandLineUpsModel>(true);
}

// Rows hold plain function pointers, so no model is built until its name is asked for.
struct ModelRow {
    const char* tableName;
    std::unique_ptr<DeviceModel> (*create)();
};

// One row per command-table name.
const ModelRow kModels[] = {
    {"batteryadu.ini", Make<BatteryAduModel>},
    {"Battery.ini", Make<BatteryAduModel>},
    {"upsuh11.ini", Make<UpsUH11Model>},
    {"upsuh31.ini", Make<UpsUH31Model>},
    {"ul33.ini", Make<UL33Model>},
    {"Paradigmups.ini", Make<ParadigmNxV260Model>},
    {"hipulse_u.ini", Make<UpsHipulseModel>},
    {"daikin.ini", Make<DaikinModel>},
    {"dme3000.ini", Make<DataMate3000Model>},
    {"m84c5z.ini", Make<M84c5zModel>},
    {"Battery2000.ini", Make<BatteryAdu2000Model>},
    {"upsnxr.ini", Make<UpsNxrModel>},
    {"scantak_3c.ini", Make<CommandLineUpsModel>},
    {"santak_shiwei.ini", MakeAddressedCommandLineUps},
    {"upsmonitorlan.ini", Make<CommandLineUpsModel>},
    {"santak_q4.ini", Make<StatusLineUpsModel>},
    {"kehua.ini", Make<CommandLineUpsModel>},
    {"delta.ini", Make<DeltaUpsModel>},
    {"sk6000.ini", Make<SK6000Model>},
    {"upslink.ini", Make<PresenceModel>},
    {"secups.ini", Make<PresenceModel>},
    {"sda_ii.ini", Make<SdaIiModel>},
    {"emerson_cm.ini", Make<EmersonCmModel>},
};

}  // namespace

// Names are compared exactly, case included: "Battery.ini" finds a row, "battery.ini" gives
// nullptr. The caller owns the new model, which starts with no faults set through the setters.
std::unique_ptr<DeviceModel> CreateModel(const std::string& tableName) {
    for (const ModelRow& row : kModels)
        if (tableName == row.tableName) return row.create();
    return nullptr;
}

// Names come in table order, unsorted, and each one is accepted by CreateModel.
std::vector<std::string> ModelNames() {
    std::vector<std::string> names;
    for (const ModelRow& row : kModels) names.emplace_back(row.tableName);
    return names;
}

}  // namespace varnex::sim
