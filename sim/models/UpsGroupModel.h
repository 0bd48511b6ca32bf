// A simulated UPS that answers one YD/T 1363.3 request per answer group: each
// CID2 it knows brings back DATAFLAG (01 while any alarm is active, else 00)
// at position 13 and then that group's fields, from position 15, each a
// FLOAT (8 characters), a WORD (4) or a BYTE (2) of one quantity of
// UpsReadings. Every answer of a group moves that group's step on by one for
// that address, so the values swing a little from poll to poll. Another
// CID2 gets RTN "04" without INFO; the INFO of a request is not looked at.
// The concrete models are tables of groups (see their headers for the
// positions).
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "sim/YdtModel.h"
#include "sim/models/UpsReadings.h"

namespace varnex::sim {

enum class UpsEncoding { kFloat, kWord, kByte };

struct UpsField {
    int quantity;  // UpsQuantity
    UpsEncoding encoding;
};

struct UpsGroupLayout {
    const char* cid2;
    const UpsField* fields;
    int count;
};

constexpr int kUpsFirstField = 15;  // after "~" VER ADR CID1 RTN LENGTH and DATAFLAG

// Characters a field takes in INFO.
int UpsFieldWidth(UpsEncoding encoding);
// The decoder name that reads a field back ("FLOAT", "WORD", "BYTE").
const char* UpsDecoderName(UpsEncoding encoding);

class UpsGroupModel : public YdtModel {
public:
    UpsGroupModel(std::string ver, std::string cid1, const UpsGroupLayout* groups, int count);

    int GroupCount() const { return m_count; }
    const UpsGroupLayout& Group(int group) const { return m_groups[group]; }
    // The group answering `cid2`, or -1.
    int GroupOf(const std::string& cid2) const;
    // Position in the answer frame of field k of a group.
    int FieldIndex(int group, int k) const;
    // The INFO of a group's answer for `address` at `step`.
    std::string Info(int group, int address, int step) const;
    // How many answers of a group the unit at `address` has given.
    int Steps(int group, int address) const;

protected:
    bool Reply(const YdtRequest& request, std::string* rtn, std::string* info) override;

private:
    const UpsGroupLayout* m_groups;
    int m_count;
    mutable std::mutex m_stepLock;
    std::map<std::pair<int, int>, int> m_steps;  // (group, address) -> answers given
};

}  // namespace varnex::sim
