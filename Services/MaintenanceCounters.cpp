/*
 * Finds the maintenance counters through the mode access; null without one, or when the component
 * has another type.
 */
#include "Services/MaintenanceCounters.h"

#include "Data/CMaintenanceCounter.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/ModeAccess.h"

CMaintenanceCounter* FindMaintenanceCounters() {
    IModeAccess* mode = GetModeAccess();
    return mode ? dynamic_cast<CMaintenanceCounter*>(mode->GetComponent(MAINTENANCE_COUNTER_COMP)) : nullptr;
}
