#include "Data/LogDueDate.h"

int ComputeNextDueDate(int periodSeconds, std::time_t now, std::time_t& due) {
    const long long period = periodSeconds < 60 ? 60 : periodSeconds;
    const long long k = static_cast<long long>(now) / period;
    // A timer that fires a little early must not give the same slot again.
    const long long n = (due != 0 && now < due) ? k + 2 : k + 1;
    due = static_cast<std::time_t>(period * n);
    return static_cast<int>(due - now);
}
