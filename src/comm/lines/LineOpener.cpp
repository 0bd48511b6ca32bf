/*
 * Makes the line object, not yet open, for a port number or an address. A number goes through the
 * port map first: a mapped one continues in the address overload, an unmapped one becomes the
 * local serial port, and a refused map gives no line. Only the address overload sets named, which
 * is how a caller tells the two apart.
 */
#include "comm/lines/LineOpener.h"

#include <new>

#include "comm/lines/PortMap.h"
#include "comm/lines/Rfc2217Line.h"
#include "comm/lines/SerialLine.h"
#include "comm/lines/TcpLine.h"

namespace varnex {

LineChoice MakeLine(const LineUrl& url, std::string* why) {
    LineChoice choice;
    choice.named = true;
    switch (url.kind) {
        case LineUrl::kSerialPath:
            choice.line.reset(new (std::nothrow) SerialLine(url.path));
            break;
        case LineUrl::kRfc2217:
            choice.line.reset(new (std::nothrow) Rfc2217Line(url));
            break;
        case LineUrl::kRawTcp:
            choice.line.reset(new (std::nothrow) TcpLine(url));
            break;
    }
    // The nothrow new leaves a null pointer instead of throwing, so running out of memory is
    // reported through why.
    if (!choice.line && why) *why = "out of memory";
    return choice;
}

LineChoice MakeLine(unsigned number, std::string* why) {
    LineUrl url;
    std::string refused;
    switch (LookUpPort(number, &url, &refused)) {
        case PortLookup::kRefused:
            if (why) *why = refused;
            return LineChoice{};
        case PortLookup::kMapped:
            return MakeLine(url, why);
        case PortLookup::kLocal:
            break;
    }
    LineChoice choice;
    choice.line.reset(new (std::nothrow) SerialLine(number));
    if (!choice.line && why) *why = "out of memory";
    return choice;
}

}  // namespace varnex
