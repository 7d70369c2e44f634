#pragma once
// The financial stock value (tag FSTOCK): the cash boxes as the cash service
// gives them, their states from its alarms and its element state, and the
// bill hoppers and the bill trash from the maintenance counters.
#include <cstdint>
#include <functional>
#include <vector>

#include "Data/ILogCashService.h"
#include "Data/XdrLogRecords.h"

class CTrace;
class IMaintenanceCounter;

namespace logstock {

// Whether alarm `alarm` of the cash service is raised.
using IsRaised = std::function<bool(int alarm)>;

// `elementState` is the element state as last read.
StockStatus Build(ILogCashService& cash, const std::uint8_t (&elementState)[ILogCashService::kElementStateSize],
                  const IsRaised& isRaised, const IMaintenanceCounter& counters, CTrace& trace);

// The value's 180 bytes, every field in network order.
std::vector<std::uint8_t> NetworkBytes(const StockStatus& stock);

}  // namespace logstock
