// The line conditions every type is run through: how the answers reach the
// line, which units are read in what order, and what a type must have for
// the condition to mean anything.
#pragma once
#include <string>

#include "oracle/PlayedLine.h"

namespace varnex::test::oracle {

// What a type offers a condition, from its facts and its command table.
struct TypeTraits {
    Family family = Family::kYdt;
    bool writes = true;     // it writes requests (false: it takes what the unit sends by itself)
    bool twoUnits = false;  // two units at different addresses can share its line
    int requests = 0;       // distinct requests its signals send to one unit
};

// How the reads of a cell go.
enum class Scenario {
    kPasses,         // every signal of the first unit, twice
    kTwoUnits,       // every signal of the first and the second unit in turn, twice
    kRefusedGroup,   // every signal; then a minute and more in which one request is refused
                     // while the others are answered; then every signal again
};

// What the condition knows of the read under way.
struct CellState {
    int readingUnit = 0;     // the unit of the read under way
    int firstUnit = 0;
    bool refusing = false;
    std::string refusedRequest;
};

struct Condition {
    const char* name;
    Scenario scenario;
    // Why the condition does not apply to a type (nullptr: it does).
    const char* (*notFor)(const TypeTraits& traits);
    void (*shape)(Delivery& delivery, const CellState& state);
};

// The table of conditions, and its size.
const Condition* Conditions();
int ConditionCount();

}  // namespace varnex::test::oracle
