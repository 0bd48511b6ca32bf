// Signals "cmd-N" and the answer groups they fall into: one request answers a
// group; a group's poll signals always poll, its other signals only while its
// cached answer is empty.
#pragma once

namespace varnex {

struct SignalGroup {
    int first;             // first signal number of the group
    int last;              // last signal number (stored and decoded)
    int lastPollIfEmpty;   // the signals first..lastPollIfEmpty poll while the slot is empty
    int poll[4];           // poll signals (0 ends the list)
};

// N for the exact text "cmd-N" (N from 1, no sign, no leading zero), else 0.
int SignalNumber(const char* signal);

// The index of the group holding signal `number`, or -1.
int GroupOfSignal(const SignalGroup* groups, int count, int number);

// True when `number` is a poll signal of any group.
bool IsPollSignal(const SignalGroup* groups, int count, int number);

// The poll decision: the signal's group is empty and the signal polls while
// empty, or the signal is a poll signal. `empty(g)` tells whether group g's
// slot of the address is empty.
template <typename EmptyFn>
bool NeedsPoll(const SignalGroup* groups, int count, int number, EmptyFn empty) {
    for (int g = 0; g < count; ++g) {
        const SignalGroup& grp = groups[g];
        if (number >= grp.first && number <= grp.lastPollIfEmpty && empty(g)) return true;
    }
    return IsPollSignal(groups, count, number);
}

}  // namespace varnex
