#pragma once
// The maintenance automaton's "GeneralConfig" settings of Maintenance.ini:
// a value outside its rule keeps the current one.
#include <cstdint>
#include <vector>

class CIniFile;
class IAutomatonTrace;

struct MaintenanceSettings {
    // Component identifiers left off the peripheral-states screen.
    std::vector<int> hiddenPeripherals;
    bool newUdLog = true;
    int udpMinBound = 4000;
    int udpMaxBound = 65535;
    int tokenMinInsertionQty = 10;
    int tokenMaxInsertionQty = 5000;
    int defaultTokenNumber = 100;
    int coinTestMaxAmount = 1000;
    int noteTestMaxAmount = 8000;
    // The four equipment-type values of the information tag.
    std::int32_t equipmentTypes[4] = {1, 2, 3, 4};
    // Receipts of box changes and of token operations; the coin hoppers' shake windows.
    bool cashBoxReceiptsEnabled = false;
    bool tokenReceiptsEnabled = false;
    bool shakeProcessOn = false;
    int shakeHopperTimerMs = 1000;
};

// The switches and times of "GeneralConfig" the automaton reads when it is made.
struct MaintenanceGeneralConfig {
    bool allowRororoduzActionsPrinting = false;
    bool allowAlarmHistoryPrinting = false;
    bool allowTransactionHistoryPrinting = false;
    bool allowIncidentHistoryPrinting = false;
    bool allowBNAHistoryPrinting = false;
    bool allowEventHistoryPrinting = false;
    bool allowBoxHistoryPrinting = false;
    bool allowTokenManagementPrinting = false;
    bool allowAccountingRatesPrinting = false;
    bool allowOperationalParametersPrinting = false;
    int shakeHopperTimerMs = 1000;
    bool shakeProcessOn = false;
    int chsDoorControlTimerMs = 5000;
};

void LoadMaintenanceGeneralConfig(const CIniFile& ini, MaintenanceGeneralConfig& config);

// Reads the section over `settings`, tracing each value read.
void LoadMaintenanceSettings(const CIniFile& ini, MaintenanceSettings& settings, IAutomatonTrace* trace);
