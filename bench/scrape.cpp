// The metrics endpoint under a real Prometheus: a unit store of many units
// (256 lines of 20 units of a shipped table by default, every signal read
// well, no lines opened) behind the collector's metrics server, scraped by a
// prometheus server every second, while a writer thread records the units'
// cycles at the pace the lines would give them. At the end it prints the
// scrape durations Prometheus saw (p50, p99 and the worst, from its own
// scrape_duration_seconds series), how many scrapes were missed (failed, or
// never made in the time), the size of one scrape plain and gzipped, and the
// longest a RecordCycle call took (the time a poller would have waited).
//
//   varnex_bench_scrape [--minutes 5] [--lines 256] [--units 20] [--table upsnxr.ini]
//                       [--unit-cycle-ms 500] [--fixed]
//
// --unit-cycle-ms: how long one unit's cycle takes on its line (each line
// records one unit after another, so a line's units come round every
// units x that); the writer records lines x 1000 / that cycles a second.
// --fixed: Prometheus scrapes a body made once at the start instead (the
// same text, gzipped once), from a server that only sends it: the part of a
// scrape's time that is Prometheus's own.
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/TableInfo.h"
#include "service/Config.h"
#include "service/UnitStore.h"
#include "service/metrics/Gzip.h"
#include "service/metrics/MetricsServer.h"
#include "service/metrics/UnitMetricsCache.h"
#include "service/ServeRig.h"
#include "support/TempDir.h"

using namespace varnex;
using Clock = std::chrono::steady_clock;

namespace {

struct Options {
    double minutes = 5;
    int lines = 256;
    int units = 20;
    std::string table = "upsnxr.ini";
    int unitCycleMs = 500;
    // Prometheus scrapes one body made at the start (gzipped once), served
    // as it is: what a scrape costs Prometheus alone.
    bool fixed = false;
};

bool ParseOptions(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--fixed") {
            o->fixed = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "--minutes") o->minutes = std::atof(value);
        else if (arg == "--lines") o->lines = std::atoi(value);
        else if (arg == "--units") o->units = std::atoi(value);
        else if (arg == "--table") o->table = value;
        else if (arg == "--unit-cycle-ms") o->unitCycleMs = std::atoi(value);
        else return false;
    }
    return o->minutes > 0 && o->lines > 0 && o->units > 0 && o->unitCycleMs > 0;
}

std::string LineName(int i) { return "line" + std::to_string(i); }

// One cycle's reads of a unit: every signal good, the numbers moving with `turn`.
std::vector<service::Reading> CycleReads(const std::vector<catalog::SignalInfo>& signals, uint64_t turn) {
    std::vector<service::Reading> reads;
    reads.reserve(signals.size());
    for (const catalog::SignalInfo& s : signals) {
        const bool text = s.kind == "identity" || s.unit.find("bits") != std::string::npos;
        const std::string value = text ? "text" : std::to_string(200 + (turn + s.signal.size()) % 40) + ".5";
        reads.push_back({s.signal, 0, value});
    }
    return reads;
}

// The value of an instant query's first sample; false when there is none.
bool QueryNumber(test::PrometheusServer& prometheus, const std::string& promql, double* value) {
    std::string body;
    if (prometheus.Query(promql, &body) != 200) return false;
    const nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (answer.is_discarded() || !answer.contains("data")) return false;
    const auto& result = answer["data"]["result"];
    if (!result.is_array() || result.empty()) return false;
    *value = std::atof(result[0]["value"][1].get<std::string>().c_str());
    return true;
}

// One scrape's body as sent, with and without gzip asked for, and how long it took.
std::string Body(int port, bool gzip, double* ms) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    client.set_decompress(false);
    httplib::Headers headers;
    if (gzip) headers.emplace("Accept-Encoding", "gzip");
    const auto start = Clock::now();
    auto answer = client.Get("/metrics", headers);
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return answer ? answer->body : "";
}

