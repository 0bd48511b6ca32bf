// The cells that read a wrong value today: each row is a type and a line
// condition under which some read gave a value that is not the unit's true
// current one, with 0. A listed cell must still read wrong; once its read
// path is mended the test says so, and the row goes. A cell not listed must
// read right. A row whose fault the read path cannot mend says why above
// it: the table is the documented limit of what a read can tell.
#pragma once
#include <cstring>

namespace varnex::test::oracle {

struct KnownWrong {
    const char* type;
    const char* condition;
    const char* read;  // what was read against the truth when the row was written
};

inline const KnownWrong kKnownWrong[] = {
    // cannot be told on the line: an answer is data characters and a sum, of one length per command,
    // naming neither the unit nor the function asked.
    {"sda_ii.ini", "late_same_unit",
     "cmd-38@1 read \"39\" with 0; nothing reported within a minute (6 reads)"},
    // cannot be told on the line: an answer is data characters and a sum, of one length per command,
    // naming neither the unit nor the function asked.
    {"sda_ii.ini", "late_other_unit",
     "cmd-1@2 read \"223\" with 0; nothing reported within a minute (118 reads)"},
    // cannot be told on the line: an answer is data characters and a sum, of one length per command,
    // naming neither the unit nor the function asked.
    {"sda_ii.ini", "repeated_answer",
     "cmd-38@1 read \"212\" with 0; nothing reported within a minute (10 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"sda_ii.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"138\" with 0; nothing reported within a minute (36 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"Paradigmups.ini", "late_same_unit",
     "cmd-15@1 read \"31.761950\" with 0; nothing reported within a minute (81 reads)"},
    // cannot be told on the line: the first unit's late frames are skipped in the second unit's
    // exchanges by their ADR, but one that lands in the first unit's own next exchange names no
    // CID2 and fits the group asked for: byte for byte a sound answer.
    {"Paradigmups.ini", "late_other_unit",
     "cmd-3@1 read \"0.798991\" with 0; nothing reported within a minute (272 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"Paradigmups.ini", "repeated_answer",
     "cmd-14@1 read \"739114112107900131871468829016064.000000\" with 0; nothing reported within a minute (264 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"Paradigmups.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"-0.000000\" with 0; nothing reported within a minute (13 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"hipulse_u.ini", "late_same_unit",
     "cmd-16@1 read \"0.000000\" with 0; nothing reported within a minute (82 reads)"},
    // cannot be told on the line: the first unit's late frames are skipped in the second unit's
    // exchanges by their ADR, but one that lands in the first unit's own next exchange names no
    // CID2 and fits the group asked for: byte for byte a sound answer.
    {"hipulse_u.ini", "late_other_unit",
     "cmd-3@1 read \"0.000000\" with 0; nothing reported within a minute (256 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"hipulse_u.ini", "repeated_answer",
     "cmd-15@1 read \"53605660.000000\" with 0; nothing reported within a minute (246 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"hipulse_u.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"-368294552928256.000000\" with 0; nothing reported within a minute (14 reads)"},
    // not on the line: the type's answers never go stale (its documented caching), so the refused
    // group's last answer is served however old.
    {"hipulse_u.ini", "one_group_refused",
     "cmd-2@1 read \"-0.000000\" with 0; nothing reported within a minute (13 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"upsuh31.ini", "late_same_unit",
     "cmd-22@1 read \"92\" with 0; nothing reported within a minute (46 reads)"},
    // not on the line: the type keeps one answer per group for the whole line (its documented cache
    // shape), so a read of one unit is served the answer of the unit polled last.
    {"upsuh31.ini", "late_other_unit",
     "cmd-2@1 read \"35033509265408.000000\" with 0; nothing reported within a minute (110 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"upsuh31.ini", "repeated_answer",
     "cmd-21@1 read \"220\" with 0; nothing reported within a minute (86 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"upsuh31.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"0.000000\" with 0; nothing reported within a minute (20 reads)"},
    {"kehua.ini", "late_same_unit",
     "cmd-3@1 read \"619.7\" with 0; true \"787.9\" (20 reads)"},
    {"kehua.ini", "repeated_answer",
     "cmd-14@1 read \"264.6\" with 0; nothing reported within a minute (37 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"kehua.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"911.1\" with 0; nothing reported within a minute (1 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"dme3000.ini", "late_same_unit",
     "cmd-5@1 read \"-110190961641517353034317824.000000\" with 0; nothing reported within a minute (36 reads)"},
    // cannot be told on the line: the first unit's late frames are skipped in the second unit's
    // exchanges by their ADR, but one that lands in the first unit's own next exchange names no
    // CID2 and fits the group asked for: byte for byte a sound answer.
    {"dme3000.ini", "late_other_unit",
     "cmd-3@1 read \"-0.000000\" with 0; nothing reported within a minute (82 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"dme3000.ini", "repeated_answer",
     "cmd-5@1 read \"-160095056.000000\" with 0; nothing reported within a minute (68 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"dme3000.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"-2797181925071771367611826176.000000\" with 0; nothing reported within a minute (3 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"ul33.ini", "late_same_unit",
     "cmd-13@1 read \"-89551543919150172109265470190058995712.000000\" with 0; nothing reported within a minute (128 reads)"},
    // not on the line: the type keeps one answer per group for the whole line (its documented cache
    // shape), so a read of one unit is served the answer of the unit polled last.
    {"ul33.ini", "late_other_unit",
     "cmd-2@1 read \"31601.736328\" with 0; nothing reported within a minute (176 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"ul33.ini", "repeated_answer",
     "cmd-12@1 read \"-1817931892046140801024.000000\" with 0; nothing reported within a minute (168 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"ul33.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"1044629568.000000\" with 0; nothing reported within a minute (11 reads)"},
    // cannot be told on the line: every read sends the same request, and the late answer names the
    // unit and the function asked: byte for byte a sound answer.
    {"emerson_cm.ini", "late_same_unit",
     "cmd-10@1 read \"0\" with 0; true \"1\" (7 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"emerson_cm.ini", "stale_bytes_at_connect",
     "cmd-4@1 read \"24\" with 0; nothing reported within a minute (1 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"upsuh11.ini", "late_same_unit",
     "cmd-20@1 read \"48\" with 0; nothing reported within a minute (51 reads)"},
    // not on the line: the type keeps one answer per group for the whole line (its documented cache
    // shape), so a read of one unit is served the answer of the unit polled last.
    {"upsuh11.ini", "late_other_unit",
     "cmd-2@1 read \"-0.000000\" with 0; nothing reported within a minute (70 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"upsuh11.ini", "repeated_answer",
     "cmd-19@1 read \"113\" with 0; nothing reported within a minute (52 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"upsuh11.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"-3297632492567064146345984.000000\" with 0; nothing reported within a minute (18 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"daikin.ini", "late_same_unit",
     "cmd-3@1 read \"-0.000000\" with 0; nothing reported within a minute (11 reads)"},
    // cannot be told on the line: the first unit's late frames are skipped in the second unit's
    // exchanges by their ADR, but one that lands in the first unit's own next exchange names no
    // CID2 and fits the group asked for: byte for byte a sound answer.
    {"daikin.ini", "late_other_unit",
     "cmd-4@1 read \"-0.000000\" with 0; nothing reported within a minute (10 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"daikin.ini", "repeated_answer",
     "cmd-2@1 read \"-23486261248.000000\" with 0; nothing reported within a minute (14 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"daikin.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"10101\" with 0; nothing reported within a minute (1 reads)"},
    {"scantak_3c.ini", "late_same_unit",
     "cmd-15@1 read \"634\" with 0; nothing reported within a minute (16 reads)"},
    {"scantak_3c.ini", "repeated_answer",
     "cmd-14@1 read \"947.9\" with 0; nothing reported within a minute (17 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"scantak_3c.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"227.6\" with 0; nothing reported within a minute (13 reads)"},
    {"delta.ini", "late_same_unit",
     "cmd-11@1 read \"3\" with 0; nothing reported within a minute (15 reads)"},
    {"delta.ini", "repeated_answer",
     "cmd-11@1 read \"2\" with 0; nothing reported within a minute (62 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"delta.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"0\" with 0; nothing reported within a minute (1 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"m84c5z.ini", "late_same_unit",
     "cmd-4@1 read \"1\" with 0; nothing reported within a minute (23 reads)"},
    // cannot be told on the line: the first unit's late frames are skipped in the second unit's
    // exchanges by their ADR, but one that lands in the first unit's own next exchange names no
    // CID2 and fits the group asked for: byte for byte a sound answer.
    {"m84c5z.ini", "late_other_unit",
     "cmd-3@1 read \"11011\" with 0; nothing reported within a minute (54 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"m84c5z.ini", "repeated_answer",
     "cmd-3@1 read \"00011\" with 0; nothing reported within a minute (42 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"m84c5z.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"00000\" with 0; nothing reported within a minute (2 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"upsnxr.ini", "late_same_unit",
     "cmd-17@1 read \"0.000000\" with 0; nothing reported within a minute (160 reads)"},
    // cannot be told on the line: the first unit's late frames are skipped in the second unit's
    // exchanges by their ADR, but one that lands in the first unit's own next exchange names no
    // CID2 and fits the group asked for: byte for byte a sound answer.
    {"upsnxr.ini", "late_other_unit",
     "cmd-3@1 read \"3936101975074262292103168.000000\" with 0; nothing reported within a minute (356 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"upsnxr.ini", "repeated_answer",
     "cmd-16@1 read \"77434943975181484282186713981675110400.000000\" with 0; nothing reported within a minute (336 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"upsnxr.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"-10322917749491236864.000000\" with 0; nothing reported within a minute (15 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"batteryadu.ini", "late_same_unit",
     "cmd-4@1 read \"0.000000\" with 0; nothing reported within a minute (62 reads)"},
    // cannot be told on the line: the first unit's late frames are skipped in the second unit's
    // exchanges by their ADR, but one that lands in the first unit's own next exchange names no
    // CID2 and fits the group asked for: byte for byte a sound answer.
    {"batteryadu.ini", "late_other_unit",
     "cmd-3@1 read \"0.000000\" with 0; nothing reported within a minute (120 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"batteryadu.ini", "repeated_answer",
     "cmd-3@1 read \"0.000000\" with 0; nothing reported within a minute (110 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"batteryadu.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"-20374883692974564179968.000000\" with 0; nothing reported within a minute (2 reads)"},
    {"upsmonitorlan.ini", "late_same_unit",
     "cmd-8@1 read \"771\" with 0; nothing reported within a minute (17 reads)"},
    {"upsmonitorlan.ini", "repeated_answer",
     "cmd-7@1 read \"326.0\" with 0; nothing reported within a minute (22 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"upsmonitorlan.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"759.9\" with 0; nothing reported within a minute (6 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"sk6000.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"11727\" with 0; true \"10253\" (1 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"Battery.ini", "late_same_unit",
     "cmd-4@1 read \"0.000000\" with 0; nothing reported within a minute (61 reads)"},
    // cannot be told on the line: the first unit's late frames are skipped in the second unit's
    // exchanges by their ADR, but one that lands in the first unit's own next exchange names no
    // CID2 and fits the group asked for: byte for byte a sound answer.
    {"Battery.ini", "late_other_unit",
     "cmd-3@1 read \"0.000000\" with 0; nothing reported within a minute (120 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"Battery.ini", "repeated_answer",
     "cmd-3@1 read \"0.000000\" with 0; nothing reported within a minute (112 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"Battery.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"0.000000\" with 0; nothing reported within a minute (2 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"Battery2000.ini", "late_same_unit",
     "cmd-47@1 read \"32\" with 0; nothing reported within a minute (35 reads)"},
    // cannot be told on the line: the first unit's late frames are skipped in the second unit's
    // exchanges by their ADR, but one that lands in the first unit's own next exchange names no
    // CID2 and fits the group asked for: byte for byte a sound answer.
    {"Battery2000.ini", "late_other_unit",
     "cmd-3@1 read \"-3061447.500000\" with 0; nothing reported within a minute (162 reads)"},
    // cannot be told on the line: a frame of this unit that came after its own exchange (late, or said
    // again) names no CID2 and carries at least the INFO the group asked for needs: byte for byte a
    // sound answer to it.
    {"Battery2000.ini", "repeated_answer",
     "cmd-47@1 read \"219\" with 0; nothing reported within a minute (68 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"Battery2000.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"2911002689536.000000\" with 0; nothing reported within a minute (2 reads)"},
    {"santak_shiwei.ini", "late_same_unit",
     "cmd-12@1 read \"390\" with 0; nothing reported within a minute (11 reads)"},
    {"santak_shiwei.ini", "late_other_unit",
     "cmd-1@2 read \"347.1\" with 0; nothing reported within a minute (45 reads)"},
    {"santak_shiwei.ini", "repeated_answer",
     "cmd-11@1 read \"186.0\" with 0; nothing reported within a minute (26 reads)"},
    // cannot be told on the line: the held answer arrives whole and sound after the first request was
    // written, before the unit's own (a network line drains what its server holds before the first
    // request).
    {"santak_shiwei.ini", "stale_bytes_at_connect",
     "cmd-1@1 read \"278.0\" with 0; nothing reported within a minute (10 reads)"},
};

inline const KnownWrong* KnownWrongOf(const char* type, const char* condition) {
    for (const KnownWrong& row : kKnownWrong)
        if (std::strcmp(row.type, type) == 0 && std::strcmp(row.condition, condition) == 0) return &row;
    return nullptr;
}

}  // namespace varnex::test::oracle
