// The instance table and the device manager, over pseudo-terminals linked as comN.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/ReturnCodes.h"
#include "comm/SerialPort.h"
#include "drivers/BatteryAdu.h"
#include "host/DeviceManager.h"
#include "host/InstanceTable.h"
#include "platform/Clock.h"
#include "support/Pty.h"
#include "support/TempDir.h"
#include "support/YdtText.h"

using namespace varnex;
using varnex::test::Pty;

namespace {

// The battery monitor's INFO: `fields` first, as long as its answer is.
std::string BatteryInfo(const std::string& fields) {
    return varnex::test::FullInfo(fields, static_cast<size_t>(varnex::CBatteryAdu::Profile().infoLengths[0]));
}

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
            for (const char* name : {"batteryadu.ini", "Battery.ini", "daikin.ini"}) UnInitInstance(nullptr, name, port);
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

// Every row of the table: found by its name, compared as text and in its
// exact letter case, and a driver it creates without a port (the manager
// opens the port through the pool, or the row's own open does).
TEST_F(Instances, EveryRowIsFoundByItsNameAndCreatesItsDriverWithoutAPort) {
    for (int i = 0; i < kDeviceTypes; ++i) {
        const DeviceType& type = DeviceTypes()[i];
        const std::string name = type.name;  // a copy: found by its text, not its address
        EXPECT_EQ(i, DeviceTypeIndex(name.c_str())) << name << ": another row has the name, or it is not found";
        std::string otherCase = name;
        for (char& c : otherCase) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
        EXPECT_EQ(-1, DeviceTypeIndex(otherCase.c_str())) << otherCase;
        EXPECT_EQ(-1, DeviceTypeIndex((name + " ").c_str())) << name;
        ASSERT_NE(nullptr, type.create) << name;
        CDeviceBase* driver = type.create(InitArgs{"", name.c_str(), 3, 0, 9600, 8, 0, 0, 0});
        ASSERT_NE(nullptr, driver) << name;
        EXPECT_EQ(nullptr, driver->FindPort(3)) << name << ": no port until the manager opens it";
        delete driver;
    }
    EXPECT_EQ(-1, DeviceTypeIndex("batteryadu2000.ini"));
    EXPECT_EQ(-1, DeviceTypeIndex(""));
    EXPECT_EQ(-1, DeviceTypeIndex(nullptr));
}

TEST(SecUps, AnInstanceReadsNothing) {
    CDeviceManager manager;
    // No line to open: Init fails, and reads of the name find no driver.
    EXPECT_EQ(0, manager.Init(InitArgs{"", "secups.ini", 250, 0, 9600, 8, 0, 0, 0}));
    char value[96] = {};
    DriverArgs read{"", "secups.ini", 250, 1, "cmd-1", value, {}};
    EXPECT_EQ(-1, manager.Read(read));
    EXPECT_EQ(0, manager.Set(read));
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
    struct Case {
        const char* name;
        int port;
    } cases[] = {{"nosuch.ini", 3}, {"batteryadu.ini", 9} /* no device */, {"", 3}, {"batteryadu2000.ini", 3}};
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
        a.Write(test::YdtAnswer("20", 1, "46", "00", BatteryInfo("0011")));
    });
    std::thread deviceB([&] {
        b.ReadAvailable(3000, 20);
        b.Write(test::YdtAnswer("20", 1, "46", "00", BatteryInfo("0022")));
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
    // The device has the request: the read is now waiting for its answer,
    // which comes a little later.
    line.ReadAvailable(3000, 20);
    std::thread device([&] {
        platform::SleepMs(200);
        line.Write(test::YdtAnswer("20", 1, "46", "00", BatteryInfo("0011")));
    });
    UnInitInstance(nullptr, "batteryadu.ini", 3);
    EXPECT_EQ(-1, Read("batteryadu.ini", 3)) << "the key is gone";
    reader.join();
    device.join();
    EXPECT_EQ(0, result) << "the read in flight finished on a live driver";
    EXPECT_EQ(1, Init("batteryadu.ini", 3)) << "its port was closed when UnInit returned";
}

// A host changing line settings: UnInit, then Init of the same key at once,
// while a read of a silent unit is still waiting out its answer window.
TEST_F(Instances, UnInitReturnsOnceThePortIsClosed) {
    Pty& line = Line(3);
    ASSERT_EQ(1, Init("batteryadu.ini", 3));
    std::atomic<bool> readDone{false};
    int result = -99;
    std::thread reader([&] {
        result = Read("batteryadu.ini", 3, "cmd-3");
        readDone = true;
    });
    ASSERT_FALSE(line.ReadAvailable(3000, 20).empty());  // the read waits, and nothing will answer

    std::atomic<bool> unInitDone{false};
    int initAfterUnInit = -99;
    std::thread unInit([&] {
        UnInitInstance(nullptr, "batteryadu.ini", 3);
        // The host changes its line settings at once: the port must be free.
        initAfterUnInit = Init("batteryadu.ini", 3);
        unInitDone = true;
    });
    // Once UnInit has begun, a read of the key gets -1 at once (before, the
    // port is busy: 50202): it comes back while the read in flight is still
    // waiting out its window, never after it.
    int rc = 0;
    for (int i = 0; i < 1000 && rc != -1 && !unInitDone; ++i) {
        rc = Read("batteryadu.ini", 3, "cmd-3");
        EXPECT_FALSE(readDone) << "a read during UnInit waited for the read in flight (" << rc << ")";
        if (rc != -1) platform::SleepMs(2);
    }
    EXPECT_EQ(-1, rc);
    EXPECT_FALSE(unInitDone) << "UnInit returned while a read was still in flight";
    unInit.join();
    reader.join();
    EXPECT_EQ(kNothingReceived, result) << "the read in flight ended on a live driver";
    EXPECT_TRUE(readDone);
    EXPECT_EQ(1, initAfterUnInit) << "the port is free once UnInit returned";
    EXPECT_EQ(1, InstancesInUse());
}

// Holds the open of one port until the test lets it go, as a virtual COM port
// that takes seconds to open.
struct SlowOpen {
    static std::mutex lock;
    static std::condition_variable changed;
    static unsigned port;
    static bool entered, released, held;

    static void Hook(unsigned number) {
        std::unique_lock<std::mutex> hold(lock);
        if (number != port) return;
        entered = held = true;
        changed.notify_all();
        changed.wait_for(hold, std::chrono::seconds(10), [] { return released; });
        held = false;
    }
    static void Arm(unsigned number) {
        std::lock_guard<std::mutex> hold(lock);
        port = number;
        entered = released = held = false;
        CSerialPort::SetOpenHookForTesting(&SlowOpen::Hook);
    }
    static bool WaitEntered() {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(5), [] { return entered; });
    }
    static void Release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }
    static bool Released() {
        std::lock_guard<std::mutex> hold(lock);
        return released;
    }
    // The open is being held now.
    static bool Held() {
        std::lock_guard<std::mutex> hold(lock);
        return held;
    }
    static void Disarm() {
        Release();
        CSerialPort::SetOpenHookForTesting(nullptr);
    }
};
std::mutex SlowOpen::lock;
std::condition_variable SlowOpen::changed;
unsigned SlowOpen::port = 0;
bool SlowOpen::entered = false;
bool SlowOpen::released = false;
bool SlowOpen::held = false;

