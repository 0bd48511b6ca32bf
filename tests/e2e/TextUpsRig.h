// A text-line UPS type end to end: its shipped table in a host folder, its
// simulator on a pseudo-terminal linked as a COM port, and the four calls of
// the shared library.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/SimulatedUnit.h"

namespace varnex::test {

// An exchange that ends this many milliseconds into the answer window ended early.
constexpr long kWellBeforeTheWindow = 1500;

class TextUpsRig {
public:
    TextUpsRig(const std::string& table, sim::DeviceModel& model, int port)
        : m_table(table), m_port(port), m_model(model) {}

    // Ships the table, starts the simulator and creates the instance.
    ::testing::AssertionResult Start(int baud = 9600) { return m_unit.Start(m_table, m_model, m_port, baud); }
    void Stop() { m_unit.Stop(); }

    int Read(const std::string& signal, std::string* text = nullptr, int address = 1) {
        return m_unit.Read(address, signal, text);
    }
    // The read and how long it took, in milliseconds.
    int TimedRead(const std::string& signal, std::string* text, long* ms, int address = 1) {
        auto start = std::chrono::steady_clock::now();
        int rc = Read(signal, text, address);
        *ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start).count());
        return rc;
    }
    // A read that must end well before the answer window.
    int QuickRead(const std::string& signal, std::string* text = nullptr, int address = 1) {
        long ms = 0;
        int rc = TimedRead(signal, text, &ms, address);
        EXPECT_LT(ms, kWellBeforeTheWindow) << signal << " at " << address << " ended late";
        return rc;
    }
    int Set(const std::string& signal, int address = 1) { return m_unit.Set(address, signal); }
    // Every signal of the shipped table, in file order, read at `address`:
    // each must succeed with a non-empty value.
    void ReadWholeTable(int address = 1) {
        std::vector<std::string> sections = SignalSections(m_unit.tableText);
        ASSERT_FALSE(sections.empty());
        for (const std::string& signal : sections) {
            std::string text;
            ASSERT_EQ(0, Read(signal, &text, address)) << signal << " at " << address;
            EXPECT_FALSE(text.empty()) << signal << " at " << address;
        }
    }

    sim::PtyServer& Server() { return *m_unit.server; }
    const std::string& Text() const { return m_unit.tableText; }

private:
    std::string m_table;
    int m_port;
    sim::DeviceModel& m_model;
    SimulatedUnit m_unit;
};

}  // namespace varnex::test
