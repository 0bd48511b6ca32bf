// The answer forms of the device types, as the oracle plays and reads them:
// how a unit's answer is given a new state (every value character drawn
// again, the frame's checks made right), how a unit refuses a request, how
// fields go missing or empty in a text answer, and how the value of a signal
// is read from a state through the command table's field layout.
#pragma once
#include <random>
#include <string>

#include "host/TypeLayout.h"

namespace varnex::test::oracle {

enum class Family {
    kYdt,        // "~" VER ADR CID1 RTN LENGTH INFO CHKSUM CR, hexadecimal fields by position
    kFieldList,  // a counted header and ";"-separated fields by number
    kTextLine,   // a text line ended by CR, fields by position
    kBinary,     // bytes with a check of their own
};

Family FamilyOf(const TypeLayout& layout);
const char* FamilyName(Family family);
bool IsText(Family family);

// `frame` with every value character drawn again from `rng` and its checks
// made right again; empty when the frame holds no state (an error answer).
std::string Redraw(Family family, const std::string& frame, std::mt19937& rng);

// What the unit sends instead of its answer when it refuses the request
// (empty: it says nothing).
std::string Refusal(Family family, const std::string& frame);

// A text answer with fields taken out. `cut` and `empty` say which, in the
// terms FieldOf uses: positions for a text line, field numbers for a list.
struct Shaped {
    std::string bytes;   // what goes on the line
    int cut = -1;        // fields from here on are missing (-1: none)
    int emptyFirst = -1; // the field emptied: from here ...
    int emptyEnd = -1;   // ... to here (exclusive)
};
// The answer cut short after about half its fields (its header count made right).
Shaped WithoutLastFields(Family family, const std::string& frame);
// The answer with its second field empty.
Shaped WithEmptyField(Family family, const std::string& frame);

// One signal's place in the answer, as its command table section gives it.
struct FieldLayout {
    std::string type;  // decoder name; empty: the characters as they stand
    int index = 0;
    int len = 0;
    bool bits = false;
    int firstBit = 0;
    int lastBit = 0;
};

// What a state says for the field (`*missing` when the field is not in it),
// or, for a field the answer left empty, the empty text.
std::string FieldOf(Family family, const FieldLayout& field, const std::string& frame, const Shaped& shape,
                    bool* missing, bool* emptied);

}  // namespace varnex::test::oracle
