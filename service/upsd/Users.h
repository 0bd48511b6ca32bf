// The users allowed to log in: a name, a password and whether the user may
// claim a UPS as its primary monitor (PRIMARY, FSD).
#pragma once
#include <string>
#include <vector>

namespace varnex::upsd {

struct User {
    std::string name;
    std::string password;
    bool primary = false;
};

// Read-only once read: any thread may call it.
class Users {
public:
    Users() = default;
    explicit Users(std::vector<User> users) : m_users(std::move(users)) {}

    // The user of that name when the password is its password, else nullptr.
    // The password comparison takes the same time whatever the texts hold.
    const User* Check(const std::string& name, const std::string& password) const;

private:
    std::vector<User> m_users;
};

// True when the texts are equal, in a time that depends on their lengths only.
bool SameSecret(const std::string& a, const std::string& b);

// A password kept in a file of its own (the UPS protocol's users and the
// MQTT broker's alike): its first line, without the line end and without
// blanks at its end. False, with `why` (which never holds the password), when
// it cannot be read or holds no password. `warning` says so when users other
// than the file's owner and group may read or write the file; "" otherwise.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* why, std::string* warning);

}  // namespace varnex::upsd