// How long zlib takes to gzip `text` at `level`, and the size it makes.
double GzipMs(const std::string& text, int level, size_t* size) {
    const auto start = Clock::now();
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    *size = z.total_out;
    deflateEnd(&z);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) {
        std::cerr << "usage: varnex_bench_scrape [--minutes 5] [--lines 256] [--units 20] [--table upsnxr.ini]"
                     " [--unit-cycle-ms 500] [--fixed]\n";
        return 2;
    }
    service::UnitStore store;
    std::vector<int> addresses;
    for (int a = 1; a <= options.units; ++a) addresses.push_back(a);
    for (int i = 0; i < options.lines; ++i) {
        service::LineConfig line;
        line.name = LineName(i);
        line.table = options.table;
        line.addresses = addresses;
        line.hostDir = VARNEX_SOURCE_DIR;
        line.everyMs = options.units * options.unitCycleMs;
        line.maxAgeMs = 3 * line.everyMs;
        store.AddLine(line);
    }
    const auto signals = store.Signals(LineName(0));
    if (!signals || signals->empty()) {
        std::cerr << "no signals in table " << options.table << "\n";
        return 2;
    }
    // Every unit read once before the scrapes start.
    const service::UnitStore::Exchanges answered{3, 0, 0, 0};
    for (int i = 0; i < options.lines; ++i)
        for (int a : addresses) store.RecordCycle({LineName(i), a}, CycleReads(*signals, 0), answered, Clock::now());

    service::ServiceConfig config;
    config.site = "bench";
    config.collector = "bench-host";
    config.metrics.enabled = true;
    config.metrics.port = 0;
    service::MetricsServer metrics(config, store, [] { return std::vector<std::string>(); });
    std::string why;
    if (!metrics.Start(&why)) {
        std::cerr << why << "\n";
        return 1;
    }
    // Where one scrape's time goes on this side: a plain GET (the text sent
    // and read), one that asks for gzip (the server's gzip), the units'
    // samples joined into one text, and zlib's own time at two levels.
    double plainMs = 0, gzipMs = 0;
    const std::string body = Body(metrics.Port(), false, &plainMs);
    const size_t plain = body.size();
    const size_t gzipped = Body(metrics.Port(), true, &gzipMs).size();
    service::UnitMetricsCache cache(config.site, config.collector, store);
    cache.Text();  // every unit's samples rendered once
    const auto joinStart = Clock::now();
    const size_t joined = cache.Text().size();
    const double joinMs = std::chrono::duration<double, std::milli>(Clock::now() - joinStart).count();
    std::printf("the join of every unit's samples alone: %.0f ms (%.1f MB)\n", joinMs, joined / 1e6);
    size_t fastSize = 0, defaultSize = 0;
    const double fastMs = GzipMs(body, 1, &fastSize);
    const double defaultMs = GzipMs(body, Z_DEFAULT_COMPRESSION, &defaultSize);
    std::printf("one GET on loopback: plain %.0f ms, gzip asked %.0f ms; zlib alone: level 1 %.0f ms (%.1f MB), "
                "default level %.0f ms (%.1f MB)\n",
                plainMs, gzipMs, fastMs, fastSize / 1e6, defaultMs, defaultSize / 1e6);

    // The writer: each line records its next unit every unit cycle, the
    // lines' turns spread over that time.
    std::atomic<bool> stop{false};
    std::atomic<long long> worstUs{0};
    std::atomic<uint64_t> recorded{0};
    std::thread writer([&] {
        const auto step = std::chrono::microseconds(static_cast<long long>(options.unitCycleMs) * 1000 / options.lines);
        auto next = Clock::now();
        uint64_t turn = 1;
        std::vector<std::vector<service::Reading>> reads = {CycleReads(*signals, 1), CycleReads(*signals, 2)};
        while (!stop) {
            for (int i = 0; i < options.lines && !stop; ++i) {
                std::this_thread::sleep_until(next);
                next += step;
                const int address = addresses[turn % addresses.size()];
                const auto start = Clock::now();
                store.RecordCycle({LineName(i), address}, reads[turn % 2], answered, start);
                const long long us =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
                long long seen = worstUs;
                while (us > seen && !worstUs.compare_exchange_weak(seen, us)) {}
                ++recorded;
            }
            ++turn;
        }
    });

    httplib::Server fixedServer;
    std::thread fixedThread;
    int target = metrics.Port();
    size_t fixedSize = 0;
    const std::string fixedBody = options.fixed ? service::Gzip({body}, service::kScrapeGzipLevel) : std::string();
    if (options.fixed) {
        fixedServer.Get("/metrics", [&](const httplib::Request&, httplib::Response& response) {
            response.set_header("Content-Encoding", "gzip");
            response.set_content_provider(fixedBody.size(), "text/plain; version=0.0.4; charset=utf-8",
                                          [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                              return sink.write(fixedBody.data() + offset, length);
                                          });
        });
        target = fixedServer.bind_to_any_port("127.0.0.1");
        fixedThread = std::thread([&] { fixedServer.listen_after_bind(); });
        fixedSize = fixedBody.size();
        std::printf("fixed body: %.1f MB gzipped, served as it is\n", fixedSize / 1e6);
    }
    test::TempDir dir;
    test::PrometheusServer prometheus(dir.path(), target);
    if (!prometheus.Start()) {
        std::cerr << "prometheus did not start\n" << prometheus.Log();
        stop = true;
        writer.join();
        if (options.fixed) {
            fixedServer.stop();
            fixedThread.join();
        }
        return 1;
    }
    const auto began = Clock::now();
    std::printf("%d lines x %d units of %s (%d units), scraped every second for %.1f min; plain %.1f MB, gzip %.1f MB\n",
                options.lines, options.units, options.table.c_str(), options.lines * options.units, options.minutes,
                plain / 1e6, gzipped / 1e6);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long long>(options.minutes * 60000)));
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    stop = true;
    writer.join();

    const std::string range = "[" + std::to_string(static_cast<long long>(seconds)) + "s]";
    double p50 = -1, p99 = -1, worst = -1, made = 0, good = 0;
    QueryNumber(prometheus, "quantile_over_time(0.5, scrape_duration_seconds" + range + ")", &p50);
    QueryNumber(prometheus, "quantile_over_time(0.99, scrape_duration_seconds" + range + ")", &p99);
    QueryNumber(prometheus, "max_over_time(scrape_duration_seconds" + range + ")", &worst);
    QueryNumber(prometheus, "count_over_time(up" + range + ")", &made);
    QueryNumber(prometheus, "sum_over_time(up" + range + ")", &good);
    const double expected = std::floor(seconds);
    const double missed = std::max(0.0, expected - good);
    std::printf("scrape duration p50 %.1f ms, p99 %.1f ms, worst %.1f ms\n", p50 * 1000, p99 * 1000, worst * 1000);
    std::printf("scrapes: %.0f made, %.0f good, %.0f missed of %.0f seconds (%.1f%%)\n", made, good, missed, expected,
                expected > 0 ? 100.0 * missed / expected : 0.0);
    std::printf("writer: %llu cycles recorded (%.0f a second), longest RecordCycle %.2f ms\n",
                static_cast<unsigned long long>(recorded.load()), recorded.load() / seconds, worstUs.load() / 1000.0);
    prometheus.Stop();
    if (options.fixed) {
        fixedServer.stop();
        fixedThread.join();
    }
    metrics.Stop();
    return 0;
}
