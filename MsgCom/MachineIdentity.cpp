/*
 * Builds the identity afresh on each call; a part whose component is missing, or whose counter
 * read returns non-zero, keeps the default of SMachineIdentity.
 */
#include "MsgCom/MachineIdentity.h"

#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"

SMachineIdentity CurrentMachineIdentity() {
    SMachineIdentity identity;
    if (auto* counters = FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP)) {
        std::int32_t value = 0;
        if (counters->GetValue(809, value) == 0) identity.mid = value;
    }
    if (IModeAccess* mode = GetModeAccess()) identity.did = mode->GetMachineId();
    return identity;
}
