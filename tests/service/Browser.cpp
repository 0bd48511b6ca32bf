/*
 * Drives a browser by turning each action into one HTTP request to a chromedriver process on
 * loopback. Start has to succeed first, because it sets the port and the session id that the other
 * actions build their paths from. All of them go through Command, which clears the error text,
 * sends the request and unwraps the "value" of the answer.
 */
#include "service/Browser.h"

#include <httplib.h>

#include <fstream>
#include <thread>

#include "upsd/Programs.h"

namespace varnex::test {
namespace {

std::string Chromium() { return FindProgram({"chromium", "chromium-browser"}); }
std::string Driver() { return FindProgram({"chromedriver"}); }

// Collects 6 bits per character and emits a byte whenever 8 are held. For "TWFu", T (19) and W
// (22) make 12 bits, 1238; shifted right by 4 that gives 77, 'M', and 4 bits stay for the next
// byte. Bits left over at the end are dropped.
std::string FromBase64(const std::string& text) {
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;  // padding, line breaks
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    return out;
}

}  // namespace

Browser::Browser(std::string folder) : m_folder(std::move(folder)) {}

Browser::~Browser() {
    // The session has to end before the driver stops, since chromedriver is what carries out the
    // command. Without a session id there is nothing to end.
    if (!m_session.empty()) Command("DELETE", "/session/" + m_session, nullptr);
    m_driver.Stop();
}

bool Browser::Installed() { return !Chromium().empty() && !Driver().empty(); }

bool Browser::Start(int width, int height) {
    m_port = FreePort();
    if (!m_driver.Start({Driver(), "--port=" + std::to_string(m_port), "--log-path=" + m_folder + "/chromedriver.log"},
                        m_folder + "/chromedriver.out")) {
        m_error = "chromedriver did not start";
        return false;
    }
    if (!WaitForPort(m_port, 60000)) {
        m_error = "chromedriver did not listen";
        return false;
    }
    const nlohmann::json args = {
        "--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
        "--window-size=" + std::to_string(width) + "," + std::to_string(height),
        "--user-data-dir=" + m_folder + "/profile",
        // Loopback only: any other address goes to a proxy nothing serves,
        // and no name but localhost resolves.
        "--proxy-server=http://127.0.0.1:1", "--proxy-bypass-list=<-loopback>;127.0.0.1",
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost, EXCLUDE 127.0.0.1",
        "--disable-background-networking", "--disable-component-update", "--disable-sync",
        "--disable-default-apps", "--disable-extensions", "--disable-domain-reliability",
        "--disable-client-side-phishing-detection", "--disable-breakpad", "--no-pings", "--no-first-run",
        "--no-default-browser-check", "--metrics-recording-only",
        "--disable-features=Translate,MediaRouter,OptimizationHints,AutofillServerCommunication"};
    const nlohmann::json options = {{"binary", Chromium()}, {"args", args}};
    // The JSON library reads a brace list as an object only if each element is a pair starting
    // with a string, hence the doubled braces: a single pair alone would become an array.
    const nlohmann::json capabilities = {
        {"capabilities", {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", options}}}}}};
    const nlohmann::json value = Command("POST", "/session", capabilities);
    // A failed Command has already set the error; the text here covers an answer that arrived
    // without a session id.
    if (!value.is_object() || !value.contains("sessionId")) {
        if (m_error.empty()) m_error = "no session: " + value.dump();
        return false;
    }
    m_session = value["sessionId"].get<std::string>();
    return true;
}

// A successful navigation answers with a JSON null, so only a discarded value or an error text
// counts as failure.
bool Browser::Go(const std::string& url) {
    // Navigating returns once the document has loaded.
    return !Command("POST", "/session/" + m_session + "/url", {{"url", url}}).is_discarded() && m_error.empty();
}

// The protocol wants "args" even for a script that takes none.
nlohmann::json Browser::Run(const std::string& script) {
    return Command("POST", "/session/" + m_session + "/execute/sync",
                   {{"script", script}, {"args", nlohmann::json::array()}});
}

bool Browser::WaitFor(const std::string& script, int timeoutMs) {
    // Only a JSON true ends the wait; 1, a string or null does not. A script that throws counts as
    // not yet true and is tried again until the time is up.
    return WaitUntil([&] { return Run(script) == true; }, timeoutMs);
}

bool Browser::Screenshot(const std::string& path) {
    const nlohmann::json value = Command("GET", "/session/" + m_session + "/screenshot", nullptr);
    if (!value.is_string()) return false;
    std::ofstream out(path, std::ios::binary);
    out << FromBase64(value.get<std::string>());
    // The stream also reports a path that could not be opened, so that gives false too.
    return static_cast<bool>(out);
}

// Each call wipes the previous error, so Error() must be read before the next command. Failure
// returns a discarded value, distinct from the null a successful command may answer.
nlohmann::json Browser::Command(const char* method, const std::string& path, const nlohmann::json& body) {
    m_error.clear();
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(30);
    client.set_read_timeout(120);  // a browser that starts on a loaded machine takes its time
    const std::string text = body.is_null() ? "{}" : body.dump();
    httplib::Result result = std::string(method) == "GET"      ? client.Get(path)
                             : std::string(method) == "DELETE" ? client.Delete(path)
                                                                : client.Post(path, text, "application/json");
    if (!result) {
        m_error = std::string(method) + " " + path + ": no answer from chromedriver";
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // With exceptions turned off, a body that is not JSON parses to a discarded value instead of
    // throwing.
    const nlohmann::json answer = nlohmann::json::parse(result->body, nullptr, false);
    if (answer.is_discarded() || !answer.contains("value")) {
        m_error = std::string(method) + " " + path + ": " + result->body;
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // Checked after parsing because WebDriver puts the details of an error under "value" as well,
    // and these go into the message.
    if (result->status != 200) {
        m_error = std::string(method) + " " + path + ": " + answer["value"].dump();
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return answer["value"];
}

}  // namespace varnex::test
