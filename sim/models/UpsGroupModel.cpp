/*
 * Answers a request by table lookup: Reply finds the group for the CID2, checks the INFO if the
 * group asks for one, takes the next step number and lets Info write the fields. Info computes all
 * readings afresh from address, step and supply fault, so the step counts are the only state that
 * changes here. m_stepLock guards them in both Reply and Steps. Refused requests do not move a
 * step on.
 */
#include "sim/models/UpsGroupModel.h"

#include <cmath>

namespace varnex::sim {
namespace {

int Rounded(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

int UpsFieldWidth(UpsEncoding encoding) {
    switch (encoding) {
        case UpsEncoding::kFloat: return 8;
        case UpsEncoding::kWord: return 4;
        case UpsEncoding::kByte: return 2;
        // A text has no fixed width, so FieldIndex does not count its characters for the fields
        // behind it.
        case UpsEncoding::kText: return 0;
    }
    return 0;
}

const char* UpsDecoderName(UpsEncoding encoding) {
    switch (encoding) {
        case UpsEncoding::kFloat: return "FLOAT";
        case UpsEncoding::kWord: return "WORD";
        case UpsEncoding::kByte: return "BYTE";
        case UpsEncoding::kText: return "UINT";
    }
    return "";
}

std::string UpsFieldText(UpsEncoding encoding, double value, const std::string& text) {
    switch (encoding) {
        case UpsEncoding::kFloat: return FloatHex(static_cast<float>(value));
        case UpsEncoding::kWord: return WordHex(Rounded(value));
        case UpsEncoding::kByte: return ByteHex(Rounded(value));
        case UpsEncoding::kText: return text;
    }
    return std::string();
}

const UpsGroupLayout* FindUpsGroup(const UpsGroupLayout* groups, int count,
                                   const std::string& cid2) {
    // The comparison is exact, so "e1" does not find "E1"; if two rows share a CID2, the first one
    // answers.
    for (int g = 0; g < count; ++g)
        if (cid2 == groups[g].cid2) return &groups[g];
    return nullptr;
}

const char* UpsDataFlagText(UpsDataFlag dataFlag, bool anyAlarm) {
    switch (dataFlag) {
        case UpsDataFlag::kAlarms: return anyAlarm ? "01" : "00";
        case UpsDataFlag::kZero: return "00";
        case UpsDataFlag::kNone: return "";
    }
    return "";
}

UpsGroupModel::UpsGroupModel(std::string ver, std::string cid1, const UpsGroupLayout* groups,
                             int count, UpsStepCount steps)
    : YdtModel(std::move(ver), std::move(cid1), 1, 20),
      m_groups(groups),
      m_count(count),
      m_stepCount(steps) {}

int UpsGroupModel::GroupOf(const std::string& cid2) const {
    const UpsGroupLayout* group = FindUpsGroup(m_groups, m_count, cid2);
    // The found pointer lies inside m_groups, so the difference is the row index.
    return group == nullptr ? -1 : static_cast<int>(group - m_groups);
}

// Adds up the widths of the fields before k; a k past the end gives the position just behind the
// last field.
int UpsGroupModel::FieldIndex(int group, int k) const {
    int index = kUpsFirstField;
    for (int i = 0; i < k && i < m_groups[group].count; ++i)
        index += UpsFieldWidth(m_groups[group].fields[i].encoding);
    return index;
}

// No text is passed to UpsFieldText, so a kText field adds nothing here; a model with such fields
// must override this.
std::string UpsGroupModel::Info(int group, int address, int step) const {
    const UpsReadings r = UpsReadingsOf(address, step, FaultsFor(address).supply);
    const UpsGroupLayout& layout = m_groups[group];
    std::string info = UpsDataFlagText(layout.dataFlag, r.AnyAlarm());
    for (int k = 0; k < layout.count; ++k)
        info += UpsFieldText(layout.fields[k].encoding, r[layout.fields[k].quantity]);
    return info;
}

int UpsGroupModel::Steps(int group, int address) const {
    std::lock_guard<std::mutex> lock(m_stepLock);
    // find rather than [], which would add an entry and cannot be used on a const map. With
    // kPerUnit the key is -1 for every group, so each returns the shared count.
    auto found = m_steps.find({StepGroup(group), address});
    return found == m_steps.end() ? 0 : found->second;
}

bool UpsGroupModel::Reply(const YdtRequest& request, std::string* rtn, std::string* info) {
    const int group = GroupOf(request.cid2);
    if (group < 0) {
        *rtn = kRtnCommand;
        info->clear();
        return true;
    }
    const char* wanted = m_groups[group].requestInfo;
    // Tested before the step is taken, so a refusal leaves the values of the next good answer
    // unchanged.
    if (wanted != nullptr && request.info != wanted) {
        *rtn = kRtnData;
        info->clear();
        return true;
    }
    int step = 0;
    {
        // Reading and incrementing under one lock keeps two requests from getting the same step. A
        // new key starts at 0, so the first answer is step 0. The lock ends before Info is called:
        // Info is virtual, and an override that calls Steps would otherwise lock the same mutex
        // twice.
        std::lock_guard<std::mutex> lock(m_stepLock);
        step = m_steps[{StepGroup(group), request.address}]++;
    }
    *info = Info(group, request.address, step);
    // rtn is left as the caller set it when the answer is good.
    return true;
}

}  // namespace varnex::sim
