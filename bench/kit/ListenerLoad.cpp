/*
 * Puts load on a loopback server by client program, by one connection or by many threads, and
 * times it with the steady clock. Each load returns a LoadTimes; with many clients every thread
 * fills its own, and Add merges them after the join, so the samples need no lock. Wall time is set
 * by the load itself and is not merged.
 */
#include "kit/ListenerLoad.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <thread>

#include "support/LineClient.h"
#include "upsd/Programs.h"

namespace varnex::bench {
namespace {

bool IsValue(const std::string& answer) { return answer.rfind("VAR ", 0) == 0; }

test::ConnectOptions NoDelay() {
    // Small requests held back before sending would show up as answer time.
    test::ConnectOptions options;
    options.noDelay = true;
    return options;
}

}  // namespace

double MicrosSince(LoadClock::time_point start) {
    return std::chrono::duration<double, std::micro>(LoadClock::now() - start).count();
}

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // Picks an existing sample without interpolating: of 10 values, share 0.5 takes index 5, the
    // sixth smallest. Share 1 would give index 10, so it is held to the last.
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())));
    return values[at];
}

// Items that are not positive numbers are skipped: "1,x,0,20" gives 1 and 20.
std::vector<int> CountsOf(const std::string& text) {
    std::vector<int> counts;
    std::istringstream items(text);
    for (std::string item; std::getline(items, item, ',');)
        if (std::atoi(item.c_str()) > 0) counts.push_back(std::atoi(item.c_str()));
    return counts;
}

void LoadTimes::Failed(const std::string& request, const std::string& answer) {
    // The count before the increment tells whether this is the first failure; later ones are
    // counted but their text is not kept.
    if (failures++ == 0) firstFailure = request + " -> " + (answer.empty() ? "(nothing)" : answer);
}

void LoadTimes::Add(const LoadTimes& other) {
    eachUs.insert(eachUs.end(), other.eachUs.begin(), other.eachUs.end());
    connectUs.insert(connectUs.end(), other.connectUs.begin(), other.connectUs.end());
    // Must come before the counts are added, or a failure from `other` would hide its own text.
    // After a merge, "first" therefore follows merge order, not time.
    if (failures == 0) firstFailure = other.firstFailure;
    failures += other.failures;
}

LoadTimes UpscRuns(const std::string& upsc, int port, const std::vector<std::string>& units, int runs,
                   std::string* firstOutput) {
    LoadTimes times;
    const auto all = LoadClock::now();
    for (int k = 0; k < runs && !units.empty(); ++k) {
        // The units are taken in turn: five runs over three units go 0, 1, 2, 0, 1.
        const std::string target = units[static_cast<size_t>(k) % units.size()] + "@127.0.0.1:" + std::to_string(port);
        std::string output;
        const auto start = LoadClock::now();
        const int status = test::RunProgram({upsc, target}, &output);
        // Includes starting and ending the program, and failed runs are timed too.
        times.eachUs.push_back(MicrosSince(start));
        if (status != 0) times.Failed("upsc " + target, "exit status " + std::to_string(status));
        if (k == 0 && firstOutput != nullptr) *firstOutput = output;
    }
    times.wallUs = MicrosSince(all);
    return times;
}

LoadTimes OneConnection(int port, const std::vector<std::string>& requests) {
    LoadTimes times;
    test::LineClient client(port, NoDelay());
    if (!client.Connected()) {
        times.Failed("connect", "");
        return times;
    }
    // Started after the connect, so the wall time covers the requests alone.
    const auto all = LoadClock::now();
    for (const std::string& request : requests) {
        const auto start = LoadClock::now();
        const std::string answer = client.Ask(request);
        times.eachUs.push_back(MicrosSince(start));
        if (!IsValue(answer)) times.Failed(request, answer);
    }
    times.wallUs = MicrosSince(all);
    return times;
}

LoadTimes ManyClients(int port, int clients, int perClient, const RequestOf& request) {
    std::mutex lock;
    std::condition_variable go;
    bool released = false;
    // Sized before any thread starts, so the slots never move while clients write to them; a
    // negative count gives none.
    std::vector<LoadTimes> each(static_cast<size_t>(std::max(clients, 0)));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            {
                std::unique_lock<std::mutex> hold(lock);
                // The flag is checked under the lock, so a thread that arrives after the release
                // goes straight on.
                go.wait(hold, [&] { return released; });
            }
            LoadTimes& mine = each[static_cast<size_t>(c)];
            const auto connecting = LoadClock::now();
            test::LineClient client(port, NoDelay());
            if (!client.Connected()) {
                mine.Failed("connect", "");
                return;
            }
            mine.connectUs.push_back(MicrosSince(connecting));
            for (int k = 0; k < perClient; ++k) {
                // Built before the clock starts. It runs on all client threads at once, so the
                // caller's function must allow that.
                const std::string text = request(c, k);
                const auto start = LoadClock::now();
                const std::string answer = client.Ask(text);
                if (answer.empty()) {  // the connection is gone: the rest would fail alike
                    mine.Failed(text, answer);
                    break;
                }
                mine.eachUs.push_back(MicrosSince(start));
                if (!IsValue(answer)) mine.Failed(text, answer);
            }
        });
    // Taken before the release, so no client's work falls outside the wall time.
    const auto start = LoadClock::now();
    {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
    }
    go.notify_all();
    for (std::thread& t : threads) t.join();
    LoadTimes times;
    // Read after the last join and before merging, which would otherwise count as load.
    times.wallUs = MicrosSince(start);
    for (const LoadTimes& mine : each) times.Add(mine);
    return times;
}

}  // namespace varnex::bench
