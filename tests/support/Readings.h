// Readings as the unit store holds them, for tests that write unit state
// by hand: a current value (its number parsed as the store parses it), or a
// code without a value.
#pragma once
#include <string>

#include "service/Reading.h"

namespace varnex::test {

inline service::Reading CurrentReading(const std::string& text, double answeredUnix = 0, int code = 0) {
    service::Reading r;
    r.code = code;
    r.good = true;
    r.answeredUnix = answeredUnix;
    service::TakeValue(text, &r);
    return r;
}

inline service::Reading NoValue(int code) {
    service::Reading r;
    r.code = code;
    return r;
}

}  // namespace varnex::test
