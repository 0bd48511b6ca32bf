// A port opened by what its line is (a device path or a line URL) and not by
// a COM number: the number is not looked up, the pool finds the port by a key
// past the COM numbers, and the line is held in this process by what it is,
// so that two instances never hold one device, however its URL is spelled.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "comm/DeviceBase.h"
#include "comm/SerialPort.h"
#include "support/LogCapture.h"
#include "support/Pty.h"
#include "support/Ser2net.h"
#include "support/ServedPty.h"
#include "support/TempDir.h"

using namespace varnex;
using varnex::test::Pty;
using varnex::test::Ser2net;

namespace {

PortSettings Settings(unsigned port) {
    PortSettings s{};
    s.port = static_cast<uint8_t>(port);
    s.baudRate = 9600;
    s.byteSize = 8;
    return s;
}

// The COM numbers lead to an empty folder: a port opened by number opens nothing.
class LineAddress : public ::testing::Test {
protected:
    test::TempDir noPorts;
    void SetUp() override { setenv("VARNEX_COM_DIR", noPorts.path().c_str(), 1); }
    void TearDown() override { unsetenv("VARNEX_COM_DIR"); }
};

TEST_F(LineAddress, ADevicePathOpensWithoutItsNumberLookedUp) {
    Pty device;
    ASSERT_TRUE(device.ok());
    PortSettings s = Settings(7);
    CSerialPort byNumber;
    EXPECT_EQ(0, byNumber.Configure(&s)) << "COM7 is not there";
    CSerialPort port;
    ASSERT_EQ(1, port.Configure(&s, device.slavePath().c_str()));
    ASSERT_EQ(3, port.Write("abc", 3));
    EXPECT_EQ("abc", device.ReadAvailable(5000, 3));
}

TEST_F(LineAddress, ThePoolFindsALineByAKeyPastTheComNumbers) {
    Pty device;
    ASSERT_TRUE(device.ok());
    CDeviceBase pool;
    ASSERT_EQ(1, pool.OpenComPort(1000, 0, 9600, 8, 0, 0, 0, device.slavePath().c_str()));
    EXPECT_NE(nullptr, pool.FindPort(1000));
    EXPECT_EQ(nullptr, pool.FindPort(1000 & 0xFF)) << "the key is kept in full";
    EXPECT_EQ(1, pool.OpenComPort(1000, 0, 9600, 8, 0, 0, 0, device.slavePath().c_str())) << "already open";
}

TEST_F(LineAddress, AMalformedAddressOpensNothingAndSaysWhy) {
    test::LogCaptureScope log;
    PortSettings s = Settings(7);
    CSerialPort port;
    EXPECT_EQ(0, port.Configure(&s, "udp://127.0.0.1:4001"));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(log.Holds("unknown kind of line \"udp\"")) << "the reason is logged";
}

TEST_F(LineAddress, ASecondPortOnTheSameDeviceIsRefusedUntilTheFirstCloses) {
    test::LogCaptureScope log;
    test::ServedPty served;
    std::string why;
    ASSERT_TRUE(served.Start(Ser2net::kRaw, &why)) << why;
    const Pty& device = served.device;
    const std::string url = served.server.Url(0);  // tcp://127.0.0.1:PORT
    const std::string hostPort = url.substr(url.find("://") + 3);
    struct Case {
        std::string first, second;
    };
    const Case cases[] = {
        {device.slavePath(), device.slavePath()},
        {url, "rfc2217://" + hostPort},  // the same server port, by the other protocol
        {url, "tcp://" + hostPort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first + " then " + c.second);
        PortSettings s = Settings(7);
        PortSettings other = Settings(8);
        auto first = std::make_unique<CSerialPort>();
        ASSERT_EQ(1, first->Configure(&s, c.first.c_str()));
        CSerialPort second;
        EXPECT_EQ(0, second.Configure(&other, c.second.c_str()));
        EXPECT_TRUE(log.Holds("held by another instance of this process"));
        first.reset();  // closes and lets the line go
        EXPECT_EQ(1, second.Configure(&other, c.first.c_str())) << "free again once the first closed";
        second.Close();
    }
}

}  // namespace
