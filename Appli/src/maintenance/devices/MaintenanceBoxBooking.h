#pragma once
// The booking of a box that an agent took out of the cash service: the
// time and amount counters of the box and the maintenance bridge's box
// data, and which checkout step follows it.
#include <cstdint>

#include "Appli/src/maintenance/boxes/IMaintenanceBridge.h"

class IAutomatonTrace;
class IMaintenanceCounter;

// The box id: the first field of the record.
std::int32_t BoxIdOf(const MaintenanceBoxRecord& record);
// The 32-bit value of the record at `offset`.
std::int32_t BoxValueAt(const MaintenanceBoxRecord& record, std::size_t offset);

// Books the extraction at `now` (seconds since 1970); the bridge may be null.
// Returns the checkout step that follows it, 0 for none.
int BookBoxExtraction(IMaintenanceCounter& counters, IMaintenanceBridge* bridge, const MaintenanceBoxRecord& record,
                      std::int64_t now, IAutomatonTrace* trace);
