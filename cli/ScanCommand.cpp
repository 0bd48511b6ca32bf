// varnex scan: which addresses of a line answer. One exchange per address
// (the first request of a poll); each answering address is printed with the
// values of its first answer group, each silent one costs one answer window.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/RangeText.h"
#include "cli/Commands.h"
#include "cli/DeviceOptions.h"
#include "cli/ExitCodes.h"
#include "cli/Interrupt.h"
#include "cli/PortProbe.h"
#include "cli/ReadRecord.h"
#include "comm/ReturnCodes.h"

namespace varnex::cli {
namespace {

struct ScanOptions {
    DeviceOptions device;
    bool json = false;
};

// The signals read from the first exchange's answer: the first signal of the
// poll order and those of its group that follow it before the group's next
// request (a group whose every read sends its request gives the first alone).
std::vector<SignalInfo> FirstAnswer(const TypeFacts& facts, const std::vector<SignalInfo>& order) {
    // With a group of signals 1 to 8 whose polls are 1 and 5, and an order of 1 to 8, the result
    // is 1, 2, 3, 4: signal 5 would send the next request.
    std::vector<SignalInfo> first;
    if (order.empty()) return first;
    first.push_back(order.front());
    const int number = SignalNumberOf(order.front().signal);
    for (const AnswerGroup& group : facts.groups) {
        if (!group.Holds(number)) continue;
        if (group.polls.empty()) return first;
        for (size_t i = 1; i < order.size(); ++i) {
            const int n = SignalNumberOf(order[i].signal);
            // Stops at the first signal that is outside the group or sends a request, and does not
            // look past it. Reading further would cost a second exchange for the address.
            if (!group.Holds(n) || std::find(group.polls.begin(), group.polls.end(), n) != group.polls.end()) break;
            first.push_back(order[i]);
        }
        return first;
    }
    // No group holds the first signal, so it is read alone.
    return first;
}

int RunScan(ScanOptions o, bool addressGiven) {
    Device d;
    if (!addressGiven) o.device.address = "1";  // checked below, once the type is known
    if (int rc = PrepareDevice("scan", o.device, &d)) return rc;
    if (int rc = RefuseWithoutRead("scan", d)) return rc;
    const TypeFacts& facts = *d.type.facts;
    if (!addressGiven) {
        // The addresses a line of this type usually holds: its range, at most 1 to 20.
        d.addresses.clear();
        for (int a = std::max(1, facts.firstAddress); a <= std::min(20, facts.lastAddress); ++a) d.addresses.push_back(a);
    }
    if (!facts.addressSent && d.addresses.size() > 1) {
        std::cerr << "varnex scan: note: the address plays no part on the line of " << d.table
                  << "; one exchange tells whether a unit answers\n";
        d.addresses.resize(1);
    }
    const std::vector<SignalInfo> order = PollOrder(facts, d.signals);
    if (order.empty()) {
        std::cerr << "varnex scan: " << TablePath(d.host, d.table) << " has no signal to read\n";
        return kExitUsage;
    }
    const std::vector<SignalInfo> first = FirstAnswer(facts, order);
    if (!OpenDevice("scan", d)) return kExitUsage;
    CatchInterrupts();
    const ReadPlace place{d.table, d.port};
    const bool terminal = ErrorIsTerminal();
    std::vector<int> answering, silent;
    for (int address : d.addresses) {
        if (Interrupted()) break;
        if (terminal) std::cerr << "\r\033[Kscanning address " << address << std::flush;
        std::vector<CycleRead> reads;
        auto read = [&](const std::string& signal, std::string* value, varnex::ReadReport*) {
            return ReadSignal(d.host, d.table, d.port, address, signal, value);
        };
        ReadUnitCycle(first, read, [&](const CycleRead& r) { reads.push_back(r); }, Interrupted);
        if (terminal) std::cerr << "\r\033[K" << std::flush;
        if (reads.empty()) break;
        if (reads.front().reading.code == kNothingReceived) {
            silent.push_back(address);
            continue;
        }
        answering.push_back(address);
        if (o.json) {
            for (const CycleRead& r : reads) WriteJsonLine(ReadJson(place, address, r, TimeNow()));
            continue;
        }
        std::cout << "address " << address << " answers\n";
        for (const CycleRead& r : reads) {
            std::cout << "  " << r.info->signal << " = ";
            if (r.reading.code == 0) {
                std::cout << r.reading.value << (r.info->unit.empty() ? "" : " " + r.info->unit);
            } else {
                std::cout << DescribeError(r.reading.code, d.table);
            }
            std::cout << (r.info->name.empty() ? "" : "  (" + r.info->name + ")") << "\n";
        }
        std::cout << std::flush;
    }
    CloseDevice(d);
    if (!o.json) {
        std::cout << answering.size() << " of " << answering.size() + silent.size() << " addresses answered"
                  << (answering.empty() ? "" : " (" + catalog::RangeText(answering) + ")");
        if (!silent.empty()) std::cout << "; no answer from " << catalog::RangeText(silent);
        std::cout << "\n" << std::flush;
    }
    if (Interrupted()) return kExitInterrupted;
    return answering.empty() ? kExitFailed : kExitOk;
}

}  // namespace

void AddScanCommand(CLI::App& app, int* exitCode) {
    auto o = std::make_shared<ScanOptions>();
    CLI::App* scan = app.add_subcommand("scan", "find the addresses that answer on a line, one exchange each");
    AddDeviceOptions(*scan, &o->device);
    scan->add_flag("--json", o->json, "one JSON object per value of each answering address");
    scan->footer(
        "Without --address: the type's addresses from 1 to 20 at most. A silent address costs one answer window.\n"
        "Example:\n  varnex scan --table upsnxr.ini --port 3\n"
        "  varnex scan --table batteryadu.ini --port 3 --com-dir ./com --address 1-8");
    // Must come after AddDeviceOptions, which adds --address; get_option throws when the option is
    // not there.
    CLI::Option* address = scan->get_option("--address");
    // The count is taken inside the callback, once parsing is over. It tells an address the user
    // gave from none at all, which RunScan treats differently.
    scan->callback([o, exitCode, address] { *exitCode = RunScan(*o, address->count() > 0); });
}

}  // namespace varnex::cli
