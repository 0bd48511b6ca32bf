// What the collector is told to do: its name, the lines it polls and the
// outputs it feeds, as read from its YAML file.
#pragma once
#include <string>
#include <vector>

#include "platform/LineSettings.h"

namespace varnex::service {

struct LineConfig {
    std::string name;        // used in topics and labels
    std::string port;        // as written: "3", "/dev/ttyUSB0" or "tcp://10.0.0.5:4001"
    int portNumber = 0;      // a numbered port: the COM number, opened as a host's would be; 0 otherwise
    std::string devicePath;  // "" for a numbered port or a network line
    std::string url;         // a network line (tcp:// or rfc2217://); "" for a serial one
    std::string table;       // command-table name
    std::string description;
    LineSettings settings;   // baud, bits, parity and stop
    std::vector<int> addresses;
    int everyMs = 10000;     // poll period: of the fast answer groups, every cycle
    int slowEveryMs = 600000;  // the period of the slow groups (ratings, settings, identity); at least everyMs
    int maxAgeMs = 30000;    // a unit is offline once its last good read is older
    int maxBackoff = 16;     // cycles a silent unit waits at most before it is asked again
    bool sets = false;       // set commands over MQTT
    // The signals Home Assistant gets (see SignalFilter.h): only the included
    // ones when any is given, never the excluded ones.
    std::vector<std::string> signalsInclude;
    std::vector<std::string> signalsExclude;
    std::string hostDir;     // the folder holding config/, from the top level

    // The age past which a slow group's reading is no longer current: its
    // period with the same allowance past it as a fast reading has.
    int SlowMaxAgeMs() const { return slowEveryMs > everyMs ? slowEveryMs + (maxAgeMs - everyMs) : maxAgeMs; }

    // What a line given by device path or URL is opened by; "" for a numbered port.
    const std::string& Spec() const { return !devicePath.empty() ? devicePath : url; }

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
    int requestTimeoutMs = 10000;  // a client's whole request (head and body) within this
};

bool operator==(const MetricsConfig& a, const MetricsConfig& b);

// The UPS network protocol output: who may log in, and the listener's bounds.
struct UpsdUser {
    std::string name;
    std::string password;      // never printed
    std::string passwordFile;  // where it came from, "" when written in the file
    bool primary = false;      // may claim a UPS as its primary monitor
};

bool operator==(const UpsdUser& a, const UpsdUser& b);

struct UpsdConfig {
    bool enabled = false;
    std::string listen = "127.0.0.1:3493";  // host:port, [v6]:port or a host alone (port 3493)
    std::vector<UpsdUser> users;
    int maxLineLength = 512;
    int idleTimeoutMs = 600000;  // well above the minute a polling client waits
    int requestTimeoutMs = 10000;  // a request line begun must end within this
    int maxClients = 64;
    int maxPendingOutput = 1 << 20;  // bytes
};

bool operator==(const UpsdConfig& a, const UpsdConfig& b);

// The SNMP output: an AgentX subagent of the system's snmpd serving the UPS
// MIB, one UPS per context. The master's access control guards it; the
// collector holds no SNMP secret.
struct SnmpConfig {
    bool enabled = false;
    std::string agentx = "/var/agentx/master";  // the master's AgentX socket: a path, or tcp:host:port
    std::string defaultUps;                       // "<line>-<address>" in the default context; "": the first UPS
    int pingIntervalMs = 5000;                    // how often the master is checked, and a lost one tried again
};

bool operator==(const SnmpConfig& a, const SnmpConfig& b);

struct ServiceConfig {
    std::string path;          // the file it was read from
    std::string site;
    std::string collector;
    std::string hostDir;
    std::vector<LineConfig> lines;
    MqttConfig mqtt;
    MetricsConfig metrics;
    UpsdConfig upsd;
    SnmpConfig snmp;
    std::vector<std::string> warnings;  // what is allowed but unwise (a password file others may read)
};

}  // namespace varnex::service
