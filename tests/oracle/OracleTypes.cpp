/*
 * Learns, for one row of the device type table, which signals can be checked against a simulated
 * unit and which request a read of each one writes. The constructor either records why the type
 * cannot be run or settles the family and unit addresses and goes on to Learn, which drives the
 * type's own read operation over fake ports and keeps only the signals the simulator answers with
 * a state. TrueValue later turns a recorded answer into the value a read should have given, and
 * OracleTypeOf keeps one learned object per row, so the learning is done once.
 */
#include "oracle/OracleTypes.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <set>

#include "comm/SignalGroups.h"
#include "sim/Models.h"
#include "support/FakePort.h"
#include "support/ShippedTable.h"

namespace varnex::test::oracle {
namespace {

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, so a char above 127 has to pass through
    // unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of the first of `keys` the section has (names compare as the profile reader compares them).
std::string KeyOf(const TableSection& section, std::initializer_list<const char*> keys) {
    // The order of `keys` decides, not the order in the section: with {"Len", "nLen"}, a section
    // holding both gives the value of Len. A key present with no value ends the search too.
    for (const char* key : keys)
        for (const auto& [name, value] : section.keys)
            if (Lower(name) == Lower(key)) return value;
    return std::string();
}

int IntOf(const std::string& text) { return text.empty() ? 0 : std::atoi(text.c_str()); }

// The signals only a set uses, from the row's facts ("40,41,42").
std::set<int> SetSignals(const TypeDescription& about) {
    std::set<int> numbers;
    const char* p = about.setSignals;
    // For "40,41,42" atoi stops at the first comma and gives 40, then the pointer moves just past
    // that comma. A null or empty text gives an empty set.
    while (p != nullptr && *p != '\0') {
        numbers.insert(std::atoi(p));
        p = std::strchr(p, ',');
        if (p != nullptr) ++p;
    }
    return numbers;
}

// A type named by the signal's group overrides the one in its section, and only the kYdt family
// takes bit ranges. A field list leaves the type empty, so its characters are taken as they stand.
FieldLayout FieldOfSection(const TableSection& section, const TypeLayout& layout, Family family, int number) {
    FieldLayout field;
    field.index = IntOf(KeyOf(section, {"Index"}));
    field.len = IntOf(KeyOf(section, {"Len", "nLen"}));
    if (family != Family::kFieldList) field.type = KeyOf(section, {"type"});
    const int row = GroupOfSignal(layout.groups, layout.groupCount, number);
    if (family == Family::kYdt && row >= 0) {
        const SignalGroup& group = layout.groups[row];
        if (group.type != nullptr) field.type = group.type;
        field.bits = group.bits;
        field.firstBit = IntOf(KeyOf(section, {"StaBit"}));
        field.lastBit = IntOf(KeyOf(section, {"EndBit"}));
    }
    return field;
}

}  // namespace

OracleType::OracleType(int row) : m_row(row) {
    const DeviceType& type = Type();
    if (type.read == nullptr) {
        m_notRun = "the type has no read operation";
        return;
    }
    m_layout = type.layout();
    if (!m_layout.onLine) {
        m_notRun = "its reads never touch the line: it never talks to a unit";
        return;
    }
    if (!sim::CreateModel(type.name)) {
        m_notRun = "no simulator model gives its answers their form";
        return;
    }
    m_dir.Write(std::string("config/") + type.name, ShippedTableText(type.name));
    m_traits.family = FamilyOf(m_layout);
    m_traits.writes = !m_layout.listenOnly;
    // Address 0 is never polled: a layout starting at 0 gives units 1 and 2, and the second counts
    // only if lastAddress is at least 2.
    m_units[0] = std::max(1, m_layout.firstAddress);
    m_units[1] = m_units[0] + 1;
    m_traits.twoUnits = type.description.addressSent && m_traits.writes && m_layout.lastAddress >= m_units[1];
    Learn();
}

std::unique_ptr<CDeviceBase> OracleType::NewDriver(CSerialPort* port) const {
    const DeviceType& type = Type();
    InitArgs init{HostDir().c_str(), type.name, kPort, 0, 9600, 8, 0, 0, 0};
    std::unique_ptr<CDeviceBase> driver(type.create(init));
    // The port passes out of the caller's hands in both cases: to the driver, or deleted here when
    // none was created.
    if (driver) driver->AddPort(kPort, port);
    else delete port;
    return driver;
}

void OracleType::Learn() {
    const DeviceType& type = Type();
    const std::set<int> setOnly = SetSignals(type.description);
    const int units = m_traits.twoUnits ? 2 : 1;
    auto model = sim::CreateModel(type.name);
    // The fixed seed makes every run learn alike; the redrawn frames are only tested for being
    // empty.
    std::mt19937 rng(1);
    for (const TableSection& section : TableSections(ShippedTableText(type.name))) {
        const int number = SignalNumber(section.name.c_str());
        if (number <= 0 || setOnly.count(number) != 0) continue;
        OracleSignal signal{section.name, FieldOfSection(section, m_layout, m_traits.family, number),
                            m_layout.everyReadSends || IsPollSignalOf(m_layout, number), {}};
        for (int k = 0; k < units; ++k) {
            // The request a read of the signal writes, on a driver with nothing held.
            FakePort* port = new FakePort();
            auto driver = NewDriver(port);
            char value[128] = {};
            DriverArgs args{HostDir().c_str(), type.name, kPort, m_units[k], signal.name.c_str(), value, {}};
            type.read(driver.get(), args);
            // No answer is queued, so the read's result is ignored and only its last request
            // counts. A listen-only type writes none, so an empty request marks a signal that
            // belongs to an answer group.
            if (!port->requests.empty()) signal.requestOf[m_units[k]] = port->requests.back();
            else if (!m_traits.writes && AnswerGroupOf(m_layout, number) >= 0) signal.requestOf[m_units[k]] = "";
        }
        m_signals.push_back(signal);
    }
    // A signal that does not poll while its group is empty reads the answer
    // another signal of its group asked for.
    for (OracleSignal& signal : m_signals) {
        const int group = AnswerGroupOf(m_layout, SignalNumber(signal.name.c_str()));
        for (int k = 0; k < units && group >= 0; ++k) {
            if (signal.requestOf.count(m_units[k]) != 0) continue;
            for (const OracleSignal& other : m_signals)
                if (AnswerGroupOf(m_layout, SignalNumber(other.name.c_str())) == group &&
                    other.requestOf.count(m_units[k]) != 0) {
                    signal.requestOf[m_units[k]] = other.requestOf.at(m_units[k]);
                    break;
                }
        }
    }
    // Only what the unit answers with a state is read.
    std::set<std::string> requests;
    m_signals.erase(std::remove_if(m_signals.begin(), m_signals.end(),
                                   [&](const OracleSignal& signal) {
                                       // A signal must have a request for every unit in use to
                                       // stay. Listen-only types skip the simulator, having no
                                       // request to put to it.
                                       for (int k = 0; k < units; ++k) {
                                           auto it = signal.requestOf.find(m_units[k]);
                                           if (it == signal.requestOf.end()) return true;
                                           if (!m_traits.writes) continue;
                                           if (Redraw(m_traits.family, model->Handle(it->second).frame, rng).empty())
                                               return true;
                                       }
                                       // Collected in a set, so signals sharing one request count
                                       // once in m_traits.requests.
                                       requests.insert(signal.requestOf.at(m_units[0]));
                                       return false;
                                   }),
                    m_signals.end());
    m_traits.requests = static_cast<int>(requests.size());
    // Two units can be told apart on the line only when their requests differ.
    if (m_traits.twoUnits) {
        bool differ = false;
        // The removal above guarantees both entries, so at() cannot throw. One differing signal is
        // enough; with no signals left, twoUnits becomes false.
        for (const OracleSignal& signal : m_signals)
            differ = differ || signal.requestOf.at(m_units[0]) != signal.requestOf.at(m_units[1]);
        m_traits.twoUnits = differ;
    }
}

// Text families are decoded here by field layout, independently of the driver; an emptied field is
// still true, with empty text. Binary answers are decoded by the type's own read on a fresh driver
// fed the recorded frame.
bool OracleType::TrueValue(const OracleSignal& signal, int unit, const TruthEntry& entry, std::string* value) const {
    if (m_traits.family != Family::kBinary) {
        bool missing = false;
        bool emptied = false;
        *value = FieldOf(m_traits.family, signal.field, entry.frame, entry.shape, &missing, &emptied);
        return !missing;
    }
    // The frame is part of the key because the same signal has another value in each state; failed
    // reads are remembered as well.
    const std::string key = signal.name + "@" + std::to_string(unit) + ":" + entry.frame;
    auto known = m_binaryValues.find(key);
    if (known == m_binaryValues.end()) {
        FakePort* port = new FakePort();
        port->answers.push_back(entry.frame);
        auto driver = NewDriver(port);
        char text[128] = {};
        DriverArgs args{HostDir().c_str(), Name(), kPort, unit, signal.name.c_str(), text, {}};
        const int rc = Type().read(driver.get(), args);
        // strnlen keeps the copy within the buffer even if the read fills all 128 characters
        // without a terminator.
        known = m_binaryValues.emplace(key, std::make_pair(rc == 0, std::string(text, strnlen(text, sizeof text))))
                    .first;
    }
    *value = known->second.second;
    return known->second.first;
}

// `row` is not checked and must lie from 0 to kDeviceTypes - 1. The reference stays valid until
// the program's statics are destroyed.
const OracleType& OracleTypeOf(int row) {
    static std::unique_ptr<OracleType> types[kDeviceTypes];
    if (!types[row]) types[row] = std::make_unique<OracleType>(row);
    return *types[row];
}

}  // namespace varnex::test::oracle
