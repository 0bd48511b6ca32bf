// The device-type table as the one source the tools and the tests go by:
// every row can be driven whole (so the fault matrix and the thread tests
// take it up), and what a row states agrees with its driver and its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "codec/CommandTable.h"
#include "host/DeviceManager.h"
#include "sim/Models.h"
#include "support/ShippedTable.h"
#include "support/SourceRoot.h"
#include "support/TypesUnderTest.h"

namespace varnex {
namespace {

std::vector<int> NumbersOf(const char* list) {
    std::vector<int> numbers;
    for (const char* p = list; *p != '\0';) {
        char* end = nullptr;
        numbers.push_back(static_cast<int>(std::strtol(p, &end, 10)));
        p = *end == ',' ? end + 1 : end;
        if (end == p && *p != '\0') break;
    }
    return numbers;
}

std::set<int> TableNumbers(const std::string& name) {
    std::set<int> numbers;
    for (const std::string& section : test::SignalSections(test::ShippedTableText(name))) {
        const int n = SignalNumber(section.c_str());
        if (n > 0) numbers.insert(n);
    }
    return numbers;
}

class EveryRow : public ::testing::TestWithParam<int> {
protected:
    const DeviceType& row() const { return DeviceTypes()[GetParam()]; }
};

// A row that reads has what the whole-type tests need; a row left out of
// them would go untested without anything failing.
TEST_P(EveryRow, CanBeDrivenWhole) {
    EXPECT_NE(nullptr, row().create);
    EXPECT_NE(nullptr, row().layout);
    EXPECT_FALSE(test::ShippedTableText(row().name).empty()) << "no shipped table config/" << row().name;
    EXPECT_NE(nullptr, sim::CreateModel(row().name)) << "no simulator model";
    if (row().read == nullptr) return;
    bool underTest = false;
    for (const test::TypeUnderTest& t : test::TypesUnderTest()) underTest = underTest || t.row == GetParam();
    EXPECT_TRUE(underTest) << "left out of the fault matrix and the thread tests";
}

TEST_P(EveryRow, LayoutAgreesWithItself) {
    const TypeLayout layout = row().layout();
    EXPECT_LE(kLowestAddress, layout.firstAddress);
    EXPECT_LE(layout.firstAddress, layout.lastAddress);
    EXPECT_LE(layout.lastAddress, kHighestAddress);
    const int last = LastSignalOf(layout);
    EXPECT_LE(last, kHighestSignalScanned);
    for (int n = 1; n <= last; ++n)
        if (IsPollSignalOf(layout, n)) {
            EXPECT_LE(0, AnswerGroupOf(layout, n)) << "poll signal cmd-" << n;
        }
    const bool groups = layout.groupCount > 0 || layout.groupOfSignal != nullptr;
    EXPECT_NE(groups, row().description.groupNote[0] != '\0') << "groups, or a note saying how reads are answered";
    if (layout.ver != nullptr) {
        EXPECT_NE(nullptr, layout.cid1);
    }
}

// Every signal of the shipped table is read from an answer group (or the
// row says why not), and the set-only signals are exactly the set's.
TEST_P(EveryRow, TableSignalsFallIntoTheGroups) {
    const TypeLayout layout = row().layout();
    const std::vector<int> setOnly = NumbersOf(row().description.setSignals);
    EXPECT_EQ(row().set != nullptr, !setOnly.empty());
    for (int n : setOnly) EXPECT_EQ(-1, AnswerGroupOf(layout, n)) << "set-only cmd-" << n << " lies in a group";
    if (row().description.groupNote[0] != '\0') return;
    for (int n : TableNumbers(row().name)) {
        bool set = false;
        for (int s : setOnly) set = set || s == n;
        if (!set) {
            EXPECT_LE(0, AnswerGroupOf(layout, n)) << "cmd-" << n << " of the table is in no group";
        }
    }
}

// A YD/T group's INFO length is where the last field its signals decode ends
// in the shipped table (INFO begins at 13); for a group asked with several
// commands, the shortest of their answers. A driver that asked more would
// skip its units' true answers, one that asked less would take another
// group's shorter frame for the group's.
TEST_P(EveryRow, YdtGroupsAskTheInfoTheirTablesFieldsEndAt) {
    const TypeLayout layout = row().layout();
    if (layout.ver == nullptr || layout.groupCount == 0) return;
    ASSERT_NE(nullptr, layout.infoLengths) << "a YD/T type states the INFO of each group";
    const std::string root = test::SourceRoot();
    const std::set<int> inTable = TableNumbers(row().name);
    for (int g = 0; g < layout.groupCount; ++g) {
        const SignalGroup& group = layout.groups[g];
        const int last = group.lastDecoded != 0 ? group.lastDecoded : group.last;
        std::map<std::string, int> endOfCommand;  // by the two characters that make the request
        for (int n = group.first; n <= last; ++n) {
            if (inTable.count(n) == 0) continue;
            CommandEntry entry;
            ReadCommandEntry(root.c_str(), row().name, ("cmd-" + std::to_string(n)).c_str(), &entry);
            int& end = endOfCommand[std::string(entry.szSendCmd, strnlen(entry.szSendCmd, 2))];
            end = std::max(end, entry.nIndex + entry.nLen - 13);
        }
        int shortest = 0;
        for (const auto& [command, end] : endOfCommand)
            if (shortest == 0 || end < shortest) shortest = end;
        EXPECT_EQ(shortest, layout.infoLengths[g]) << "group " << g << " (cmd-" << group.first << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(DeviceTypes, EveryRow, ::testing::Range(0, kDeviceTypes),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return test::TestNameOf(DeviceTypes()[info.param].name);
                         });

TEST(SignalLayout, GroupsAndPollSignalsOfTheDriversTables) {
    // Rows 0..2 of a group table; row 2 holds no signal of its own and adds
    // poll signals, and the table maps rows onto answer groups.
    const SignalGroup groups[] = {{1, 10, 10, {1, 5, 0}}, {11, 20, 20, {11, 0}}, {21, 21, 21, {0}}};
    const int answerOf[] = {0, 1, 0};
    TypeLayout plain;
    plain.groups = groups;
    plain.groupCount = 3;
    TypeLayout mapped = plain;
    mapped.answerOf = answerOf;
    TypeLayout byFunction;
    byFunction.groupOfSignal = [](int n) { return n == 4 || n == 9 ? 0 : -1; };
    byFunction.everyReadSends = true;
    struct Case {
        const TypeLayout* layout;
        int signal;
        int group;
        bool poll;
    } cases[] = {
        {&plain, 1, 0, true},       {&plain, 5, 0, true},       {&plain, 6, 0, false},
        {&plain, 11, 1, true},      {&plain, 20, 1, false},     {&plain, 21, 2, false},
        {&plain, 22, -1, false},    {&plain, 0, -1, false},     {&mapped, 21, 0, false},
        {&mapped, 15, 1, false},    {&byFunction, 4, 0, false}, {&byFunction, 5, -1, false},
        {&byFunction, 0, -1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.group, AnswerGroupOf(*c.layout, c.signal)) << c.signal;
        EXPECT_EQ(c.poll, IsPollSignalOf(*c.layout, c.signal)) << c.signal;
    }
    EXPECT_EQ(21, LastSignalOf(plain));
    EXPECT_EQ(9, LastSignalOf(byFunction));
    EXPECT_EQ(0, LastSignalOf(TypeLayout{}));
}

}  // namespace
}  // namespace varnex
