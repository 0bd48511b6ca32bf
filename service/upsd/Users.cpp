/*
 * Checks a client's login against the configured users and reads a password from the first line of
 * its own file.
 */
#include "service/upsd/Users.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace varnex::upsd {

bool SameSecret(const std::string& a, const std::string& b) {
    const size_t n = a.size() > b.size() ? a.size() : b.size();
    // Unequal lengths count as a difference from the start: missing bytes are compared as 0, so
    // "a" and "a" followed by a zero byte would otherwise pass as equal.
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
        // The first user of a name decides; later duplicates are ignored, and the loop runs on to
        // the end.
        if (u.name != name || match != nullptr) continue;
        match = &u;
        good = SameSecret(u.password, password);
    }
    if (match == nullptr) SameSecret(password, password);  // the same work for an unknown name
    // A user configured with an empty password is never accepted, even when the client sends an
    // empty one.
    return good && !match->password.empty() ? match : nullptr;
}

bool ReadPasswordFile(const std::string& path, std::string* password, std::string* why, std::string* warning) {
    warning->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *why = "cannot read the password file " + path;
        return false;
    }
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    // Only blanks at the end were cut, so leading ones belong to the password. On failure
    // `password` stays untouched.
    if (line.empty()) {
        *why = "the password file " + path + " holds no password on its first line";
        return false;
    }
    *password = line;
    struct stat info {};
    // Mode 0644 has the read bit for others and warns; 0640 does not. A failed stat only loses the
    // warning, since the password is already read.
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & (S_IROTH | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        *warning = "the password file " + path + " may be read by every user (mode " + mode +
                   "): let only the service read it (chmod 600), or under systemd hand it over as a "
                   "credential (LoadCredential=NAME:" + path +
                   " in the unit, password_file: /run/credentials/varnex.service/NAME)";
    }
    return true;
}

}  // namespace varnex::upsd
