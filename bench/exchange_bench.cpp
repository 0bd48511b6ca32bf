// What one exchange costs on a line: a poll of a simulated battery monitor
// over a pseudo-terminal, through the instance table, the driver and the port.
// A poll should cost the bytes' transfer plus the turnaround, not a fixed wait.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "host/InstanceTable.h"
#include "sim/PtyServer.h"
#include "sim/models/BatteryAduModel.h"
#include "support/TempDir.h"

using namespace varnex;

namespace {

struct Line {
    test::TempDir host;
    sim::BatteryAduModel model;
    sim::PtyServer server;
    bool ok = false;
    Line() : server(model, host.path(), 11) {
        host.Write("config/batteryadu.ini",
                   "[cmd-3]\nSendCmd=42\ntype=FLOAT\nIndex=209\nLen=8\n"
                   "[cmd-4]\nSendCmd=42\ntype=FLOAT\nIndex=217\nLen=8\n");
        setenv("VARNEX_COM_DIR", host.path().c_str(), 1);
        ok = server.Start() &&
             InitInstance(InitArgs{host.path().c_str(), "batteryadu.ini", 11, 0, 115200, 8, 0, 0, 0}) == 1;
    }
    ~Line() {
        UnInitInstance(nullptr, "batteryadu.ini", 11);
        server.Stop();
    }
    int Read(const char* signal) {
        char value[96] = {};
        return ReadInstance(DriverArgs{host.path().c_str(), "batteryadu.ini", 11, 1, signal, value, {}});
    }
};

// A poll signal: request out, 456-byte answer back, checked, cached, decoded.
void BM_PollBatteryMonitor(benchmark::State& state) {
    Line line;
    if (!line.ok) {
        state.SkipWithError("simulator or instance could not start");
        return;
    }
    for (auto _ : state)
        if (line.Read("cmd-3") != 0) state.SkipWithError("poll failed");
    state.counters["answer_window_ms"] = 3000;
}
BENCHMARK(BM_PollBatteryMonitor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// A signal served from the cached answer: no line traffic at all.
void BM_CachedRead(benchmark::State& state) {
    Line line;
    if (!line.ok || line.Read("cmd-3") != 0) {
        state.SkipWithError("simulator or instance could not start");
        return;
    }
    for (auto _ : state)
        if (line.Read("cmd-4") != 0) state.SkipWithError("cached read failed");
}
BENCHMARK(BM_CachedRead)->Unit(benchmark::kMicrosecond);

}  // namespace
