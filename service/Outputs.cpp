/*
 * Pairs each output's name with the function that makes it; a new kind needs a row here, placed
 * where it should start.
 */
#include "service/Output.h"
#include "service/metrics/MetricsServer.h"
#include "service/mqtt/MqttOutput.h"
#include "service/snmp/SnmpOutput.h"
#include "service/upsd/UpsdOutput.h"

namespace varnex::service {

std::vector<OutputKind> OutputKinds() {
    return {
        {"metrics", &MetricsServer::Make},
        {"mqtt", &MqttOutput::Make},
        {"upsd", &UpsdOutput::Make},
        {"snmp", &SnmpOutput::Make},
    };
}

}  // namespace varnex::service
