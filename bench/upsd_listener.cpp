// The UPS-protocol listener under its clients: a unit store holding 1, 20
// and 100 UPS units of upsnxr.ini, every signal read, served by the real
// listener on loopback; then
//   - `upsc <unit>` run over and over (the protocol's own client program),
//   - 1000 GET VAR on one connection, one at a time,
//   - 50 clients connecting at once, each asking 200 GET VAR in turn:
// the time of each request (median, p99) and of each connect.
//
//   varnex_bench_upsd_listener [--units 1,20,100] [--upsc 20] [--gets 1000]
//                              [--clients 50] [--per-client 200] [--config DIR]
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/TableInfo.h"
#include "catalog/TypeCatalog.h"
#include "kit/BenchKit.h"
#include "kit/ListenerLoad.h"
#include "service/UnitStore.h"
#include "service/upsd/Listener.h"
#include "service/upsd/StoreUpsSource.h"
#include "upsd/Programs.h"

using namespace varnex;
using namespace varnex::bench;

namespace {

const char kTable[] = "upsnxr.ini";

std::string Us(double us) { return us >= 10000 ? Fixed(us / 1000, 1) + " ms" : Fixed(us, 0) + " us"; }

// A store with `units` units of the table on one line, every signal read
// well: identities as text, everything else a number.
void FillStore(service::UnitStore* store, const std::string& hostDir, int units) {
    service::LineConfig line;
    line.name = "ups";
    line.port = "1";
    line.portNumber = 1;
    line.table = kTable;
    for (int a = 1; a <= units; ++a) line.addresses.push_back(a);
    line.everyMs = 1000;
    line.maxAgeMs = 3600 * 1000;  // never stale within the run
    line.hostDir = hostDir;
    store->AddLine(line);
    std::vector<service::Reading> reads;
    int k = 0;
    for (const catalog::SignalInfo& s : catalog::TableSignals(hostDir, kTable)) {
        service::Reading r;
        r.signal = s.signal;
        r.value = s.kind == "text" ? "SN-" + s.signal : std::to_string(100 + (k++ % 50)) + ".5";
        reads.push_back(r);
    }
    const auto now = LoadClock::now();
    for (int a = 1; a <= units; ++a)
        store->RecordCycle({"ups", a}, reads, service::UnitStore::Exchanges{1, 0, 0, 0}, now);
}

}  // namespace

int main(int argc, char** argv) {
    Options options(argc, argv);
    const std::vector<int> unitCounts = CountsOf(options.Text("units", "1,20,100"));
    const int upscRuns = options.Int("upsc", 20);
    const int gets = options.Int("gets", 1000);
    const int clients = options.Int("clients", 50);
    const int perClient = options.Int("per-client", 200);
    HostFolder host(options.Text("config", DefaultConfigDir()));
    const std::string upsc = test::FindProgram({"upsc", "/usr/bin/upsc", "/bin/upsc"});
    if (upsc.empty()) std::cout << "(upsc not found: its column is left empty)\n";

    std::cout << "## UPS-protocol listener: " << kTable << " units on loopback; upsc x" << upscRuns << ", " << gets
              << " GET VAR on one connection, " << clients << " clients x " << perClient << " GET VAR at once\n\n";
    Table table({"units", "upsc median", "upsc p99", "vars", "1 conn: mean", "median", "p99",
                 std::to_string(clients) + " clients: median", "p99", "connect median", "connect max", "wall",
                 "failures"});
    std::vector<std::string> firstFailures;
    for (int units : unitCounts) {
        service::UnitStore store;
        FillStore(&store, host.Path(), units);
        service::StoreUpsSource source(store);
        upsd::ListenerOptions listen;
        listen.listen = "127.0.0.1:0";
        listen.tableFolder = host.Path() + "/config";
        listen.isUpsType = catalog::IsUpsType;
        listen.maxClients = static_cast<size_t>(clients) + 16;
        listen.version = "bench";
        upsd::Listener listener(source, listen);
        std::string why;
        if (!listener.Start(&why)) {
            std::cerr << "cannot start the listener: " << why << "\n";
            return 1;
        }
        std::string upscOutput;
        const LoadTimes upscTimes =
            upsc.empty() ? LoadTimes{} : UpscRuns(upsc, listener.Port(), {"ups-1"}, upscRuns, &upscOutput);
        const LoadTimes one =
            OneConnection(listener.Port(), std::vector<std::string>(static_cast<size_t>(gets), "GET VAR ups-1 input.voltage"));
        const char* const names[] = {"input.voltage", "ups.status", "output.voltage", "battery.charge"};
        const LoadTimes many = ManyClients(listener.Port(), clients, perClient, [&](int c, int k) {
            return "GET VAR ups-" + std::to_string(1 + c % units) + " " + names[k % 4];
        });
        listener.Stop();
        int upscVars = 0;
        std::istringstream lines(upscOutput);
        for (std::string l; std::getline(lines, l);)
            if (l.find(": ") != std::string::npos) ++upscVars;
        table.Row({std::to_string(units), Us(Percentile(upscTimes.eachUs, 0.5)), Us(Percentile(upscTimes.eachUs, 0.99)),
                   std::to_string(upscVars), Us(gets > 0 ? one.wallUs / gets : 0), Us(Percentile(one.eachUs, 0.5)),
                   Us(Percentile(one.eachUs, 0.99)), Us(Percentile(many.eachUs, 0.5)), Us(Percentile(many.eachUs, 0.99)),
                   Us(Percentile(many.connectUs, 0.5)), Us(Percentile(many.connectUs, 1.0)), Us(many.wallUs),
                   std::to_string(upscTimes.failures + one.failures + many.failures)});
        for (const LoadTimes* t : {&upscTimes, &one, &many})
            if (t->failures > 0) firstFailures.push_back(std::to_string(units) + " units: " + t->firstFailure);
    }
    table.Print();
    for (const std::string& failure : firstFailures) std::cout << "first request without a value, " << failure << "\n";
    return 0;
}
