#include "oracle/Conditions.h"

namespace varnex::test::oracle {
namespace {

constexpr uint64_t kAfter = PlayedLine::kAnswerAfterMs;
// After the answer window of the exchange (a little over 3000 ms): the
// answer reaches the line inside the next exchange.
constexpr uint64_t kLateMs = 3200;
// An answer that has to come after the late one of the exchange before it.
constexpr uint64_t kBehindLateMs = 400;

void Send(Delivery& d, std::vector<std::pair<uint64_t, std::string>> pieces, int64_t ownLast) {
    d.pieces = std::move(pieces);
    d.ownLastMs = d.frame.empty() ? -1 : ownLast;
}

bool Odd(const Delivery& d) { return d.number % 2 == 1; }

// Reasons, from the type's facts.
const char* Always(const TypeTraits&) { return nullptr; }
const char* NeedsRequests(const TypeTraits& t) {
    return t.writes ? nullptr : "writes nothing: it takes what the unit sends by itself";
}
const char* NeedsTwoUnits(const TypeTraits& t) {
    if (const char* why = NeedsRequests(t)) return why;
    return t.twoUnits ? nullptr : "the address plays no part on the line: every unit is sent the same requests";
}
const char* NeedsTwoRequests(const TypeTraits& t) {
    if (const char* why = NeedsRequests(t)) return why;
    return t.requests >= 2 ? nullptr : "one request answers every signal: there is no other group";
}
const char* NeedsText(const TypeTraits& t) {
    return IsText(t.family) ? nullptr : "its answers are not text lines";
}

void Clean(Delivery&, const CellState&) {}

// Every other answer comes after its window; the others wait behind it.
void LateSameUnit(Delivery& d, const CellState&) {
    if (d.frame.empty()) return;
    if (Odd(d)) Send(d, {{kLateMs, d.frame}}, kLateMs);
    else Send(d, {{kBehindLateMs, d.frame}}, kBehindLateMs);
}

// The first unit answers after its window, into the second unit's exchange.
void LateOtherUnit(Delivery& d, const CellState& s) {
    if (d.frame.empty()) return;
    if (s.readingUnit == s.firstUnit) Send(d, {{kLateMs, d.frame}}, kLateMs);
    else Send(d, {{kBehindLateMs, d.frame}}, kBehindLateMs);
}

// Each answer comes again 15 ms after it, past the turnaround before the next request.
void Repeated(Delivery& d, const CellState&) {
    if (d.frame.empty()) return;
    Send(d, {{kAfter, d.frame}, {kAfter + 15, d.frame}}, kAfter);
}

// The answer to the request asked before this one follows each answer at once.
void TrailingOtherGroup(Delivery& d, const CellState&) {
    if (d.frame.empty()) return;
    Send(d, {{kAfter, d.frame + d.otherFrame}}, kAfter);
}

// An answer in a state the unit never reported, held by the line and sent in
// three pieces 0, 10 and 30 ms after the first request, then the unit's own.
void StaleAtConnect(Delivery& d, const CellState&) {
    if (d.number != 0 || d.frame.empty()) return;
    const std::string& old = d.older.empty() ? d.frame : d.older;
    const size_t third = old.size() / 3;
    Send(d,
         {{0, old.substr(0, third)}, {10, old.substr(third, third)}, {30, old.substr(2 * third)},
          {kAfter + 80, d.frame}},
         kAfter + 80);
}
// Every third exchange, an old answer was arriving when the request was
// written: its head went with the purge before the request, its tail arrives
// behind it, then the unit's own answer.
void StaleMidSession(Delivery& d, const CellState&) {
    if (d.number % 3 != 2 || d.frame.empty()) return;
    const std::string& old = d.older.empty() ? d.frame : d.older;
    const size_t third = old.size() / 3;
    Send(d, {{0, old.substr(third, third)}, {10, old.substr(2 * third)}, {kAfter + 80, d.frame}}, kAfter + 80);
}

void MissingFields(Delivery& d, const CellState&) {
    if (!Odd(d) || d.frame.empty()) return;
    d.shape = WithoutLastFields(d.family, d.frame);
    Send(d, {{kAfter, d.shape.bytes}}, kAfter);
}
void EmptyField(Delivery& d, const CellState&) {
    if (!Odd(d) || d.frame.empty()) return;
    d.shape = WithEmptyField(d.family, d.frame);
    Send(d, {{kAfter, d.shape.bytes}}, kAfter);
}
// A "NAK" line instead of the answer.
void NakLine(Delivery& d, const CellState&) {
    if (!Odd(d) || d.frame.empty()) return;
    d.pieces = {{kAfter, "NAK\r"}};
    d.ownLastMs = -1;
}
// An empty line, then the answer.
void BlankLineFirst(Delivery& d, const CellState&) {
    if (!Odd(d) || d.frame.empty()) return;
    Send(d, {{kAfter, "\r"}, {kAfter + 40, d.frame}}, kAfter + 40);
}
void LineFeedFirst(Delivery& d, const CellState&) {
    if (!Odd(d) || d.frame.empty()) return;
    Send(d, {{kAfter, "\n" + d.frame}}, kAfter);
}
void NulFirst(Delivery& d, const CellState&) {
    if (!Odd(d) || d.frame.empty()) return;
    Send(d, {{kAfter, std::string(1, '\0') + d.frame}}, kAfter);
}

// The answer starts 2850 ms into the window and ends after it.
void CutByWindow(Delivery& d, const CellState&) {
    if (!Odd(d) || d.frame.empty()) return;
    const size_t half = d.frame.size() / 2;
    Send(d, {{2850, d.frame.substr(0, half)}, {3100, d.frame.substr(half)}}, 3100);
}

// Pieces of four bytes 20 ms apart (each pause shorter than the quiet gap).
void ShortPauses(Delivery& d, const CellState&) {
    if (d.frame.empty()) return;
    std::vector<std::pair<uint64_t, std::string>> pieces;
    uint64_t at = kAfter;
    for (size_t i = 0; i < d.frame.size(); i += 4, at += 20) pieces.emplace_back(at, d.frame.substr(i, 4));
    Send(d, pieces, static_cast<int64_t>(at - 20));
}
// One pause of 150 ms in the middle of the answer (longer than the quiet gap).
void LongPause(Delivery& d, const CellState&) {
    if (d.frame.empty()) return;
    const size_t half = d.frame.size() / 2;
    Send(d, {{kAfter, d.frame.substr(0, half)}, {kAfter + 150, d.frame.substr(half)}}, kAfter + 150);
}

// The refused request gets the unit's refusal (or nothing) instead of its answer.
void RefusedGroup(Delivery& d, const CellState& s) {
    if (!s.refusing || d.request != s.refusedRequest) return;
    const std::string refusal = Refusal(d.family, d.frame);
    d.pieces.clear();
    if (!refusal.empty()) d.pieces.emplace_back(kAfter, refusal);
    d.ownLastMs = -1;
}

const Condition kConditions[] = {
    {"clean", Scenario::kPasses, Always, Clean},
    {"late_same_unit", Scenario::kPasses, NeedsRequests, LateSameUnit},
    {"late_other_unit", Scenario::kTwoUnits, NeedsTwoUnits, LateOtherUnit},
    {"repeated_answer", Scenario::kPasses, NeedsRequests, Repeated},
    {"trailing_other_group", Scenario::kPasses, NeedsTwoRequests, TrailingOtherGroup},
    {"stale_bytes_at_connect", Scenario::kPasses, NeedsRequests, StaleAtConnect},
    {"stale_bytes_mid_session", Scenario::kPasses, NeedsRequests, StaleMidSession},
    {"missing_fields", Scenario::kPasses, NeedsText, MissingFields},
    {"empty_field", Scenario::kPasses, NeedsText, EmptyField},
    {"nak_line", Scenario::kPasses, NeedsText, NakLine},
    {"blank_line_first", Scenario::kPasses, NeedsText, BlankLineFirst},
    {"line_feed_first", Scenario::kPasses, NeedsText, LineFeedFirst},
    {"nul_first", Scenario::kPasses, NeedsText, NulFirst},
    {"cut_by_window", Scenario::kPasses, NeedsRequests, CutByWindow},
    {"short_pauses", Scenario::kPasses, Always, ShortPauses},
    {"long_pause", Scenario::kPasses, Always, LongPause},
    {"one_group_refused", Scenario::kRefusedGroup, NeedsTwoRequests, RefusedGroup},
};

}  // namespace

const Condition* Conditions() { return kConditions; }
int ConditionCount() { return static_cast<int>(sizeof kConditions / sizeof kConditions[0]); }

}  // namespace varnex::test::oracle
