/*
 * Runs the pollers and outputs of one config and swaps them piecemeal when a new config comes.
 * Pollers write into the unit store, outputs read from it, and sets travel the other way, from an
 * output through SubmitSet to the poller of the named line. Start brings outputs up before lines,
 * and Stop takes lines down before outputs. A retry thread works on outputs that Reload left
 * failed. Where m_outputsMutex is held together with another of the mutexes, it is taken first;
 * keep that order or the retry thread and a reload can block each other.
 */
#include "service/Collector.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "service/Log.h"

namespace varnex::service {

Collector::Collector(std::vector<OutputKind> kinds) {
    for (OutputKind& kind : kinds) m_outputs.push_back(Slot{std::move(kind), nullptr, false, {}});
}

Collector::~Collector() { Stop(); }

// The poller enters the map only once it has started, so until then SubmitSet answers that the
// line is starting. Start runs without m_pollersMutex, which keeps sets and the health check from
// waiting on it.
bool Collector::StartLine(const LineConfig& line, std::string* why) {
    m_store.AddLine(line);
    auto poller = std::make_unique<Poller>(line, m_store);
    if (!poller->Start(why)) return false;
    std::lock_guard<std::mutex> lock(m_pollersMutex);
    m_pollers[line.name] = std::move(poller);
    return true;
}

// Takes the pollers out of the map under the lock and stops them outside it, so sets and health
// checks are not held up while an exchange finishes. Names without a poller are skipped, as for a
// line that never started.
void Collector::StopLines(const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<Poller>> stopping;
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        for (const std::string& name : names) {
            auto it = m_pollers.find(name);
            if (it == m_pollers.end()) continue;
            stopping.push_back(std::move(it->second));
            m_pollers.erase(it);
        }
    }
    // All told first, then waited for: the lines finish their exchanges side by side.
    for (auto& poller : stopping) poller->RequestStop();
    for (auto& poller : stopping) poller->Join();
}

bool Collector::StartOutput(Slot& slot, const ServiceConfig& config, std::string* why) {
    const OutputNeeds needs{m_store, *this, [this] { return Problems(); }};
    std::unique_ptr<Output> output = slot.kind.make(config, needs);
    if (!output) return true;  // not configured
    if (!output->Start(why)) return false;
    std::lock_guard<std::mutex> lock(m_healthMutex);
    slot.running = std::move(output);
    return true;
}

void Collector::StopOutput(Slot& slot) {
    // Out of the health check's sight first: an output's own thread may be
    // asking for the problems while it stops.
    std::unique_ptr<Output> going;
    {
        std::lock_guard<std::mutex> lock(m_healthMutex);
        going = std::move(slot.running);
    }
    if (going) going->Stop();
}

// Reverse of the starting order. The caller holds m_outputsMutex.
void Collector::StopOutputs() {
    for (auto slot = m_outputs.rbegin(); slot != m_outputs.rend(); ++slot) StopOutput(*slot);
}

void Collector::NoteFailed(Slot& slot, const std::string& why) {
    std::lock_guard<std::mutex> lock(m_healthMutex);
    slot.failed = true;
    slot.why = why;
}

// Also called when the output is no longer configured, which ends its retries and clears its entry
// in Problems.
void Collector::NoteStarted(Slot& slot) {
    std::lock_guard<std::mutex> lock(m_healthMutex);
    slot.failed = false;
    slot.why.clear();
}

// Runs before the pollers start, so that SubmitSet can tell a line about to start from an unknown
// one. Clearing m_stopping lets sets in again after an earlier Stop.
void Collector::NameLines(const ServiceConfig& config) {
    std::lock_guard<std::mutex> lock(m_pollersMutex);
    m_stopping = false;
    m_lineNames.clear();
    for (const LineConfig& line : config.lines) m_lineNames.insert(line.name);
}

bool Collector::Start(const ServiceConfig& given, std::string* why) {
    const ServiceConfig& config = given;
    NameLines(config);
    {
        std::lock_guard<std::mutex> lock(m_outputsMutex);
        m_config = config;
        for (Slot& slot : m_outputs) {
            if (!StartOutput(slot, config, why)) {
                // Stop cannot be called here, since it locks m_outputsMutex, which is already
                // held. No line has been started yet, so closing the outputs is enough.
                StopOutputs();
                return false;
            }
        }
    }
    for (const LineConfig& line : config.lines) {
        if (!StartLine(line, why)) {
            Stop();
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_retryMutex);
        // An earlier Stop leaves this true, and the new thread would then end at once.
        m_retryStop = false;
    }
    // Assigning over a thread that is still joinable terminates the process, so a second Start
    // needs a Stop in between.
    m_retry = std::thread([this] { RetryFailed(); });
    m_loaded = true;
    LogInfo("polling " + std::to_string(config.lines.size()) + " line(s) of site " + config.site + " as " +
            config.collector);
    return true;
}

