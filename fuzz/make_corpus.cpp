// Writes the seed inputs of the fuzz targets from the simulators: every
// device type that has a driver, a simulator and a shipped command table is
// read signal by signal, and each answer its simulated unit gives (healthy,
// and with its frame faults) becomes a seed of the driver target, of the
// answer checks and of the answer collection.
//
//   fuzz_make_corpus <folder>   writes <folder>/<target>/<name> files
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/DeviceManager.h"
#include "sim/Faults.h"
#include "sim/Models.h"
#include "support/SimPort.h"
#include "support/TypesUnderTest.h"
#include "varnex/varnex.h"

namespace {

std::string Hash(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

class Corpus {
public:
    explicit Corpus(std::string root) : m_root(std::move(root)) {}

    void Add(const std::string& target, const std::string& prefix, const std::string& bytes) {
        if (!m_seen.insert(target + '\0' + bytes).second) return;
        std::filesystem::create_directories(m_root + "/" + target);
        std::ofstream(m_root + "/" + target + "/" + prefix + "-" + Hash(bytes), std::ios::binary) << bytes;
        ++m_count;
    }
    int Count() const { return m_count; }

private:
    std::string m_root;
    std::set<std::string> m_seen;
    int m_count = 0;
};

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// The driver target's header: row, signal, flags (address 1; bit 3: on the line).
std::string DriverSeed(int row, size_t signal, bool onTheLine, const std::string& answer) {
    return Byte(row) + Byte(static_cast<int>(signal)) + Byte(onTheLine ? 8 : 0) + answer;
}

// The collection target's header: end byte CR, buffer 256, pieces of 7, then the echo.
std::string CollectSeed(const std::string& request, const std::string& answer) {
    std::string echo = request.size() > 255 ? request.substr(0, 255) : request;
    return Byte(0) + "\r" + Byte(255) + Byte(6) + Byte(static_cast<int>(echo.size())) + echo + echo + answer;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    Corpus corpus(argv[1]);
    const std::string host = varnex::test::SourceRoot();
    for (const varnex::test::TypeUnderTest& type : varnex::test::TypesUnderTest()) {
        const varnex::DeviceType& row = varnex::DeviceTypes()[type.row];
        const std::string prefix = varnex::test::TestNameOf(type.name);
        std::unique_ptr<varnex::sim::DeviceModel> model = varnex::sim::CreateModel(type.name);
        varnex::CDeviceBase* driver = row.create(varnex::InitArgs{});
        auto* port = new varnex::test::SimPort(*model);
        driver->AddPort(3, port);

        // Healthy, then with each frame fault.
        std::vector<varnex::sim::Faults> variants(4);
        variants[1].badChecksum = true;
        variants[2].badLength = true;
        variants[3].rtn = "04";
        for (size_t v = 0; v < variants.size(); ++v) {
            model->SetFaults(variants[v]);
            std::set<std::string> asked;  // one seed per request: values move from poll to poll
            for (size_t i = 0; i < type.signals.size() && i < 256; ++i) {
                size_t before = port->Writes();
                char value[VARNEX_VALUE_MAX + 1] = {};
                varnex::DriverArgs args{host.c_str(), type.name.c_str(), 3, 1, type.signals[i].c_str(), value, {}};
                row.read(driver, args);
                if (port->Writes() == before) continue;
                const std::string answer = port->LastDelivery();
                const std::string request = port->Requests().back();
                if (answer.empty() || !asked.insert(request).second) continue;
                corpus.Add("driver_answer", prefix, DriverSeed(type.row, i, true, answer));
                if (v == 0) {
                    corpus.Add("driver_answer", prefix, DriverSeed(type.row, i, false, answer));
                    corpus.Add("answer_collect", prefix, CollectSeed(request, answer));
                }
                corpus.Add("answer_check", prefix, answer);
            }
        }
        delete driver;
    }
    std::printf("%d seeds written\n", corpus.Count());
    return corpus.Count() > 0 ? 0 : 1;
}
