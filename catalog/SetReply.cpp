/*
 * Judges a set command by the bytes that came back. JudgeSetReply first settles the cases with
 * nothing to read, then hands the last exchange's reply to one of three readers, chosen by the
 * reply form in the table's type facts. Each reader accepts on one exact sign of success and
 * refuses whatever else it finds, short replies included. ReportedExchanges brings a set's report
 * into the form judged here.
 */
#include "catalog/SetReply.h"

#include <cstdio>

#include "catalog/TypeCatalog.h"

namespace varnex::catalog {
namespace {

constexpr char kAck = 0x06;
constexpr char kNak = 0x15;

std::string ByteText(char c) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned char>(c));
    return text;
}

SetVerdict Verdict(SetVerdict::Kind kind, const std::string& meaning) {
    SetVerdict verdict;
    verdict.kind = kind;
    verdict.meaning = meaning;
    return verdict;
}

// "~" VER ADR CID1 RTN ...: RTN at offsets 7 and 8.
SetVerdict YdtReply(const std::string& reply) {
    // Nine bytes are the least that hold a whole RTN: one for "~", then two each for VER, ADR,
    // CID1 and RTN. The size is tested first, so reply[0] and the substr below stay within the
    // reply.
    if (reply.size() < 9 || reply[0] != '~') return Verdict(SetVerdict::kRefused, "the reply is not a YD/T 1363.3 frame");
    const std::string rtn = reply.substr(7, 2);
    if (rtn == "00") return Verdict(SetVerdict::kAccepted, "RTN 00: carried out");
    // A code without a known meaning is still a refusal; it is shown by its two characters and a
    // general text.
    const std::string meaning = RtnMeaning(rtn);
    return Verdict(SetVerdict::kRefused, "RTN " + rtn + ": " + (meaning.empty() ? "an error code of the unit" : meaning));
}

// The address byte, then ACK or NAK.
SetVerdict ControlReply(const std::string& reply) {
    if (reply.size() >= 2 && reply[1] == kAck) return Verdict(SetVerdict::kAccepted, "ACK: carried out");
    if (reply.size() >= 2 && reply[1] == kNak)
        return Verdict(SetVerdict::kRefused, "NAK: the unit does not take this request");
    return Verdict(SetVerdict::kRefused, "the reply holds neither ACK nor NAK" +
                                             (reply.size() >= 2 ? " (" + ByteText(reply[1]) + ")" : std::string()));
}

// STX, the letter, two address digits, ACK, ETX.
SetVerdict LetterReply(const std::string& reply) {
    if (reply.size() >= 5 && reply[4] == kAck) return Verdict(SetVerdict::kAccepted, "ACK: carried out");
    if (reply.size() >= 5 && reply[4] == kNak)
        return Verdict(SetVerdict::kRefused, "NAK: the unit does not take this command");
    return Verdict(SetVerdict::kRefused, "the reply is not the unit's acknowledgement");
}

}  // namespace

std::string RtnMeaning(const std::string& rtn) {
    static const char* const kMeanings[] = {
        "carried out",
        "the unit does not take this protocol version (VER)",
        "the unit found the request's checksum (CHKSUM) wrong",
        "the unit found the request's length checksum (LCHKSUM) wrong",
        "the unit does not know the command (CID2)",
        "the command's format is wrong",
        "the data is not valid: the unit does not take this value",
    };
    // This is also the bounds check for the array: the second digit is the index, so the highest
    // digit allowed must change together with the number of entries.
    if (rtn.size() != 2 || rtn[0] != '0' || rtn[1] < '0' || rtn[1] > '6') return "";
    return kMeanings[rtn[1] - '0'];
}

const char* SetVerdictWord(SetVerdict::Kind kind) {
    switch (kind) {
        case SetVerdict::kAccepted: return "accepted";
        case SetVerdict::kRefused: return "refused";
        case SetVerdict::kNoReply: return "no reply";
        case SetVerdict::kNothingSent: return "not sent";
    }
    return "";
}

std::vector<LineExchange> ReportedExchanges(const SetReport& report) {
    if (!report.exchanged) return {};
    auto bytes = [](const char* data, int length) {
        // A length above kBytes is cut to kBytes, so a longer reply is judged by its beginning.
        // Passing the length also keeps zero bytes inside the data.
        return std::string(data, static_cast<size_t>(length < SetReport::kBytes ? length : SetReport::kBytes));
    };
    return {LineExchange{bytes(report.sent, report.sentLength), bytes(report.reply, report.replyLength)}};
}

SetVerdict JudgeSetReply(const std::string& table, bool sends, const std::vector<LineExchange>& exchanges) {
    // This has to come before the test for no exchanges, or a set that rightly sends nothing would
    // be reported as not sent.
    if (!sends) return Verdict(SetVerdict::kAccepted, "this set command puts nothing on the line");
    if (exchanges.empty()) return Verdict(SetVerdict::kNothingSent, "the driver wrote no request");
    // With several exchanges only the last reply is judged, whatever the earlier ones held.
    const std::string& reply = exchanges.back().received;
    if (reply.empty()) return Verdict(SetVerdict::kNoReply, "no reply within the answer window");
    const TypeFacts* facts = FindTypeFacts(table);
    // A table without type facts is read as a return code frame.
    switch (facts != nullptr ? facts->setReply : SetReplyForm::kReturnCode) {
        case SetReplyForm::kAckAfterAddress: return ControlReply(reply);
        case SetReplyForm::kLetterAck: return LetterReply(reply);
        case SetReplyForm::kReturnCode: break;
    }
    return YdtReply(reply);
}

}  // namespace varnex::catalog