// Lines are matched by name, and a changed line lands in both lists. With old lines A, B, C and
// new lines A, a changed B, and D, stop is B and C, start is B and D, and 3 - 2 = 1 line keeps
// polling. A line or output that fails to start is logged and the rest go on; why ends up holding
// the last failure.
bool Collector::Reload(const ServiceConfig& given, std::string* why) {
    const ServiceConfig& config = given;
    std::vector<std::string> stop;
    std::vector<const LineConfig*> start;
    for (const LineConfig& old : m_config.lines) {
        auto kept = std::find_if(config.lines.begin(), config.lines.end(),
                                 [&](const LineConfig& l) { return l.name == old.name; });
        if (kept == config.lines.end() || *kept != old) stop.push_back(old.name);
    }
    for (const LineConfig& line : config.lines) {
        auto old = std::find_if(m_config.lines.begin(), m_config.lines.end(),
                                [&](const LineConfig& l) { return l.name == line.name; });
        if (old == m_config.lines.end() || *old != line) start.push_back(&line);
    }
    // Held to the end, so the retry thread neither touches a slot nor reads m_config while they
    // change.
    std::lock_guard<std::mutex> outputs(m_outputsMutex);
    // Each output restarts when its own part changed, or when it is not
    // running because it failed to start: the others run on untouched. One
    // not running (not configured until now) is made anew: it starts when
    // the new config has its section.
    std::vector<bool> failedBefore, restart;
    {
        std::lock_guard<std::mutex> lock(m_healthMutex);
        for (const Slot& slot : m_outputs) {
            failedBefore.push_back(slot.failed);
            // The null test must stand before NeedsRestart, which is called through the pointer.
            restart.push_back(slot.failed || !slot.running || slot.running->NeedsRestart(config));
        }
    }
    // A set queued under the config that goes is not run under the new one;
    // answered now, its result still reaches the output that took it.
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        for (const auto& poller : m_pollers) poller.second->DropSets("the config was read again before the set ran");
    }
    // Noted before the outputs stop, since StopOutput empties the slot; needed below to word the
    // log line. Reading running without m_healthMutex is fine here, as it is changed only with
    // m_outputsMutex held too.
    std::vector<bool> ranBefore;
    for (const Slot& slot : m_outputs) ranBefore.push_back(slot.running != nullptr);
    for (size_t i = 0; i < m_outputs.size(); ++i)
        if (restart[i]) StopOutput(m_outputs[i]);
    StopLines(stop);
    // Only after the pollers are joined, because a running poller still writes to the store.
    for (const std::string& name : stop) m_store.RemoveLine(name);
    m_config = config;
    NameLines(config);
    bool ok = true;
    for (const LineConfig* line : start) {
        std::string lineWhy;
        if (!StartLine(*line, &lineWhy)) {
            LogError("line " + line->name + ": " + lineWhy);
            ok = false;
            *why = lineWhy;
        }
    }
    std::string said;
    auto say = [&](const std::string& what) { said += (said.empty() ? "" : ", ") + what; };
    bool anyFailed = false;
    for (size_t i = 0; i < m_outputs.size(); ++i) {
        Slot& slot = m_outputs[i];
        const std::string& name = slot.kind.name;
        if (!restart[i]) {
            say(name + " kept running");
            continue;
        }
        std::string outputWhy;
        if (StartOutput(slot, config, &outputWhy)) {
            NoteStarted(slot);
            // An output that did not run before and is not configured now gets no mention.
            if (slot.running) say(name + (failedBefore[i] ? " started again" : ranBefore[i] ? " restarted" : " started"));
            else if (failedBefore[i] || ranBefore[i]) say(name + " no longer configured");
            continue;
        }
        NoteFailed(slot, outputWhy);
        LogError(outputWhy + "; tried again within 1 s, then at most 30 s apart, and on every reload");
        say(name + " failed to start");
        anyFailed = true;
        ok = false;
        *why = outputWhy;
    }
    if (anyFailed) {
        std::lock_guard<std::mutex> lock(m_retryMutex);
        // Changed under m_retryMutex, so the retry thread cannot miss it between testing its
        // condition and going to sleep.
        ++m_retryGeneration;
    }
    m_retryWake.notify_all();
    const std::string text = "config read again: " + std::to_string(stop.size()) + " line(s) stopped, " +
                             std::to_string(start.size()) + " started, " +
                             std::to_string(config.lines.size() - start.size()) + " kept polling" +
                             (said.empty() ? "" : "; " + said);
    if (ok) LogInfo(text);
    else LogWarning(text);
    return ok;
}

