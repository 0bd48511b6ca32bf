// What the YD/T air-conditioner models share: the units of AirUnits behind
// one VER and CID1, addresses 1 to 20 (any other address stays silent). Each
// read CID2 answers with an INFO laid out from what the unit reports now; the
// control CID2, for a model that has one, carries a command of AirUnits in its
// INFO and gets RTN "00" with no INFO when it is carried out, RTN "06" when it
// is refused (nothing changes). Another CID2 gets RTN "04". The concrete
// models are tables of answers (see their headers for the positions).
#pragma once
#include <string>

#include "sim/YdtModel.h"
#include "sim/models/AirUnit.h"

namespace varnex::sim {

// One read answer: its CID2 and its INFO for what a unit reports.
struct AirAnswer {
    const char* cid2;
    std::string (*info)(const AirReadings& readings);
};

// Any thread may call it: what changes is in its AirUnits, under their lock.
class AirUnitModel : public YdtModel {
public:
    AirUnits& Units() { return m_units; }
    const AirUnits& Units() const { return m_units; }

protected:
    // `controlCid2` nullptr: the units take no remote commands.
    AirUnitModel(std::string ver, std::string cid1, const AirAnswer* answers, int count,
                 const char* controlCid2);

    // The INFO of the answer to `cid2` for the unit at `address` ("" for a
    // CID2 that is no read answer).
    std::string InfoOf(const std::string& cid2, int address) const;

    bool Reply(const YdtRequest& request, std::string* rtn, std::string* info) override;

private:
    const AirAnswer* Find(const std::string& cid2) const;

    const AirAnswer* m_answers;
    int m_count;
    const char* m_control;
    AirUnits m_units;
};

}  // namespace varnex::sim
