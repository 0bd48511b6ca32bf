#include "comm/lines/LineOpener.h"

#include <new>

#include "comm/lines/PortMap.h"
#include "comm/lines/Rfc2217Line.h"
#include "comm/lines/SerialLine.h"
#include "comm/lines/TcpLine.h"

namespace varnex {

LineChoice MakeLine(unsigned number, std::string* why) {
    LineChoice choice;
    LineUrl url;
    std::string refused;
    switch (LookUpPort(number, &url, &refused)) {
        case PortLookup::kRefused:
            if (why) *why = refused;
            return choice;
        case PortLookup::kLocal:
            choice.line.reset(new (std::nothrow) SerialLine(number));
            break;
        case PortLookup::kMapped:
            choice.mapped = true;
            if (url.kind == LineUrl::kSerialPath)
                choice.line.reset(new (std::nothrow) SerialLine(number, url.path));
            else if (url.kind == LineUrl::kRfc2217)
                choice.line.reset(new (std::nothrow) Rfc2217Line(url));
            else
                choice.line.reset(new (std::nothrow) TcpLine(url));
            break;
    }
    if (!choice.line && why) *why = "out of memory";
    return choice;
}

}  // namespace varnex
