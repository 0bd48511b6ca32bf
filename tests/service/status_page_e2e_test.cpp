// The status page as an operator sees it: a real headless Chromium loads `/`
// from a running `varnex serve` over simulated units of three kinds and
// reads what the page shows: every line and unit, their readings by name
// with units, a unit that goes offline when its simulator stops and comes
// back when it starts again, all without the page being loaded again, and
// the collector itself gone. Texts a device or a table puts in the page show
// as text, and run nothing. The browser reaches only the collector, on
// loopback. Every wait is for what the page shows, with a generous deadline.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "service/Browser.h"
#include "service/ServeRig.h"
#include "sim/Models.h"
#include "sim/PtyServer.h"
#include "sim/models/CommandLineUpsModel.h"
#include "support/TempDir.h"

using namespace varnex::test;
using nlohmann::json;

namespace {

constexpr int kWaitMs = 60000;  // generous: every wait ends as soon as the page shows what it waits for

// What the page shows of each unit, read from its DOM as a person reads it.
const char* const kReadUnits = R"JS(
return Array.from(document.querySelectorAll('#units .unit')).map(function (a) {
  return {
    key: a.dataset.key, off: a.classList.contains('off'),
    name: a.querySelector('h3').textContent, badge: a.querySelector('.badge').textContent,
    state: a.querySelector('.age').textContent, text: a.textContent,
    readings: Array.from(a.querySelectorAll('.readings tbody tr')).map(function (tr) {
      return {reading: tr.children[0].children[0].textContent, label: tr.children[0].children[1].textContent,
              value: tr.children[1].textContent, unit: tr.children[2].textContent};
    })
  };
});)JS";

const char* const kReadLines = R"JS(
return Array.from(document.querySelectorAll('#lines tbody tr')).map(function (tr) {
  return Array.from(tr.children).map(function (td) { return td.textContent; });
});)JS";

// The unit of that name as the page shows it (null when it has none).
json UnitNamed(const json& units, const std::string& name) {
    if (units.is_array())
        for (const json& u : units)
            if (u["name"] == name) return u;
    return nullptr;
}

// The value the page shows for a reading of a unit ("" when it shows none).
const json* ReadingOf(const json& unit, const std::string& reading) {
    if (unit.is_object())
        for (const json& r : unit["readings"])
            if (r["reading"] == reading) return &r;
    return nullptr;
}

