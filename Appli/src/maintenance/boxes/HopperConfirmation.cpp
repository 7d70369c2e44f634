/*
 * Sends a resting agent to the waiting confirmation, and keeps doing so until Take clears the
 * request.
 */
#include "Appli/src/maintenance/boxes/HopperConfirmation.h"

#include "Appli/src/maintenance/MaintenanceState.h"

MaintenanceStep HopperConfirmation::OnRest(int state) const {
    if (!m_pending || state == STATE_MAINTENANCE_TD_ACTION) return MaintenanceStep::Stay();
    return MaintenanceStep::To(STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN);
}
