// The agent's answers on the card and ticket container screens (states 28,
// 29), the token dump (67), the module re-insertion (76) and the resets (84,
// 97), with their entries; the token containers' screens go to their unit.
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/containers/ContainerLinks.h"
#include "Appli/src/maintenance/containers/ContainerPorts.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/LogEventRecords.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cardreceiver/ICardReceiverTrash.h"
#include "Services/framework/IDispenser.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"

namespace {

constexpr int kDumpFunction = 79;
// Maintenance counters of the token and card containers.
constexpr int kTokenQuantityCounter = 140;  // 140, 141
constexpr int kTokenSerialCounter = 144;    // 144, 145

}  // namespace

void CMaintenanceAutomaton::SendEntryCommand(std::int32_t command, int function,
                                             std::initializer_list<std::int32_t> values, const std::string& text) {
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = command;
    maintmsg::PutInt(*message, maintmsg::kFunction, function);
    std::size_t offset = maintmsg::kValues;
    for (std::int32_t value : values) {
        maintmsg::PutInt(*message, offset, value);
        offset += sizeof value;
    }
    if (!text.empty()) (void)maintmsg::PutText(*message, text);
    SendMaintMsg(*message);
}

// ---- token dump ---------------------------------------------------------------

int CMaintenanceAutomaton::BeginDumpTokenContainer() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginDumpTokenContainer");
    m_state = STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER;
    const std::optional<std::string> name = MaintenanceTemporaryFile("TO_MMI_");
    Line(CTrace::kDebug, AutomatonText("In BeginDumpTokenContainer() - create MMI temporary filename -> %s \r\n",
                                       name ? name->c_str() : ""));
    int result = AUTOMATON_OK;
    if (m_n.cstDispenser == nullptr) {
        Line(CTrace::kError, "In BeginDumpTokenContainer() - CST Dispenser interface <=> NULL Pointer");
        result = AUTOMATON_FAILED;
    } else if (!name) {
        Line(CTrace::kError, "In BeginDumpTokenContainer() - error while computing temporary path : ");
        result = AUTOMATON_FAILED;
    } else {
        for (std::size_t i = 0; i < m_TokenContainers.size(); ++i) {
            MaintenanceTokenContainer& container = m_TokenContainers[i];
            container.number = static_cast<std::int32_t>(i + 1);
            const int offset = static_cast<int>(i);
            if (m_n.maintenanceCounter == nullptr ||
                m_n.maintenanceCounter->GetValue(kTokenSerialCounter + offset, container.serial) != 0)
                Line(CTrace::kError,
                     "In BeginDumpTokenContainer() - error while retrieving Token Container Serial number ");
            if (m_n.maintenanceCounter == nullptr ||
                m_n.maintenanceCounter->GetValue(kTokenQuantityCounter + offset, container.quantity) != 0)
                Line(CTrace::kError,
                     "In BeginDumpTokenContainer() - error while retrieving Nb of tokens in Token Container ");
            Line(CTrace::kDebug,
                 AutomatonText("In BeginDumpTokenContainer() - fill in the MMI temporary file : \r\n ContainerID -> %d "
                               "\r\n Container SN -> %d \r\n Container Qty -> %d \r\n",
                               container.number, container.serial, container.quantity));
            // What the dump receipt starts from.
            TokenDumpLine& line = m_devices.Shared().tokenDumpLine[i];
            line.lineId = container.number;
            line.hopperNumber = container.number;
            line.requested = container.quantity;
            line.dumped = 0;
        }
    }
    if (result != AUTOMATON_OK) {
        Line(CTrace::kError, "In BeginDumpTokenContainer() - error - command not sent to MMI ");
        return result;
    }
    Line(CTrace::kDebug, "In BeginDumpTokenContainer() - Send command to MMI");
    m_tokenDumpConfirmPending = false;
    SendEntryCommand(E_BEGIN_DUMP_TOKEN_CONTAINER, kDumpFunction, {}, *name);
    if (m_pMaintenanceMmi != nullptr)
        (void)m_pMaintenanceMmi->DisplayTokenDump(m_TokenContainers[0].serial, m_TokenContainers[0].quantity,
                                                  m_TokenContainers[1].serial, m_TokenContainers[1].quantity, 0, 1);
    RelaunchTimer(kDumpFunction);
    return result;
}

