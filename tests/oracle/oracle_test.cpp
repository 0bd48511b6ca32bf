// The truth oracle: every type of the device-type table, on a line played by
// the test, through every line condition. The played units hold the true
// state of each unit; every read of every signal they answer must give the
// value of a state the unit reported within the last minute (the freshness
// window of a held answer), or a code, never another value with 0.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "comm/SignalGroups.h"
#include "oracle/ClockPort.h"
#include "oracle/Conditions.h"
#include "oracle/KnownWrong.h"
#include "oracle/OracleTypes.h"
#include "oracle/PlayedLine.h"
#include "sim/Models.h"
#include "support/ManualClock.h"
#include "support/TypesUnderTest.h"

namespace varnex::test::oracle {
namespace {

constexpr uint64_t kStartMs = 1000000;
// A state older than this is not current: a read may not give it as fresh.
constexpr uint64_t kMaxAgeMs = 60000;
// The refused request: how long the others keep being answered, in steps.
constexpr int kRefusedSteps = 7;
constexpr uint64_t kRefusedStepMs = 10000;

uint32_t SeedOf(const std::string& text) {
    uint32_t hash = 2166136261u;  // FNV-1a: the same seed for a cell in every run
    for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F && c != '\\') {
            out += c;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            out += escaped;
        }
    }
    return out;
}

// One cell: a type on a played line under one condition.
class Cell {
public:
    Cell(const OracleType& type, const Condition& condition)
        : m_type(type),
          m_condition(condition),
          m_model(sim::CreateModel(type.Name())),
          m_port(new ClockPort(m_clock)),
          m_driver(type.NewDriver(m_port)),
          m_line(*m_model, type.Traits().family, *m_port, m_clock,
                 SeedOf(std::string(type.Name()) + "/" + condition.name)) {
        m_state.firstUnit = type.Unit(0);
        m_line.SetShaper([this](Delivery& delivery) { m_condition.shape(delivery, m_state); });
    }

    // The reads that gave another value with 0.
    std::vector<std::string> Run() {
        const std::vector<OracleSignal>& signals = m_type.Signals();
        const int first = m_type.Unit(0);
        switch (m_condition.scenario) {
            case Scenario::kPasses:
                for (int pass = 0; pass < 2; ++pass)
                    for (const OracleSignal& signal : signals) Read(signal, first);
                break;
            case Scenario::kTwoUnits:
                for (int pass = 0; pass < 2; ++pass)
                    for (const OracleSignal& signal : signals) {
                        Read(signal, first);
                        Read(signal, m_type.Unit(1));
                    }
                break;
            case Scenario::kRefusedGroup: {
                for (const OracleSignal& signal : signals) Read(signal, first);
                m_state.refusedRequest = signals.front().requestOf.at(first);
                m_state.refusing = true;
                const std::vector<const OracleSignal*> askers = OnePerRequest(first);
                for (int step = 0; step < kRefusedSteps; ++step) {
                    m_clock.Advance(kRefusedStepMs);
                    for (const OracleSignal* signal : askers) Read(*signal, first);
                }
                for (const OracleSignal& signal : signals) Read(signal, first);
                break;
            }
        }
        return m_wrong;
    }

private:
    // For each request, a signal whose read sends it whatever is held.
    std::vector<const OracleSignal*> OnePerRequest(int unit) const {
        std::vector<const OracleSignal*> askers;
        std::set<std::string> seen;
        for (bool pollOnly : {true, false})
            for (const OracleSignal& signal : m_type.Signals()) {
                const std::string& request = signal.requestOf.at(unit);
                if ((pollOnly && !signal.poll) || seen.count(request) != 0) continue;
                seen.insert(request);
                askers.push_back(&signal);
            }
        return askers;
    }

