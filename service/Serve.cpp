#include "service/Serve.h"

#include <pthread.h>
#include <signal.h>

#include <iostream>

#include "service/Collector.h"
#include "service/ConfigReader.h"
#include "service/Log.h"
#include "service/Plan.h"

namespace varnex::service {
namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitConfig = 2;

bool Load(const ServeOptions& options, ServiceConfig* config, bool toLog) {
    std::vector<ConfigError> errors;
    if (ReadConfig(options.configPath, options.defaultHost, config, &errors)) {
        for (const std::string& warning : config->warnings) {
            if (toLog) LogWarning(options.configPath + ": " + warning);
            else std::cerr << options.configPath << ": warning: " << warning << "\n";
        }
        return true;
    }
    for (const ConfigError& error : errors) {
        if (toLog) LogError(FormatError(options.configPath, error));
        else std::cerr << FormatError(options.configPath, error) << "\n";
    }
    return false;
}

}  // namespace

int RunServe(const ServeOptions& options) {
    ServiceConfig config;
    if (!Load(options, &config, false)) return kExitConfig;
    if (options.check) {
        PrintPlan(config, std::cout);
        return kExitOk;
    }

    if (config.lines.empty()) {
        // As installed: nothing to poll, so nothing to serve.
        LogInfo(options.configPath + " names no lines: nothing to poll; add a line and start again");
        return kExitOk;
    }

    // From here on the library's records go to the collector's log too.
    TakeLibraryLog();

    // The signals are taken by this thread alone, with sigwait; every thread
    // started from here on inherits the mask.
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGTERM);
    sigaddset(&wanted, SIGINT);
    sigaddset(&wanted, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &wanted, nullptr);
    signal(SIGPIPE, SIG_IGN);

    std::string why;
    Collector collector;
    if (!collector.Start(config, &why)) {
        LogError("cannot start: " + why);
        return kExitFailed;
    }
    for (;;) {
        int received = 0;
        if (sigwait(&wanted, &received) != 0) continue;
        if (received == SIGHUP) {
            ServiceConfig again;
            if (!Load(options, &again, true)) {
                LogError("the config was not read again: the lines keep running as they were");
                continue;
            }
            // What could not be applied is logged by the reload itself, one line each.
            collector.Reload(again, &why);
            continue;
        }
        LogInfo(std::string("stopping on ") + (received == SIGINT ? "SIGINT" : "SIGTERM"));
        break;
    }
    collector.Stop();
    return kExitOk;
}

}  // namespace varnex::service