int CMaintenanceAutomaton::TreatTokenDumpScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    const auto show = [this](int step, int choice) {
        if (m_pMaintenanceMmi != nullptr)
            (void)m_pMaintenanceMmi->DisplayTokenDump(m_TokenContainers[0].serial, m_TokenContainers[0].quantity,
                                                      m_TokenContainers[1].serial, m_TokenContainers[1].quantity, step,
                                                      choice);
    };
    switch (screen.code) {
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD): {
            const int n = KeyedNumber(screen.typed);
            if (!m_tokenDumpConfirmPending) {
                m_tokenDumpChoice = n;
                show(1, n);
                m_tokenDumpConfirmPending = true;
            } else if (n == 1) {
                show(2, 1);
                (void)PostScreenEvent(E_INIT_DUMP_TOKEN_CONTAINER);
            } else if (n == 0) {
                show(0, 1);
                m_tokenDumpConfirmPending = false;
            }
            return AUTOMATON_OK;
        }
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            if (m_tokenDumpConfirmPending) return AUTOMATON_OK;
            Line(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_KIV_MANAGEMENT");
            return GoTo(STATE_MAINTENANCE_TOKEN_MONEY_EMPTY_MENU);
        case E_KIV_MANAGEMENT:
            Line(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_KIV_MANAGEMENT");
            (void)ShowMaintenanceKivManagementMenu();
            return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
        case E_INIT_DUMP_TOKEN_CONTAINER: {
            DisarmPassiveTimer();
            if (maintevent::HasTag(event, 0))
                m_tokenDumpContainer = screen.record.tokenContainer;
            else
                Line(CTrace::kError,
                     "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                     "E_INIT_DUMP_TOKEN_CONTAINER : could not retrieve MMI arg ");
            const std::optional<std::string> name = MaintenanceTemporaryFile("TO_MMI_");
            int answer = 0;
            if (m_n.cstDispenser == nullptr) {
                Line(CTrace::kError,
                     "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                     "E_INIT_DUMP_TOKEN_CONTAINER : m_pCstDispenser is a NULL Pointer");
                answer = AUTOMATON_FAILED;
            } else {
                m_devices.Shared().dumpingHopper = m_tokenDumpChoice;
                answer = m_tokenDumpChoice == 3   ? m_n.cstDispenser->DumpAll()
                         : m_tokenDumpChoice == 1 ? m_n.cstDispenser->Dump(0, 0, 0)
                                                  : m_n.cstDispenser->Dump(1, 0, 0);
            }
            if (answer != 0) {
                SendEntryCommand(E_END_DUMP_TOKEN_CONTAINER, kDumpFunction, {13}, name.value_or(""));
                RelaunchTimer(kDumpFunction);
            } else {
                SendEntryCommand(E_IN_PROGRESS_DUMP_TOKEN_CONTAINER, kDumpFunction, {}, name.value_or(""));
            }
            return AUTOMATON_OK;
        }
        case E_IN_PROGRESS_DUMP_TOKEN_CONTAINER:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER. "
                 "E_IN_PROGRESS_DUMP_TOKEN_CONTAINER evtUserType ");
            show(2, 1);
            return AUTOMATON_OK;
        case E_CANCEL_DUMP_TOKEN_CONTAINER: {
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_CANCEL_DUMP_TOKEN_CONTAINER");
            // The cancel aims at the container the agent chose to dump.
            const std::int32_t container = m_tokenDumpChoice == 1 ? 0 : 1;
            if (m_n.cstDispenser == nullptr) {
                Line(CTrace::kError,
                     "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                     "E_CANCEL_DUMP_TOKEN_CONTAINER : m_pCstDispenser is a NULL Pointer");
            } else if (m_n.cstDispenser->CancelAsyncCommand(container) != 0) {
                Line(CTrace::kError,
                     "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : "
                     "E_CANCEL_DUMP_TOKEN_CONTAINER : Impossible to cancel Async command.");
            }
            show(3, 1);
            return AUTOMATON_OK;
        }
        case E_BEGIN_DUMP_TOKEN_CONTAINER:
            Line(CTrace::kDebug,
                 "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : E_BEGIN_DUMP_TOKEN_CONTAINER");
            return AUTOMATON_OK;
        case E_BUTTON_SELECTED:
            Line(CTrace::kDebug, "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER : BUTTON_SELECTED");
            return AUTOMATON_OK;
        default:
            Line(CTrace::kWarning,
                 "TreatAllMMIAll - STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER. Unknown evtUserType (cf arg)");
            return AUTOMATON_OK;
    }
}

// ---- module re-insertion and reset screens ------------------------------------

int CMaintenanceAutomaton::BeginModuleReinsertion() {
    m_dispenserScreens->BeginModuleReinsertion();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginResetBin() {
    m_dispenserScreens->BeginResetBin();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginResetTrash() {
    m_dispenserScreens->BeginResetTrash();
    return AUTOMATON_OK;
}

// ---- the dispensers' smaller screens' ports -------------------------------------

void CMaintenanceAutomaton::DispenserScreensLinks::SendCommand(std::int32_t command, int function,
                                                               std::initializer_list<std::int32_t> values,
                                                               const std::string& text) {
    m_automaton.SendEntryCommand(command, function, values, text);
}

void CMaintenanceAutomaton::DispenserScreensLinks::ShowManagementMenu() {
    (void)m_automaton.ShowMaintenanceKivManagementMenu();
}

void CMaintenanceAutomaton::DispenserScreensLinks::ShowModuleReinsertion() {
    if (m_automaton.m_pMaintenanceMmi != nullptr) (void)m_automaton.m_pMaintenanceMmi->DisplayModuleReinsertion();
}

bool CMaintenanceAutomaton::DispenserScreensLinks::FillCardContainer(std::int32_t serial, std::int32_t value,
                                                                     std::int32_t quantity, std::int32_t hopper) {
    IDispenser* const dispenser = m_automaton.m_n.cscDispenser;
    return dispenser == nullptr || dispenser->FillHopper(serial, value, quantity, hopper) == 0;
}

bool CMaintenanceAutomaton::DispenserScreensLinks::TicketDispenserPresent() {
    return m_automaton.m_n.tfcDispenser != nullptr;
}

bool CMaintenanceAutomaton::DispenserScreensLinks::FillTicketContainer(std::int32_t quantity) {
    IDispenser* const dispenser = m_automaton.m_n.tfcDispenser;
    return dispenser != nullptr && dispenser->FillHopper(1, 1, quantity, 0) == 0;
}

void CMaintenanceAutomaton::DispenserScreensLinks::NotifyReinsertion() {
    if (m_automaton.m_pMaintenanceBridge) (void)m_automaton.m_pMaintenanceBridge->SendTokenContainerMessage110();
}

bool CMaintenanceAutomaton::DispenserScreensLinks::ReplaceTokenDispenser() {
    IDispenser* const dispenser = m_automaton.m_n.cstDispenser;
    return dispenser == nullptr || dispenser->ReplaceDispenser() == 0;
}

void CMaintenanceAutomaton::DispenserScreensLinks::ResetRetainedCounters() {
    if (m_automaton.m_n.cstDispenser != nullptr) (void)m_automaton.m_n.cstDispenser->ResetRetainedCounters();
}

void CMaintenanceAutomaton::DispenserScreensLinks::ResetCardTrash() {
    if (m_automaton.m_peers.cardTrash != nullptr) (void)m_automaton.m_peers.cardTrash->ResetTrashAR();
}

void CMaintenanceAutomaton::SetContainerScreenHandlers() {
    SetMMIStateHandler(STATE_MAINTENANCE_CST_INSERTION, &CMaintenanceAutomaton::TreatTokenInsertionScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_DUMP_TOKEN_CONTAINER, &CMaintenanceAutomaton::TreatTokenDumpScreen);
    Route(m_tokenContainers, ContainerMovements::ScreenRoutes());
    Route(m_containerStock, ContainerStock::ScreenRoutes());
    Route(m_dispenserScreens, DispenserScreens::ScreenRoutes());
}
