#pragma once
// The machine's identity on the central link, as it stands now: maintenance counter
// 809 (0 when the counters are missing) and the mode manager's machine identifier.
#include "securityagent/ICentralAuthentication.h"

SMachineIdentity CurrentMachineIdentity();
