#include "service/upsd/LoginBook.h"

namespace varnex::upsd {

void LoginBook::Add(const std::string& ups, int session, const std::string& address) {
    m_logins[ups][session] = address;
}

void LoginBook::Remove(int session) {
    for (auto it = m_logins.begin(); it != m_logins.end();) {
        it->second.erase(session);
        it = it->second.empty() ? m_logins.erase(it) : std::next(it);
    }
}

int LoginBook::Count(const std::string& ups) const {
    auto found = m_logins.find(ups);
    return found == m_logins.end() ? 0 : static_cast<int>(found->second.size());
}

std::vector<std::string> LoginBook::Clients(const std::string& ups) const {
    std::vector<std::string> out;
    auto found = m_logins.find(ups);
    if (found != m_logins.end())
        for (const auto& entry : found->second) out.push_back(entry.second);
    return out;
}

}  // namespace varnex::upsd