bool IsNumber(const json* reading) {
    if (reading == nullptr) return false;
    const std::string value = (*reading)["value"].get<std::string>();
    char* end = nullptr;
    std::strtod(value.c_str(), &end);
    return !value.empty() && end != nullptr && *end == '\0';
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StatusPage : public ::testing::Test {
protected:
    TempDir dir;
    Process serve;
    int metricsPort = FreePort();
    std::unique_ptr<Browser> browser;
    struct Simulated {
        std::unique_ptr<varnex::sim::DeviceModel> model;
        std::unique_ptr<varnex::sim::PtyServer> server;
        int port = 0;
    };
    std::vector<Simulated> sims;

    void SetUp() override {
        if (!Browser::Installed()) GTEST_SKIP() << "chromium and chromedriver are not installed";
        dir.Write("com/.keep", "");
        browser = std::make_unique<Browser>(dir.path());
    }
    void TearDown() override {
        browser.reset();
        serve.Stop();
        for (Simulated& s : sims)
            if (s.server) s.server->Stop();
        if (HasFailure()) std::cerr << "--- collector log ---\n" << serve.Log();
    }
    std::string Com() const { return dir.path() + "/com"; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(metricsPort) + path; }

    // A simulated unit on COM port `port`: the table's own model unless one is given.
    void Simulate(const std::string& table, int port, std::unique_ptr<varnex::sim::DeviceModel> model = nullptr) {
        Simulated s;
        s.model = model ? std::move(model) : varnex::sim::CreateModel(table);
        ASSERT_TRUE(s.model != nullptr) << table;
        s.port = port;
        sims.push_back(std::move(s));
        StartSimulator(sims.size() - 1);
    }
    void StartSimulator(size_t i) {
        sims[i].server = std::make_unique<varnex::sim::PtyServer>(*sims[i].model, Com(), sims[i].port);
        ASSERT_TRUE(sims[i].server->Start()) << sims[i].server->Error();
    }
    void StopSimulator(size_t i) {
        sims[i].server->Stop();
        sims[i].server.reset();
    }

    void StartServe(const std::string& lines, const std::string& host = VARNEX_SOURCE_DIR) {
        const std::string config = "site: lab\ncollector: host-a\nhost: " + host + "\nlines:\n" + lines +
                                   "metrics:\n  listen: 127.0.0.1:" + std::to_string(metricsPort) + "\n";
        ASSERT_TRUE(serve.Start({VARNEX_CLI, "serve", "--config", dir.Write("serve.yaml", config)},
                                dir.path() + "/serve.log", {{"VARNEX_COM_DIR", Com()}}));
        ASSERT_TRUE(WaitForPort(metricsPort, kWaitMs)) << serve.Log();
    }
    static std::string Line(const std::string& name, int port, const std::string& table,
                            const std::string& extra = "") {
        return "  - name: " + name + "\n    port: " + std::to_string(port) + "\n    table: " + table +
               "\n    addresses: 1\n    every: 200ms\n    max_age: 2s\n" + extra;
    }

    // Opens the page in the browser.
    void Open() {
        ASSERT_TRUE(browser->Start(1640, 1000))
            << browser->Error() << "\n" << ReadFile(dir.path() + "/chromedriver.log");
        ASSERT_TRUE(browser->Go(Url("/"))) << browser->Error();
    }
    // Waits until every unit named shows on the page with `ready` true of it.
    bool WaitForUnits(const std::vector<std::string>& names,
                      const std::function<bool(const std::string& name, const json& unit)>& ready, json* units) {
        return WaitUntil(
            [&] {
                *units = browser->Run(kReadUnits);
                for (const std::string& name : names)
                    if (!ready(name, UnitNamed(*units, name))) return false;
                return true;
            },
            kWaitMs);
    }
};

// Online, with a value for each of `readings` that is a number in its unit.
bool OnlineWith(const json& unit, const std::vector<std::pair<std::string, std::string>>& readings) {
    if (!unit.is_object() || unit["off"] != false || unit["badge"] != "online") return false;
    for (const auto& r : readings) {
        const json* shown = ReadingOf(unit, r.first);
        if (!IsNumber(shown) || (*shown)["unit"] != r.second) return false;
    }
    return true;
}

// The figures of a load of the page, for people who weigh it (not judged).
void ReportWeight(Browser& browser) {
    const json figures = browser.Run(R"JS(
var nav = performance.getEntriesByType('navigation')[0];
var first = performance.getEntriesByName('varnex-first-status')[0];
var files = performance.getEntriesByType('resource').map(function (e) {
  return {name: e.name, bytes: e.decodedBodySize, wire: e.transferSize};
});
return {page: nav.decodedBodySize, files: files, loaded: nav.loadEventEnd, shown: first ? first.startTime : null};)JS");
    std::cout << "status page load: " << figures.dump() << std::endl;
}

}  // namespace

