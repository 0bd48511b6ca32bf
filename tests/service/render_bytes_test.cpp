// The bytes each output carries of a unit: its state JSON (the MQTT state
// message, an element of /api/units) and its exposition text, against
// texts kept beside this test. The units hold what makes a renderer slip:
// texts to escape, bytes outside UTF-8 in every place a text comes from,
// two signals of one reading key, identity labels taken twice, labels a
// unit's own labels hold, numbers of every form, failed reads with and
// without a kept value, a unit offline. A deliberate change of a rule
// rewrites the kept texts: VARNEX_WRITE_GOLDEN=1 service_tests --gtest_filter='RenderBytes*'.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "service/RenderedUnit.h"
#include "service/UnitStore.h"
#include "service/metrics/Exposition.h"

using namespace varnex::service;
using varnex::catalog::SignalInfo;

namespace {

const double kNow = 1767225600.25;  // 2026-01-01T00:00:00.250Z

std::string GoldenPath(const std::string& name) {
    return std::string(VARNEX_SOURCE_DIR) + "/tests/service/golden/" + name;
}

// The text kept as `name` equals `text`; with VARNEX_WRITE_GOLDEN set, `text` is kept.
void ExpectGolden(const std::string& name, const std::string& text) {
    if (std::getenv("VARNEX_WRITE_GOLDEN") != nullptr) {
        std::ofstream(GoldenPath(name), std::ios::binary) << text;
        return;
    }
    std::ifstream in(GoldenPath(name), std::ios::binary);
    ASSERT_TRUE(in) << GoldenPath(name);
    std::stringstream kept;
    kept << in.rdbuf();
    const std::string want = kept.str();
    if (want == text) return;
    // The first line that differs, to say where.
    size_t at = 0;
    while (at < want.size() && at < text.size() && want[at] == text[at]) ++at;
    const size_t from = want.rfind('\n', at) == std::string::npos ? 0 : want.rfind('\n', at) + 1;
    ADD_FAILURE() << name << " differs at byte " << at << ":\n  kept: " << want.substr(from, want.find('\n', at) - from)
                  << "\n  made: " << text.substr(from, text.find('\n', at) - from);
}

// One reading: `code` 0 a current value; with `kept`, a failed read that keeps its value.
Reading Read(const std::string& signal, int code, const std::string& value, double answered, bool kept = false) {
    Reading r{signal, code, ""};
    if (code == 0 || kept) {
        r.good = true;
        r.answeredUnix = answered;
        TakeValue(value, &r);
    }
    return r;
}

// Signals a table could give that each test a rule of their own.
std::shared_ptr<const std::vector<SignalInfo>> OddSignals() {
    return std::make_shared<const std::vector<SignalInfo>>(std::vector<SignalInfo>{
        {"cmd-1", "Input \"V\"\\", "0.1 V", "", "input.voltage", "measurement", "phase=L1"},
        {"cmd-2", "same key", "V", "", "input.voltage", "measurement", "phase=L1"},
        {"cmd-3", "state in words", "", "", "ups.status", "state", ""},
        {"cmd-4", "serial", "", "", "ups.serial", "identity", ""},
        {"cmd-5", "serial again", "", "", "device.serial", "identity", ""},
        {"cmd-6", "alarm", "", "", "alarm.summary", "alarm", "site=x bad-name=1 zone=\xe2\x82 module=3"},
        {"cmd-7", "runtime", "min", "", "ups.runtime", "counter", ""},
        {"cmd-8", "charge", "%", "", "battery.charge", "measurement", ""},
        {"cmd-9", "no reading", "V", "", "-", "", ""},
        {"cmd-10", "bits", "bits", "", "ups.flags", "state", ""},
        {"cmd-11", "large", "W", "", "output.power", "measurement", ""},
        {"cmd-12", "minus zero", "V", "", "output.voltage", "measurement", "phase=L2 phase=L1"},
        {"cmd-13", "\xc3(", "kW", "", "output.power.x", "measurement", "module=\"3\"\\"},
        {"cmd-14", "as the up family", "", "", "unit.up", "state", ""},
        {"cmd-15", "small", "A", "", "output.current", "measurement", ""},
        {"cmd-16", "model", "", "", "ups.model", "identity", ""},
        {"cmd-17", "never read", "V", "", "input.voltage", "measurement", "phase=L3"},
        {"cmd-18", "failed", "Hz", "", "input.frequency", "measurement", ""},
        {"cmd-19", "setting", "C", "", "temperature.setpoint", "setting", ""},
        {"cmd-20", "state number", "", "", "ups.mode", "state", ""},
    });
}

UnitSnapshot OddUnit() {
    UnitSnapshot unit;
    unit.line = "odd\xff line";
    unit.address = 7;
    unit.table = "odd\".ini";
    unit.model = "Model \xe2\x82";
    unit.description = "desc \"quoted\"\n\xe2\x82(";
    unit.upsName = "odd-7";
    unit.signals = OddSignals();
    unit.online = true;
    unit.everGood = true;
    unit.lastSuccessUnix = kNow - 0.5;
    unit.lastReadUnix = kNow;
    const double t = kNow - 1.001;
    for (const Reading& r : std::vector<Reading>{
             Read("cmd-1", 0, "2205", t), Read("cmd-2", 0, "221", t), Read("cmd-3", 0, "On\"line\n\\", t),
             Read("cmd-4", 0, " S\xffN 1 ", t), Read("cmd-5", 0, "other", t), Read("cmd-6", 0, "2", t),
             Read("cmd-7", 0, "12.5", t), Read("cmd-8", 0, "  41.200001 ", t), Read("cmd-9", 0, "12", t),
             Read("cmd-10", 0, "0101", t), Read("cmd-11", 0, "1e21", t), Read("cmd-12", 0, "-0.0", t),
             Read("cmd-13", 50203, "1.5", t - 0.999, true), Read("cmd-14", 0, "1", t),
             Read("cmd-15", 0, "0.00001234", t), Read("cmd-16", 0, "M\\1", t), Read("cmd-18", 50203, "", t),
             Read("cmd-19", 0, "22.75", t), Read("cmd-20", 0, "3", t)})
        unit.readings[r.signal] = r;
    return unit;
}

// A unit of a shipped table: every signal read, every fifth failed, every
// seventh failed with its value kept, identity in words with bytes to escape.
UnitSnapshot TableUnit(UnitStore& store, const std::string& table, bool online) {
    LineConfig line;
    line.name = table;
    line.table = table;
    line.addresses = {3};
    line.hostDir = VARNEX_SOURCE_DIR;
    line.everyMs = 1000;
    line.maxAgeMs = 3000;
    store.AddLine(line);
    UnitSnapshot unit;
    EXPECT_TRUE(store.Snapshot({table, 3}, &unit));
    EXPECT_FALSE(unit.signals->empty());
    unit.online = online;
    unit.lastReadUnix = kNow;
    unit.lastSuccessUnix = online ? kNow - 0.125 : 0;
    int i = 0;
    for (const SignalInfo& s : *unit.signals) {
        ++i;
        const bool text = s.kind == "identity" || s.unit.find("bits") != std::string::npos;
        const std::string value = text ? "T\"" + std::to_string(i) + "\\\n\xfe" : std::to_string(i * 37 % 500) + ".25";
        const int code = i % 5 == 0 || i % 7 == 0 ? 50203 : 0;
        unit.readings[s.signal] = online ? Read(s.signal, code, value, kNow - i * 0.0625, i % 7 == 0)
                                         : Read(s.signal, code == 0 ? kNoCurrentAnswer : code, "", 0);
    }
    return unit;
}

}  // namespace

// Every unit's state JSON, one a line, and the exposition of them all.
TEST(RenderBytes, EachOutputsBytesOfUnitsWithEveryOddity) {
    UnitStore store;
    const std::vector<UnitSnapshot> units = {OddUnit(), TableUnit(store, "upsuh11.ini", true),
                                             TableUnit(store, "emerson_cm.ini", true),
                                             TableUnit(store, "emerson_cm.ini", false)};
    std::string json;
    for (const UnitSnapshot& unit : units) json += RenderUnit(unit).stateJson + "\n";
    ExpectGolden("units.json", json);
    ExpectGolden("units.prom", RenderMetrics("lab \"x\"\\", "host\n\xff", units, {}));
}
