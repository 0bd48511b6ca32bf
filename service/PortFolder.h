// The collector's own folder of comN links. The library opens port N as
// $VARNEX_COM_DIR/comN (else the system's Nth serial device); a line given
// by device path needs a number, so every line's port is linked here and the
// collector points VARNEX_COM_DIR at this folder: a numbered port to where
// the library would have opened it, a device path under the number it was
// given. A network line (a URL) gets a number the same way and is bound to
// its URL in this process (BindPortUrl) instead of linked.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "service/Config.h"

namespace varnex::service {

class PortFolder {
public:
    PortFolder() = default;
    ~PortFolder();  // removes the folder
    PortFolder(const PortFolder&) = delete;
    PortFolder& operator=(const PortFolder&) = delete;

    // Makes the folder ($RUNTIME_DIRECTORY when systemd gives one, else a
    // fresh one under $TMPDIR or /tmp) and sets VARNEX_COM_DIR to it. Call
    // before any thread starts.
    bool Create(std::string* why);
    const std::string& Path() const { return m_path; }

    // Gives each device-path or network line of `lines` a number no numbered line uses:
    // the one it had in `before` when it is still free, else the highest
    // free one. False when there are more lines than numbers.
    static bool AssignNumbers(std::vector<LineConfig>* lines, const std::vector<LineConfig>& before,
                              std::string* why);

    // The line's comN link, or a network line's binding; false with `why`.
    bool Link(const LineConfig& line, std::string* why);
    void Unlink(const LineConfig& line);

private:
    std::string Target(const LineConfig& line) const;

    std::string m_path;
    std::string m_originalComDir;  // VARNEX_COM_DIR as the collector was started with
    bool m_ownFolder = false;
};

}  // namespace varnex::service
