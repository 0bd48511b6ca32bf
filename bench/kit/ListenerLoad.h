// The load the UPS-protocol listener benchmarks put on a server on loopback
// and the timing of it: the protocol's own client program run over and over,
// requests one after another on one connection, and many clients connecting
// at once each asking in turn. A request is answered when its answer is a
// value ("VAR ..."); anything else counts as a failure.
#pragma once
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace varnex::bench {

using LoadClock = std::chrono::steady_clock;

double MicrosSince(LoadClock::time_point start);
// The value at `share` (0 to 1) of the way through the sorted values; 0 for none.
double Percentile(std::vector<double> values, double share);
// "1,20,100": the positive counts of a comma-separated list.
std::vector<int> CountsOf(const std::string& text);

// What one load gave, in microseconds.
struct LoadTimes {
    std::vector<double> eachUs;     // each request (or each program run)
    std::vector<double> connectUs;  // each connect, where the load connects clients of its own
    double wallUs = 0;              // the whole load
    int failures = 0;               // requests that got no value, connects and runs that failed
    std::string firstFailure;       // the first of them, with its request

    void Failed(const std::string& request, const std::string& answer);
    void Add(const LoadTimes& other);
};

// `upsc <unit>@127.0.0.1:<port>` `runs` times, round `units`; the first run's
// output in *firstOutput when given.
LoadTimes UpscRuns(const std::string& upsc, int port, const std::vector<std::string>& units, int runs,
                   std::string* firstOutput = nullptr);

// `requests` one after another on one connection.
LoadTimes OneConnection(int port, const std::vector<std::string>& requests);

// The request client `client` sends as its `k`-th.
using RequestOf = std::function<std::string(int client, int k)>;

// `clients` threads released together, each connecting and then sending
// `perClient` requests one after another; the wall time runs from the
// release to the last client's end.
LoadTimes ManyClients(int port, int clients, int perClient, const RequestOf& request);

}  // namespace varnex::bench
