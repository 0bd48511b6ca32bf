// Reads and checks the collector's YAML file. Every mistake is reported with
// its line and column; a file with any mistake gives no config at all. Any
// thread may call these.
#pragma once
#include <string>
#include <vector>

#include "service/Config.h"

namespace varnex::service {

struct ConfigError {
    int line = 0;    // from 1; 0 when the mistake is not at one place
    int column = 0;  // from 1
    std::string message;
};

// "FILE:LINE:COLUMN: message".
std::string FormatError(const std::string& path, const ConfigError& error);

// `defaultHost`: the folder holding config/ when the file names none.
// True with `config` filled, or false with every mistake in `errors`.
bool ReadConfig(const std::string& path, const std::string& defaultHost, ServiceConfig* config,
                std::vector<ConfigError>* errors);
// The same from text already read (`path` only names it in messages).
bool ParseConfig(const std::string& text, const std::string& path, const std::string& defaultHost,
                 ServiceConfig* config, std::vector<ConfigError>* errors);

// True with `why` ("holds '.', which ...") when a name in topics (a site,
// collector or line) has a character some broker does not carry as it is.
bool TopicNameProblem(const std::string& name, std::string* why);

// "5s", "500ms", "2m", "1h" or a bare number of seconds; false when it is none of these.
bool ParseDuration(const std::string& text, int* milliseconds);

}  // namespace varnex::service
