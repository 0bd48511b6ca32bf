// The collector's list of outputs, with outputs of the test's own: a reload
// restarts only those that say the new config needs it, one that cannot
// start is left out (and told in the health check) while the rest run, and
// it is tried again on its own until it starts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/Collector.h"

using namespace varnex::service;

namespace {

// What the test's outputs did, and what they are to do.
struct Book {
    std::mutex mutex;
    std::vector<std::string> events;  // "start a", "stop a", ...
    int refusals = 0;                 // starts of "b" still to refuse
    std::string problem;              // what a running "a" says is wrong
    void Note(const std::string& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }
};

// "a" needs a restart when the collector's name changes, "b" when the site
// does; "b" is configured only while the site is not "none".
class TestOutput : public Output {
public:
    TestOutput(Book& book, std::string name, const ServiceConfig& config)
        : m_book(book), m_name(std::move(name)), m_config(config) {}
    bool Start(std::string* why) override {
        std::lock_guard<std::mutex> lock(m_book.mutex);
        if (m_name == "b" && m_book.refusals > 0) {
            --m_book.refusals;
            *why = "b: the port is taken";
            m_book.events.push_back("refused b");
            return false;
        }
        m_book.events.push_back("start " + m_name);
        return true;
    }
    void Stop() override {
        if (m_stopped) return;
        m_stopped = true;
        m_book.Note("stop " + m_name);
    }
    bool NeedsRestart(const ServiceConfig& next) const override {
        return m_name == "a" ? next.collector != m_config.collector : next.site != m_config.site;
    }
    std::string Problem() const override {
        std::lock_guard<std::mutex> lock(m_book.mutex);
        return m_name == "a" ? m_book.problem : "";
    }

private:
    Book& m_book;
    std::string m_name;
    ServiceConfig m_config;
    bool m_stopped = false;
};

std::vector<OutputKind> Kinds(Book& book) {
    auto kind = [&book](const std::string& name) {
        return OutputKind{name, [&book, name](const ServiceConfig& config, const OutputNeeds&) -> std::unique_ptr<Output> {
                              if (name == "b" && config.site == "none") return nullptr;
                              return std::make_unique<TestOutput>(book, name, config);
                          }};
    };
    return {kind("a"), kind("b")};
}

ServiceConfig Named(const std::string& site, const std::string& collector) {
    ServiceConfig config;
    config.site = site;
    config.collector = collector;
    return config;
}

bool Eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

using Events = std::vector<std::string>;

}  // namespace

TEST(CollectorOutputs, AReloadRestartsOnlyTheOutputsItsChangeConcerns) {
    Book book;
    Collector collector(Kinds(book));
    std::string why;
    ASSERT_TRUE(collector.Start(Named("lab", "c1"), &why)) << why;
    EXPECT_EQ(book.Take(), (Events{"start a", "start b"}));
    EXPECT_TRUE(collector.Healthy()) << collector.Problems().front();

    ASSERT_TRUE(collector.Reload(Named("lab", "c1"), &why)) << why;
    EXPECT_EQ(book.Take(), Events{}) << "the same config: every output keeps running";
    ASSERT_TRUE(collector.Reload(Named("lab", "c2"), &why)) << why;
    EXPECT_EQ(book.Take(), (Events{"stop a", "start a"}));
    ASSERT_TRUE(collector.Reload(Named("none", "c2"), &why)) << why;
    EXPECT_EQ(book.Take(), (Events{"stop b"})) << "b's section is gone";
    ASSERT_TRUE(collector.Reload(Named("lab", "c2"), &why)) << why;
    EXPECT_EQ(book.Take(), (Events{"start b"}));

    // What a running output says is wrong is the collector's problem too.
    {
        std::lock_guard<std::mutex> lock(book.mutex);
        book.problem = "a: not connected";
    }
    EXPECT_EQ(collector.Problems(), (std::vector<std::string>{"a: not connected"}));
    collector.Stop();
    EXPECT_EQ(book.Take(), (Events{"stop b", "stop a"})) << "stopped the other way round";
}

TEST(CollectorOutputs, AnOutputThatCannotStartIsLeftOutAndTriedAgainUntilItStarts) {
    Book book;
    Collector collector(Kinds(book));
    std::string why;
    ASSERT_TRUE(collector.Start(Named("lab", "c1"), &why)) << why;
    book.Take();

    {
        std::lock_guard<std::mutex> lock(book.mutex);
        book.refusals = 2;
    }
    EXPECT_FALSE(collector.Reload(Named("lab2", "c1"), &why));
    EXPECT_EQ(why, "b: the port is taken");
    EXPECT_EQ(book.Take(), (Events{"stop b", "refused b"})) << "a runs on";
    EXPECT_EQ(collector.Problems(), (std::vector<std::string>{"b: not running: the port is taken"}));

    // Tried again on its own: refused once more, then it starts.
    ASSERT_TRUE(Eventually([&] { return collector.Healthy(); })) << collector.Problems().front();
    EXPECT_EQ(book.Take(), (Events{"refused b", "start b"}));
    collector.Stop();
}

TEST(CollectorOutputs, AStartWithAnOutputThatCannotStartLeavesNothingRunning) {
    Book book;
    book.refusals = 1;
    Collector collector(Kinds(book));
    std::string why;
    EXPECT_FALSE(collector.Start(Named("lab", "c1"), &why));
    EXPECT_EQ(why, "b: the port is taken");
    EXPECT_EQ(book.Take(), (Events{"start a", "refused b", "stop a"}));
}
