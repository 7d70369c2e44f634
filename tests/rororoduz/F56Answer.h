#pragma once
// The bill dispenser driver's answer to a count or an eject, as a test sets it on the fake driver.
#include <cstdint>

#include "rororoduz/include/F56CommandResult.h"

namespace periphtest {

// `d1`, `r1`, `d2`, `r2`: notes dispensed and rejected per cassette; `cassettesReported` marks
// both cassettes' status present.
inline F56CommandResult F56Answer(bool positive, int d1 = 0, int r1 = 0, int d2 = 0, int r2 = 0,
                                  bool cassettesReported = true) {
    F56CommandResult r;
    r.positive = positive ? 1 : 0;
    r.dispensed1 = static_cast<std::uint16_t>(d1);
    r.rejected1 = static_cast<std::uint16_t>(r1);
    r.dispensed2 = static_cast<std::uint16_t>(d2);
    r.rejected2 = static_cast<std::uint16_t>(r2);
    if (cassettesReported) r.status1.present = r.status2.present = 1;
    return r;
}

}  // namespace periphtest
