#pragma once
// A maintenance counter read where its failure reads as zero.
#include <cstdint>

#include "Data/IMaintenanceCounter.h"

// The counter's value; 0 without the counters or when it cannot be read.
inline std::int32_t MaintenanceCounterValue(const IMaintenanceCounter* counters, int index) {
    std::int32_t value = 0;
    return counters != nullptr && counters->GetValue(index, value) == 0 ? value : 0;
}

inline std::int64_t MaintenanceCounterValue64(const IMaintenanceCounter* counters, int index) {
    std::int64_t value = 0;
    return counters != nullptr && counters->GetValue64(index, value) == 0 ? value : 0;
}
