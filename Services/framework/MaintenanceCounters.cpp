/*
 * Looks up the maintenance counter component on each call, keeping no pointer.
 */
#include "Services/framework/MaintenanceCounters.h"

#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"

IMaintenanceCounter* FindMaintenanceCounters() { return FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP); }
