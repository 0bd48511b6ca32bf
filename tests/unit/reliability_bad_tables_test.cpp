// Bad command tables and bad arguments for every device type that has a
// driver, a simulator and a shipped table: missing files, sections and keys,
// values that are not numbers, huge, negative and overflowing places and bit
// numbers, over-long texts, addresses outside every range, null pointers and
// a host folder longer than any path. No call writes more than 80 bytes into
// the value, a failed one leaves it alone, and a table that gives no usable
// command sends nothing and fails as a silent unit does.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/Faults.h"
#include "support/DriverUnit.h"
#include "support/TempDir.h"
#include "host/InstanceTable.h"
#include "support/TypesUnderTest.h"
#include "varnex/varnex.h"

using namespace varnex;
using varnex::test::BufferKept;
using varnex::test::DriverUnit;
using varnex::test::Outcome;
using varnex::test::TypeUnderTest;

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsSection(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    return at != std::string::npos && line[at] == '[';
}

// The key of a "key=value" line, lower case; empty for other lines.
std::string KeyOf(const std::string& line) {
    size_t eq = line.find('=');
    if (eq == std::string::npos || IsSection(line)) return "";
    std::string key = line.substr(0, eq);
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.back()))) key.pop_back();
    while (!key.empty() && std::isspace(static_cast<unsigned char>(key.front()))) key.erase(0, 1);
    return Lower(key);
}

// The table with `key` given `value` in every section (added where it was missing).
std::string WithKey(const std::string& table, const std::string& key, const std::string& value) {
    std::istringstream in(table);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (KeyOf(line) == Lower(key)) continue;
        out << line << "\n";
        if (IsSection(line)) out << key << "=" << value << "\n";
    }
    return out.str();
}

// The table with only the lines `keep` accepts.
std::string Filtered(const std::string& table, const std::function<bool(const std::string&)>& keep) {
    std::istringstream in(table);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line))
        if (keep(line)) out << line << "\n";
    return out.str();
}

// The value of `key` in a table's first section that has it.
std::string FirstValue(const std::string& table, const std::string& key) {
    std::istringstream in(table);
    std::string line;
    while (std::getline(in, line)) {
        if (KeyOf(line) == Lower(key)) {
            std::string v = line.substr(line.find('=') + 1);
            while (!v.empty() && std::isspace(static_cast<unsigned char>(v.back()))) v.pop_back();
            return v;
        }
    }
    return "";
}

struct TableCase {
    const char* name;
    std::function<std::string(const std::string& shipped)> make;
    bool unusable;  // no section gives a command: nothing is sent
};

