// A simulated UPS that answers one YD/T 1363.3 request per answer group: each
// CID2 it knows brings back DATAFLAG (01 while any alarm is active, else 00)
// at position 13 and then that group's fields, from position 15, each a
// FLOAT (8 characters), a WORD (4) or a BYTE (2) of one quantity of
// UpsReadings. Every answer of a group moves that group's step on by one for
// that address, so the values swing a little from poll to poll. Another
// CID2 gets RTN "04" without INFO; the INFO of a request is not looked at.
// The concrete models are tables of groups (see their headers for the
// positions).
//
// A model with a story of its own lays out its answers itself (Info) and may
// ask more of the base: a group whose requests must carry a given INFO (RTN
// "06" without INFO otherwise), a DATAFLAG that is always 00 or none at all,
// one step count a unit shares between its groups, and text fields (their
// characters sent as they are).
#pragma once
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "sim/YdtModel.h"
#include "sim/models/UpsReadings.h"

namespace varnex::sim {

enum class UpsEncoding { kFloat, kWord, kByte, kText };

// What INFO holds before a group's fields.
enum class UpsDataFlag {
    kAlarms,  // 01 while any alarm is active, else 00
    kZero,    // always 00
    kNone,    // nothing: the fields start at position 13
};

// Whose answers move a step on.
enum class UpsStepCount {
    kPerGroup,  // each group of a unit counts its own answers
    kPerUnit,   // a unit counts all its answers together
};

struct UpsField {
    int quantity;  // UpsQuantity
    UpsEncoding encoding;
};

// Short names of the encodings, for the field tables of the models.
namespace field_encoding {
inline constexpr UpsEncoding F = UpsEncoding::kFloat;
inline constexpr UpsEncoding W = UpsEncoding::kWord;
inline constexpr UpsEncoding B = UpsEncoding::kByte;
}  // namespace field_encoding

struct UpsGroupLayout {
    const char* cid2;
    const UpsField* fields;
    int count;
    const char* requestInfo = nullptr;  // the INFO its requests must carry; nullptr: any
    UpsDataFlag dataFlag = UpsDataFlag::kAlarms;
};

// The first `Count` alarms of UpsReadings in their order, each a BYTE: the
// alarm group of a unit that reports them all one after another.
template <int Count>
struct UpsAlarmFields {
    UpsField field[Count];
    UpsAlarmFields() {
        for (int k = 0; k < Count; ++k) field[k] = UpsField{kAlarmFirst + k, UpsEncoding::kByte};
    }
};

constexpr int kUpsFirstField = 15;  // after "~" VER ADR CID1 RTN LENGTH and DATAFLAG

// Characters a field takes in INFO (a text: as many as it has, 0 here).
int UpsFieldWidth(UpsEncoding encoding);
// The decoder name that reads a field back ("FLOAT", "WORD", "BYTE", "UINT").
const char* UpsDecoderName(UpsEncoding encoding);
// The characters of a field in INFO: a FLOAT of `value`, a WORD or BYTE of
// `value` rounded, or `text` as it is.
std::string UpsFieldText(UpsEncoding encoding, double value, const std::string& text = {});
// The group of `groups` answering `cid2`, or nullptr.
const UpsGroupLayout* FindUpsGroup(const UpsGroupLayout* groups, int count,
                                   const std::string& cid2);
// The DATAFLAG characters of a group's answer, `anyAlarm` for kAlarms.
const char* UpsDataFlagText(UpsDataFlag dataFlag, bool anyAlarm);

// Any thread may call it: the answer counts are kept under its lock; the layout
// never changes.
class UpsGroupModel : public YdtModel {
public:
    UpsGroupModel(std::string ver, std::string cid1, const UpsGroupLayout* groups, int count,
                  UpsStepCount steps = UpsStepCount::kPerGroup);

    int GroupCount() const { return m_count; }
    const UpsGroupLayout& Group(int group) const { return m_groups[group]; }
    // The group answering `cid2`, or -1.
    int GroupOf(const std::string& cid2) const;
    // Position in the answer frame of field k of a group.
    int FieldIndex(int group, int k) const;
    // The INFO of a group's answer for `address` at `step`.
    virtual std::string Info(int group, int address, int step) const;
    // How many answers of a group the unit at `address` has given (with
    // UpsStepCount::kPerUnit: of all its groups).
    int Steps(int group, int address) const;

protected:
    bool Reply(const YdtRequest& request, std::string* rtn, std::string* info) override;

private:
    // The key a group's answers are counted under.
    int StepGroup(int group) const { return m_stepCount == UpsStepCount::kPerUnit ? -1 : group; }

    const UpsGroupLayout* m_groups;
    int m_count;
    UpsStepCount m_stepCount;
    mutable std::mutex m_stepLock;
    std::map<std::pair<int, int>, int> m_steps;  // (StepGroup, address) -> answers given
};

}  // namespace varnex::sim
