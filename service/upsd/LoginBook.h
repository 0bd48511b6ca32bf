// What the sessions of one listener share: who is logged in to which UPS
// (GET NUMLOGINS, LIST CLIENT) and which UPS a primary has flagged for
// forced shutdown (FSD, shown in ups.status until the listener stops).
// Any thread may call it.
#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace varnex::upsd {

class LoginBook {
public:
    void Add(const std::string& ups, int session, const std::string& address);
    // Forgets every login of a session.
    void Remove(int session);
    int Count(const std::string& ups) const;
    // The addresses of the sessions logged in to `ups`, in session order.
    std::vector<std::string> Clients(const std::string& ups) const;

    void SetForcedShutdown(const std::string& ups);
    bool ForcedShutdown(const std::string& ups) const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::map<int, std::string>> m_logins;  // ups -> session -> address
    std::set<std::string> m_forced;
};

}  // namespace varnex::upsd