const std::vector<TableCase>& TableCases() {
    static const std::vector<TableCase> cases = {
        {"empty_file", [](const std::string&) { return std::string(); }, true},
        {"keys_without_sections", [](const std::string& t) { return Filtered(t, [](const std::string& l) { return !IsSection(l); }); }, true},
        {"sections_without_keys", [](const std::string& t) { return Filtered(t, IsSection); }, true},
        {"only_the_command", [](const std::string& t) {
             return Filtered(t, [](const std::string& l) { return IsSection(l) || KeyOf(l) == "sendcmd"; });
         }, false},
        {"command_empty", [](const std::string& t) { return WithKey(t, "SendCmd", ""); }, true},
        {"command_not_hex", [](const std::string& t) { return WithKey(t, "SendCmd", "ZZ"); }, false},
        {"command_overlong", [](const std::string& t) {
             return WithKey(t, "SendCmd", FirstValue(t, "SendCmd") + std::string(400, '7'));
         }, false},
        {"index_not_a_number", [](const std::string& t) { return WithKey(t, "Index", "abc"); }, false},
        {"len_not_a_number", [](const std::string& t) { return WithKey(t, "Len", "x12"); }, false},
        {"index_huge", [](const std::string& t) { return WithKey(t, "Index", "2147483647"); }, false},
        {"index_negative", [](const std::string& t) { return WithKey(t, "Index", "-2147483648"); }, false},
        {"index_overflowing", [](const std::string& t) { return WithKey(t, "Index", "99999999999999999999"); }, false},
        {"index_just_past_answer", [](const std::string& t) { return WithKey(t, "Index", "1023"); }, false},
        {"len_huge", [](const std::string& t) { return WithKey(t, "Len", "2147483647"); }, false},
        {"len_negative", [](const std::string& t) { return WithKey(t, "Len", "-7"); }, false},
        {"len_overflowing", [](const std::string& t) { return WithKey(t, "Len", "-99999999999999999999"); }, false},
        {"len_longer_than_value", [](const std::string& t) { return WithKey(WithKey(t, "Index", "1"), "Len", "500"); }, false},
        {"bits_huge", [](const std::string& t) {
             return WithKey(WithKey(t, "StaBit", "2147483647"), "EndBit", "2147483647");
         }, false},
        {"bits_negative", [](const std::string& t) { return WithKey(WithKey(t, "StaBit", "-40"), "EndBit", "-1"); }, false},
        {"bits_reversed_and_wide", [](const std::string& t) { return WithKey(WithKey(t, "StaBit", "200"), "EndBit", "0"); }, false},
        {"bits_overflowing", [](const std::string& t) {
             return WithKey(WithKey(t, "StaBit", "99999999999"), "EndBit", "-99999999999");
         }, false},
        {"type_unknown", [](const std::string& t) { return WithKey(t, "type", "DOUBLE"); }, false},
        {"type_overlong", [](const std::string& t) { return WithKey(t, "type", "FLOAT" + std::string(300, 'T')); }, false},
    };
    return cases;
}

// Which signals poll (on a healthy unit, once every group is filled), and
// the code each gives when its unit is silent.
struct Polling {
    std::vector<std::string> signals;
    std::vector<int> silentCodes;
};

Polling PollingOf(const TypeUnderTest& type) {
    DriverUnit unit(type);
    for (const std::string& s : type.signals) unit.Read(s);
    Polling p;
    for (const std::string& s : type.signals)
        if (unit.Read(s).polled) p.signals.push_back(s);
    sim::Faults silent;
    silent.silent = true;
    unit.model->SetFaults(silent);
    for (const std::string& s : p.signals) p.silentCodes.push_back(unit.Read(s).rc);
    return p;
}

struct BadTableCase {
    TypeUnderTest type;
    size_t table;
};

void PrintTo(const BadTableCase& c, std::ostream* os) { *os << c.type.name << " " << TableCases()[c.table].name; }

std::vector<BadTableCase> BadTableCases() {
    std::vector<BadTableCase> cases;
    for (const TypeUnderTest& t : test::TypesUnderTest())
        for (size_t i = 0; i < TableCases().size(); ++i) cases.push_back(BadTableCase{t, i});
    return cases;
}

// The code of a read whose table gives no usable command: a silent unit's,
// unless the type refuses such a read with a code of its own.
int NoCommandCode(const TypeUnderTest& type, int silentCode) {
    int own = test::BehaviourOf(type.name).noCommandCode;
    return own != 0 ? own : silentCode;
}

