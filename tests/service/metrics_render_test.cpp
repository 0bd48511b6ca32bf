// The metrics endpoint renders each unit once per state of it and joins the
// units' samples per scrape: whatever happened to the units since the last
// scrape (cycles recorded, readings gone stale, a line taken out or added),
// a scrape is what rendering the store's whole state now gives, and a scrape
// that asks for gzip decodes to the same text.
#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/RenderedUnit.h"
#include "service/UnitJson.h"
#include "service/UnitStore.h"
#include "service/metrics/Exposition.h"
#include "service/metrics/MetricsServer.h"

using namespace varnex::service;

namespace {

using Clock = UnitStore::SteadyClock;

LineConfig Line(const std::string& name, const std::string& table, std::vector<int> addresses) {
    LineConfig line;
    line.name = name;
    line.table = table;
    line.addresses = std::move(addresses);
    line.everyMs = 100;
    line.maxAgeMs = 300;
    line.hostDir = VARNEX_SOURCE_DIR;
    return line;
}

// One cycle's reads of every signal of the line: numbers that move with
// `turn`, words for identity, and every fifth signal failed.
std::vector<Reading> Reads(const UnitStore& store, const std::string& line, int turn) {
    std::vector<Reading> reads;
    int i = 0;
    for (const auto& s : *store.Signals(line)) {
        ++i;
        const bool text = s.kind == "identity" || s.unit.find("bits") != std::string::npos;
        if ((i + turn) % 5 == 0) reads.push_back({s.signal, 50203, ""});
        else reads.push_back({s.signal, 0, text ? "SN \"" + std::to_string(turn) + "\"" : std::to_string(i + turn) + ".5"});
    }
    return reads;
}

// A metrics server on a free port of 127.0.0.1 over `store`.
struct Served {
    ServiceConfig config;
    std::unique_ptr<MetricsServer> server;
    explicit Served(UnitStore& store) {
        config.site = "lab";
        config.collector = "host \"a\"";
        config.metrics.enabled = true;
        config.metrics.port = 0;
        server = std::make_unique<MetricsServer>(config, store, [] { return std::vector<std::string>(); });
        std::string why;
        EXPECT_TRUE(server->Start(&why)) << why;
    }
    httplib::Result Get(const std::string& path, const httplib::Headers& headers = {}) const {
        httplib::Client client("127.0.0.1", server->Port());
        client.set_read_timeout(60, 0);
        client.set_decompress(false);
        return client.Get(path.c_str(), headers);
    }
    std::string Scrape() const {
        auto answer = Get("/metrics");
        EXPECT_TRUE(answer && answer->status == 200);
        return answer ? answer->body : "";
    }
};

// The gzip stream's bytes decoded; "" when they are no whole gzip stream.
std::string Gunzip(const std::string& bytes) {
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return "";
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char chunk[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - z.avail_out);
    }
    inflateEnd(&z);
    return result == Z_STREAM_END ? out : "";
}

}  // namespace

