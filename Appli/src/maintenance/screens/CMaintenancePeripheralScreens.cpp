// The agent's home screen and the health screens: peripheral states (3),
// the menu state (4), the alarm history (13), the alarms of one peripheral
// (51) and the software versions (33).
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/screens/MaintenanceAlarmLines.h"
#include "Data/IParameters.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Utf16.h"

namespace {

constexpr std::int32_t kPeripheralStatesFunction = 1;
constexpr std::int32_t kAlarmHistoryFunction = 31;
constexpr std::int32_t kVersionsFunction = 77;
constexpr std::uint16_t kAllPeripherals = 22;
constexpr std::int16_t kPeripheralCount = 22;
constexpr int kFirstMenuFunction = 1;
constexpr int kLastMenuFunction = 7;
constexpr std::size_t kDateSize = 80;

bool IsPeripheralStatusState(int state) {
    switch (state) {
        case STATE_MAINTENANCE_PERIPH_ALARM:
        case STATE_SC_COMMUNICATE_STATUS:
        case STATE_BNR_STATUS:
        case STATE_CHS_STATUS:
        case STATE_BID_STATUS:
        case STATE_TD_STATUS:
        case STATE_PRINTER_STATUS:
        case STATE_UPS_STATUS:
        case STATE_RFID_STATUS:
        case STATE_LED_STATUS:
            return true;
        default:
            return false;
    }
}

int AlarmCode(const SAlarmRecord& record) { return record.alarmNumber + 100 * record.componentNumber; }

}  // namespace

namespace maintenancelines {

std::string DriverErrorText(const std::vector<std::string>& texts, std::size_t k) {
    if (texts.size() >= 2) return k < texts.size() ? texts[k] : std::string();
    return texts.empty() ? std::string() : texts.front();
}

std::pair<int, int> PeripheralLevels(const SeverityFunctions& levels, const std::function<bool(int)>& operationRight,
                                     const std::function<bool(int)>& maintenanceRight) {
    int operation = 0;
    int maintenance = 0;
    for (const auto& [level, functions] : levels) {
        if (operation != 0 && maintenance != 0) break;
        for (const int function : functions) {
            if (function == 0) {
                if (operation == 0) operation = level;
                if (maintenance == 0) maintenance = level;
                break;
            }
            if (operation == 0 && operationRight(function)) operation = level;
            if (maintenance == 0 && maintenanceRight(function)) maintenance = level;
        }
    }
    return {maintenance, operation};
}

}  // namespace maintenancelines

int CMaintenanceAutomaton::BeginPeripheralStates() {
    if (m_pApplication != nullptr) m_pApplication->SetSelectionMode(false);
    Line(CTrace::kInfo, "BeginPeripheralStates - START");
    int result = AUTOMATON_OK;
    if (m_agentPowerCut != 0) {
        m_nextState = STATE_MAINTENANCE_AGENT_POWER_CUT;
        Line(CTrace::kInfo, "BeginPeripheralStates - State change : STATE_MAINTENANCE_AGENT_POWER_CUT");
        result = AUTOMATON_NEXT_STATE;
    } else {
        result = AskMMIToDisplayPeripheralStates();
        if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplayPeripheralStates();
        RelaunchTimer(0);
        if (result == AUTOMATON_OK) {
            m_state = STATE_MAINTENANCE_PERIPH_STATE;
            m_classicMenus->SetCurrent(ClassicMenus::kNoMenu);
            Line(CTrace::kInfo, "BeginPeripheralStates - State change : STATE_MAINTENANCE_PERIPH_STATE");
        }
    }
    Line(CTrace::kInfo, AutomatonText("BeginPeripheralStates - END - %d", result));
    return result;
}

int CMaintenanceAutomaton::AskMMIToDisplayPeripheralStates() {
    Line(CTrace::kDebug, "AskMMIToDisplayPeripheralStates - START");
    if (m_pMaintenanceMmi != nullptr) m_pMaintenanceMmi->ClearPeripheralStateLines();
    int result = AUTOMATON_OK;
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_PERIPH_STATE;
    maintmsg::PutInt(*message, maintmsg::kFunction, kPeripheralStatesFunction);
    if (!maintmsg::PutText(*message, MaintenanceTemporaryName("TO_MMI_"))) {
        Line(CTrace::kError, "AskMMIToDisplayPeripheralStates - error computing temporary path : ");
        result = AUTOMATON_FAILED;
    } else {
        PeripheralStates states;
        if (m_n.alarmManager != nullptr) (void)m_n.alarmManager->GetPeripheralStates(states);
        for (const auto& [peripheral, levels] : states) {
            if (!FilterPresentPeripherals(peripheral)) continue;
            const auto [maintenance, operation] = maintenancelines::PeripheralLevels(
                levels, [this](int f) { return m_rights.OperationAgentsHold(f); },
                [this](int f) { return m_rights.MaintenanceAgentsHold(f); });
            if (m_pMaintenanceMmi != nullptr)
                m_pMaintenanceMmi->AddPeripheralStateLine(
                    AutomatonText("%d,%d,%d", peripheral, maintenance + 1, operation + 1));
        }
        if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
    }
    if (m_pMaintenanceMmi != nullptr) {
        m_pMaintenanceMmi->ClearMenuFunctions();
        int position = 1;
        for (int function = kFirstMenuFunction; function <= kLastMenuFunction; ++function)
            if (FirstRight(m_agent.Type(), function) != 0) m_pMaintenanceMmi->AddMenuFunction({position++, function});
    }
    RelaunchTimer(kPeripheralStatesFunction);
    Line(CTrace::kDebug, AutomatonText("AskMMIToDisplayPeripheralStates - END - %d", result));
    return result;
}

