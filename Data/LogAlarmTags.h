#pragma once
// Which supervision tag an alarm sets, and to which value.
#include <functional>
#include <string>

namespace logalarms {

struct SReceiptFlags {
    bool alarm2 = false;
    bool alarm3 = false;
};

struct STagChange {
    std::string tag;  // empty: the alarm has no tag
    int value = 0;
};

// Whether another alarm of the same component is raised now.
using IsRaised = std::function<bool(int alarm)>;

STagChange Map(int component, int alarm, int state, const IsRaised& isRaised, SReceiptFlags& receipt);

}  // namespace logalarms
