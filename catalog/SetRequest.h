// What may be sent as a set of a command table, checked before anything goes
// on the line: the signal is one of the type's set signals and the value has
// the form its set frame carries. The command and the collector refuse alike.
#pragma once
#include <string>
#include <vector>

#include "catalog/TypeCatalog.h"

namespace varnex::catalog {

struct SetCheck {
    std::string error;               // "" when the set may be sent
    std::vector<std::string> notes;  // told, but the set is sent all the same
    bool Ok() const { return error.empty(); }
};

// `valueGiven` tells a value left out from an empty one.
SetCheck CheckSetRequest(const std::string& hostDir, const std::string& table, const std::string& signal,
                         const std::string& value, bool valueGiven);

// The form of the value a set signal takes, in words ("takes 2 characters: ...").
std::string SetValueForm(const TypeFacts& facts, const std::string& accepts);
// "cmd-40, cmd-41, cmd-42".
std::string SetSignalNames(const TypeFacts& facts);

}  // namespace varnex::catalog