int CMaintenanceAutomaton::BeginMenuSelection() {
    Line(CTrace::kDebug,
         "Begin of CMaintenanceAutomaton::BeginMenuSelection - new state = STATE_MAINTENANCE_MENU_SELECTION");
    m_state = STATE_MAINTENANCE_MENU_SELECTION;
    int result = AUTOMATON_OK;
    if (m_agentPowerCut != 0) {
        m_nextState = STATE_MAINTENANCE_AGENT_POWER_CUT;
        result = AUTOMATON_NEXT_STATE;
    }
    Line(CTrace::kDebug, AutomatonText("End of CMaintenanceAutomaton::BeginMenuSelection - new state = "
                                       "STATE_MAINTENANCE_MENU_SELECTION - %d",
                                       result));
    return result;
}

int CMaintenanceAutomaton::BeginAlarmHistory() {
    return EnterAlarmScreen(STATE_MAINTENANCE_ALARM_HISTORY, "BeginAlarmHistory", "STATE_MAINTENANCE_ALARM_HISTORY");
}

int CMaintenanceAutomaton::BeginPeripheralAlarms() {
    return EnterAlarmScreen(STATE_MAINTENANCE_PERIPH_ALARM, "BeginPeripheralAlarms", "STATE_MAINTENANCE_PERIPH_ALARM");
}

int CMaintenanceAutomaton::EnterAlarmScreen(int state, const char* entry, const char* stateName) {
    Line(CTrace::kDebug, AutomatonText("Begin of CMaintenanceAutomaton::%s - new state = %s", entry, stateName));
    m_state = state;
    const int result = BuildMMIMsgForAlarmHistory(m_state);
    Line(CTrace::kDebug, AutomatonText("End of CMaintenanceAutomaton::%s - %d", entry, result));
    return result;
}

int CMaintenanceAutomaton::SetComponentAlarmInfoId(std::uint16_t peripheral) {
    int result = AUTOMATON_FAILED;
    if (peripheral < kAllPeripherals) {
        m_ClickedPeripheral = peripheral;
        Line(CTrace::kDebug, AutomatonText("In SetComponentAlarmInfoId - m_ClickedPeripheral set (cf arg) - %d",
                                           static_cast<int>(peripheral)));
        result = AUTOMATON_OK;
    }
    Line(CTrace::kDebug, AutomatonText("SetComponentAlarmInfoId - END - %d", static_cast<int>(peripheral)));
    return result;
}

namespace {

// A line of the alarm screens; the error text goes with the record, not on the line.
std::string AlarmLine(const SAlarmRecord& record, const char* date, bool showValue) {
    return AutomatonText("%d,%s,%d,%d,%d", AlarmCode(record), date, record.sourceTextId, record.descriptionTextId,
                         showValue ? static_cast<int>(record.severity) : 0);
}

}  // namespace

std::vector<std::string> CMaintenanceAutomaton::DriverTexts(const std::vector<SAlarmRecord>& records) {
    std::vector<std::string> dates;
    for (const SAlarmRecord& record : records) {
        char date[kDateSize] = {};
        (void)DateFormat(date, sizeof date, record.time);
        dates.emplace_back(date);
    }
    Line(CTrace::kDebug, "CMaintenanceAutomaton.BuildMMIMsgForAlarmHistory - call GetErrorCodeFromDriverLog()");
    return GetErrorCodeFromDriverLog(dates);
}

void CMaintenanceAutomaton::AddPeripheralAlarmLines() {
    std::vector<std::vector<SAlarmRecord>> histories(kPeripheralCount);
    std::vector<SAlarmRecord> all;
    for (std::int16_t p = 0; p < kPeripheralCount; ++p) {
        (void)m_n.alarmManager->GetAlarmHistory(p, histories[static_cast<std::size_t>(p)]);
        all.insert(all.end(), histories[static_cast<std::size_t>(p)].begin(),
                   histories[static_cast<std::size_t>(p)].end());
    }
    const std::vector<std::string> texts = DriverTexts(all);
    std::set<int> seen;
    std::size_t k = 0;
    for (std::int16_t p = 0; p < kPeripheralCount; ++p) {
        for (const SAlarmRecord& record : histories[static_cast<std::size_t>(p)]) {
            const std::size_t index = k++;
            if (m_ClickedPeripheral != kAllPeripherals && m_ClickedPeripheral != p) continue;
            const int code = AlarmCode(record);
            if (!seen.insert(code).second || record.value != 1) continue;
            char date[kDateSize] = {};
            (void)DateFormat(date, sizeof date, record.time);
            const std::string text = maintenancelines::DriverErrorText(texts, index);
            Line(CTrace::kPrintf,
                 AutomatonText("BuildMMIMsgForAlarmHistory - alarm %d driver text [%s]", code, text.c_str()));
            if (m_pMaintenanceMmi != nullptr) m_pMaintenanceMmi->AddAlarmHistoryLine(AlarmLine(record, date, true));
        }
    }
}

