#include "service/snmp/SnmpOutput.h"

#include <fcntl.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "catalog/TypeCatalog.h"
#include "service/Log.h"
#include "service/snmp/AlarmBook.h"
#include "service/snmp/UpsMib.h"
#include "service/upsd/MappingCache.h"

// The agent library last: its headers define macros of common words.
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
#include <net-snmp/agent/agent_callbacks.h>

#ifndef VARNEX_VERSION
#define VARNEX_VERSION "unknown"
#endif

namespace varnex::service {

using snmp::AlarmBook;
using snmp::MibValue;
using snmp::Oid;
using snmp::WellKnownAlarm;

namespace {

const char* const kAppName = "varnex";

std::vector<oid> ToNetsnmp(const Oid& o) { return std::vector<oid>(o.begin(), o.end()); }

// Set while this thread registers: the agent library reports the master's
// refusal of a registration only in a log message, and keeps its own
// registration as if the master had taken it.
thread_local bool* t_refused = nullptr;

// The agent library's messages go to the collector's log, each text once in a row
// (a master that is away is tried again every ping interval).
int LogFromAgentLibrary(int, int, void* serverArg, void*) {
    static std::mutex lock;
    static std::string last;
    const auto* message = static_cast<const snmp_log_message*>(serverArg);
    if (message == nullptr || message->msg == nullptr) return 0;
    std::string text = message->msg;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return 0;
    if (t_refused != nullptr && text.rfind("registering pdu failed", 0) == 0) *t_refused = true;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (text == last) return 0;
        last = text;
    }
    if (message->priority <= LOG_WARNING) LogWarning("SNMP: " + text);
    else if (message->priority <= LOG_INFO) LogInfo("SNMP: " + text);
    return 0;
}

void SetValue(netsnmp_variable_list* vb, const MibValue& value) {
    switch (value.type) {
        case MibValue::Type::kInteger: {
            long n = value.number;
            snmp_set_var_typed_value(vb, ASN_INTEGER, &n, sizeof n);
            break;
        }
        case MibValue::Type::kGauge:
        case MibValue::Type::kTimeTicks: {
            u_long n = static_cast<u_long>(value.number);
            snmp_set_var_typed_value(vb, value.type == MibValue::Type::kGauge ? ASN_GAUGE : ASN_TIMETICKS, &n,
                                     sizeof n);
            break;
        }
        case MibValue::Type::kString:
            snmp_set_var_typed_value(vb, ASN_OCTET_STR, value.text.data(), value.text.size());
            break;
        case MibValue::Type::kOid: {
            const std::vector<oid> o = ToNetsnmp(value.oid);
            snmp_set_var_typed_value(vb, ASN_OBJECT_ID, o.data(), o.size() * sizeof(oid));
            break;
        }
    }
}

void AddVar(netsnmp_variable_list** vars, const Oid& name, const MibValue& value) {
    const std::vector<oid> n = ToNetsnmp(name);
    netsnmp_variable_list* vb = snmp_varlist_add_variable(vars, n.data(), n.size(), ASN_NULL, nullptr, 0);
    if (vb != nullptr) SetValue(vb, value);
}

}  // namespace

std::vector<std::string> SnmpUpsNames(const ServiceConfig& config) {
    std::vector<std::string> names;
    upsd::MappingCache upsTables(config.hostDir + "/config", catalog::IsUpsType);
    for (const LineConfig& line : config.lines) {
        if (upsTables.UpsMapping(line.table) == nullptr) continue;
        for (int address : line.addresses) names.push_back(line.UnitName(address));
    }
    return names;
}

class SnmpOutput::Agent {
public:
    Agent(const ServiceConfig& config, UnitStore& store)
        : m_store(store),
          m_config(config.snmp),
          m_names(SnmpUpsNames(config)),
          m_catalog(config.hostDir + "/config", catalog::IsUpsType) {
        if (!m_config.defaultUps.empty()) m_defaultUps = m_config.defaultUps;
        else if (!m_names.empty()) m_defaultUps = m_names.front();
    }
    ~Agent() { Stop(); }

