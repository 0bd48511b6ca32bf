// What recording one unit's cycle costs the poller that records it: the
// unit's view (its state JSON) and its exposition samples, for one unit of
// a shipped table with every signal read well, in Google Benchmark's format.
//
//   varnex_bench_render [--benchmark_filter=...]   (the table: VARNEX_BENCH_TABLE, default upsnxr.ini)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "service/RenderedUnit.h"
#include "service/UnitStore.h"
#include "service/metrics/Exposition.h"

using namespace varnex::service;

namespace {

std::string Table() {
    const char* table = std::getenv("VARNEX_BENCH_TABLE");
    return table != nullptr ? table : "upsnxr.ini";
}

// A store of one line of one unit, read well once; `turn` moves the numbers.
struct OneUnit {
    UnitStore store;
    std::vector<Reading> reads[2];
    OneUnit() {
        LineConfig line;
        line.name = "line0";
        line.table = Table();
        line.addresses = {1};
        line.hostDir = VARNEX_SOURCE_DIR;
        line.everyMs = 1000;
        line.maxAgeMs = 3000;
        store.AddLine(line);
        for (int turn = 0; turn < 2; ++turn)
            for (const auto& s : *store.Signals("line0")) {
                const bool text = s.kind == "identity" || s.unit.find("bits") != std::string::npos;
                reads[turn].push_back(
                    {s.signal, 0, text ? "text" : std::to_string(200 + (turn + s.signal.size()) % 40) + ".5"});
            }
        Record(0);
    }
    void Record(int turn) {
        store.RecordCycle({"line0", 1}, reads[turn % 2], UnitStore::Exchanges{3, 0, 0, 0},
                          UnitStore::SteadyClock::now());
    }
    UnitSnapshot Snapshot() const {
        UnitSnapshot unit;
        store.Snapshot({"line0", 1}, &unit);
        return unit;
    }
};

// The state JSON of one unit (what each cycle renders for MQTT and /api/units).
void BM_RenderUnit(benchmark::State& state) {
    OneUnit rig;
    const UnitSnapshot unit = rig.Snapshot();
    for (auto _ : state) {
        RenderedUnit view = RenderUnit(unit);
        benchmark::DoNotOptimize(view.stateJson.data());
    }
}
BENCHMARK(BM_RenderUnit);

// The exposition samples of one unit (what the metrics output renders per cycle).
void BM_RenderUnitMetrics(benchmark::State& state) {
    OneUnit rig;
    const UnitSnapshot unit = rig.Snapshot();
    for (auto _ : state) {
        UnitMetrics metrics = RenderUnitMetrics("bench", "bench-host", unit);
        benchmark::DoNotOptimize(metrics.families.data());
    }
}
BENCHMARK(BM_RenderUnitMetrics);

// A whole RecordCycle of the unit, values moving every cycle (the view included, no listener).
void BM_RecordCycle(benchmark::State& state) {
    OneUnit rig;
    int turn = 0;
    for (auto _ : state) rig.Record(++turn);
}
BENCHMARK(BM_RecordCycle);

}  // namespace
