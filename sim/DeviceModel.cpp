/*
 * Handle picks the faults for the request's address, then has the derived model build the frame
 * with them. The same faults travel in the reply for the delivery step. The mutex guards only the
 * fault settings and is not held while a frame is built.
 */
#include "sim/DeviceModel.h"

namespace varnex::sim {

Reply DeviceModel::Handle(const std::string& request) {
    Reply reply;
    reply.faults = FaultsFor(AddressOf(request));
    // Set before the silent check, so a silent device still echoes.
    if (reply.faults.echo) reply.echo = request;
    if (reply.faults.silent) return reply;
    reply.frame = Answer(request, reply.faults);
    return reply;
}

Reply DeviceModel::Unprompted() {
    Reply reply;
    reply.faults = FaultsFor(-1);
    if (reply.faults.silent) return reply;
    reply.frame = UnpromptedFrame(reply.faults);
    return reply;
}

std::string DeviceModel::UnpromptedFrame(const Faults& /*faults*/) { return std::string(); }

void DeviceModel::SetFaults(const Faults& faults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shared = faults;
}

void DeviceModel::SetFaults(int address, const Faults& faults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_byAddress[address] = faults;
}

void DeviceModel::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_shared = Faults{};
    m_byAddress.clear();
}

Faults DeviceModel::FaultsFor(int address) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto found = m_byAddress.find(address);
    // An address's own faults replace the shared ones whole; the two are not merged.
    return found != m_byAddress.end() ? found->second : m_shared;
}

int DeviceModel::AddressOf(const std::string& /*request*/) const { return -1; }

}  // namespace varnex::sim
