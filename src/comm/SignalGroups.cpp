/*
 * Reads a signal's number from its text and answers, from the caller's table of groups, which
 * group decodes it and whether it calls for a poll. Nothing is kept between calls. The 0 given for
 * text of another form belongs to no group and never polls.
 */
#include "comm/SignalGroups.h"

namespace varnex {

int SignalNumber(const char* signal) {
    if (signal == nullptr) return 0;
    const char prefix[] = "cmd-";
    // Stops at the first difference, so a text shorter than the prefix is not read past its
    // terminator.
    for (int i = 0; i < 4; ++i)
        if (signal[i] != prefix[i]) return 0;
    const char* p = signal + 4;
    if (*p < '1' || *p > '9') return 0;
    int number = 0;
    for (int digits = 0; *p != '\0'; ++p, ++digits) {
        // Six digits at most, so number cannot overflow: "cmd-999999" gives 999999, a seventh
        // digit gives 0.
        if (*p < '0' || *p > '9' || digits >= 6) return 0;
        number = number * 10 + (*p - '0');
    }
    return number;
}

int GroupOfSignal(const SignalGroup* groups, int count, int number) {
    if (number <= 0) return -1;
    for (int g = 0; g < count; ++g) {
        // With last 20 and lastDecoded 15, signal 18 is passed over here and left to a later
        // group.
        int lastDecoded = groups[g].lastDecoded != 0 ? groups[g].lastDecoded : groups[g].last;
        if (number >= groups[g].first && number <= lastDecoded) return g;
    }
    return -1;
}

bool GroupStores(const SignalGroup& group, int number) {
    return number > 0 && number >= group.first && number <= group.last;
}

bool IsPollSignal(const SignalGroup* groups, int count, int number) {
    if (number <= 0) return false;
    for (int g = 0; g < count; ++g)
        for (int k = 0; k < 4 && groups[g].poll[k] != 0; ++k)
            if (groups[g].poll[k] == number) return true;
    return false;
}

bool AskedWithSeveral(const SignalGroup& group) { return group.poll[0] != 0 && group.poll[1] != 0; }

bool PollsWhileEmpty(const SignalGroup& group, int number) {
    return number > 0 && number >= group.first && number <= group.lastPollIfEmpty &&
           number != group.quiet;
}

}  // namespace varnex
