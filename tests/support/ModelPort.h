// A port wired straight to a simulated device: every request written is cut
// by the model's framing and answered by the model, its delivery faults
// applied; a read takes the answer's bytes. Drivers meet their simulators
// without a line or a thread.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comm/SerialPort.h"
#include "sim/Delivery.h"
#include "sim/DeviceModel.h"
#include "sim/RequestSplitter.h"

namespace varnex::test {

class ModelPort : public CSerialPort {
public:
    explicit ModelPort(sim::DeviceModel& model) : m_model(model), m_splitter(model.Framing()) {}

    std::vector<std::string> requests;  // each Write, in order

    int Write(const char* data, int length) override {
        requests.emplace_back(data, static_cast<size_t>(length > 0 ? length : 0));
        m_pending.clear();
        for (const std::string& request : m_splitter.Feed(data, static_cast<size_t>(length))) {
            sim::Reply reply = m_model.Handle(request);
            m_pending += sim::JoinPieces(sim::PlanDelivery(reply.frame, reply.faults));
        }
        return length;
    }

    int Read(char* buffer, int length, const AnswerRule&) override {
        int n = std::min(length, static_cast<int>(m_pending.size()));
        std::memcpy(buffer, m_pending.data(), static_cast<size_t>(n));
        m_pending.clear();
        return n;
    }

private:
    sim::DeviceModel& m_model;
    sim::RequestSplitter m_splitter;
    std::string m_pending;
};

}  // namespace varnex::test
