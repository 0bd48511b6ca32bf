// What the collector is told to do: its name, the lines it polls and the
// outputs it feeds, as read from its YAML file.
#pragma once
#include <yaml-cpp/yaml.h>

#include <string>
#include <vector>

namespace varnex::service {

struct LineConfig {
    std::string name;        // used in topics and labels
    std::string port;        // as written: "3" or "/dev/ttyUSB0"
    int portNumber = 0;      // the number the library opens; 0 for a device path until it gets one
    std::string devicePath;  // "" for a numbered port
    std::string table;       // command-table name
    std::string description;
    int baud = 9600;
    int bits = 8;
    int parity = 0;          // 0 none, 1 odd, 2 even, 3 mark, 4 space
    int stop = 0;            // 0 one, 1 one and a half, 2 two
    std::vector<int> addresses;
    int everyMs = 10000;     // poll period
    int maxAgeMs = 30000;    // a unit is offline once its last good read is older
    int maxBackoff = 16;     // cycles a silent unit waits at most before it is asked again
    bool sets = false;       // set commands over MQTT
    std::string hostDir;     // the folder holding config/, from the top level

    // The unit's name for other outputs: "<line>-<address>".
    std::string UnitName(int address) const { return name + "-" + std::to_string(address); }
};

bool operator==(const LineConfig& a, const LineConfig& b);
inline bool operator!=(const LineConfig& a, const LineConfig& b) { return !(a == b); }

struct MqttConfig {
    bool enabled = false;
    std::string host;
    int port = 1883;
    std::string clientId;
    std::string username;
    std::string password;      // from the file or password_file; never printed
    bool passwordFromFile = false;
    std::string caFile;        // TLS when set
    std::string certFile;
    std::string keyFile;
    int keepaliveS = 30;
    std::string prefix = "varnex";
    bool onChangeOnly = false; // publish a unit's state only when a value or code changed
    bool discovery = false;    // Home Assistant discovery
    std::string discoveryPrefix = "homeassistant";
    int qos = 1;
};

bool operator==(const MqttConfig& a, const MqttConfig& b);

struct MetricsConfig {
    bool enabled = false;
    std::string host = "127.0.0.1";
    int port = 9465;
};

bool operator==(const MetricsConfig& a, const MetricsConfig& b);

struct ServiceConfig {
    std::string path;          // the file it was read from
    std::string site;
    std::string collector;
    std::string hostDir;
    std::vector<LineConfig> lines;
    MqttConfig mqtt;
    MetricsConfig metrics;
    YAML::Node upsd;           // the UPS network output's section, as written (null when absent)
};

}  // namespace varnex::service