    bool Start(std::string* why) {
        if (pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            *why = std::string("SNMP: ") + std::strerror(errno);
            return false;
        }
        m_thread = std::thread([this] { Run(); });
        {
            std::unique_lock<std::mutex> lock(m_startMutex);
            m_startCv.wait(lock, [this] { return m_startDone; });
        }
        if (!m_startOk) {
            *why = "SNMP: " + m_startWhy;
            Stop();
            return false;
        }
        m_listener = m_store.AddListener([this](UnitEvent, const UnitId&) { Wake(); });
        LogInfo("SNMP: AgentX subagent of the master at " + m_config.agentx + ", " + std::to_string(m_names.size()) +
                " UPS unit(s) in their contexts" +
                (m_defaultUps.empty() ? std::string() : ", " + m_defaultUps + " in the default context"));
        return true;
    }

    void Stop() {
        if (m_listener != 0) m_store.RemoveListener(m_listener);
        m_listener = 0;
        m_stop = true;
        Wake();
        if (m_thread.joinable()) m_thread.join();
        for (int& fd : m_wake) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }

    static int Handle(netsnmp_mib_handler* handler, netsnmp_handler_registration* reg,
                      netsnmp_agent_request_info* info, netsnmp_request_info* requests) {
        auto* self = static_cast<Agent*>(handler->myvoid);
        const std::string context = reg->contextName != nullptr ? reg->contextName : "";
        const std::map<Oid, MibValue>* objects = self->ObjectsOf(context);
        for (netsnmp_request_info* r = requests; r != nullptr; r = r->next) {
            if (r->processed) continue;
            netsnmp_variable_list* vb = r->requestvb;
            const Oid asked(vb->name, vb->name + vb->name_length);
            if (info->mode == MODE_GET) {
                auto found = objects ? objects->find(asked) : decltype(objects->end()){};
                if (objects != nullptr && found != objects->end()) SetValue(vb, found->second);
                else netsnmp_set_request_error(info, r, snmp::IsUpsObject(asked) ? SNMP_NOSUCHINSTANCE : SNMP_NOSUCHOBJECT);
            } else if (info->mode == MODE_GETNEXT) {
                if (objects == nullptr) continue;
                auto next = objects->upper_bound(asked);
                if (next == objects->end() || !snmp::OidUnder(next->first, snmp::UpsMibRoot())) continue;
                const std::vector<oid> name = ToNetsnmp(next->first);
                snmp_set_var_objid(vb, name.data(), name.size());
                SetValue(vb, next->second);
            } else {
                netsnmp_set_request_error(info, r, SNMP_ERR_NOTWRITABLE);
            }
        }
        return SNMP_ERR_NOERROR;
    }

private:
    // The UPS MIB registered in one context. Only the context is kept: the
    // agent library frees its registration record when it drops it, so it is
    // removed by its OID and context, never through that record.
    struct Registration {
        bool active = false;  // registered with the library
        bool taken = false;   // and the master took it
        bool refusedLogged = false;  // the master's refusal is logged once until it takes it
        std::string context;
    };

    struct UnitState {
        snmp::UnitMemory memory;
        AlarmBook book;
        std::map<Oid, MibValue> objects;
        bool armed = false;  // its first state is known: changes from it send traps
        Registration registration;
    };

    void Wake() {
        if (m_wake[1] < 0) return;
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(m_wake[1], &byte, 1);
    }

    void Started(bool ok, const std::string& why) {
        std::lock_guard<std::mutex> lock(m_startMutex);
        m_startOk = ok;
        m_startWhy = why;
        m_startDone = true;
        m_startCv.notify_all();
    }

