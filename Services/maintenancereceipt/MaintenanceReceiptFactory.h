#pragma once
// The factories of the maintenance receipt's sections, by code. The caller owns the result.
#include <memory>

#include "Services/maintenancereceipt/IAction.h"
#include "Services/maintenancereceipt/IStatus.h"

class CHistories;

// None for a code without an action class (2, 10, 41, 42, 55 and 61 among them). The history
// sections read `histories` (none: empty histories).
std::unique_ptr<IAction> CreateMaintenanceAction(std::int32_t code, CHistories* histories = nullptr);
// None for a type without a status class.
std::unique_ptr<IStatus> CreateMaintenanceStatus(std::int32_t type);
