// The agents' function rights by agent type, filtered by the devices
// present, the peripheral filter of the peripheral-states screen and the
// agent's inactivity timer.
#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Services/cash/IApplicationCash.h"

namespace {

constexpr std::uint16_t kPassiveTimer = 23;
constexpr int kDefaultTimeoutMs = 60000;
constexpr std::size_t kRightsFields = 4;

// The decimal value of the leading digits (an optional sign first); 0 when there are none.
long LeadingNumber(const std::string& text) {
    const char* const begin = text.c_str();
    char* end = nullptr;
    const long value = std::strtol(begin, &end, 10);
    return end == begin ? 0 : value;
}

int ToInt(long value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int>(value);
}

}  // namespace

void CMaintenanceAutomaton::GetAgentTypeConfig(const CIniFile& ini, int agentType) {
    std::map<std::string, std::string> lines;
    (void)ini.GetSection(std::to_string(agentType), lines);
    for (const auto& [key, value] : lines) {
        const auto function = static_cast<std::uint16_t>(LeadingNumber(key));
        std::vector<std::string> fields;
        SplitCommaList(value, fields);
        if (fields.size() < kRightsFields) continue;
        AgentFunctionRights rights;
        rights.right = FilterAgentFunction(function, ToInt(LeadingNumber(fields[0])));
        rights.secondRight = FilterAgentFunction(function, ToInt(LeadingNumber(fields[1])));
        rights.timeoutMs = ToInt(LeadingNumber(fields[2]));
        rights.testModeTimeoutMs = ToInt(LeadingNumber(fields[3]));
        m_agentRights[agentType][static_cast<std::int16_t>(function)] = rights;
    }
    Line(CTrace::kInfo, AutomatonText("GetAgentTypeConfig - Get configuration for the agent type: %d", agentType));
}

void CMaintenanceAutomaton::LoadAgentRights() {
    const CIniFile ini("Maintenance");
    for (const int type : m_agentTypes) GetAgentTypeConfig(ini, type);
}

int CMaintenanceAutomaton::FilterAgentFunction(std::uint16_t function, int right) const {
    const bool cash = m_n.cash != nullptr;
    const bool bna = cash && m_n.cash->IsBnaAvailable();
    const bool tokenDispenser = m_n.cstDispenser != nullptr;
    const bool frontReader = m_n.frontReader != nullptr;
    const bool bankCard = m_n.bankCardReader != nullptr;
    const bool printer = m_n.receiptPrinter != nullptr;
    bool present = true;
    switch (function) {
        case 30:
        case 37:
        case 80:
        case 141:
        case 206:
        case 207:
        case 221:
            present = cash;
            break;
        case 32:
        case 142:
        case 208:
            present = bna;
            break;
        case 34:
        case 90:
        case 201:
        case 203:
        case 210:
            present = tokenDispenser;
            break;
        case 38:
        case 42:
        case 43:
        case 44:
            present = frontReader;
            break;
        case 39:
        case 101:
        case 102:
        case 103:
        case 104:
        case 105:
        case 106:
        case 107:
        case 108:
        case 110:
        case 111:
            present = bankCard;
            break;
        case 40:
            present = printer;
            break;
        case 100:
        case 109:
            present = bankCard && printer;
            break;
        case 41:
            present = false;
            break;
        default:
            break;
    }
    return present ? right : 0;
}

bool CMaintenanceAutomaton::FilterPresentPeripherals(int peripheral) {
    bool shown = false;
    switch (peripheral) {
        case 0:
        case 1:
        case 7:
            shown = true;
            break;
        case 2:
        case 3:
        case 5:
        case 19:
            shown = m_n.cash != nullptr;
            break;
        case 4:
            shown = m_n.cash != nullptr && m_n.cash->IsBnaAvailable();
            break;
        case 6:
        case 17:
            shown = m_n.frontReader != nullptr;
            break;
        case 9:
            shown = m_n.bankCardReader != nullptr;
            break;
        case 10:
            shown = m_n.receiptPrinter != nullptr;
            break;
        case 11:
            shown = m_n.tfcDispenser != nullptr;
            break;
        case 12:
        case 18:
            shown = m_n.cscDispenser != nullptr;
            break;
        case 13:
            shown = m_n.servitude != nullptr;
            break;
        case 14:
            shown = m_n.cstDispenser != nullptr;
            break;
        case 16:
            shown = m_n.backReader != nullptr;
            break;
        case 20:
            shown = m_n.ledBoard != nullptr;
            break;
        case 21:
            shown = m_n.addValueReader != nullptr;
            break;
        default:
            return false;
    }
    for (const int hidden : m_settings.hiddenPeripherals) {
        if (hidden == peripheral) {
            Line(CTrace::kPrintf, "FilterPresentPeripherals - Peripheral is hidden...");
            return false;
        }
    }
    return shown;
}

