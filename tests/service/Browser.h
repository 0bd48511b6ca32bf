// A headless Chromium that a test drives over the WebDriver protocol:
// chromedriver on a free loopback port (started and stopped by pid), one
// browser session whose pages run as they would for a person. The browser
// reaches nothing but loopback: every other address goes to a proxy that is
// not there, names other than localhost do not resolve, and its own
// background traffic (updates, sync, safe browsing, metrics) is off.
#pragma once
#include <nlohmann/json.hpp>

#include <string>

#include "service/ServeRig.h"

namespace varnex::test {

class Browser {
public:
    // `folder`: where its profile and logs go.
    explicit Browser(std::string folder);
    ~Browser();  // ends the session and stops chromedriver
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // True when chromium and chromedriver are installed.
    static bool Installed();
    // Starts chromedriver and opens a session with a window of that size;
    // false with Error() saying why.
    bool Start(int width, int height);
    // Loads the page and waits until its document has loaded.
    bool Go(const std::string& url);
    // Runs `script` (the body of a function) in the page; its return value, null on failure.
    nlohmann::json Run(const std::string& script);
    // Waits until `script` returns true, checking often; false when timeoutMs passed first.
    bool WaitFor(const std::string& script, int timeoutMs);
    // Writes a PNG of the window to `path`.
    bool Screenshot(const std::string& path);
    const std::string& Error() const { return m_error; }
    std::string Log() const { return m_driver.Log(); }

private:
    // One WebDriver command; its "value", null (with Error()) on failure.
    nlohmann::json Command(const char* method, const std::string& path, const nlohmann::json& body);

    std::string m_folder;
    Process m_driver;
    int m_port = 0;
    std::string m_session;
    std::string m_error;
};

}  // namespace varnex::test