TEST_F(StatusPage, ShowsEveryLineAndUnitAndFollowsAUnitOfflineAndBackWithoutReloading) {
    Simulate("kehua.ini", 3);
    Simulate("daikin.ini", 4);
    Simulate("batteryadu.ini", 5);
    Simulate("scantak_3c.ini", 6);
    StartServe(Line("ups", 3, "kehua.ini") + Line("air", 4, "daikin.ini") + Line("battery", 5, "batteryadu.ini") +
               Line("ups-b", 6, "scantak_3c.ini"));
    ASSERT_NO_FATAL_FAILURE(Open());
    // A mark of this load of the document: a reload would lose it.
    browser->Run("window.loadedOnce = true; return true;");

    // Each unit, online, with its readings by name and unit.
    const std::map<std::string, std::vector<std::pair<std::string, std::string>>> expected = {
        {"ups-1", {{"input.voltage", "V"}, {"output.current", "A"}}},
        {"ups-b-1", {{"input.voltage", "V"}, {"ups.load", "%"}}},
        {"air-1", {{"return.temperature", "\xC2\xB0" "C"}, {"return.humidity", "%"}}},
        {"battery-1", {{"battery.string.voltage", "V"}, {"ambient.temperature", "\xC2\xB0" "C"}}},
    };
    json units;
    ASSERT_TRUE(WaitForUnits({"ups-1", "ups-b-1", "air-1", "battery-1"},
                             [&](const std::string& name, const json& u) { return OnlineWith(u, expected.at(name)); },
                             &units))
        << units.dump(1);
    EXPECT_EQ(units.size(), 4u) << units.dump(1);
    for (const json& u : units) EXPECT_NE(u["state"].get<std::string>().find("last good exchange"), std::string::npos);
    // Marks on a card and a reading's row: a page that rebuilt them on each
    // refresh, instead of bringing them up to date, would lose them (and flicker).
    ASSERT_EQ(browser->Run("var card = document.querySelector('#units [data-key=\"air/1\"]');"
                           "card.marked = true; card.querySelector('.readings tbody tr').marked = true;"
                           "return true;"),
              true);
    // A section that is no reading is not shown: the UPS's output voltage is
    // named once, by another section.
    const json ups = UnitNamed(units, "ups-1");
    for (const json& r : ups["readings"]) EXPECT_NE(r["reading"], "-") << ups.dump(1);

    // Every line, open, with its last cycle and error rate.
    json lines;
    ASSERT_TRUE(WaitUntil(
        [&] {
            lines = browser->Run(kReadLines);
            if (!lines.is_array() || lines.size() != 4) return false;
            for (const json& l : lines)
                if (l[2] != "open" || l[3].get<std::string>().find(" ms") == std::string::npos ||
                    l[4].get<std::string>().find('%') == std::string::npos)
                    return false;
            return true;
        },
        kWaitMs))
        << lines.dump(1);
    ReportWeight(*browser);

    // Everything the page loaded came from the collector; nothing else was asked for.
    const json resources = browser->Run(
        "return performance.getEntriesByType('resource').map(function (e) { return e.name; })"
        ".concat([location.href]);");
    ASSERT_TRUE(resources.is_array());
    for (const json& r : resources) EXPECT_EQ(r.get<std::string>().rfind(Url("/"), 0), 0u) << r;

    // The UPS's simulator stops: its unit turns offline and says why, with
    // no value left; the others stay online.
    StopSimulator(0);
    ASSERT_TRUE(WaitForUnits({"ups-1", "ups-b-1", "air-1", "battery-1"},
                             [&](const std::string& name, const json& u) {
                                 if (name != "ups-1") return OnlineWith(u, expected.at(name));
                                 if (!u.is_object() || u["off"] != true || u["badge"] != "offline") return false;
                                 for (const json& r : u["readings"])
                                     if (r["value"] != "\xE2\x80\x94") return false;
                                 return u["state"].get<std::string>().rfind("offline: ", 0) == 0;
                             },
                             &units))
        << units.dump(1);
    EXPECT_TRUE(browser->WaitFor("return document.getElementById('summary').textContent.indexOf('1 offline') >= 0;",
                                 kWaitMs));
    std::string shot = dir.path() + "/status-page.png";
    if (const char* wanted = std::getenv("VARNEX_STATUS_SCREENSHOT")) shot = wanted;
    ASSERT_TRUE(browser->Screenshot(shot));
    EXPECT_EQ(ReadFile(shot).substr(0, 8), "\x89PNG\r\n\x1a\n");

    // It starts again: the unit is back online with its readings.
    StartSimulator(0);
    ASSERT_TRUE(WaitForUnits({"ups-1", "ups-b-1", "air-1", "battery-1"},
                             [&](const std::string& name, const json& u) { return OnlineWith(u, expected.at(name)); },
                             &units))
        << units.dump(1);
    EXPECT_EQ(browser->Run("return window.loadedOnce === true;"), true) << "the page was loaded again";
    EXPECT_EQ(browser->Run("var card = document.querySelector('#units [data-key=\"air/1\"]');"
                           "return card.marked === true && card.querySelector('.readings tbody tr').marked === true;"),
              true)
        << "the page built its content anew";

    // The collector stops: the page says it is not answering, and keeps what it showed.
    serve.Stop();
    EXPECT_TRUE(browser->WaitFor(
        "return document.body.className === 'stale' && document.querySelectorAll('#units .unit').length === 4 && "
        "document.getElementById('updated').textContent.indexOf('collector not answering') === 0;",
        kWaitMs));
}

