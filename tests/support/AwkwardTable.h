// A command table written the ways a hand-edited one may be: a byte order
// mark, mixed line ends (CR alone among them), names in other letter cases,
// blanks and an end-of-file mark around values, quoted values, a key given
// twice, a header without ']', a header with a ']' inside it and a section
// given twice. With what the library reads from it, for the tests that hold
// every other reader of tables to the same view.
#pragma once
#include <string>
#include <vector>

namespace varnex::test {

inline const std::string& AwkwardTableText() {
    static const std::string text =
        "\xEF\xBB\xBF[cmd-1]\r\n"
        "Name = \"Input voltage\" \r\n"
        "Reading=input.voltage\r\n"
        "name=second name\r\n"
        "UpsVar=input.voltage\r\n"
        "[CMD-2]\r"
        " Name\t=\tBattery charge \x1a\r"
        "Unit=%\r"
        "[cmd-3\n"
        "Kind=state\n"
        "[cmd-1]\n"
        "Name=shadow\n"
        "UpsVar=output.voltage\n"
        "[ cmd-4 ]x]\n"
        "Name=not a signal\n"
        "  [ cmd-5 ]  \n"
        "NAME=Load\n"
        "unit='%'\n"
        "UPSVAR=ups.load\n";
    return text;
}

// The section names the library finds, in file order.
inline std::vector<std::string> AwkwardTableSections() { return {"cmd-1", "CMD-2", "cmd-4 ]x", "cmd-5"}; }

struct AwkwardKey {
    const char* section;
    const char* key;
    const char* value;  // "" when the library finds none
};

// Keys as the library reads them: the first key of a name counts, a '['
// line without ']' opens no section (its keys stay in the one before), and a
// section given again adds nothing.
inline const std::vector<AwkwardKey>& AwkwardTableKeys() {
    static const std::vector<AwkwardKey> keys = {
        {"cmd-1", "Name", "Input voltage"},  {"cmd-1", "UpsVar", "input.voltage"},
        {"cmd-1", "Reading", "input.voltage"}, {"cmd-2", "Name", "Battery charge"},
        {"cmd-2", "Unit", "%"},              {"cmd-2", "Kind", "state"},
        {"cmd-3", "Kind", ""},               {"cmd-4", "Name", ""},
        {"cmd-4 ]x", "Name", "not a signal"}, {"cmd-5", "Name", "Load"},
        {"cmd-5", "Unit", "%"},              {"cmd-5", "UpsVar", "ups.load"},
    };
    return keys;
}

}  // namespace varnex::test
