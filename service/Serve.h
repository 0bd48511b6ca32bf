// `varnex serve`: reads the config, then either prints its plan (--check) or
// runs the collector until SIGTERM or SIGINT, reading the config again on SIGHUP.
#pragma once
#include <string>

namespace varnex::service {

struct ServeOptions {
    std::string configPath;
    bool check = false;
    std::string defaultHost;  // the folder holding config/ when the file names none
};

// 0 after a clean stop or a good check; 2 for a config with mistakes; 1 when
// the collector could not start.
int RunServe(const ServeOptions& options);

}  // namespace varnex::service
