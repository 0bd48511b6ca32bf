// The UPS listener's sessions over the collector's unit store: each unit's
// variables are composed once per version of it and shared, and what the
// sessions answer still follows every change of the store.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "catalog/TypeCatalog.h"
#include "service/UnitStore.h"
#include "service/UpsLine.h"
#include "service/upsd/MappingCache.h"
#include "service/upsd/Session.h"
#include "service/upsd/StoreUpsSource.h"
#include "service/upsd/UnitViews.h"

using varnex::service::LineConfig;
using varnex::service::StoreUpsSource;
using varnex::service::UnitStore;
using varnex::upsd::Session;

namespace {

struct StoreSessions {
    UnitStore store;
    LineConfig line = varnex::test::UpsLine({1, 2}, 300, 100);
    StoreUpsSource source{store};
    varnex::upsd::MappingCache catalog{std::string(VARNEX_SOURCE_DIR) + "/config", varnex::catalog::IsUpsType};
    varnex::upsd::UnitViews views{source, catalog};
    varnex::upsd::Users users{std::vector<varnex::upsd::User>{}};
    varnex::upsd::LoginBook book;
    varnex::upsd::SessionContext context{&source, &catalog, &users, &book, "test", nullptr, {}, &views};

    StoreSessions() { store.AddLine(line); }
    void Read(int address, const std::string& volts, std::chrono::steady_clock::time_point at) {
        store.RecordCycle({"ups", address}, {{"cmd-1", 0, volts}}, UnitStore::Exchanges{1, 0, 0, 0}, at);
    }
};

std::string Voltage(const std::string& ups, const std::string& volts) {
    return "VAR " + ups + " input.voltage \"" + volts + "\"\n";
}

}  // namespace

TEST(UpsdViews, EverySessionFollowsEachVersionOfAUnit) {
    StoreSessions f;
    Session a(1, "127.0.0.1", f.context), b(2, "127.0.0.1", f.context);
    EXPECT_EQ(a.Answer("GET VAR ups-1 input.voltage"), "ERR DATA-STALE\n") << "never read well";

    const auto t0 = std::chrono::steady_clock::now();
    f.Read(1, "220.5", t0);
    EXPECT_EQ(a.Answer("GET VAR ups-1 input.voltage"), Voltage("ups-1", "220.5"));
    EXPECT_EQ(b.Answer("GET VAR ups-1 input.voltage"), Voltage("ups-1", "220.5"));
    EXPECT_EQ(a.Answer("GET VAR ups-2 input.voltage"), "ERR DATA-STALE\n") << "its neighbour is not read yet";

    // A new value: both sessions see it at once, in GET and in LIST VAR alike.
    f.Read(1, "231", t0 + std::chrono::milliseconds(100));
    f.Read(2, "219", t0 + std::chrono::milliseconds(100));
    EXPECT_EQ(b.Answer("GET VAR ups-1 input.voltage"), Voltage("ups-1", "231"));
    EXPECT_EQ(a.Answer("GET VAR ups-1 input.voltage"), Voltage("ups-1", "231"));
    EXPECT_EQ(a.Answer("GET VAR ups-2 input.voltage"), Voltage("ups-2", "219"));
    const std::string list = a.Answer("LIST VAR ups-1");
    EXPECT_NE(list.find(Voltage("ups-1", "231")), std::string::npos) << list;
    EXPECT_EQ(list.find("220.5"), std::string::npos) << list;

    // Past its max-age the unit is stale, though nothing was read since.
    f.store.Refresh("ups", t0 + std::chrono::milliseconds(100 + 301));
    EXPECT_EQ(b.Answer("GET VAR ups-1 input.voltage"), "ERR DATA-STALE\n");
    EXPECT_EQ(a.Answer("LIST VAR ups-1"), "ERR DATA-STALE\n");

    // A line taken out is unknown; put back it is a unit never read, then read anew.
    f.store.RemoveLine("ups");
    EXPECT_EQ(a.Answer("GET VAR ups-1 input.voltage"), "ERR UNKNOWN-UPS\n");
    EXPECT_EQ(b.Answer("LIST UPS"), "BEGIN LIST UPS\nEND LIST UPS\n");
    f.store.AddLine(f.line);
    EXPECT_EQ(a.Answer("GET VAR ups-1 input.voltage"), "ERR DATA-STALE\n");
    f.Read(1, "225", t0 + std::chrono::milliseconds(500));
    EXPECT_EQ(b.Answer("GET VAR ups-1 input.voltage"), Voltage("ups-1", "225"));
}

// A line added under another name while a session holds a view of the old
// one: the units are found under their new names and the old ones are gone.
TEST(UpsdViews, UnitsAreFoundByTheirNamesAsLinesComeAndGo) {
    StoreSessions f;
    Session s(1, "127.0.0.1", f.context);
    const auto t0 = std::chrono::steady_clock::now();
    f.Read(2, "230", t0);
    EXPECT_EQ(s.Answer("GET VAR ups-2 input.voltage"), Voltage("ups-2", "230"));
    LineConfig hall = f.line;
    hall.name = "hall";
    hall.addresses = {7};
    hall.description = "Hall UPS";
    f.store.AddLine(hall);
    f.store.RecordCycle({"hall", 7}, {{"cmd-1", 0, "240"}}, UnitStore::Exchanges{1, 0, 0, 0}, t0);
    EXPECT_EQ(s.Answer("GET VAR hall-7 input.voltage"), Voltage("hall-7", "240"));
    EXPECT_EQ(s.Answer("GET UPSDESC hall-7"), "UPSDESC hall-7 \"Hall UPS\"\n");
    EXPECT_EQ(s.Answer("GET VAR ups-2 input.voltage"), Voltage("ups-2", "230"));
    f.store.RemoveLine("ups");
    EXPECT_EQ(s.Answer("GET VAR ups-2 input.voltage"), "ERR UNKNOWN-UPS\n");
    EXPECT_EQ(s.Answer("GET VAR hall-7 input.voltage"), Voltage("hall-7", "240"));
    EXPECT_EQ(s.Answer("LIST UPS"), "BEGIN LIST UPS\nUPS hall-7 \"Hall UPS\"\nEND LIST UPS\n");
}