// Every signal of the shipped table read twice (filling, then from the
// cache), and set where the type sets, against the table `text` (nullptr: no file).
void ReadEverything(DriverUnit& unit, const TypeUnderTest& type, const std::string& host,
                    const Polling* unusable) {
    const std::vector<std::string> extra = {"cmd-0", "cmd-9999999", "cmd-", "CMD-1", "cmd-1x", ""};
    const test::TypeBehaviour& behaviour = test::BehaviourOf(type.name);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::string> signals = type.signals;
        signals.insert(signals.end(), extra.begin(), extra.end());
        for (const std::string& s : signals) {
            Outcome o = unit.Call(unit.row.read, host.c_str(), unit.name.c_str(), 1, s.c_str());
            EXPECT_TRUE(BufferKept(o)) << "read " << s;
            if (unusable != nullptr && !behaviour.sendsWithoutCommand) {
                EXPECT_FALSE(o.polled) << "a request was sent for " << s;
            }
        }
        // A type that sends its frame without a command gets whatever the unit answers to it.
        if (unusable != nullptr && !behaviour.sendsWithoutCommand) {
            for (size_t i = 0; i < unusable->signals.size(); ++i) {
                const std::string& s = unusable->signals[i];
                Outcome o = unit.Call(unit.row.read, host.c_str(), unit.name.c_str(), 1, s.c_str());
                EXPECT_EQ(NoCommandCode(type, unusable->silentCodes[i]), o.rc) << "no command for " << s;
            }
        }
        if (unit.row.set != nullptr) {
            for (const std::string& s : signals) {
                for (const char* text : {"", "1", "01", "FFFF", "ZZ"}) {
                    Outcome o = unit.Call(unit.row.set, host.c_str(), unit.name.c_str(), 1, s.c_str(), true, text);
                    EXPECT_TRUE(BufferKept(o, text)) << "set " << s;
                }
                unit.Call(unit.row.set, host.c_str(), unit.name.c_str(), 1, s.c_str(), false);
            }
        }
    }
}

class BadTable : public ::testing::TestWithParam<BadTableCase> {};

TEST_P(BadTable, NeverWritesPastTheValueAndSendsNothingWithoutACommand) {
    const TypeUnderTest& type = GetParam().type;
    const TableCase& c = TableCases()[GetParam().table];
    test::TempDir host;
    host.Write("config/" + type.name, c.make(type.table));
    Polling polling = PollingOf(type);
    DriverUnit unit(type);
    ReadEverything(unit, type, host.path(), c.unusable ? &polling : nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryType, BadTable, ::testing::ValuesIn(BadTableCases()),
                         [](const ::testing::TestParamInfo<BadTableCase>& info) {
                             return test::TestNameOf(info.param.type.name) + "_" +
                                    TableCases()[info.param.table].name;
                         });

// Tables that must read alike: a value that is not a number reads as its
// leading digits (none: 0), a missing key as its default, a missing section
// as one without keys, and names of sections and keys in any case.
std::string WithoutKey(const std::string& table, const std::string& key) {
    return Filtered(table, [&](const std::string& l) { return KeyOf(l) != Lower(key); });
}

std::string UpperNames(const std::string& table) {
    std::istringstream in(table);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        size_t end = IsSection(line) ? line.size() : (eq == std::string::npos ? 0 : eq);
        for (size_t i = 0; i < end; ++i)
            line[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
        out << line << "\r\n";
    }
    return out.str();
}

struct Equivalence {
    const char* name;
    std::function<std::string(const std::string&)> table;
    std::function<std::string(const std::string&)> same;
};

const std::vector<Equivalence>& Equivalences() {
    static const std::vector<Equivalence> cases = {
        {"index_not_a_number_is_0", [](const std::string& t) { return WithKey(t, "Index", "abc"); },
         [](const std::string& t) { return WithKey(t, "Index", "0"); }},
        {"index_leading_digits", [](const std::string& t) { return WithKey(t, "Index", "13abc"); },
         [](const std::string& t) { return WithKey(t, "Index", "13"); }},
        {"len_not_a_number_is_0", [](const std::string& t) { return WithKey(t, "Len", "x12"); },
         [](const std::string& t) { return WithKey(t, "Len", "0"); }},
        {"missing_index_is_0", [](const std::string& t) { return WithoutKey(t, "Index"); },
         [](const std::string& t) { return WithKey(t, "Index", "0"); }},
        {"missing_len_is_0", [](const std::string& t) { return WithoutKey(t, "Len"); },
         [](const std::string& t) { return WithKey(t, "Len", "0"); }},
        {"missing_bits_are_0", [](const std::string& t) { return WithoutKey(WithoutKey(t, "StaBit"), "EndBit"); },
         [](const std::string& t) { return WithKey(WithKey(t, "StaBit", "0"), "EndBit", "0"); }},
        {"missing_type_is_empty", [](const std::string& t) { return WithoutKey(t, "type"); },
         [](const std::string& t) { return WithKey(t, "type", ""); }},
        {"missing_sections_have_no_keys", [](const std::string&) { return std::string(); },
         [](const std::string& t) { return Filtered(t, IsSection); }},
        {"names_in_any_case_and_crlf", [](const std::string& t) { return UpperNames(t); },
         [](const std::string& t) { return t; }},
    };
    return cases;
}

struct EquivalenceCase {
    TypeUnderTest type;
    size_t which;
};

void PrintTo(const EquivalenceCase& c, std::ostream* os) { *os << c.type.name << " " << Equivalences()[c.which].name; }

std::vector<EquivalenceCase> EquivalenceCases() {
    std::vector<EquivalenceCase> cases;
    for (const TypeUnderTest& t : test::TypesUnderTest())
        for (size_t i = 0; i < Equivalences().size(); ++i) cases.push_back(EquivalenceCase{t, i});
    return cases;
}

class TableDefaults : public ::testing::TestWithParam<EquivalenceCase> {};

// Two units in lockstep, one on each table: every read alike.
TEST_P(TableDefaults, ReadsAsTheEquivalentTable) {
    const TypeUnderTest& type = GetParam().type;
    const Equivalence& e = Equivalences()[GetParam().which];
    test::TempDir first, second;
    first.Write("config/" + type.name, e.table(type.table));
    second.Write("config/" + type.name, e.same(type.table));
    DriverUnit a(type), b(type);
    a.host = first.path();
    b.host = second.path();
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& s : type.signals) {
            Outcome x = a.Read(s);
            Outcome y = b.Read(s);
            EXPECT_EQ(y.rc, x.rc) << s;
            EXPECT_EQ(y.polled, x.polled) << s;
            EXPECT_EQ(test::Shown(y.bytes), test::Shown(x.bytes)) << s;
            EXPECT_TRUE(BufferKept(x)) << s;
        }
    }
    EXPECT_EQ(b.port->Requests(), a.port->Requests());
}

