/*
 * Arranges a table's signals for polling and finds the group and poll signal of a single one.
 * PollOrder works on indexes into the table and marks each in `placed` once it is put in the order
 * or ruled out, so that its passes can overlap without reading a signal twice. PlaceOf makes the
 * same choice of poll signal by a walk of its own, so a change to the rule has to be made in both.
 */
#include "service/poll/PollOrder.h"

#include <algorithm>

namespace varnex::catalog {
namespace {

bool Contains(const std::vector<int>& list, int value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

const SignalInfo* FindSignal(const std::vector<SignalInfo>& signals, int number) {
    for (const SignalInfo& s : signals)
        if (SignalNumberOf(s.signal) == number) return &s;
    return nullptr;
}

}  // namespace

SignalPlace PlaceOf(const TypeFacts& facts, const std::vector<SignalInfo>& signals, const SignalInfo& signal) {
    SignalPlace place;
    const int number = SignalNumberOf(signal.signal);
    place.setOnly = Contains(facts.setOnly, number);
    // A set-only signal ends the loop before its first round and keeps group 0, even when a group
    // holds its number.
    for (size_t g = 0; g < facts.groups.size() && !place.setOnly; ++g) {
        const AnswerGroup& group = facts.groups[g];
        if (!group.Holds(number)) continue;
        place.group = static_cast<int>(g) + 1;
        if (Contains(group.polls, number)) {
            place.pollSignal = number;
            break;
        }
        for (int poll : group.polls) {
            const SignalInfo* found = FindSignal(signals, poll);
            if (found == nullptr) continue;
            if (found->sendCmd == signal.sendCmd) {
                place.pollSignal = poll;
                break;
            }
            // Kept as the fallback while the search for the same SendCmd goes on. With polls 4 and
            // 9 both in the table and only 9 matching, 4 is noted first and then replaced by 9.
            if (place.pollSignal == 0) place.pollSignal = poll;
        }
        // The first group that holds the number decides; later groups are not looked at.
        break;
    }
    return place;
}

std::vector<SignalInfo> PollOrder(const TypeFacts& facts, const std::vector<SignalInfo>& signals) {
    std::vector<SignalInfo> order;
    std::vector<bool> placed(signals.size(), false);
    // Marking set-only signals as placed keeps them out of every pass below, the final one for
    // leftovers included.
    for (size_t i = 0; i < signals.size(); ++i)
        if (Contains(facts.setOnly, SignalNumberOf(signals[i].signal))) placed[i] = true;

    auto indexOf = [&](int number) -> int {
        for (size_t i = 0; i < signals.size(); ++i)
            if (SignalNumberOf(signals[i].signal) == number) return static_cast<int>(i);
        return -1;
    };

    if (facts.fillGroupsFirst) {
        // Each group's poll signals first: until every group has an answer, any read polls.
        for (const AnswerGroup& group : facts.groups) {
            for (int number : group.polls) {
                const int at = indexOf(number);
                if (at < 0 || placed[static_cast<size_t>(at)]) continue;
                order.push_back(signals[static_cast<size_t>(at)]);
                placed[static_cast<size_t>(at)] = true;
            }
        }
    }
    for (const AnswerGroup& group : facts.groups) {
        // The poll signals the table holds, in their order.
        std::vector<int> polls;
        for (int number : group.polls) {
            const int at = indexOf(number);
            // After the fill-first pass the poll signals are already placed, so this list stays
            // empty and the group's other signals go to `loose`.
            if (at >= 0 && !placed[static_cast<size_t>(at)]) polls.push_back(at);
        }
        // Each other signal of the group is served by the poll signal with
        // its "SendCmd", else by the group's first poll signal.
        std::vector<std::vector<int>> served(polls.size());
        std::vector<int> loose;
        for (size_t i = 0; i < signals.size(); ++i) {
            const int number = SignalNumberOf(signals[i].signal);
            if (placed[i] || !group.Holds(number) || Contains(group.polls, number)) continue;
            size_t by = 0;
            for (size_t k = 0; k < polls.size(); ++k) {
                if (signals[static_cast<size_t>(polls[k])].sendCmd == signals[i].sendCmd) {
                    by = k;
                    break;
                }
            }
            if (polls.empty()) {
                loose.push_back(static_cast<int>(i));
            } else {
                served[by].push_back(static_cast<int>(i));
            }
        }
        // With polls 1 and 5, signals 2 and 6 sharing the SendCmd of 5 and signal 3 matching
        // neither, a table in number order comes out as 1, 3, 5, 2, 6.
        for (size_t k = 0; k < polls.size(); ++k) {
            order.push_back(signals[static_cast<size_t>(polls[k])]);
            placed[static_cast<size_t>(polls[k])] = true;
            for (int i : served[k]) {
                order.push_back(signals[static_cast<size_t>(i)]);
                placed[static_cast<size_t>(i)] = true;
            }
        }
        for (int i : loose) {
            order.push_back(signals[static_cast<size_t>(i)]);
            placed[static_cast<size_t>(i)] = true;
        }
    }
    // Besides signals of no group, this picks up a second row with a poll signal's number, since
    // indexOf finds only the first.
    for (size_t i = 0; i < signals.size(); ++i)
        if (!placed[i]) order.push_back(signals[i]);
    return order;
}

}  // namespace varnex::catalog