const AgentFunctionRights* CMaintenanceAutomaton::FindRights(int agentType, int function) const {
    const auto type = m_agentRights.find(agentType);
    if (type == m_agentRights.end()) return nullptr;
    const auto found = type->second.find(static_cast<std::int16_t>(function));
    return found == type->second.end() ? nullptr : &found->second;
}

bool CMaintenanceAutomaton::RequireRight(int function) const {
    const AgentFunctionRights* const rights = FindRights(m_agentType, function);
    return rights != nullptr && rights->right != 0;
}

int CMaintenanceAutomaton::GetAgentTimeout(int agentType, int function) {
    if (m_agentRights.find(agentType) == m_agentRights.end()) {
        Line(CTrace::kError, AutomatonText("GetAgentTimeout - Agent type not found: %d", agentType));
        return kDefaultTimeoutMs;
    }
    const AgentFunctionRights* const rights = FindRights(agentType, function);
    if (rights == nullptr) {
        Line(CTrace::kError, AutomatonText("GetAgentTimeout - Function Type not fund: %d", function));
        return kDefaultTimeoutMs;
    }
    const long long seconds = m_agentPowerCut != 0 ? rights->testModeTimeoutMs : rights->timeoutMs;
    const long long ms = seconds * 1000;
    return ms > INT32_MAX ? INT32_MAX : (ms < 0 ? 0 : static_cast<int>(ms));
}

void CMaintenanceAutomaton::RelaunchTimer(int agentFunction) {
    if (m_pApplication == nullptr) return;
    CAutomatonTimer& timer = m_pApplication->AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, kPassiveTimer);
    (void)timer.Disarm();
    int duration = 0;
    const bool degradedState =
        m_state == STATE_MAINTENANCE_IDENTIFICATION_DEGRADED || m_state == STATE_MAINTENANCE_PASSWORD_DEGRADED;
    if (agentFunction != -1) {
        duration = GetAgentTimeout(m_agentType, agentFunction);
        if (timer.Arm(static_cast<std::uint32_t>(duration)) != 0)
            Line(CTrace::kError,
                 AutomatonText("RelaunchTimer - Error on CPassiveTimer::Set method ( cf arg for agent functionnality) "
                               "- %d",
                               agentFunction));
        else
            m_currentAgentFunction = agentFunction;
    } else if (degradedState) {
        duration = m_pApplication->GetDegradedIdentificationTimeout() * 1000;
        (void)timer.Arm(static_cast<std::uint32_t>(duration));
    } else {
        Line(CTrace::kInfo, AutomatonText("RelaunchTimer - Timer for agentfunc %d", m_currentAgentFunction));
        duration = GetAgentTimeout(m_agentType, m_currentAgentFunction);
        if (timer.Arm(static_cast<std::uint32_t>(duration)) != 0)
            Line(CTrace::kError,
                 AutomatonText("RelaunchTimer - Error on CPassiveTimer::Set method ( cf arg for agent functionnality) "
                               "- %d",
                               m_currentAgentFunction));
    }
    Line(CTrace::kDebug, AutomatonText("RelaunchTimer - Timer Started [agentType=%d duration=%dms Functionality=%d]",
                                       m_agentType, duration, m_currentAgentFunction));
}

int CMaintenanceAutomaton::LoadConfig() {
    LoadMaintenanceGeneralConfig(CIniFile("Maintenance"), m_config);
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::ReadAgentLists() {
    if (m_pApplication == nullptr) return;
    std::list<int> types;
    m_pApplication->GetAgentSumUpList(types);
    m_agentTypes.assign(types.begin(), types.end());
    std::list<int> operation;
    std::list<int> maintenance;
    m_pApplication->GetDisplayPeripheralList("OPERATION", operation);
    m_pApplication->GetDisplayPeripheralList("MAINTENANCE", maintenance);
    m_operationAgents.assign(operation.begin(), operation.end());
    m_maintenanceAgents.assign(maintenance.begin(), maintenance.end());
}

MaintenanceAgentProfile CMaintenanceAutomaton::CurrentAgent() const {
    if (m_agentProfileSet || m_pApplication == nullptr) return m_agentProfile;
    const AgentProfile& profile = m_pApplication->GetAgentProfile();
    MaintenanceAgentProfile agent;
    agent.agentId = profile.agentId;
    agent.agentType = profile.profileKey;
    agent.passwordCheck = static_cast<std::uint32_t>(profile.passwordCheckValue);
    agent.logonValue = profile.logonValue;
    agent.sessionValue = profile.sessionValue;
    agent.textHeader = profile.textHeader;
    return agent;
}