INSTANTIATE_TEST_SUITE_P(EveryType, TableDefaults, ::testing::ValuesIn(EquivalenceCases()),
                         [](const ::testing::TestParamInfo<EquivalenceCase>& info) {
                             return test::TestNameOf(info.param.type.name) + "_" +
                                    Equivalences()[info.param.which].name;
                         });

class BadArguments : public ::testing::TestWithParam<TypeUnderTest> {};

// No table to be found: no file, a host folder longer than any path, null
// host folder or table name. Each reads as a table without a single key.
TEST_P(BadArguments, NoTableSendsNothingAndFailsAsSilence) {
    const TypeUnderTest& type = GetParam();
    Polling polling = PollingOf(type);
    test::TempDir empty;
    const std::string tooLong = empty.path() + "/" + std::string(5000, 'h');
    const std::string overMaxPath = empty.path() + "/" + std::string(300 - empty.path().size() % 50, 'p');
    for (const std::string& host : {empty.path(), tooLong, overMaxPath}) {
        SCOPED_TRACE(host.size());
        DriverUnit unit(type);
        ReadEverything(unit, type, host, &polling);
    }
    DriverUnit unit(type);
    for (size_t i = 0; i < polling.signals.size(); ++i) {
        const char* s = polling.signals[i].c_str();
        for (int which = 0; which < 2; ++which) {
            Outcome o = which == 0 ? unit.Call(unit.row.read, nullptr, unit.name.c_str(), 1, s)
                                   : unit.Call(unit.row.read, unit.host.c_str(), nullptr, 1, s);
            if (!test::BehaviourOf(type.name).sendsWithoutCommand) {
                EXPECT_EQ(NoCommandCode(type, polling.silentCodes[i]), o.rc) << s;
                EXPECT_FALSE(o.polled) << s;
            }
            EXPECT_TRUE(BufferKept(o)) << s;
        }
    }
}

