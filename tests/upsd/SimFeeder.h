// Test fixture standing in for the collector: simulated units on
// pseudo-terminals, read through the library (one device manager per line,
// one thread per line reading every signal of each unit in table order),
// their last readings offered as a UpsSource. A unit is fresh while its last
// cycle in which every read was good ended less than `maxAgeMs` ago.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/upsd/UpsSource.h"
#include "sim/DeviceModel.h"
#include "sim/PtyServer.h"

namespace varnex::test {

class SimFeeder : public upsd::UpsSource {
public:
    // `hostDir` holds config/ (the tables) and com/ (the links).
    SimFeeder(std::string hostDir, int maxAgeMs);
    ~SimFeeder() override;

    // Serves `model` as COM port `port` of type `table`; false with `why`.
    bool AddLine(const std::string& table, int port, sim::DeviceModel& model, std::string* why);
    // A unit on a line added before.
    void AddUnit(const std::string& upsName, int port, int address, const std::string& description = "");
    // Opens the lines and starts polling; false with `why`.
    bool Start(std::string* why);
    void Stop();

    // Waits until `upsName` has finished `cycles` more good cycles; false when
    // it has not within the safety limit.
    bool WaitForGoodCycles(const std::string& upsName, int cycles);

    std::vector<std::string> UpsNames() const override;
    bool Unit(const std::string& upsName, upsd::UnitReadings* out) const override;

private:
    struct UnitState {
        upsd::UnitReadings readings;
        int address = 1;
        bool everGood = false;
        std::chrono::steady_clock::time_point lastGood;
        int goodCycles = 0;
    };
    struct Line;
    void Poll(Line& line);

    std::string m_host;
    std::chrono::milliseconds m_maxAge;
    std::vector<std::unique_ptr<Line>> m_lines;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<UnitState>> m_units;
    std::atomic<bool> m_stop{false};
};

}  // namespace varnex::test
