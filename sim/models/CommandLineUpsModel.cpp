/*
 * Turns a text command into one line of UPS text. Parse() splits the request into command and
 * address, then Answer() checks the address, takes that unit's poll number and has LineFor() build
 * the text. The poll counters are the only state that changes, and they are read and written under
 * the lock.
 */
#include "sim/models/CommandLineUpsModel.h"

#include "sim/models/TextUps.h"

namespace varnex::sim {
namespace {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

RequestFraming CommandLineUpsModel::Framing() const {
    RequestFraming framing;
    framing.endByte = '\r';
    framing.maxLength = 64;
    return framing;
}

bool CommandLineUpsModel::Parse(const std::string& request, std::string* command,
                                int* address) const {
    std::string text = request;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (!m_bAddressed) {
        *command = text;
        *address = kFirstAddress;
        return true;
    }
    // After the CR is removed exactly five characters must remain: "Q1,0A" gives the command Q1
    // and the address 0 * 16 + 10 = 10. Whether a unit has that address is left to the caller.
    if (text.size() != 5 || text[2] != ',') return false;
    int high = HexDigitValue(text[3]);
    int low = HexDigitValue(text[4]);
    if (high < 0 || low < 0) return false;
    *command = text.substr(0, 2);
    *address = high * 16 + low;
    return true;
}

int CommandLineUpsModel::AddressOf(const std::string& request) const {
    std::string command;
    int address = -1;
    return Parse(request, &command, &address) ? address : -1;
}

int CommandLineUpsModel::Polls(int address) const {
    if (address < kFirstAddress || address > kLastAddress) return 0;
    std::lock_guard<std::mutex> hold(m_lock);
    return m_polls[address];
}

std::string CommandLineUpsModel::LineFor(const std::string& command, int address, int poll, UpsSupply supply) {
    const TextUpsStatus s = TextUpsStatusOf(address, poll, supply);
    if (command == "Q1") return TextUpsStatusLine(s);
    if (command == "QF") return TextUpsRatingLine(s);
    if (command == "QB") return TextUpsBatteryLine(s);
    if (command == "QL") return TextUpsOutputLine(s);
    if (command == "QI") return TextUpsIdentityLine(address);
    return std::string();
}

std::string CommandLineUpsModel::Answer(const std::string& request, const Faults& faults) {
    std::string command;
    int address = -1;
    if (!Parse(request, &command, &address)) return std::string();
    // Has to come before the counter is touched, since the address indexes m_polls, whose last
    // index is 20.
    if (address < kFirstAddress || address > kLastAddress) return std::string();
    int poll = 0;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A unit's first poll is number 0, and a command it does not know is counted too.
        poll = m_polls[address]++;
    }
    // Text lines carry no checksum: of the frame faults only the supply applies.
    std::string line = LineFor(command, address, poll, faults.supply);
    // An empty line means an unknown command, which still gets an answer, while a bad address
    // returns an empty string above.
    if (line.empty()) line = "(NAK\r";
    return line;
}

}  // namespace varnex::sim