// Each step changes the units behind a running server in a way of its own;
// after each, a scrape must be what the store's state renders to now.
TEST(MetricsRender, AScrapeIsTheWholeRenderOfTheStoreAfterEveryKindOfChange) {
    UnitStore store;
    // Two UPS tables: families both give are shown once, with both lines' samples.
    store.AddLine(Line("ups-a", "upsnxr.ini", {1, 2}));
    store.AddLine(Line("ups-b", "santak_q4.ini", {1}));
    Served served(store);
    const Clock::time_point t0 = Clock::now();
    const UnitStore::Exchanges answered{2, 0, 0, 0};
    const UnitStore::Exchanges failed{0, 2, 50203, 0.5};
    const auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
    const std::vector<std::pair<std::string, std::function<void()>>> steps = {
        {"no unit read yet", [] {}},
        {"every unit's first cycle",
         [&] {
             store.RecordCycle({"ups-a", 1}, Reads(store, "ups-a", 1), answered, at(0));
             store.RecordCycle({"ups-a", 2}, Reads(store, "ups-a", 2), answered, at(0));
             store.RecordCycle({"ups-b", 1}, Reads(store, "ups-b", 1), answered, at(0));
         }},
        {"new values of one unit", [&] { store.RecordCycle({"ups-a", 2}, Reads(store, "ups-a", 3), answered, at(50)); }},
        {"a cycle that changes nothing shown but the times",
         [&] { store.RecordCycle({"ups-b", 1}, Reads(store, "ups-b", 1), answered, at(60)); }},
        {"a unit's exchanges fail", [&] { store.RecordCycle({"ups-a", 1}, {}, failed, at(100)); }},
        {"readings age out and a unit goes offline without a cycle", [&] { store.Refresh("ups-a", at(1000)); }},
        {"line statistics", [&] {
             store.RecordExchange("ups-b", 0, 0.04);
             store.RecordLineCycle("ups-b", 0.2);
             store.SetLineOpen("ups-b", true);
         }},
        {"a line taken out", [&] { store.RemoveLine("ups-a"); }},
        {"a line added and read", [&] {
             store.AddLine(Line("ups-c", "upsnxr.ini", {4}));
             store.RecordCycle({"ups-c", 4}, Reads(store, "ups-c", 7), answered, at(1100));
         }},
        {"every unit offline", [&] { store.MarkAllOffline(); }},
    };
    for (const auto& step : steps) {
        step.second();
        const std::string scraped = served.Scrape();
        const std::string whole = RenderMetrics(served.config.site, served.config.collector, store.Units(), store.Lines());
        EXPECT_EQ(scraped, whole) << step.first;
        // Each family's help and type once, its samples all after them.
        std::set<std::string> done;
        std::string current;
        std::istringstream lines(scraped);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("# TYPE ", 0) == 0) {
                current = line.substr(7, line.find(' ', 7) - 7);
                EXPECT_TRUE(done.insert(current).second) << step.first << ": " << current << " twice";
            } else if (line[0] != '#') {
                EXPECT_EQ(line.rfind(current, 0), 0u) << step.first << ": " << line << " outside " << current;
            }
        }
    }
}

// The rendered pieces joined are what the whole render gives, whatever the
// units' order, and a family's head is the first unit's that has it.
TEST(MetricsRender, UnitsSamplesJoinedPerFamilyInTheUnitsOrder) {
    UnitStore store;
    store.AddLine(Line("b", "upsnxr.ini", {1}));
    store.AddLine(Line("a", "batteryadu.ini", {3}));
    const Clock::time_point now = Clock::now();
    store.RecordCycle({"b", 1}, Reads(store, "b", 1), {1, 0, 0, 0}, now);
    store.RecordCycle({"a", 3}, Reads(store, "a", 1), {1, 0, 0, 0}, now);
    const std::vector<UnitSnapshot> units = store.Units();
    std::vector<UnitMetrics> rendered;
    for (const UnitSnapshot& unit : units) rendered.push_back(RenderUnitMetrics("s", "c", unit));
    const std::string whole = RenderMetrics("s", "c", units, store.Lines());
    EXPECT_EQ(JoinMetrics("s", "c", {&rendered[0], &rendered[1]}, store.Lines()), whole);
    const std::string up = "varnex_unit_up{site=\"s\",collector=\"c\",line=\"";
    const size_t a = whole.find(up + "a\""), b = whole.find(up + "b\"");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_LT(a, b) << "units in the store's order within a family";
    // Swapped, the units' samples swap within each family; nothing else moves.
    const std::string swapped = JoinMetrics("s", "c", {&rendered[1], &rendered[0]}, store.Lines());
    EXPECT_GT(swapped.find(up + "a\""), swapped.find(up + "b\""));
    EXPECT_EQ(swapped.size(), whole.size());
}

// What a unit's view holds is its state when the view was made: the JSON
// the MQTT state message and /api/units carry, of that state.
TEST(MetricsRender, AUnitsViewIsItsStateAndJsonAtTheLastChange) {
    UnitStore store;
    store.AddLine(Line("ups", "upsnxr.ini", {1}));
    const auto first = store.View({"ups", 1});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->unit.cycles, 0u);
    store.RecordCycle({"ups", 1}, Reads(store, "ups", 1), {1, 0, 0, 0}, Clock::now());
    const auto second = store.View({"ups", 1});
    UnitSnapshot now;
    ASSERT_TRUE(store.Snapshot({"ups", 1}, &now));
    EXPECT_EQ(second->unit.version, now.version);
    EXPECT_EQ(second->unit.cycles, 1u);
    EXPECT_EQ(second->stateJson, UnitJson(now).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    EXPECT_GT(second->serial, first->serial);
    // A view taken before stays as it was.
    EXPECT_EQ(first->unit.cycles, 0u);
    EXPECT_EQ(store.View({"ups", 9}), nullptr);
    store.RemoveLine("ups");
    EXPECT_EQ(store.View({"ups", 1}), nullptr);
}