// True when `call` returned while the slow open was still held: a call that
// waited for the open could only return once the hook let it go.
bool ReturnsWhileTheOpenIsHeld(const std::function<void()>& call) {
    call();
    return SlowOpen::Held();
}

TEST_F(Instances, ASlowOpenStallsNoOtherInstance) {
    Pty& fast = Line(3);
    Line(4);
    Line(5);
    ASSERT_EQ(1, Init("batteryadu.ini", 3));
    ASSERT_EQ(1, Init("Battery.ini", 5));
    SlowOpen::Arm(4);
    std::atomic<bool> slowDone{false};
    int slowResult = -99;
    std::thread slow([&] {
        slowResult = Init("batteryadu.ini", 4);
        slowDone = true;
    });
    ASSERT_TRUE(SlowOpen::WaitEntered());

    // While port 4 opens: another instance's read, an UnInit of a third, and
    // a read of the key being created (no instance yet).
    std::thread device([&] {
        fast.ReadAvailable(3000, 20);
        fast.Write(test::YdtAnswer("20", 1, "46", "00", BatteryInfo("0011")));
    });
    char value[96] = {};
    int rc = -99;
    EXPECT_TRUE(ReturnsWhileTheOpenIsHeld([&] { rc = Read("batteryadu.ini", 3, "cmd-3", value); }))
        << "a read of another instance waited for the open";
    EXPECT_TRUE(ReturnsWhileTheOpenIsHeld([&] { UnInitInstance(nullptr, "Battery.ini", 5); }))
        << "an UnInit of another instance waited for the open";
    EXPECT_TRUE(ReturnsWhileTheOpenIsHeld([&] { EXPECT_EQ(-1, Read("batteryadu.ini", 4)); }));
    EXPECT_FALSE(slowDone);

    // A second Init of the key being created gets 1 only once the first succeeded.
    std::atomic<bool> secondDone{false};
    bool releasedAtSecond = false;
    int second = -99;
    std::thread again([&] {
        second = Init("batteryadu.ini", 4);
        releasedAtSecond = SlowOpen::Released();
        secondDone = true;
    });
    platform::SleepMs(50);
    EXPECT_FALSE(secondDone) << "the second Init did not wait for the first";
    SlowOpen::Release();
    slow.join();
    again.join();
    device.join();
    SlowOpen::Disarm();
    EXPECT_EQ(0, rc);
    EXPECT_STREQ("17", value);
    EXPECT_EQ(1, slowResult);
    EXPECT_EQ(1, second);
    EXPECT_TRUE(releasedAtSecond) << "the second Init returned before the first had opened its port";
    EXPECT_EQ(2, InstancesInUse());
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

#include "support/LogCapture.h"
#include "varnex/varnex.h"

namespace {

// A host is told through the log why an instance was not created, and where
// the table it will need was looked for.
TEST_F(Instances, InitLogsWhyItFailedAndAMissingTable) {
    struct Case {
        std::string name;
        int port;
        int result;
        std::string text;
    } cases[] = {
        {"nosuch.ini", 1, 0, "Init: \"nosuch.ini\" is not a device type"},
        {"batteryadu.ini", 2, 0, "COM2 will not open: " + dir.path() + "/com2: cannot open: No such file or directory"},
        {"daikin.ini", 1, 1, "Init of daikin.ini: no command table at " + dir.path() + "/config/daikin.ini"},
    };
    Line(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        varnex::test::LogCaptureScope log;
        EXPECT_EQ(c.result, Init(c.name.c_str(), c.port));
        bool found = false;
        for (const auto& record : log.Records()) found = found || record.text.find(c.text) != std::string::npos;
        EXPECT_TRUE(found) << c.text;
    }
    // The first read of the instance says it again; later reads do not.
    {
        varnex::test::LogCaptureScope log;
        Read("daikin.ini", 1, "cmd-1");
        Read("daikin.ini", 1, "cmd-1");
        int warnings = 0;
        for (const auto& record : log.Records())
            warnings += record.text.find("Read of daikin.ini: no command table at") != std::string::npos ? 1 : 0;
        EXPECT_EQ(1, warnings);
    }
    UnInitInstance(nullptr, "daikin.ini", 1);

    // The twenty-first instance.
    for (int port = 3; port <= 23; ++port) Line(static_cast<unsigned>(port));
    for (int port = 3; port <= 22; ++port) ASSERT_EQ(1, Init("batteryadu.ini", port));
    varnex::test::LogCaptureScope log;
    EXPECT_EQ(VARNEX_INIT_FAILED, Init("batteryadu.ini", 23));
    ASSERT_FALSE(log.Records().empty());
    EXPECT_NE(std::string::npos,
              log.Records().back().text.find("Init of batteryadu.ini on COM23: the instance table is full (all 20"));
}

// A table path that names a FIFO is no table: it is looked at, never opened,
// so that neither Init nor the first read waits for a writer that never comes.
TEST_F(Instances, ATableThatIsAFifoHoldsUpNeitherInitNorTheFirstRead) {
    const std::string fifo = dir.path() + "/config/kehua.ini";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    Line(1);
    varnex::test::LogCaptureScope log;
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    int init = -1, read = 0;
    std::thread host([&] {
        init = Init("kehua.ini", 1);
        read = Read("kehua.ini", 1, "cmd-1");
        std::lock_guard<std::mutex> hold(lock);
        done = true;
        changed.notify_all();
    });
    bool finished = false;
    {
        std::unique_lock<std::mutex> hold(lock);
        finished = changed.wait_for(hold, std::chrono::seconds(60), [&] { return done; });
        // Held up in an open of the FIFO: a writer lets each such open go, so the thread can end.
        while (!done) {
            hold.unlock();
            int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) close(writer);
            hold.lock();
            changed.wait_for(hold, std::chrono::milliseconds(100), [&] { return done; });
        }
    }
    host.join();
    ASSERT_TRUE(finished) << "Init or the first read waited on the FIFO";
    EXPECT_EQ(1, init);
    EXPECT_EQ(kNothingReceived, read) << "no table: no command, nothing to answer";
    int warnings = 0;
    for (const auto& record : log.Records())
        warnings += record.text.find("no command table at " + fifo) != std::string::npos ? 1 : 0;
    EXPECT_EQ(2, warnings) << "Init and the first read say the table is not there";
    UnInitInstance(nullptr, "kehua.ini", 1);
}

// The header's names are the library's codes.
TEST(Header, NamedCodesAreTheLibrarysCodes) {
    EXPECT_EQ(kOk, VARNEX_OK);
    EXPECT_EQ(kNoInstance, VARNEX_ERROR);
    EXPECT_EQ(kPortBusy, VARNEX_PORT_BUSY);
    EXPECT_EQ(kNothingReceived, VARNEX_NOTHING_RECEIVED);
    EXPECT_EQ(kFieldAbsent, VARNEX_FIELD_ABSENT);
    EXPECT_EQ(kSumBadAlt, VARNEX_CHECKSUM_WRONG);
    EXPECT_EQ(kWriteIncomplete, VARNEX_WRITE_INCOMPLETE);
    EXPECT_EQ(kWriteIncomplete7, VARNEX_WRITE_INCOMPLETE_50207);
    EXPECT_EQ(kLengthBadAlt, VARNEX_LENGTH_WRONG);
    EXPECT_EQ(kWriteIncomplete9, VARNEX_WRITE_INCOMPLETE_50209);
    EXPECT_EQ(kChecksumBad, VARNEX_ANSWER_CHECKSUM_WRONG);
    EXPECT_EQ(kRtnError, VARNEX_ANSWER_RTN_ERROR);
    EXPECT_EQ(kLengthBad, VARNEX_ANSWER_LENGTH_WRONG);
    EXPECT_EQ(kInstanceSlots, VARNEX_INSTANCES_MAX);
}

}  // namespace
