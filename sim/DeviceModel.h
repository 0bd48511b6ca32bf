// A simulated device: whole requests in, answer bytes out. The model says how
// its requests are framed on the line and holds the faults it is told to
// show, for every address or for one address.
#pragma once
#include <map>
#include <mutex>
#include <string>

#include "sim/Faults.h"
#include "sim/RequestSplitter.h"

namespace varnex::sim {

// A model's answer to one request, with the faults its delivery must show.
struct Reply {
    std::string frame;  // empty: no answer
    std::string echo;   // the request, when the line echoes it; sent before the frame
    Faults faults;
};

// Any thread may call it: the faults are kept under its lock, and every model
// keeps what its answers change under a lock or in atomics of its own, so that
// a test reads and changes a model while a server asks it.
class DeviceModel {
public:
    DeviceModel() = default;
    virtual ~DeviceModel() = default;
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    // How a byte stream is cut into this device's requests.
    virtual RequestFraming Framing() const = 0;

    // The answer to one whole request, frame faults applied. Thread-safe
    // against the fault setters.
    Reply Handle(const std::string& request);

    // A device that talks by itself sends a message every this many
    // milliseconds; 0 (the default): it only answers requests.
    virtual int UnpromptedIntervalMs() const { return 0; }
    // Its next message of its own, with the faults its delivery must show
    // (those for every address); an empty frame sends nothing.
    Reply Unprompted();

    // Faults for every address (replacing the earlier ones).
    void SetFaults(const Faults& faults);
    // Faults for one address; they take the place of the shared ones there.
    void SetFaults(int address, const Faults& faults);
    // Back to a healthy device everywhere.
    void ClearFaults();
    // The bus address a request is for, or -1 when the model cannot tell.
    int RequestAddress(const std::string& request) const { return AddressOf(request); }
    // The faults that apply to a request for `address` (-1: no address known).
    Faults FaultsFor(int address) const;

protected:
    // The bus address a request is for, or -1 when it cannot be told.
    virtual int AddressOf(const std::string& request) const;
    // The answer frame, with the frame faults applied; empty for no answer.
    virtual std::string Answer(const std::string& request, const Faults& faults) = 0;
    // The bytes of a message of its own, frame faults applied.
    virtual std::string UnpromptedFrame(const Faults& faults);

private:
    mutable std::mutex m_mutex;
    Faults m_shared;
    std::map<int, Faults> m_byAddress;
};

}  // namespace varnex::sim