    void SetAgentxOptions() {
        netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
        netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, m_config.agentx.c_str());
        netsnmp_ds_set_int(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_AGENTX_PING_INTERVAL,
                           std::max(1, (m_config.pingIntervalMs + 999) / 1000));
    }

    // The agent library keeps one subagent per process: it is started by the
    // first output and kept (a second start of the library in one process
    // does not hold its master session). A later output takes it over with
    // its registrations; a new socket is used from the collector's next start.
    bool StartLibrary(std::string* why) {
        static bool started = false;
        static std::string socket;
        if (started) {
            if (socket != m_config.agentx)
                LogWarning("SNMP: the AgentX socket " + m_config.agentx + " is used from the next start; " + socket +
                           " until then");
            return true;
        }
        SetAgentxOptions();
        // The MIB files the library would parse name nothing it serves; an
        // empty list unless the user asks for some.
        setenv("MIBS", "", 0);
        // No config or state files of its own, no MIB files: it serves numbers.
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_ALARM_DONT_USE_SIG, 1);
        netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_ERRORS, 0);
        netsnmp_ds_set_int(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIB_WARNINGS, 0);
        snmp_enable_calllog();
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, LogFromAgentLibrary, nullptr);
        if (init_agent(kAppName) != 0) {
            *why = "the agent library did not start";
            return false;
        }
        SetAgentxOptions();  // the agent's start sets its defaults
        init_snmp(kAppName);
        started = true;
        socket = m_config.agentx;
        return true;
    }

    void Run() {
        std::string why;
        if (!StartLibrary(&why)) {
            Started(false, why);
            return;
        }
        m_startedAt = std::chrono::steady_clock::now();
        Started(true, "");
        auto lastRefresh = std::chrono::steady_clock::time_point{};
        while (!m_stop) {
            int fds = 0, block = 0;
            fd_set readable;
            FD_ZERO(&readable);
            struct timeval timeout = {1, 0};
            snmp_select_info(&fds, &readable, &timeout, &block);
            FD_SET(m_wake[0], &readable);
            fds = std::max(fds, m_wake[0] + 1);
            // At least every 100 ms: the time on battery and the ages move on.
            if (block || timeout.tv_sec > 0 || timeout.tv_usec > 100000) timeout = {0, 100000};
            const int ready = select(fds, &readable, nullptr, nullptr, &timeout);
            bool woken = false;
            if (ready > 0 && FD_ISSET(m_wake[0], &readable)) {
                char drain[64];
                while (read(m_wake[0], drain, sizeof drain) > 0) woken = true;
                FD_CLR(m_wake[0], &readable);
            }
            if (ready > 0) snmp_read(&readable);
            else if (ready == 0) snmp_timeout();
            run_alarms();
            netsnmp_check_outstanding_agent_requests();
            const auto now = std::chrono::steady_clock::now();
            if (m_stop) break;
            if ((woken && now - lastRefresh >= std::chrono::milliseconds(100)) || now - lastRefresh >= std::chrono::seconds(1)) {
                Refresh();
                lastRefresh = now;
            }
        }
        for (auto& unit : m_units) Unregister(&unit.second.registration);
        Unregister(&m_defaultRegistration);
        m_units.clear();
        // Nothing registered is left: the master asks the session nothing until the next output.
        ReadPending();
    }

    // Answers what already came in (the unregistrations' answers) without waiting.
    static void ReadPending() {
        for (int round = 0; round < 10; ++round) {
            int fds = 0, block = 0;
            fd_set readable;
            FD_ZERO(&readable);
            struct timeval timeout = {0, 0};
            snmp_select_info(&fds, &readable, &timeout, &block);
            timeout = {0, 50000};
            if (select(fds, &readable, nullptr, nullptr, &timeout) <= 0) return;
            snmp_read(&readable);
        }
    }

    // Registers the UPS MIB in `context` unless the master holds it. The
    // master refuses it while it still holds an earlier registration of the
    // same context (one whose removal it has not processed yet, or one of a
    // session it has not seen go). The library keeps its own registration as
    // if taken; the master is asked again on the next refresh. Its removal is
    // not sent first: the master would remove any session's registration.
    void Register(const std::string& context, Registration* registration) {
        if (registration->taken) return;
        bool refused = false;
        t_refused = &refused;
        if (!registration->active) {
            registration->context = context;
            const std::vector<oid> root = ToNetsnmp(snmp::UpsMibRoot());
            netsnmp_handler_registration* reg = netsnmp_create_handler_registration(
                "varnexUpsMib", &Agent::Handle, root.data(), root.size(), HANDLER_CAN_RONLY);
            if (reg != nullptr) {
                reg->handler->myvoid = this;
                if (!context.empty()) reg->contextName = strdup(context.c_str());
                // The record is the library's from here on, whatever the result.
                registration->active = netsnmp_register_handler(reg) == MIB_REGISTERED_OK;
            }
            if (!registration->active)
                LogWarning("SNMP: the UPS MIB could not be registered in context \"" + context + "\"");
        } else {
            std::vector<oid> root = ToNetsnmp(snmp::UpsMibRoot());
            register_parameters parameters{};
            parameters.name = root.data();
            parameters.namelen = root.size();
            parameters.priority = DEFAULT_MIB_PRIORITY;
            parameters.contextName = context.empty() ? nullptr : context.c_str();
            snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_REGISTER_OID, &parameters);
        }
        t_refused = nullptr;
        if (!registration->active) return;
        registration->taken = !refused;
        if (refused && !registration->refusedLogged)
            LogWarning("SNMP: the master refused the UPS MIB in context \"" + context +
                       "\" (still registered there); asking again");
        else if (!refused && registration->refusedLogged)
            LogInfo("SNMP: the master took the UPS MIB in context \"" + context + "\"");
        registration->refusedLogged = refused;
    }

    static void Unregister(Registration* registration) {
        if (!registration->active) return;
        const std::string context = registration->context;
        *registration = Registration{};
        std::vector<oid> root = ToNetsnmp(snmp::UpsMibRoot());
        unregister_mib_context(root.data(), root.size(), DEFAULT_MIB_PRIORITY, 0, 0,
                               context.empty() ? nullptr : context.c_str());
    }

    const std::map<Oid, MibValue>* ObjectsOf(const std::string& context) const {
        auto found = m_units.find(context.empty() ? m_defaultUps : context);
        return found == m_units.end() ? nullptr : &found->second.objects;
    }

    void Refresh() {
        const double nowUnix = UnixNow();
        const auto now = std::chrono::steady_clock::now();
        const unsigned long ticks = netsnmp_get_agent_uptime();
        std::set<std::string> present;
        for (const UnitSnapshot& unit : m_store.Units()) {
            const upsd::TableMapping* mapping = m_catalog.UpsMapping(unit.table);
            if (mapping == nullptr) continue;
            present.insert(unit.upsName);
            UnitState& state = m_units[unit.upsName];
            Register(unit.upsName, &state.registration);
            snmp::ViewInputs in;
            in.unit = &unit;
            in.mapping = mapping;
            in.agentVersion = std::string("varnex serve ") + VARNEX_VERSION;
            in.nowUnix = nowUnix;
            snmp::UnitView view = snmp::BuildUnitView(in, &state.memory);
            const AlarmBook::Change change = state.book.Update(view.alarms, ticks);
            state.book.AddTo(&view.objects);
            state.objects = std::move(view.objects);
            if (state.armed) SendTraps(unit.upsName, state, change);
            // Its first state is the one it starts from: read well, or lost for a whole max-age.
            if (unit.online || unit.everGood || now - m_startedAt >= std::chrono::milliseconds(unit.maxAgeMs))
                state.armed = true;
        }
        for (auto it = m_units.begin(); it != m_units.end();) {
            if (present.count(it->first)) {
                ++it;
                continue;
            }
            Unregister(&it->second.registration);
            if (it->first == m_defaultUps) Unregister(&m_defaultRegistration);
            it = m_units.erase(it);
        }
        if (m_units.count(m_defaultUps)) Register("", &m_defaultRegistration);
    }

    void SendTrap(const std::string& ups, int trap, const std::vector<std::pair<Oid, MibValue>>& vars) {
        static const oid kTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};  // snmpTrapOID.0
        netsnmp_variable_list* list = nullptr;
        const std::vector<oid> trapOid = ToNetsnmp(snmp::TrapOid(trap));
        snmp_varlist_add_variable(&list, kTrapOid, OID_LENGTH(kTrapOid), ASN_OBJECT_ID,
                                  reinterpret_cast<const u_char*>(trapOid.data()), trapOid.size() * sizeof(oid));
        for (const auto& v : vars) AddVar(&list, v.first, v.second);
        // Every trap names its UPS: all of them reach the master's sinks from the one subagent.
        MibValue name;
        name.type = MibValue::Type::kString;
        name.text = ups;
        AddVar(&list, snmp::ObjectOid("upsIdentName"), name);
        send_v2trap(list);
        snmp_free_varbind(list);
    }

    void SendTraps(const std::string& ups, const UnitState& state, const AlarmBook::Change& change) {
        auto entryVars = [](const snmp::AlarmEntry& entry) {
            MibValue id;
            id.number = static_cast<long>(entry.id);
            MibValue descr;
            descr.type = MibValue::Type::kOid;
            descr.oid = snmp::AlarmOid(entry.alarm);
            Oid idOid = snmp::AlarmColumnOid(1), descrOid = snmp::AlarmColumnOid(2);
            idOid.push_back(entry.id);
            descrOid.push_back(entry.id);
            return std::vector<std::pair<Oid, MibValue>>{{idOid, id}, {descrOid, descr}};
        };
        for (const snmp::AlarmEntry& entry : change.removed) {
            if (entry.alarm == WellKnownAlarm::kTestInProgress) continue;
            LogInfo("SNMP: " + ups + ": " + snmp::AlarmName(entry.alarm) + " removed");
            SendTrap(ups, 4, entryVars(entry));
        }
        for (const snmp::AlarmEntry& entry : change.added) {
            LogInfo("SNMP: " + ups + ": " + snmp::AlarmName(entry.alarm) + " added");
            if (entry.alarm == WellKnownAlarm::kTestInProgress) continue;
            if (entry.alarm != WellKnownAlarm::kOnBattery) {
                SendTrap(ups, 3, entryVars(entry));
                continue;
            }
            std::vector<std::pair<Oid, MibValue>> vars;
            for (const char* object : {"upsEstimatedMinutesRemaining", "upsSecondsOnBattery"}) {
                auto found = state.objects.find(snmp::ObjectOid(object));
                if (found != state.objects.end()) vars.emplace_back(found->first, found->second);
            }
            SendTrap(ups, 1, vars);
        }
    }

    UnitStore& m_store;
    SnmpConfig m_config;
    std::vector<std::string> m_names;
    upsd::MappingCache m_catalog;
    std::string m_defaultUps;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    int m_wake[2] = {-1, -1};
    int m_listener = 0;
    std::mutex m_startMutex;
    std::condition_variable m_startCv;
    bool m_startDone = false;
    bool m_startOk = false;
    std::string m_startWhy;
    std::chrono::steady_clock::time_point m_startedAt;
    // Touched by the agent's thread only.
    std::map<std::string, UnitState> m_units;
    Registration m_defaultRegistration;
};

std::unique_ptr<Output> SnmpOutput::Make(const ServiceConfig& config, const OutputNeeds& needs) {
    if (!config.snmp.enabled) return nullptr;
    return std::make_unique<SnmpOutput>(config, needs.store);
}

SnmpOutput::SnmpOutput(const ServiceConfig& config, UnitStore& store)
    : m_config(config.snmp),
      m_hostDir(config.hostDir),
      m_upsNames(SnmpUpsNames(config)),
      m_agent(std::make_unique<Agent>(config, store)) {}

bool SnmpOutput::NeedsRestart(const ServiceConfig& next) const {
    return !(next.snmp == m_config) || next.hostDir != m_hostDir || SnmpUpsNames(next) != m_upsNames;
}

SnmpOutput::~SnmpOutput() { Stop(); }

bool SnmpOutput::Start(std::string* why) { return m_agent->Start(why); }

void SnmpOutput::Stop() {
    if (m_agent) m_agent->Stop();
}

}  // namespace varnex::service