// Tries failed outputs again after 1, 2, 4, 8, 16 and then 30 s, and starts over at 1 s when a
// reload brings a new failure. m_retryMutex is held except during the attempts themselves.
void Collector::RetryFailed() {
    constexpr int kFirstS = 1;
    constexpr int kMaxS = 30;
    int delayS = kFirstS;
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(m_retryMutex);
    while (!m_retryStop) {
        if (m_retryGeneration != seen) {
            seen = m_retryGeneration;
            delayS = kFirstS;
        }
        bool failed = false;
        {
            std::lock_guard<std::mutex> health(m_healthMutex);
            for (const Slot& slot : m_outputs) failed = failed || slot.failed;
        }
        auto woken = [&] { return m_retryStop || m_retryGeneration != seen; };
        if (!failed) {
            // Nothing has failed, so it sleeps without a time limit until a reload reports a
            // failure or Stop is called.
            m_retryWake.wait(lock, woken);
            continue;
        }
        // True means a stop or a new generation, which the top of the loop handles; false means
        // the delay has passed and an attempt is due.
        if (m_retryWake.wait_for(lock, std::chrono::seconds(delayS), woken)) continue;
        // Reload takes m_retryMutex while it holds m_outputsMutex. Keeping this lock while waiting
        // for m_outputsMutex would deadlock the two threads.
        lock.unlock();
        {
            std::lock_guard<std::mutex> outputs(m_outputsMutex);
            for (Slot& slot : m_outputs) {
                std::string before;
                {
                    // Released before StartOutput, NoteStarted and NoteFailed, which lock the same
                    // mutex.
                    std::lock_guard<std::mutex> health(m_healthMutex);
                    if (!slot.failed) continue;
                    before = slot.why;
                }
                std::string why;
                if (StartOutput(slot, m_config, &why)) {
                    NoteStarted(slot);
                    LogInfo(slot.kind.name + ": started after failing to (" + before + ")");
                } else {
                    // Logged only when the reason changes, so a lasting failure does not repeat
                    // its line at each attempt.
                    if (why != before) LogError(why + "; tried again at most 30 s apart");
                    NoteFailed(slot, why);
                }
            }
        }
        lock.lock();
        // Doubles up to the limit: after 16 comes 30, not 32.
        delayS = std::min(delayS * 2, kMaxS);
    }
}

// Must be called without m_outputsMutex: the thread may be waiting for it, and the join would
// never return. When Start failed before making the thread there is nothing to join.
void Collector::StopRetrying() {
    {
        std::lock_guard<std::mutex> lock(m_retryMutex);
        m_retryStop = true;
    }
    m_retryWake.notify_all();
    if (m_retry.joinable()) m_retry.join();
}

// The retry thread ends first, or it could start an output again after they were closed. Units are
// marked offline while the outputs still run, so that these can still see the change. A repeated
// call finds nothing left to stop.
void Collector::Stop() {
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        for (const auto& poller : m_pollers) names.push_back(poller.first);
    }
    StopRetrying();
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        // Set before the pollers leave the map; otherwise a set arriving in between would be told
        // that its line is starting.
        m_stopping = true;
    }
    StopLines(names);
    m_store.MarkAllOffline();
    {
        std::lock_guard<std::mutex> lock(m_outputsMutex);
        StopOutputs();
    }
    {
        std::lock_guard<std::mutex> lock(m_healthMutex);
        // Keeps Problems from reporting old failures after the stop, and the retry thread of a
        // later Start from acting on them.
        for (Slot& slot : m_outputs) slot.failed = false;
    }
    m_loaded = false;
}

// Takes the two locks one after the other, never nested. Output threads call it too, through the
// function given to them in StartOutput.
std::vector<std::string> Collector::Problems() const {
    std::vector<std::string> problems;
    if (!m_loaded) problems.push_back("no config is loaded");
    {
        std::lock_guard<std::mutex> lock(m_pollersMutex);
        for (const auto& poller : m_pollers)
            if (!poller.second->Healthy()) problems.push_back("line " + poller.first + ": its poller has stopped");
    }
    std::lock_guard<std::mutex> lock(m_healthMutex);
    for (const Slot& slot : m_outputs) {
        const std::string& name = slot.kind.name;
        if (slot.failed) {
            std::string why = slot.why;
            // Avoids naming the output twice: for a kind named "mqtt", a reason beginning "mqtt: "
            // loses those 4 + 2 = 6 characters.
            if (why.compare(0, name.size() + 2, name + ": ") == 0) why.erase(0, name.size() + 2);
            problems.push_back(name + ": not running: " + why);
        }
        if (slot.running) {
            // Called with m_healthMutex held, which keeps StopOutput from taking the output away
            // meanwhile. An output's Problem must therefore not ask for the collector's problems.
            const std::string problem = slot.running->Problem();
            if (!problem.empty()) problems.push_back(problem);
        }
    }
    return problems;
}

// Goes by the configured names, not the pollers, so the answer stays true while a line restarts.
bool Collector::PollsLine(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_pollersMutex);
    return m_lineNames.count(line) != 0;
}

bool Collector::SubmitSet(const SetRequest& request, SetDone done, std::string* why) {
    std::lock_guard<std::mutex> lock(m_pollersMutex);
    if (m_stopping) {
        *why = "the collector is stopping";
        return false;
    }
    auto it = m_pollers.find(request.line);
    if (it == m_pollers.end()) {
        *why = m_lineNames.count(request.line) != 0 ? "line " + request.line + " is starting; try again"
                                                    : "no line " + request.line;
        return false;
    }
    // The lock is still held, so StopLines cannot take the poller away during the call.
    return it->second->SubmitSet(request, std::move(done), why);
}

}  // namespace varnex::service
