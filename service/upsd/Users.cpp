/*
 * A login is checked by finding the first user of the given name and comparing passwords byte by
 * byte without stopping at a difference. Passwords can also come from a file, of which only the
 * first line is used.
 */
#include "service/upsd/Users.h"

#include <fstream>

namespace varnex::upsd {

bool SameSecret(const std::string& a, const std::string& b) {
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    // The length difference must be recorded here: the shorter text is padded with zero bytes
    // below, so "ab" and "ab" plus a zero byte would otherwise compare equal.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned char>(x ^ y);
    }
    return diff == 0;
}

const User* Users::Check(const std::string& name, const std::string& password) const {
    const User* match = nullptr;
    bool good = false;
    for (const User& u : m_users) {
        if (u.name != name || match != nullptr) continue;
        match = &u;
        good = SameSecret(u.password, password);
    }
    if (match == nullptr) SameSecret(password, password);  // the same work for an unknown name
    // A user stored with an empty password cannot log in, even by giving an empty one.
    return good && !match->password.empty() ? match : nullptr;
}

bool ReadPasswordFile(const std::string& path, std::string* password, std::string* why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot read the password file " + path;
        return false;
    }
    std::string line;
    std::getline(in, line);
    // The file is opened in binary mode, so a CRLF line end leaves its '\r' on the line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
        *why = "the password file " + path + " holds no password on its first line";
        return false;
    }
    *password = line;
    return true;
}

}  // namespace varnex::upsd
