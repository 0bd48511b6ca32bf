/*
 * Maps lines to comN names in one directory, which Create picks and announces through the
 * environment, so it has to run first. AssignNumbers must have filled in a line's portNumber
 * before Link or Unlink, because both build the name from it. Link then places a symbolic link or
 * binds a URL, and the destructor clears the names again.
 */
#include "service/PortFolder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

#include "comm/lines/PortMap.h"

namespace varnex::service {

PortFolder::~PortFolder() {
    // Without a path the loop below would try to delete /com1 to /com255.
    if (m_path.empty()) return;
    std::error_code ignored;
    if (m_ownFolder) {
        std::filesystem::remove_all(m_path, ignored);
    } else {
        // The folder was handed in from outside, so only the port names go and the folder stays.
        for (int n = 1; n <= 255; ++n) std::filesystem::remove(m_path + "/com" + std::to_string(n), ignored);
    }
}

bool PortFolder::Create(std::string* why) {
    const char* original = std::getenv("VARNEX_COM_DIR");
    // Read before setenv below replaces it, since Target needs the earlier folder.
    m_originalComDir = original != nullptr ? original : "";
    const char* runtime = std::getenv("RUNTIME_DIRECTORY");
    if (runtime != nullptr && runtime[0] != '\0') {
        std::string first = runtime;
        first = first.substr(0, first.find(':'));
        m_path = first;
        m_ownFolder = false;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/varnex-serve-XXXXXX";
        // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            *why = "cannot make a folder for the port links (" + pattern + "): " + std::strerror(errno);
            return false;
        }
        m_path = buffer.data();
        m_ownFolder = true;
    }
    if (setenv("VARNEX_COM_DIR", m_path.c_str(), 1) != 0) {
        *why = "cannot set VARNEX_COM_DIR";
        return false;
    }
    return true;
}

bool PortFolder::AssignNumbers(std::vector<LineConfig>* lines, const std::vector<LineConfig>& before,
                               std::string* why) {
    // Reserved over the whole list first, so a numbered line further down cannot collide.
    std::set<int> used;
    for (const LineConfig& line : *lines)
        if (!line.NeedsNumber()) used.insert(line.portNumber);
    std::set<LineConfig*> waiting;
    for (LineConfig& line : *lines) {
        if (!line.NeedsNumber()) continue;
        line.portNumber = 0;
        for (const LineConfig& old : before)
            if (old.NeedsNumber() && old.devicePath == line.devicePath && old.url == line.url && old.portNumber > 0 &&
                used.count(old.portNumber) == 0) {
                line.portNumber = old.portNumber;
                used.insert(old.portNumber);
            }
        if (line.portNumber == 0) waiting.insert(&line);
    }
    // New numbers wait until the kept ones are known; otherwise a new line early in the list could
    // take 255 from a later line that had it. With 255 and 254 used, it gets 253.
    for (LineConfig& line : *lines) {
        if (waiting.count(&line) == 0) continue;
        int n = 255;
        while (n > 0 && used.count(n) != 0) --n;
        if (n == 0) {
            *why = "more lines than the 255 port numbers the library opens";
            return false;
        }
        line.portNumber = n;
        used.insert(n);
    }
    return true;
}

std::string PortFolder::Target(const LineConfig& line) const {
    if (!line.devicePath.empty()) return line.devicePath;
    if (!m_originalComDir.empty()) {
        std::string folder = m_originalComDir;
        // A relative link target would be resolved from the link's own folder, not the working
        // directory.
        std::error_code error;
        const auto absolute = std::filesystem::absolute(folder, error);
        if (!error) folder = absolute.string();
        return folder + "/com" + std::to_string(line.portNumber);
    }
    // Serial devices count from zero: port 1 is /dev/ttyS0.
    return "/dev/ttyS" + std::to_string(line.portNumber - 1);
}

bool PortFolder::Link(const LineConfig& line, std::string* why) {
    const std::string link = m_path + "/com" + std::to_string(line.portNumber);
    if (!line.url.empty()) {
        ::unlink(link.c_str());
        return BindPortUrl(static_cast<unsigned>(line.portNumber), line.url, why);
    }
    const std::string target = Target(line);
    ::unlink(link.c_str());
    // symlink fails on an existing name, hence the removal above; it does not check that the
    // target exists.
    if (symlink(target.c_str(), link.c_str()) != 0) {
        *why = "cannot link " + link + " to " + target + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void PortFolder::Unlink(const LineConfig& line) {
    if (!line.url.empty()) UnbindPort(static_cast<unsigned>(line.portNumber));
    ::unlink((m_path + "/com" + std::to_string(line.portNumber)).c_str());
}

}  // namespace varnex::service
