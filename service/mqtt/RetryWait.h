// The wait of the MQTT output's network thread between connection attempts:
// on the clock (ClockWait), or a test's own that notes the back-off asked
// for. Wait is called by that thread; Cancel by the one that stops it.
#pragma once
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace varnex::service {

class RetryWait {
public:
    virtual ~RetryWait() = default;
    // Returns after `seconds`, or at once once cancelled.
    virtual void Wait(int seconds) = 0;
    // Ends the wait in hand, and every later one.
    virtual void Cancel() = 0;
};

class ClockWait : public RetryWait {
public:
    void Wait(int seconds) override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_cancelled; });
    }
    void Cancel() override {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cancelled = true;
        }
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_cancelled = false;
};

}  // namespace varnex::service