// Prometheus asks for gzip: the answer is gzip that decodes to the plain
// scrape; a client that does not ask gets the text as it is.
TEST(MetricsRender, AGzipScrapeDecodesToThePlainOne) {
    UnitStore store;
    // Units enough that the body is sent and compressed in several writes.
    store.AddLine(Line("ups", "upsnxr.ini", {1, 2, 3, 4, 5, 6, 7, 8}));
    for (int unit = 1; unit <= 7; ++unit)
        store.RecordCycle({"ups", unit}, Reads(store, "ups", unit), {1, 0, 0, 0}, Clock::now());
    Served served(store);
    const auto plain = served.Get("/metrics");
    const auto gzip = served.Get("/metrics", {{"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(plain && gzip);
    EXPECT_GT(plain->body.size(), 3u * 64 * 1024);
    EXPECT_EQ(plain->body, RenderMetrics(served.config.site, served.config.collector, store.Units(), store.Lines()));
    EXPECT_EQ(plain->get_header_value("Content-Encoding"), "");
    EXPECT_NE(plain->body.find("# TYPE varnex_unit_up gauge"), std::string::npos);
    EXPECT_EQ(gzip->get_header_value("Content-Encoding"), "gzip");
    EXPECT_LT(gzip->body.size(), plain->body.size());
    EXPECT_EQ(Gunzip(gzip->body), plain->body);
}

// The body is sent from the units' pieces as they are: a range of it (one
// that starts and ends inside pieces, one past the end) is those bytes of
// the whole text, and the type is the text format's.
TEST(MetricsRender, ARangeOfAScrapeIsThoseBytesOfTheWhole) {
    UnitStore store;
    store.AddLine(Line("ups", "upsnxr.ini", {1, 2}));
    store.RecordCycle({"ups", 1}, Reads(store, "ups", 1), {1, 0, 0, 0}, Clock::now());
    Served served(store);
    const std::string whole = served.Scrape();
    ASSERT_GT(whole.size(), 2000u);
    EXPECT_EQ(served.Get("/metrics")->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    for (const auto& range : std::vector<std::pair<size_t, size_t>>{{7, 1500}, {1000, whole.size() - 1}}) {
        const auto part = served.Get(
            "/metrics", {{"Range", "bytes=" + std::to_string(range.first) + "-" + std::to_string(range.second)}});
        ASSERT_TRUE(part);
        EXPECT_EQ(part->status, 206);
        EXPECT_EQ(part->body, whole.substr(range.first, range.second - range.first + 1));
    }
}

// Pollers record while scrapes run: every scrape is whole (each unit's up
// sample there), and the last one shows the last values recorded.
TEST(MetricsRender, ScrapesWhilePollersRecordShowEveryUnitAndEndCurrent) {
    UnitStore store;
    for (int line = 0; line < 4; ++line) store.AddLine(Line("l" + std::to_string(line), "batteryadu.ini", {1, 2, 3}));
    Served served(store);
    std::vector<std::thread> pollers;
    for (int line = 0; line < 4; ++line)
        pollers.emplace_back([&store, line] {
            const std::string name = "l" + std::to_string(line);
            for (int turn = 1; turn <= 30; ++turn)
                for (int address = 1; address <= 3; ++address)
                    store.RecordCycle({name, address}, Reads(store, name, turn), {1, 0, 0, 0}, Clock::now());
        });
    for (int scrape = 0; scrape < 5; ++scrape) {
        const std::string text = served.Scrape();
        size_t ups = 0;
        for (size_t at = text.find("\nvarnex_unit_up{"); at != std::string::npos; at = text.find("\nvarnex_unit_up{", at + 1))
            ++ups;
        EXPECT_EQ(ups, 12u);
    }
    for (std::thread& t : pollers) t.join();
    EXPECT_EQ(served.Scrape(), RenderMetrics(served.config.site, served.config.collector, store.Units(), store.Lines()));
}
