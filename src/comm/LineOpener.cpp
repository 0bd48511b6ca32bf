/*
 * Wraps a port number in a new SerialLine; a failed allocation leaves the choice's line null.
 */
#include "comm/LineOpener.h"

#include <new>

#include "comm/SerialLine.h"

namespace varnex {

LineChoice MakeLine(unsigned number, std::string* why) {
    LineChoice choice;
    choice.line.reset(new (std::nothrow) SerialLine(number));
    if (!choice.line && why) *why = "out of memory";
    return choice;
}

}  // namespace varnex
