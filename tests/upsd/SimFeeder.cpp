/*
 * Offers the listener readings that came through the library from simulated devices. AddLine takes
 * the sections to read from a table and starts the device, AddUnit attaches a unit to that port,
 * and Start opens every line before giving each its own polling thread. The threads store readings
 * in the UnitState objects under m_lock, and Unit copies them out under the same lock. Lines and
 * units have to be added before Start, because the threads walk both lists without a lock.
 */
#include "upsd/SimFeeder.h"

#include <cstdlib>

#include "comm/DriverArgs.h"
#include "host/DeviceManager.h"
#include "service/upsd/TableMapping.h"
#include "varnex/varnex.h"

namespace varnex::test {

// What one polling thread works with. The unit pointers do not own: m_units does, and it never
// drops an entry, so readings can still be asked for after Stop has cleared the lines.
struct SimFeeder::Line {
    std::string table;
    int port = 0;
    std::vector<std::string> sections;
    std::unique_ptr<sim::PtyServer> server;
    CDeviceManager manager;
    std::vector<UnitState*> units;
    std::thread thread;
};

SimFeeder::SimFeeder(std::string hostDir, int maxAgeMs) : m_host(std::move(hostDir)), m_maxAge(maxAgeMs) {}

SimFeeder::~SimFeeder() { Stop(); }

bool SimFeeder::AddLine(const std::string& table, int port, sim::DeviceModel& model, std::string* why) {
    auto line = std::make_unique<Line>();
    line->table = table;
    line->port = port;
    upsd::TableMapping mapping;
    if (!upsd::ReadTableMapping(m_host + "/config/" + table, &mapping, why)) return false;
    for (const upsd::SignalMapping& s : mapping.signals) line->sections.push_back(s.section);
    if (line->sections.empty()) {
        *why = table + " holds no signal";
        return false;
    }
    line->server = std::make_unique<sim::PtyServer>(model, m_host + "/com", port);
    if (!line->server->Start()) {
        *why = line->server->Error();
        return false;
    }
    m_lines.push_back(std::move(line));
    return true;
}

void SimFeeder::AddUnit(const std::string& upsName, int port, int address, const std::string& description) {
    for (auto& line : m_lines) {
        // A port without a line adds no unit and reports nothing, so AddLine has to come first.
        if (line->port != port) continue;
        auto unit = std::make_unique<UnitState>();
        unit->readings.upsName = upsName;
        unit->readings.description = description;
        unit->readings.table = line->table;
        unit->address = address;
        line->units.push_back(unit.get());
        std::lock_guard<std::mutex> hold(m_lock);
        m_units.push_back(std::move(unit));
    }
}

bool SimFeeder::Start(std::string* why) {
    setenv("VARNEX_COM_DIR", (m_host + "/com").c_str(), 1);
    for (auto& line : m_lines) {
        const InitArgs init{m_host.c_str(), line->table.c_str(), line->port, 0, 9600, 8, 0, 0, 0};
        if (line->manager.Init(init) != 1) {
            *why = "cannot open COM" + std::to_string(line->port) + " as " + line->table;
            return false;
        }
    }
    for (auto& line : m_lines) {
        Line* l = line.get();
        l->thread = std::thread([this, l] { Poll(*l); });
    }
    return true;
}

void SimFeeder::Stop() {
    m_stop = true;
    for (auto& line : m_lines) {
        // The thread is joined before UnInit because Poll uses the manager, and the device stops
        // last so that a read in progress still has its peer. m_stop stays set, so threads of a
        // later Start would end at once.
        if (line->thread.joinable()) line->thread.join();
        line->manager.UnInit(m_host.c_str(), line->table.c_str(), line->port);
        line->server->Stop();
    }
    m_lines.clear();
}

void SimFeeder::Poll(Line& line) {
    while (!m_stop) {
        for (UnitState* unit : line.units) {
            bool allGood = true;
            for (const std::string& section : line.sections) {
                if (m_stop) return;
                // The buffer starts empty for each read, and the read itself runs without the
                // lock, so a slow device does not hold up Unit or UpsNames.
                char value[VARNEX_VALUE_MAX + 1] = {};
                const DriverArgs args{m_host.c_str(), line.table.c_str(), line.port, unit->address,
                                      section.c_str(), value, {}};
                const int code = line.manager.Read(args);
                allGood = allGood && code == 0;
                std::lock_guard<std::mutex> hold(m_lock);
                unit->readings.signals[section] = upsd::Reading{code, value};
            }
            std::lock_guard<std::mutex> hold(m_lock);
            // One bad read in the cycle leaves lastGood alone, and the unit ages towards stale
            // even though its other signals keep being updated.
            if (allGood) {
                unit->everGood = true;
                unit->lastGood = std::chrono::steady_clock::now();
                ++unit->goodCycles;
            }
            m_changed.notify_all();
        }
    }
}

bool SimFeeder::WaitForGoodCycles(const std::string& upsName, int cycles) {
    std::unique_lock<std::mutex> hold(m_lock);
    UnitState* unit = nullptr;
    for (auto& u : m_units)
        if (u->readings.upsName == upsName) unit = u.get();
    if (unit == nullptr) return false;
    // With goodCycles at 3 and cycles at 1 the wait ends at 4. A cycle already under way counts,
    // so some of its signals may have been read before this call.
    const int target = unit->goodCycles + cycles;
    return m_changed.wait_for(hold, std::chrono::seconds(60), [&] { return unit->goodCycles >= target; });
}

std::vector<std::string> SimFeeder::UpsNames() const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> names;
    for (const auto& u : m_units) names.push_back(u->readings.upsName);
    return names;
}

bool SimFeeder::Unit(const std::string& upsName, upsd::UnitReadings* out) const {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& u : m_units) {
        if (u->readings.upsName != upsName) continue;
        *out = u->readings;
        // Staleness is worked out when asked, on the copy: with a limit of 8000 ms, a last good
        // cycle 8001 ms old is stale and one 7999 ms old is not.
        out->stale = !u->everGood || std::chrono::steady_clock::now() - u->lastGood > m_maxAge;
        return true;
    }
    return false;
}

}  // namespace varnex::test
