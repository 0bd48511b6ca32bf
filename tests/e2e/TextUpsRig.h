// A text-line UPS type end to end: its shipped table in a host folder, its
// simulator on a pseudo-terminal linked as a COM port, and the four calls of
// the shared library.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/PtyServer.h"
#include "support/TempDir.h"
#include "varnex/varnex.h"

namespace varnex::test {

inline std::string ShippedTable(const std::string& name) {
    std::ifstream in(std::string(VARNEX_CONFIG_DIR) + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> SectionsIn(const std::string& text) {
    std::vector<std::string> names;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.size() > 6 && line.front() == '[' && line.back() == ']' && line.compare(1, 4, "cmd-") == 0)
            names.push_back(line.substr(1, line.size() - 2));
    return names;
}

class TextUpsRig {
public:
    TextUpsRig(const std::string& table, sim::DeviceModel& model, int port)
        : m_table(table), m_port(port), m_model(model) {}
    ~TextUpsRig() { Stop(); }

    // Ships the table, starts the simulator and creates the instance.
    ::testing::AssertionResult Start(int baud = 9600) {
        m_text = ShippedTable(m_table);
        if (m_text.empty()) return ::testing::AssertionFailure() << "no shipped " << m_table;
        m_host.Write("config/" + m_table, m_text);
        m_host.Write("com/.keep", "");
        setenv("VARNEX_COM_DIR", (m_host.path() + "/com").c_str(), 1);
        m_server = std::make_unique<sim::PtyServer>(m_model, m_host.path() + "/com", m_port);
        if (!m_server->Start()) return ::testing::AssertionFailure() << m_server->Error();
        if (DLL_VarnexInit(m_host.path().c_str(), m_table.c_str(), m_port, 0, baud, 8, 0, 0, 0) != 1)
            return ::testing::AssertionFailure() << "Init of " << m_table << " failed";
        m_bInit = true;
        return ::testing::AssertionSuccess();
    }
    void Stop() {
        if (m_bInit) DLL_VarnexUnInit(m_host.path().c_str(), m_table.c_str(), m_port);
        m_bInit = false;
        if (m_server) m_server->Stop();
        unsetenv("VARNEX_COM_DIR");
    }

    int Read(const std::string& signal, std::string* text = nullptr, int address = 1) {
        char value[VARNEX_VALUE_MAX + 8] = {};
        int rc = DLL_VarnexRead(m_host.path().c_str(), m_table.c_str(), m_port, address, signal.c_str(),
                                value, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        if (text) *text = value;
        return rc;
    }
    // The read and how long it took, in milliseconds.
    int TimedRead(const std::string& signal, std::string* text, long* ms, int address = 1) {
        auto start = std::chrono::steady_clock::now();
        int rc = Read(signal, text, address);
        *ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - start).count());
        return rc;
    }
    int Set(const std::string& signal, int address = 1) {
        char value[VARNEX_VALUE_MAX + 8] = {};
        return DLL_VarnexSet(m_host.path().c_str(), m_table.c_str(), m_port, address, signal.c_str(), value,
                             0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    // Every signal of the shipped table, in file order, read at `address`:
    // each must succeed with a non-empty value.
    void ReadWholeTable(int address = 1) {
        std::vector<std::string> sections = SectionsIn(m_text);
        ASSERT_FALSE(sections.empty());
        for (const std::string& signal : sections) {
            std::string text;
            ASSERT_EQ(0, Read(signal, &text, address)) << signal << " at " << address;
            EXPECT_FALSE(text.empty()) << signal << " at " << address;
        }
    }

    sim::PtyServer& Server() { return *m_server; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_table;
    int m_port;
    sim::DeviceModel& m_model;
    TempDir m_host;
    std::string m_text;
    std::unique_ptr<sim::PtyServer> m_server;
    bool m_bInit = false;
};

}  // namespace varnex::test