void CMaintenanceAutomaton::AddActiveAlarmLines() {
    std::vector<SAlarmRecord> active;
    (void)m_n.alarmManager->GetAlarmHistory(0, active);
    const std::vector<std::string> texts = DriverTexts(active);
    for (std::size_t k = 0; k < active.size(); ++k) {
        const SAlarmRecord& record = active[k];
        SAlarmRecord state{};
        (void)m_n.alarmManager->GetAlarmState(static_cast<std::int16_t>(record.componentNumber),
                                              static_cast<std::int16_t>(record.alarmNumber), state);
        char date[kDateSize] = {};
        (void)DateFormat(date, sizeof date, record.time);
        const std::string text = maintenancelines::DriverErrorText(texts, k);
        Line(CTrace::kPrintf,
             AutomatonText("BuildMMIMsgForAlarmHistory - alarm %d driver text [%s]", AlarmCode(record), text.c_str()));
        if (m_pMaintenanceMmi != nullptr)
            m_pMaintenanceMmi->AddAlarmHistoryLine(AlarmLine(record, date, record.value == 1));
    }
}

int CMaintenanceAutomaton::BuildMMIMsgForAlarmHistory(int state) {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BuildMMIMsgForAlarmHistory");
    if (m_pMaintenanceMmi != nullptr) m_pMaintenanceMmi->ClearAlarmHistoryLines();
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_ALARM_HIST_LIST;
    maintmsg::PutInt(*message, maintmsg::kFunction, kAlarmHistoryFunction);
    int result = AUTOMATON_OK;
    if (!maintmsg::PutText(*message, MaintenanceTemporaryName("TO_MMI_"))) {
        Line(CTrace::kError, "In BuildMMIMsgForAlarmHistory() - error computing temporary path : ");
        if (state == STATE_MAINTENANCE_PERIPH_ALARM) {
            m_nextState = STATE_MAINTENANCE_PERIPH_STATE;
        } else {
            (void)ShowMaintenanceTestPeripheralMenu();
            m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
        }
        result = AUTOMATON_NEXT_STATE;
    } else if (m_n.alarmManager != nullptr) {
        if (IsPeripheralStatusState(state))
            AddPeripheralAlarmLines();
        else if (state == STATE_MAINTENANCE_ALARM_HISTORY)
            AddActiveAlarmLines();
    }
    if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
    if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplayAlarmHistory();
    RelaunchTimer(kAlarmHistoryFunction);
    Line(CTrace::kDebug, AutomatonText("End of CMaintenanceAutomaton::BuildMMIMsgForAlarmHistory - %d", result));
    return result;
}

bool CMaintenanceAutomaton::DateFormat(char* buffer, std::size_t size, std::int64_t time) const {
    if (time <= 0) {
        Line(CTrace::kError, "In DateFormat - Invalid date and time");
        return false;
    }
    if (buffer == nullptr || size == 0) return false;
    std::string format = "%Y/%m/%d %H:%M:%S";
    char16_t wide[31] = {};
    if (m_n.parameters != nullptr && m_n.parameters->GetDisplayedDateFormat(wide, 31) && wide[0] != 0) {
        wide[30] = 0;
        format = platform::ToUtf8(wide);
    }
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return false;
    char text[256] = {};
    if (std::strftime(text, sizeof text, format.c_str(), &local) == 0) text[0] = 0;
    std::snprintf(buffer, size, "%s", text);
    return true;
}

int CMaintenanceAutomaton::BeginSWVersion() {
    Line(CTrace::kDebug, "BeginSWVersion - new state = STATE_MAINTENANCE_SW_VERSION");
    m_state = STATE_MAINTENANCE_SW_VERSION;
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_SW_VERSION_LIST;
    maintmsg::PutInt(*message, maintmsg::kFunction, kVersionsFunction);
    int result = AUTOMATON_OK;
    if (!maintmsg::PutText(*message, MaintenanceTemporaryName("TO_MMI_"))) {
        Line(CTrace::kError, "In BeginSWVersion() - error computing temporary path : ");
        (void)ShowMaintenanceOperationDataMenu();
        m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
        result = AUTOMATON_NEXT_STATE;
    } else {
        VersionMap versions;
        if (m_pVersions == nullptr || m_pVersions->GetVersionMap(versions, false) != 0)
            Line(CTrace::kError,
                 "In BeginSWVersion() - VersionHandler : could not retrieve versioning, please check if "
                 "VersionHandler.ini is present");
        if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
        RelaunchTimer(kVersionsFunction);
    }
    Line(CTrace::kDebug, AutomatonText("BeginSWVersion - END - %d", result));
    return result;
}