// Null signal and null value buffer: a clear code, no crash; a poll without
// a buffer still takes its answer.
TEST_P(BadArguments, NullSignalAndNullValue) {
    const TypeUnderTest& type = GetParam();
    Polling polling = PollingOf(type);
    DriverUnit unit(type);
    Outcome o = unit.Call(unit.row.read, unit.host.c_str(), unit.name.c_str(), 1, nullptr);
    EXPECT_TRUE(BufferKept(o));
    if (unit.row.set != nullptr) {
        unit.Call(unit.row.set, unit.host.c_str(), unit.name.c_str(), 1, nullptr, true, "01");
        for (const std::string& s : type.signals) unit.Call(unit.row.set, unit.host.c_str(), unit.name.c_str(), 1, s.c_str(), false);
    }
    for (const std::string& s : polling.signals) {
        Outcome blind = unit.Call(unit.row.read, unit.host.c_str(), unit.name.c_str(), 1, s.c_str(), false);
        EXPECT_EQ(0, blind.rc) << s;
        EXPECT_TRUE(blind.polled) << s;
    }
    for (const std::string& s : type.signals) unit.Call(unit.row.read, unit.host.c_str(), unit.name.c_str(), 1, s.c_str(), false);
}

// Addresses no unit can have: refused with -1 before anything is sent; a
// type that takes every address reads them without harm.
TEST_P(BadArguments, AddressesOutsideEveryRangeAreRefused) {
    const TypeUnderTest& type = GetParam();
    const bool anyAddress = test::BehaviourOf(type.name).anyAddress;
    DriverUnit unit(type);
    for (int address : {-1, 256, 257, 0x101, 1000, INT_MIN, INT_MAX}) {
        for (const std::string& s : type.signals) {
            Outcome o = unit.Call(unit.row.read, unit.host.c_str(), unit.name.c_str(), address, s.c_str());
            EXPECT_TRUE(BufferKept(o)) << "address " << address << " " << s;
            if (!anyAddress) {
                EXPECT_EQ(-1, o.rc) << "address " << address << " " << s;
                EXPECT_FALSE(o.polled) << "address " << address << " " << s;
            }
            if (unit.row.set != nullptr) {
                Outcome set = unit.Call(unit.row.set, unit.host.c_str(), unit.name.c_str(), address, s.c_str(), true, "01");
                EXPECT_TRUE(BufferKept(set, "01")) << "set at address " << address << " " << s;
                if (!anyAddress) {
                    EXPECT_FALSE(set.polled) << "set at address " << address << " " << s;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryType, BadArguments, ::testing::ValuesIn(test::TypesUnderTest()),
                         [](const ::testing::TestParamInfo<TypeUnderTest>& info) {
                             return test::TestNameOf(info.param.name);
                         });

// The instance table's calls with null pointers and no instance behind them.
TEST(BadArgumentsAtTheCalls, NullPointersWithoutAnInstance) {
    char value[VARNEX_VALUE_MAX] = {};
    for (int i = 0; i < kDeviceTypes; ++i) {
        const char* name = DeviceTypes()[i].name;
        EXPECT_EQ(-1, ReadInstance(DriverArgs{nullptr, name, 77, 1, "cmd-1", value, {}}));
        EXPECT_EQ(-1, ReadInstance(DriverArgs{"x", name, 77, 1, nullptr, nullptr, {}}));
        SetInstance(DriverArgs{nullptr, name, 77, 1, nullptr, nullptr, {}});
        UnInitInstance(nullptr, name, 77);
    }
    EXPECT_EQ(-1, ReadInstance(DriverArgs{"x", nullptr, 77, 1, "cmd-1", value, {}}));
    EXPECT_EQ(0, InitInstance(InitArgs{nullptr, nullptr, 77, 0, 9600, 8, 0, 0, 0}));
    SetInstance(DriverArgs{nullptr, nullptr, 77, 1, nullptr, nullptr, {}});
    UnInitInstance(nullptr, nullptr, 77);
    EXPECT_EQ(std::string(VARNEX_VALUE_MAX, '\0'), std::string(value, sizeof value));
}

}  // namespace
