// The rows of the UPS types in the device-type table: each name creates its
// driver; which of them read and which set.
#include <gtest/gtest.h>

#include "host/DeviceManager.h"

using namespace varnex;

namespace {

TEST(UpsTextTypes, RowsOfTheDeviceTypeTable) {
    struct Case {
        const char* name;
        bool read;
        bool set;
    } cases[] = {
        {"delta.ini", true, false},         {"kehua.ini", true, false},
        {"upslink.ini", true, false},       {"scantak_3c.ini", true, true},
        {"santak_q4.ini", true, false},     {"santak_shiwei.ini", true, false},
        {"secups.ini", false, false},       {"sk6000.ini", true, false},
        {"upsmonitorlan.ini", true, false},
    };
    for (const Case& c : cases) {
        int row = DeviceTypeIndex(c.name);
        ASSERT_GE(row, 0) << c.name;
        const DeviceType& type = DeviceTypes()[row];
        EXPECT_NE(nullptr, type.create) << c.name;
        EXPECT_EQ(c.read, type.read != nullptr) << c.name;
        EXPECT_EQ(c.set, type.set != nullptr) << c.name;
        EXPECT_EQ(nullptr, type.open) << c.name << " opens through the pool";
        CDeviceBase* driver = type.create(InitArgs{"", c.name, 3, 0, 9600, 8, 0, 0, 0});
        ASSERT_NE(nullptr, driver) << c.name;
        EXPECT_EQ(nullptr, driver->FindPort(3)) << "no port until the manager opens it";
        delete driver;
    }
}

TEST(UpsTextTypes, ASecUpsInstanceReadsNothing) {
    CDeviceManager manager;
    // No line to open: Init fails, and reads of the name find no driver.
    EXPECT_EQ(0, manager.Init(InitArgs{"", "secups.ini", 250, 0, 9600, 8, 0, 0, 0}));
    char value[96] = {};
    DriverArgs read{"", "secups.ini", 250, 1, "cmd-1", value, {}};
    EXPECT_EQ(-1, manager.Read(read));
    EXPECT_EQ(0, manager.Set(read));
}

}  // namespace