namespace {

// A UPS whose identity answer carries markup and quotes as its model (a
// text-line device's answer is printable ASCII, or it is no answer: bytes
// outside UTF-8 come from the table here).
const std::string kDeviceText = "<img src=x onerror=pwned=1>\"'&";

class MarkupUps : public varnex::sim::CommandLineUpsModel {
protected:
    std::string Answer(const std::string& request, const varnex::sim::Faults& faults) override {
        const std::string answer = CommandLineUpsModel::Answer(request, faults);
        if (request.rfind("QI", 0) != 0 || answer.empty()) return answer;
        std::string model = kDeviceText;
        model.resize(40, ' ');
        return "#VARNEX-SIM      " + model + " V1.07     \r";
    }
};

// `text` with its first `from` (which must be there) replaced by `to`.
void Replace(std::string* text, const std::string& from, const std::string& to) {
    const size_t at = text->find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text->replace(at, from.size(), to);
}

}  // namespace

TEST_F(StatusPage, TextsFromADeviceATableAndTheConfigShowAsTextAndRunNothing) {
    // The shipped table, its names holding markup, quotes and bytes outside UTF-8.
    std::string table = ReadFile(std::string(VARNEX_SOURCE_DIR) + "/config/kehua.ini");
    Replace(&table, "Name=Model\nSendCmd=QI\nIndex=17\nLen=10\n", "Name=Model\nSendCmd=QI\nIndex=17\nLen=40\n");
    Replace(&table, "Reading=output.current\n",
            "Reading=output.current\nLabel=phase=<script>window.pwned=2</script>\n");
    Replace(&table, "Reading=output.realpower\n", "Reading=<b onmouseover=pwned=3>\"power\"</b>\xFE\n");
    dir.Write("host/config/kehua.ini", table);
    Simulate("kehua.ini", 3, std::make_unique<MarkupUps>());
    StartServe(Line("ups", 3, "kehua.ini",
                    "    description: '<script>window.pwned=4</script> \"quoted\" ''single'' & more'\n"),
               dir.path() + "/host");
    ASSERT_NO_FATAL_FAILURE(Open());

    const std::string fffd = "\xEF\xBF\xBD";
    json units;
    ASSERT_TRUE(WaitForUnits({"ups-1"},
                             [&](const std::string&, const json& u) {
                                 const json* model = ReadingOf(u, "device.model");
                                 return model != nullptr && (*model)["value"] != "\xE2\x80\x94";
                             },
                             &units))
        << units.dump(1);
    const json ups = UnitNamed(units, "ups-1");
    const std::string text = ups["text"].get<std::string>();
    EXPECT_EQ((*ReadingOf(ups, "device.model"))["value"].get<std::string>().rfind(
                  kDeviceText, 0),
              0u)
        << ups.dump(1);
    const json* current = ReadingOf(ups, "output.current");
    ASSERT_NE(current, nullptr) << ups.dump(1);
    EXPECT_EQ((*current)["label"], "phase=<script>window.pwned=2</script>");
    EXPECT_NE(ReadingOf(ups, "<b onmouseover=pwned=3>\"power\"</b>" + fffd), nullptr) << ups.dump(1);
    EXPECT_NE(text.find("<script>window.pwned=4</script> \"quoted\" 'single' & more"), std::string::npos) << text;

    // Nothing of it became markup: the page's own script is its only one,
    // it has no image nor bold text, and nothing ran.
    EXPECT_EQ(browser->Run("return document.querySelectorAll('script').length;"), 1);
    EXPECT_EQ(browser->Run("return document.querySelectorAll('img, b').length;"), 0);
    EXPECT_EQ(browser->Run("return typeof window.pwned;"), "undefined");
    // The page's figures as they went out are UTF-8 the browser took whole.
    EXPECT_EQ(browser->Run("return document.title.indexOf('lab') === 0;"), true);
}
