/*
 * Holds the fixed knowledge of which component starts on which level and which alarm stands for a
 * failed start. BuildStartLevels returns a fresh set of maps by value, so changes a caller makes
 * to its descriptors do not reach another caller's. StartFailureAlarm is a pure lookup on the
 * component identifier and does not depend on those maps.
 */
#include "Appli/StartLevelTable.h"

#include "KivCore/ComponentIds.h"

StartLevels BuildStartLevels() {
    struct SRow {
        int level;
        std::uint16_t id;
        const char* key;
        bool needsStart;
        bool watched;
    };
    // Columns are level, identifier, factory key, needs a start event, watched. Levels must stay
    // within 0 to 9, because the array index below is not checked. No row uses level 6, which the
    // loops below fill.
    static constexpr SRow kRows[] = {
        {0, DISPATCHER_COMP, "CDispatcher", false, true},
        {1, ALARM_COMP, "CAlarmMngr", true, true},
        {2, MAINTENANCE_COUNTER_COMP, "CMaintenanceCounter", false, false},
        {2, DISK_COMP, "CDiskMonitor", false, false},
        {3, PARAM_COMP, "CParameters", false, false},
        {3, SECURITY_COMP, "CSecurityFactory", true, true},
        {4, LOG_COMP, "CLog", true, true},
        {4, FINANCIAL_COUNTER_COMP, "CFinancialCounter", false, false},
        {4, COM_FILE_COMP, "CFileCom", true, true},
        {4, TIMEWATCHER_COMP, "CTimeWatcher", false, false},
        {4, CENTRAL_PROXY_COMP, "CCentralProxy", false, false},
        {4, TT_COMP, "CTicketProcessing", true, true},
        {5, SERVITUDE_COMP, "CServicesFactory", true, false},
        {5, KIVMMI_COMP, "CMMIFactory", true, true},
        {7, APPLICATION_COMP, "CApplication", true, true},
        {8, COM_MSG_COMP, "CMsgCom", true, true},
        {9, VERSION_COMP, "CVersion", false, false},
    };
    StartLevels levels;
    // Each level is a map keyed by identifier, so components within a level are iterated in
    // identifier order, not row order. A second row with the same level and identifier would
    // replace the first.
    for (const SRow& row : kRows) levels[row.level][row.id] = ComponentDescriptor(row.key, row.needsStart, row.watched);
    // The peripheral services.
    for (std::uint16_t id = RORORODUZ_COMP; id <= TPG_COMP; ++id)
        levels[kPeripheralLevel][id] = ComponentDescriptor("CServicesFactory", true, false);
    // These three are added by name, beside the identifier range above, with the same settings:
    // start event needed, not watched.
    for (std::uint16_t id : {LED_COMP, CSC_RECEIVER_COMP, ADDVALUE_CSC_COMP})
        levels[kPeripheralLevel][id] = ComponentDescriptor("CServicesFactory", true, false);
    return levels;
}

// The number has a meaning only together with the component it belongs to: seven components share
// alarm 1 here, yet each raises its own.
std::optional<std::int16_t> StartFailureAlarm(std::uint16_t componentId) {
    switch (componentId) {
        case DISPATCHER_COMP:
        case PARAM_COMP:
        case FINANCIAL_COUNTER_COMP:
        case MAINTENANCE_COUNTER_COMP:
        case TIMEWATCHER_COMP:
        case CENTRAL_PROXY_COMP:
        case KIVMMI_COMP:
            return 1;
        case DISK_COMP:
            return 5;
        case SERVITUDE_COMP:
            return 17;
        case RORORODUZ_COMP:
            return 68;
        case FRONT_READER_COMP:
        case BACK_READER_COMP:
            return 4;
        case CST_DISPENSER_COMP:
        case CSC_DISPENSER_COMP:
        case CT_DISPENSER_COMP:
        case TFC_DISPENSER_COMP:
        case CSC_RECEIVER_COMP:
            return 52;
        case VERSION_COMP:
            return 14;
        case APPLICATION_COMP:
            return 38;
        case ADDVALUE_CSC_COMP:
            return 6;
        default:
            // Components without a case, such as ALARM_COMP, LOG_COMP and BANKCARD_COMP, end here.
            // An empty optional is used because 0 is itself a valid alarm number, as in the
            // presence table.
            return std::nullopt;
    }
}
