// The instance table and the device manager, over pseudo-terminals linked as comN.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/DeviceManager.h"
#include "host/InstanceTable.h"
#include "support/Pty.h"
#include "support/TempDir.h"
#include "support/YdtText.h"

using namespace varnex;
using varnex::test::Pty;

namespace {

class Instances : public ::testing::Test {
protected:
    varnex::test::TempDir dir;
    std::vector<std::unique_ptr<Pty>> ptys;

    void SetUp() override {
        ClearInstanceTable();
        setenv("VARNEX_COM_DIR", dir.path().c_str(), 1);
        dir.Write("config/batteryadu.ini", "[cmd-3]\nSendCmd=42\ntype=WORD\nIndex=13\nLen=4\n");
    }
    void TearDown() override {
        for (int port = 1; port <= 30; ++port)
            for (const char* name : {"batteryadu.ini", "Battery.ini"}) UnInitInstance(nullptr, name, port);
        EXPECT_EQ(0, InstancesInUse());
        unsetenv("VARNEX_COM_DIR");
    }
    Pty& Line(unsigned number) {
        ptys.push_back(std::make_unique<Pty>());
        EXPECT_TRUE(ptys.back()->ok());
        EXPECT_TRUE(ptys.back()->LinkAs(dir.path(), number));
        return *ptys.back();
    }
    int Init(const char* name, int port) {
        return InitInstance(InitArgs{dir.path().c_str(), name, port, 0, 9600, 8, 0, 0, 0});
    }
    int Read(const char* name, int port, const char* signal = "cmd-9", char* value = nullptr) {
        char local[96] = {};
        DriverArgs args{dir.path().c_str(), name, port, 1, signal, value ? value : local, {}};
        return ReadInstance(args);
    }
    int Set(const char* name, int port) {
        char local[96] = "1";
        DriverArgs args{dir.path().c_str(), name, port, 1, "cmd-1", local, {}};
        return SetInstance(args);
    }
};

TEST_F(Instances, AllTwentyThreeNamesAreInTheTableInOrder) {
    const char* names[] = {"sda_ii.ini", "Paradigmups.ini", "hipulse_u.ini", "upsuh31.ini",
                           "kehua.ini", "dme3000.ini", "upslink.ini", "ul33.ini",
                           "emerson_cm.ini", "upsuh11.ini", "daikin.ini", "scantak_3c.ini",
                           "delta.ini", "m84c5z.ini", "upsnxr.ini", "batteryadu.ini",
                           "upsmonitorlan.ini", "secups.ini", "sk6000.ini", "Battery.ini",
                           "Battery2000.ini", "santak_shiwei.ini", "santak_q4.ini"};
    for (int i = 0; i < kDeviceTypes; ++i) {
        EXPECT_STREQ(names[i], DeviceTypes()[i].name);
        EXPECT_EQ(i, DeviceTypeIndex(names[i]));
    }
    EXPECT_EQ(-1, DeviceTypeIndex("batteryadu2000.ini"));
    EXPECT_EQ(-1, DeviceTypeIndex("BATTERYADU.INI"));
    EXPECT_EQ(-1, DeviceTypeIndex(nullptr));
}

TEST_F(Instances, CreateFindAndDestroy) {
    Line(3);
    EXPECT_EQ(1, Init("batteryadu.ini", 3));
    EXPECT_EQ(1, InstancesInUse());
    EXPECT_EQ(1, Init("batteryadu.ini", 3)) << "the same key again is found, not created";
    EXPECT_EQ(1, InstancesInUse());
    EXPECT_EQ(0, Read("batteryadu.ini", 3, "cmd-70")) << "a signal outside the table reads nothing";
    EXPECT_EQ(-1, Read("BatteryAdu.ini", 3)) << "names match in their exact letter case";
    EXPECT_EQ(-1, Read("batteryadu.ini", 4));
    UnInitInstance(nullptr, "batteryadu.ini", 3);
    EXPECT_EQ(0, InstancesInUse());
    EXPECT_EQ(-1, Read("batteryadu.ini", 3));
    UnInitInstance(nullptr, "batteryadu.ini", 3);  // nothing registered: nothing happens
    EXPECT_EQ(1, Init("batteryadu.ini", 3)) << "a destroyed key can be created again";
}

TEST_F(Instances, FailedCreationsLeaveNothingBehind) {
    Line(3);
    // A type whose driver is not built yet, while there is one.
    const char* unbuilt = "nosuch.ini";
    for (int i = kDeviceTypes - 1; i >= 0; --i)
        if (DeviceTypes()[i].create == nullptr) unbuilt = DeviceTypes()[i].name;
    struct Case {
        const char* name;
        int port;
    } cases[] = {{"nosuch.ini", 3}, {unbuilt, 3} /* not built yet */, {"batteryadu.ini", 9} /* no device */,
                 {"", 3}, {"batteryadu2000.ini", 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(0, Init(c.name, c.port)) << c.name;
        EXPECT_EQ(0, InstancesInUse()) << c.name;
        EXPECT_EQ(-1, Read(c.name, c.port)) << c.name;
    }
    // The port is free again: a good creation still works.
    EXPECT_EQ(1, Init("batteryadu.ini", 3));
}

TEST_F(Instances, ANameTooLongForTheTableIsRefused) {
    Line(3);
    std::string longName(260, 'a');
    EXPECT_EQ(0, Init(longName.c_str(), 3));
    EXPECT_EQ(0, InstancesInUse());
    EXPECT_EQ(-1, Read(longName.c_str(), 3));
    UnInitInstance(nullptr, longName.c_str(), 3);
}

TEST_F(Instances, OnePortOneInstance) {
    Line(3);
    Line(4);
    Line(5);
    EXPECT_EQ(1, Init("batteryadu.ini", 3));
    EXPECT_EQ(0, Init("Battery.ini", 3)) << "the port is held by the first instance";
    EXPECT_EQ(1, InstancesInUse());
    EXPECT_EQ(1, Init("batteryadu.ini", 4)) << "the same name on another port is another instance";
    EXPECT_EQ(1, Init("Battery.ini", 5));
    EXPECT_EQ(3, InstancesInUse());
}

TEST_F(Instances, TwentyEntriesAndNoTwentyFirst) {
    for (int port = 1; port <= 21; ++port) Line(static_cast<unsigned>(port));
    for (int port = 1; port <= 20; ++port) ASSERT_EQ(1, Init("batteryadu.ini", port)) << port;
    EXPECT_EQ(0, Init("batteryadu.ini", 21));
    EXPECT_EQ(20, InstancesInUse());
    EXPECT_EQ(1, Init("batteryadu.ini", 20)) << "existing keys are still found";
    UnInitInstance(nullptr, "batteryadu.ini", 7);
    EXPECT_EQ(1, Init("batteryadu.ini", 21)) << "a freed entry is reused";
}

TEST_F(Instances, SetAlwaysAnswersZero) {
    Line(3);
    ASSERT_EQ(1, Init("batteryadu.ini", 3));
    EXPECT_EQ(0, Set("batteryadu.ini", 3)) << "a type without a set operation";
    EXPECT_EQ(-1, Set("batteryadu.ini", 4)) << "no instance";
}

TEST_F(Instances, BatteryAndBatteryAduKeepSeparateCaches) {
    Pty& a = Line(3);
    Pty& b = Line(4);
    dir.Write("config/Battery.ini", "[cmd-3]\nSendCmd=42\ntype=WORD\nIndex=13\nLen=4\n");
    ASSERT_EQ(1, Init("batteryadu.ini", 3));
    ASSERT_EQ(1, Init("Battery.ini", 4));
    std::thread deviceA([&] {
        a.ReadAvailable(3000, 20);
        a.Write(test::YdtAnswer("20", 1, "46", "00", "0011"));
    });
    std::thread deviceB([&] {
        b.ReadAvailable(3000, 20);
        b.Write(test::YdtAnswer("20", 1, "46", "00", "0022"));
    });
    char va[96] = {}, vb[96] = {};
    EXPECT_EQ(0, Read("batteryadu.ini", 3, "cmd-3", va));
    EXPECT_EQ(0, Read("Battery.ini", 4, "cmd-3", vb));
    deviceA.join();
    deviceB.join();
    EXPECT_STREQ("17", va);
    EXPECT_STREQ("34", vb);
}

TEST_F(Instances, UnInitDuringAReadOnAnotherThreadIsSafe) {
    Pty& line = Line(3);
    ASSERT_EQ(1, Init("batteryadu.ini", 3));
    int result = -99;
    std::thread reader([&] { result = Read("batteryadu.ini", 3, "cmd-3"); });
    // The device has the request: the read is now waiting for its answer.
    line.ReadAvailable(3000, 20);
    UnInitInstance(nullptr, "batteryadu.ini", 3);
    EXPECT_EQ(-1, Read("batteryadu.ini", 3)) << "the key is gone at once";
    line.Write(test::YdtAnswer("20", 1, "46", "00", "0011"));
    reader.join();
    EXPECT_EQ(0, result) << "the read in flight finished on a live driver";
    EXPECT_EQ(1, Init("batteryadu.ini", 3)) << "its port was closed when the read returned";
}

TEST(DeviceManager, RoutesByNameAndTearsDown) {
    CDeviceManager manager;
    InitArgs args{"", "nosuch.ini", 3, 0, 9600, 8, 0, 0, 0};
    EXPECT_EQ(0, manager.Init(args));
    char value[96] = {};
    DriverArgs read{"", "batteryadu.ini", 3, 1, "cmd-1", value, {}};
    EXPECT_EQ(-1, manager.Read(read)) << "no driver created for this name";
    EXPECT_EQ(0, manager.Set(read));
    manager.UnInit("", "batteryadu.ini", 3);
}

}  // namespace
