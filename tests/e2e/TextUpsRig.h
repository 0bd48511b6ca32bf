// A text-line UPS type end to end: its shipped table in a host folder, its
// simulator on a pseudo-terminal linked as a COM port, and the four calls of
// the shared library.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/LineRead.h"
#include "support/SimulatedUnit.h"

namespace varnex::test {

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
    // The read, and what it did on the line.
    int TracedRead(const std::string& signal, std::string* text, LineRead* read, int address = 1) {
        int rc = Read(signal, text, address);
        read->End();
        return rc;
    }
    // A read that ends as soon as its answer is whole (LineRead); a type that
    // reads without asking leaves the line alone.
    int QuickRead(const std::string& signal, std::string* text = nullptr, int address = 1) {
        LineRead read(Server());
        const uint64_t heard = Server().BytesReceived();
        int rc = TracedRead(signal, text, &read, address);
        if (read.Requests() == 0) {
            EXPECT_EQ(heard, Server().BytesReceived()) << signal << " at " << address << " wrote to the line";
        } else {
            EXPECT_TRUE(read.EndedAtTheAnswer()) << signal << " at " << address;
        }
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
