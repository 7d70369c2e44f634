#pragma once
// The rules the peripheral-states and alarm screens build their lines with.
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Monitoring/IAlarmManager.h"

namespace maintenancelines {

// Error text k of the driver's list: with two texts or more the k-th (empty beyond the list),
// else the only one (empty without any).
std::string DriverErrorText(const std::vector<std::string>& texts, std::size_t k);

// (maintenance level, operation level) of a peripheral, 0 where not found: walking the
// clearing levels upwards, a level whose alarm needs no function gives both, another
// function gives the level of the agent kinds that hold a right for it.
std::pair<int, int> PeripheralLevels(const SeverityFunctions& levels, const std::function<bool(int)>& operationRight,
                                     const std::function<bool(int)>& maintenanceRight);

}  // namespace maintenancelines
