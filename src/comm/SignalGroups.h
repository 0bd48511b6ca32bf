// Signals "cmd-N" and the answer groups they fall into: one request answers a
// group; a group's poll signals always poll, its other signals only while its
// cached answer is empty.
#pragma once

namespace varnex {

struct SignalGroup {
    int first;             // first signal number of the group
    int last;              // last signal number stored into the group's slot
    int lastPollIfEmpty;   // the signals first..lastPollIfEmpty poll while the slot is empty
    int poll[4];           // poll signals (0 ends the list)
    // The optional rest; the defaults give a group whose signals first..last
    // are stored and decoded alike.
    int lastDecoded = 0;         // last signal decoded from this slot (0: `last`); a signal
                                 // stored here but decoded from a later group (stored twice)
                                 // lies past it
    int quiet = 0;               // a signal of first..lastPollIfEmpty that never polls while
                                 // the slot is empty (0: none)
    bool bits = false;           // "BIT" fields decode StaBit..EndBit, not bit 0
    const char* type = nullptr;  // decoder type fixed for the group (null: the entry's)
};

// N for the exact text "cmd-N" (N from 1, no sign, no leading zero), else 0.
int SignalNumber(const char* signal);

// The index of the first group that decodes signal `number`, or -1.
int GroupOfSignal(const SignalGroup* groups, int count, int number);

// True when group g stores signal `number` (a signal may be stored into several).
bool GroupStores(const SignalGroup& group, int number);

// True when `number` is a poll signal of any group.
bool IsPollSignal(const SignalGroup* groups, int count, int number);

// True when the group's slot holds the answers of several commands (it has
// several poll signals): a signal decodes only its own command's answer.
bool AskedWithSeveral(const SignalGroup& group);

// True when `number` polls while group g's slot is empty.
bool PollsWhileEmpty(const SignalGroup& group, int number);

// The poll decision: the signal's group is empty and the signal polls while
// empty, or the signal is a poll signal. `empty(g)` tells whether group g's
// slot of the address is empty.
template <typename EmptyFn>
bool NeedsPoll(const SignalGroup* groups, int count, int number, EmptyFn empty) {
    for (int g = 0; g < count; ++g)
        if (PollsWhileEmpty(groups[g], number) && empty(g)) return true;
    return IsPollSignal(groups, count, number);
}

}  // namespace varnex