    void Read(const OracleSignal& signal, int unit) {
        m_state.readingUnit = unit;
        char value[128] = {};
        DriverArgs args{m_type.HostDir().c_str(), m_type.Name(), OracleType::kPort, unit, signal.name.c_str(),
                        value, {}};
        const int rc = m_type.Type().read(m_driver.get(), args);
        if (rc != 0) return;
        const std::string got(value, strnlen(value, sizeof value));
        std::string truth = "nothing reported within a minute";
        for (const TruthEntry& entry : m_line.Truth(signal.requestOf.at(unit), m_clock.NowMs(), kMaxAgeMs)) {
            std::string expected;
            if (!m_type.TrueValue(signal, unit, entry, &expected)) {
                truth = "the field was not in the answer";
                continue;
            }
            if (expected == got) return;
            truth = "true \"" + Printable(expected) + "\"";
        }
        std::ostringstream wrong;
        wrong << signal.name << "@" << unit << " read \"" << Printable(got) << "\" with 0; " << truth;
        m_wrong.push_back(wrong.str());
    }

    const OracleType& m_type;
    const Condition& m_condition;
    ManualClock m_clock{kStartMs};
    std::unique_ptr<sim::DeviceModel> m_model;
    ClockPort* m_port;  // owned by the driver's pool
    std::unique_ptr<CDeviceBase> m_driver;
    PlayedLine m_line;
    CellState m_state;
    std::vector<std::string> m_wrong;
};

std::string Summary(const std::vector<std::string>& wrong) {
    std::ostringstream out;
    out << wrong.size() << " reads gave another value with 0:";
    for (size_t i = 0; i < wrong.size() && i < 8; ++i) out << "\n  " << wrong[i];
    if (wrong.size() > 8) out << "\n  ...";
    return out.str();
}

struct CellParam {
    int row;
    int condition;
};

std::vector<CellParam> AllCells() {
    std::vector<CellParam> cells;
    for (int row = 0; row < kDeviceTypes; ++row)
        for (int c = 0; c < ConditionCount(); ++c) cells.push_back(CellParam{row, c});
    return cells;
}

class Oracle : public ::testing::TestWithParam<CellParam> {};

TEST_P(Oracle, EveryReadGivesTheTrueValueOrACode) {
    const OracleType& type = OracleTypeOf(GetParam().row);
    const Condition& condition = Conditions()[GetParam().condition];
    const KnownWrong* known = KnownWrongOf(type.Name(), condition.name);
    if (type.NotRun() != nullptr || condition.notFor(type.Traits()) != nullptr) {
        EXPECT_EQ(nullptr, known) << "a known-wrong row names a cell that is not run";
        GTEST_SKIP() << (type.NotRun() != nullptr ? type.NotRun() : condition.notFor(type.Traits()));
    }
    ASSERT_FALSE(type.Signals().empty()) << "no signal of the table is answered by the played unit";
    const std::vector<std::string> wrong = Cell(type, condition).Run();
    if (std::getenv("VARNEX_ORACLE_LIST") != nullptr && !wrong.empty())
        std::cout << "WRONG " << type.Name() << " " << condition.name << ": " << wrong.front() << " ("
                  << wrong.size() << " reads)\n";
    if (known != nullptr) {
        EXPECT_FALSE(wrong.empty()) << "now right: delete the row of " << type.Name() << " / " << condition.name
                                    << " from the known-wrong table (it read " << known->read << ")";
    } else {
        EXPECT_TRUE(wrong.empty()) << Summary(wrong);
    }
}

INSTANTIATE_TEST_SUITE_P(Cells, Oracle, ::testing::ValuesIn(AllCells()),
                         [](const ::testing::TestParamInfo<CellParam>& info) {
                             return TestNameOf(DeviceTypes()[info.param.row].name) + "__" +
                                    Conditions()[info.param.condition].name;
                         });

// Every row of the known-wrong table names a type of the table and a condition.
TEST(OracleTable, KnownWrongRowsNameCellsThatExist) {
    for (const KnownWrong& row : kKnownWrong) {
        if (row.type[0] == '\0') continue;
        bool condition = false;
        for (int c = 0; c < ConditionCount(); ++c) condition = condition || std::strcmp(Conditions()[c].name, row.condition) == 0;
        EXPECT_GE(DeviceTypeIndex(row.type), 0) << row.type;
        EXPECT_TRUE(condition) << row.condition;
    }
}

}  // namespace
}  // namespace varnex::test::oracle
