/*
 * Keeps two tables behind one mutex: logins, nested as UPS, session and address, and the set of
 * UPS names flagged for forced shutdown. Sessions add themselves after a granted login and are
 * removed as a whole when destroyed. A flag is independent of the logins, and nothing here clears
 * it.
 */
#include "service/upsd/LoginBook.h"

namespace varnex::upsd {

void LoginBook::Add(const std::string& ups, int session, const std::string& address) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_logins[ups][session] = address;
}

void LoginBook::Remove(int session) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto it = m_logins.begin(); it != m_logins.end();) {
        it->second.erase(session);
        // A UPS without logins is dropped with its last session; erase hands back the next
        // iterator, which keeps the walk valid.
        it = it->second.empty() ? m_logins.erase(it) : std::next(it);
    }
}

int LoginBook::Count(const std::string& ups) const {
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_logins.find(ups);
    return found == m_logins.end() ? 0 : static_cast<int>(found->second.size());
}

std::vector<std::string> LoginBook::Clients(const std::string& ups) const {
    std::vector<std::string> out;
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = m_logins.find(ups);
    if (found != m_logins.end())
        for (const auto& entry : found->second) out.push_back(entry.second);
    return out;
}

void LoginBook::SetForcedShutdown(const std::string& ups) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_forced.insert(ups);
}

bool LoginBook::ForcedShutdown(const std::string& ups) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_forced.count(ups) != 0;
}

}  // namespace varnex::upsd
