// One client of the UPS-protocol listener: its login state and the answer to
// each of its lines. No sockets here: the listener hands lines in and writes
// the answers out.
//
// Read side: VER, NETVER, HELP, LIST UPS|VAR|RW|CMD|CLIENT|ENUM|RANGE,
// GET VAR|UPSDESC|NUMLOGINS|DESC|TYPE. Login side: USERNAME, PASSWORD,
// LOGIN, LOGOUT, PRIMARY (and its older name MASTER), FSD. Anything that
// would act on a UPS (SET, INSTCMD) is refused, and so is STARTTLS. One
// thread at a time calls a session; what sessions share (the context's
// catalog, views, login book and throttle) may be called from several.
#pragma once
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "service/upsd/LogSink.h"
#include "service/upsd/LoginBook.h"
#include "service/upsd/LoginThrottle.h"
#include "service/upsd/MappingCache.h"
#include "service/upsd/UnitViews.h"
#include "service/upsd/UpsSource.h"
#include "service/upsd/Users.h"

namespace varnex::upsd {

struct SessionContext {
    const UpsSource* source = nullptr;
    MappingCache* catalog = nullptr;
    const Users* users = nullptr;
    LoginBook* book = nullptr;
    std::string version;  // the VER answer
    LoginThrottle* throttle = nullptr;  // failed logins per peer; none: no delay
    LogSink log;  // failed logins, PRIMARY and FSD are told here
    // The units' views, shared by the sessions of a listener; none: the
    // session keeps its own.
    UnitViews* views = nullptr;
    // Held from the throttle's word on a peer to its count of the failure,
    // where sessions run on several threads: two connections of a peer get
    // one guess between them. None: the sessions share one thread.
    std::mutex* logins = nullptr;
};

class Session {
public:
    Session(int id, std::string peerAddress, const SessionContext& context);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The answer to one line (its line end already cut off): one or more
    // lines, each ending in "\n".
    std::string Answer(const std::string& line);
    // True once the client has logged out: the listener closes after the answer.
    bool Closing() const { return m_bClosing; }
    // How long the listener holds the last answer back (and reads no further
    // line): the delay after a failed login; zero otherwise. Reading it clears it.
    std::chrono::milliseconds TakeHold() {
        const auto hold = m_hold;
        m_hold = std::chrono::milliseconds(0);
        return hold;
    }

private:
    std::string List(const std::vector<std::string>& w);
    std::string Get(const std::vector<std::string>& w);
    std::string Login(const std::vector<std::string>& w);
    std::string Primary(const std::vector<std::string>& w);
    std::string ForcedShutdown(const std::vector<std::string>& w);
    // The view of a UPS that is served; an error word ("UNKNOWN-UPS") otherwise.
    std::string FindUps(const std::string& name, std::shared_ptr<const UnitView>* view) const;
    // What LOGIN and PRIMARY open with: one UPS name, a user the username
    // and password name, and a UPS of that name. "" with the user, else the
    // error word. A failed check is counted against the peer, and a peer in
    // its delay is refused unchecked.
    std::string UserForUps(const std::vector<std::string>& w, const User** user);
    std::string Credentials(const User** user);
    void Tell(Severity severity, const std::string& text) const;

    int m_id;
    std::string m_peer;
    SessionContext m_ctx;
    std::unique_ptr<UnitViews> m_ownViews;  // where the context brings none
    std::string m_username;
    std::string m_password;
    bool m_bUsernameSet = false;
    bool m_bPasswordSet = false;
    std::string m_loggedInTo;  // the UPS of LOGIN, "" before
    std::vector<std::string> m_primaryOf;
    bool m_bClosing = false;
    std::chrono::milliseconds m_hold{0};
};

// "ERR <word>\n".
std::string ErrorLine(const std::string& word);

}  // namespace varnex::upsd
