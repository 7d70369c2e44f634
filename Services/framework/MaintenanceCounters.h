#pragma once
// The maintenance counter component of the mode manager's directory; null
// when it is missing (the services then leave their counters alone).
class IMaintenanceCounter;

IMaintenanceCounter* FindMaintenanceCounters();
