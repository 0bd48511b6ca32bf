/*
 * Answers the request lines of one client, one call of Answer per line, each returning the
 * complete reply text. Readings come through the views and the source of the context, while logins
 * and forced shutdowns go to the book shared with other sessions. USERNAME and PASSWORD only store
 * what they are given; LOGIN and PRIMARY check it, through the throttle where there is one. FSD in
 * turn needs a PRIMARY granted earlier in the same session. Helpers return a bare error word,
 * empty for success, which the command methods wrap with ErrorLine.
 */
#include "service/upsd/Session.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "service/upsd/ProtocolWords.h"
#include "service/upsd/UnitVariables.h"

namespace varnex::upsd {
namespace {

const char kProtocolVersion[] = "1.3";
const char kHelp[] = "Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS\n";

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A name the client gave, fit for a log line: one line, quoted, not too long.
std::string Shown(const std::string& text) {
    constexpr size_t kLongest = 64;
    // The cut at 64 bytes may split a UTF-8 character, so the cleaning comes after it and turns
    // the remnant into U+FFFD.
    std::string shown = OneLineText(text.size() > kLongest ? text.substr(0, kLongest) : text);
    return Quoted(shown) + (text.size() > kLongest ? "..." : "");
}

// A number only if strtod consumes the whole text: 12.5 is one, 12.5 V is not. Empty text needs
// its own test, as strtod would stop right at its terminator and pass it.
bool IsNumber(const std::string& text) {
    if (text.empty()) return false;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0';
}

}  // namespace

std::string ErrorLine(const std::string& word) { return "ERR " + word + "\n"; }

Session::Session(int id, std::string peerAddress, const SessionContext& context)
    : m_id(id), m_peer(std::move(peerAddress)), m_ctx(context) {
    // A context without shared views gets a set owned by this session, so the rest of the code can
    // use the pointer without a test.
    if (m_ctx.views == nullptr) {
        m_ownViews = std::make_unique<UnitViews>(*m_ctx.source, *m_ctx.catalog);
        m_ctx.views = m_ownViews.get();
    }
}

// Ends the session's logins however the connection ended, so the book must outlive the session.
// Forced shutdown flags it set remain.
Session::~Session() { m_ctx.book->Remove(m_id); }

// Returns the error word, or an empty string when *view is usable. A unit without a mapping is
// reported as unknown, so callers may dereference Mapping() after success.
std::string Session::FindUps(const std::string& name, std::shared_ptr<const UnitView>* view) const {
    *view = m_ctx.views->Find(name);
    return *view == nullptr || (*view)->Mapping() == nullptr ? "UNKNOWN-UPS" : "";
}

std::string Session::Answer(const std::string& line) {
    std::vector<std::string> w;
    if (!SplitWords(line, &w)) return ErrorLine("INVALID-ARGUMENT");
    if (w.empty()) return ErrorLine("UNKNOWN-COMMAND");
    // Commands match in any case, but UPS and variable names are used as the client wrote them.
    const std::string verb = Upper(w[0]);
    const size_t args = w.size() - 1;

    if (verb == "VER" && args == 0) return "Varnex UPS network protocol listener " + m_ctx.version + "\n";
    if (verb == "NETVER" && args == 0) return std::string(kProtocolVersion) + "\n";
    if (verb == "HELP" && args == 0) return kHelp;
    if (verb == "LIST") return List(w);
    if (verb == "GET") return Get(w);
    if (verb == "USERNAME" || verb == "PASSWORD") {
        if (args != 1) return ErrorLine("INVALID-ARGUMENT");
        const bool user = verb == "USERNAME";
        // Each can be set once per session, so trying another name or password takes a new
        // connection. OK here says nothing about whether they are right.
        if (user ? m_bUsernameSet : m_bPasswordSet)
            return ErrorLine(user ? "ALREADY-SET-USERNAME" : "ALREADY-SET-PASSWORD");
        (user ? m_username : m_password) = w[1];
        (user ? m_bUsernameSet : m_bPasswordSet) = true;
        return "OK\n";
    }
    if (verb == "LOGIN") return Login(w);
    if (verb == "PRIMARY" || verb == "MASTER") return Primary(w);
    if (verb == "FSD") return ForcedShutdown(w);
    if (verb == "LOGOUT" && args == 0) {
        m_bClosing = true;
        return "OK Goodbye\n";
    }
    if (verb == "SET" || verb == "INSTCMD") return ErrorLine("CMD-NOT-SUPPORTED");
    if (verb == "STARTTLS" && args == 0) return ErrorLine("FEATURE-NOT-CONFIGURED");
    // These verbs get this far only with surplus arguments, as the correct forms have returned
    // above.
    if (verb == "VER" || verb == "NETVER" || verb == "HELP" || verb == "LOGOUT" || verb == "STARTTLS")
        return ErrorLine("INVALID-ARGUMENT");
    return ErrorLine("UNKNOWN-COMMAND");
}

std::string Session::List(const std::vector<std::string>& w) {
    if (w.size() < 2) return ErrorLine("INVALID-ARGUMENT");
    const std::string what = Upper(w[1]);
    if (what == "UPS") {
        if (w.size() != 2) return ErrorLine("INVALID-ARGUMENT");
        std::string out = "BEGIN LIST UPS\n";
        // One roster serves both the answer and the KeepOnly call, so the two agree on which units
        // exist.
        const std::vector<UnitReadings> roster = m_ctx.source->Roster();
        for (const UnitReadings& unit : roster) {
            if (m_ctx.catalog->UpsMapping(unit.table) == nullptr) continue;
            out += "UPS " + unit.upsName + " " +
                   Quoted(unit.description.empty() ? "Description unavailable" : unit.description) + "\n";
        }
        m_ctx.views->KeepOnly(roster);
        return out + "END LIST UPS\n";
    }
    const bool perVariable = what == "ENUM" || what == "RANGE";
    if (what != "VAR" && what != "RW" && what != "CMD" && what != "CLIENT" && !perVariable)
        return ErrorLine("INVALID-ARGUMENT");
    // ENUM and RANGE name a variable after the UPS, which makes four words with LIST itself; the
    // other kinds have three.
    if (w.size() != (perVariable ? 4u : 3u)) return ErrorLine("INVALID-ARGUMENT");
    const std::string& ups = w[2];
    std::shared_ptr<const UnitView> view;
    const std::string problem = FindUps(ups, &view);
    if (!problem.empty()) return ErrorLine(problem);
    const UnitReadings& unit = view->Readings();
    const std::string head = what + " " + ups + (perVariable ? " " + w[3] : "");
    // An error below returns its own line and discards this text, so a client never sees a BEGIN
    // without its END. RW and CMD match no branch and give an empty list.
    std::string out = "BEGIN LIST " + head + "\n";
    if (what == "VAR") {
        if (unit.stale) return ErrorLine("DATA-STALE");
        out += view->VarLines(m_ctx.book->ForcedShutdown(ups));
    } else if (what == "CLIENT") {
        for (const std::string& address : m_ctx.book->Clients(ups)) out += "CLIENT " + ups + " " + address + "\n";
    } else if (perVariable) {
        // No variable here is writable, so none has choices or a range; an unknown one is an error.
        if (unit.stale) return ErrorLine("DATA-STALE");
        if (view->Find(w[3]) == nullptr)
            return ErrorLine(MappingGives(*view->Mapping(), unit, w[3]) ? "DATA-STALE" : "VAR-NOT-SUPPORTED");
    }
    return out + "END LIST " + head + "\n";
}

std::string Session::Get(const std::vector<std::string>& w) {
    if (w.size() < 3) return ErrorLine("INVALID-ARGUMENT");
    const std::string what = Upper(w[1]);
    const bool perVariable = what == "VAR" || what == "DESC" || what == "TYPE";
    if (!perVariable && what != "UPSDESC" && what != "NUMLOGINS" && what != "CMDDESC")
        return ErrorLine("INVALID-ARGUMENT");
    if (w.size() != (perVariable || what == "CMDDESC" ? 4u : 3u)) return ErrorLine("INVALID-ARGUMENT");
    const std::string& ups = w[2];
    std::shared_ptr<const UnitView> view;
    const std::string problem = FindUps(ups, &view);
    if (!problem.empty()) return ErrorLine(problem);
    const UnitReadings& unit = view->Readings();
    if (what == "UPSDESC")
        return "UPSDESC " + ups + " " +
               Quoted(unit.description.empty() ? "Description unavailable" : unit.description) + "\n";
    if (what == "NUMLOGINS") return "NUMLOGINS " + ups + " " + std::to_string(m_ctx.book->Count(ups)) + "\n";
    if (what == "CMDDESC") return ErrorLine("CMD-NOT-SUPPORTED");
    // Placed after UPSDESC and NUMLOGINS, which need no current readings and so are answered for a
    // stale unit too.
    if (unit.stale) return ErrorLine("DATA-STALE");
    const std::string& name = w[3];
    const bool forced = name == "ups.status" && m_ctx.book->ForcedShutdown(ups);
    if (what == "VAR") {
        std::string line = view->VarLine(name, forced);
        // An empty line means there is no value to show; the lookup below then picks the error
        // word.
        if (!line.empty()) return line;
    }
    // Held in a local because v may point at it until the return.
    const Variable status = forced ? view->ForcedStatus() : Variable{};
    const Variable* v = forced ? &status : view->Find(name);
    // A variable the table provides for but that has no value now is DATA-STALE, which tells the
    // client to expect it again; otherwise it is VAR-NOT-SUPPORTED.
    if (v == nullptr)
        return ErrorLine(MappingGives(*view->Mapping(), unit, name) ? "DATA-STALE" : "VAR-NOT-SUPPORTED");
    const std::string head = what + " " + ups + " " + v->name + " ";
    if (what == "DESC") return head + Quoted(v->description.empty() ? "Description unavailable" : v->description) + "\n";
    // The length is in bytes of the cleaned text, without quotes or escapes: a status of OL gives
    // STRING:2.
    return head + (IsNumber(v->value) ? "NUMBER" : "STRING:" + std::to_string(OneLineText(v->value).size())) + "\n";
}

void Session::Tell(Severity severity, const std::string& text) const {
    if (m_ctx.log) m_ctx.log(severity, text);
}

std::string Session::Credentials(const User** user) {
    if (!m_bUsernameSet) return "USERNAME-REQUIRED";
    if (!m_bPasswordSet) return "PASSWORD-REQUIRED";
    std::unique_lock<std::mutex> turn;
    // Held until the return, so checking the bar, the password and recording the failure are one
    // step. Otherwise several connections of a peer could each pass Barred before the first
    // failure counted.
    if (m_ctx.logins != nullptr) turn = std::unique_lock<std::mutex>(*m_ctx.logins);
    const auto now = LoginThrottle::Clock::now();
    std::chrono::milliseconds remaining{0};
    if (m_ctx.throttle != nullptr && m_ctx.throttle->Barred(m_peer, now, &remaining)) {
        // Even correct credentials are refused while the peer is barred, with the same word as
        // wrong ones. m_hold takes the time left.
        m_hold = remaining;
        return "ACCESS-DENIED";
    }
    *user = m_ctx.users->Check(m_username, m_password);
    // Success leaves the throttle untouched: earlier failures still count until the peer is
    // forgotten.
    if (*user != nullptr) return "";
    std::string text = "login as " + Shown(m_username) + " from " + m_peer + " refused: wrong name or password";
    if (m_ctx.throttle != nullptr) {
        const LoginThrottle::Failure f = m_ctx.throttle->Failed(m_peer, now);
        m_hold = f.delay;
        text += " (failure " + std::to_string(f.failures) + " from there";
        if (f.refusedUnchecked > 0)
            text += ", " + std::to_string(f.refusedUnchecked) + " more refused unchecked since the last";
        text += "; its next login is checked in " + std::to_string(f.delay.count()) + " ms)";
    }
    Tell(Severity::kWarning, text);
    return "ACCESS-DENIED";
}

// Common checks of LOGIN and PRIMARY, in order: word count, credentials, UPS. *user may be used
// only when the result is empty.
std::string Session::UserForUps(const std::vector<std::string>& w, const User** user) {
    if (w.size() != 2) return "INVALID-ARGUMENT";
    const std::string problem = Credentials(user);
    if (!problem.empty()) return problem;
    std::shared_ptr<const UnitView> view;
    return FindUps(w[1], &view);
}

std::string Session::Login(const std::vector<std::string>& w) {
    // A session holds one login at most. A line with the wrong word count passes on to UserForUps,
    // which answers INVALID-ARGUMENT.
    if (w.size() == 2 && !m_loggedInTo.empty()) return ErrorLine("ALREADY-LOGGED-IN");
    const User* user = nullptr;
    const std::string problem = UserForUps(w, &user);
    if (!problem.empty()) return ErrorLine(problem);
    m_loggedInTo = w[1];
    m_ctx.book->Add(w[1], m_id, m_peer);
    return "OK\n";
}

std::string Session::Primary(const std::vector<std::string>& w) {
    const User* user = nullptr;
    const std::string problem = UserForUps(w, &user);
    if (!problem.empty()) return ErrorLine(problem);
    // The password was right, so this refusal is logged but does not count as a failure in the
    // throttle.
    if (!user->primary) {
        Tell(Severity::kWarning, Shown(user->name) + " from " + m_peer + " asked to be primary of " + w[1] +
                                     " and was refused: the user is not a primary");
        return ErrorLine("ACCESS-DENIED");
    }
    // Asking again for the same UPS is granted again without a second entry.
    if (std::find(m_primaryOf.begin(), m_primaryOf.end(), w[1]) == m_primaryOf.end()) m_primaryOf.push_back(w[1]);
    Tell(Severity::kInfo, Shown(user->name) + " from " + m_peer + " is primary of " + w[1]);
    // Echoes the verb the client used: MASTER is answered OK MASTER-GRANTED.
    return "OK " + Upper(w[0]) + "-GRANTED\n";
}

std::string Session::ForcedShutdown(const std::vector<std::string>& w) {
    if (w.size() != 2) return ErrorLine("INVALID-ARGUMENT");
    std::shared_ptr<const UnitView> view;
    const std::string problem = FindUps(w[1], &view);
    if (!problem.empty()) return ErrorLine(problem);
    // The right comes from a PRIMARY for this very UPS in this session; credentials are not
    // checked again, and no LOGIN is required.
    if (std::find(m_primaryOf.begin(), m_primaryOf.end(), w[1]) == m_primaryOf.end())
        return ErrorLine("ACCESS-DENIED");
    // Goes into the shared book, so every session using it shows the flag from now on, even after
    // this one ends.
    m_ctx.book->SetForcedShutdown(w[1]);
    Tell(Severity::kWarning, "forced shutdown (FSD) of " + w[1] + " set by " + Shown(m_username) + " from " + m_peer);
    return "OK FSD-SET\n";
}

}  // namespace varnex::upsd
