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
#include "Services/cash/IApplicationCash.h"
#include "Services/framework/IDispenser.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"
#include "Services/maintenancereceipt/CTokenDumpAction.h"

namespace {

// Connects the maintenance automaton to the units that run the token dump and the smaller
// dispenser screens. Each Begin method starts a screen in its unit, and the unit calls back
// through its Links object, which turns the request into work on the automaton's screens,
// dispensers, counters, bridge, receipt printer, timers or state. The Links objects go to
// m_automaton for all of this, so the state a unit reads or changes is the automaton's own.
// Services may be absent: a port that reaches one through a pointer tests it first and falls back
// to doing nothing or to a fixed answer.
constexpr int kDumpFunction = 79;
// Maintenance counters of the token and card containers.
constexpr int kTokenQuantityCounter = 140;  // 140, 141
constexpr int kTokenSerialCounter = 144;    // 144, 145

}  // namespace

// Builds one screen command from a freshly initialised message and sends it. Values are laid out
// as consecutive 32-bit integers from kValues on: for {7, 20, 1}, 7 goes to kValues, 20 to kValues
// + 4 and 1 to kValues + 8. Their order is thus part of the contract with the screen, and the list
// has to fit in the message's value area. The SendCommand ports of both units end here.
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
    // An empty text is not written, so the text area keeps what InitMMIMaintMsg left there.
    if (!text.empty()) (void)maintmsg::PutText(*message, text);
    SendMaintMsg(*message);
}

// ---- token dump ---------------------------------------------------------------

int CMaintenanceAutomaton::BeginDumpTokenContainer() { return m_tokenDump->Begin() ? AUTOMATON_OK : AUTOMATON_FAILED; }

void CMaintenanceAutomaton::TokenDumpLinks::SendCommand(std::int32_t command, int function,
                                                        std::initializer_list<std::int32_t> values,
                                                        const std::string& text) {
    m_automaton.SendEntryCommand(command, function, values, text);
}

void CMaintenanceAutomaton::TokenDumpLinks::ShowManagementMenu() {
    (void)m_automaton.ShowMaintenanceKivManagementMenu();
}

void CMaintenanceAutomaton::TokenDumpLinks::ShowDump(std::int32_t serial1, std::int32_t quantity1, std::int32_t serial2,
                                                     std::int32_t quantity2, int step, int choice) {
    if (m_automaton.m_pMaintenanceMmi != nullptr)
        (void)m_automaton.m_pMaintenanceMmi->DisplayTokenDump(serial1, quantity1, serial2, quantity2, step, choice);
}

void CMaintenanceAutomaton::TokenDumpLinks::PostScreenEvent(std::int16_t code) {
    (void)m_automaton.PostScreenEvent(code);
}

// Tells the screen that the dump is over: status 1 when it was done, 0 otherwise. The text field
// carries a temporary file name, built with the same prefix as in TemporaryFile, so the two must
// change together.
void CMaintenanceAutomaton::TokenDumpLinks::SendDumpEnd(bool done) {
    MMIMaintMsg message;
    m_automaton.InitMMIMaintMsg(message);
    message.command = E_END_DUMP_TOKEN_CONTAINER;
    maintmsg::PutInt(message, maintmsg::kSubCode, TokenDump::kFunction);
    (void)maintmsg::PutText(message, MaintenanceTemporaryName("TO_MMI_"));
    maintmsg::PutInt(message, maintmsg::kStatus, done ? 1 : 0);
    m_automaton.SendMaintMsg(message);
}

std::optional<std::string> CMaintenanceAutomaton::TokenDumpLinks::TemporaryFile() {
    return MaintenanceTemporaryFile("TO_MMI_");
}

bool CMaintenanceAutomaton::TokenDumpLinks::Present() { return m_automaton.m_n.cstDispenser != nullptr; }

// The dispenser's commands return 0 on success, which this port, Dump and CancelDump turn into
// true. A missing dispenser gives false, so the unit handles it like a refused command.
bool CMaintenanceAutomaton::TokenDumpLinks::DumpAll() {
    IDispenser* const dispenser = m_automaton.m_n.cstDispenser;
    return dispenser != nullptr && dispenser->DumpAll() == 0;
}

bool CMaintenanceAutomaton::TokenDumpLinks::Dump(std::int32_t container) {
    IDispenser* const dispenser = m_automaton.m_n.cstDispenser;
    return dispenser != nullptr && dispenser->Dump(container, 0, 0) == 0;
}

bool CMaintenanceAutomaton::TokenDumpLinks::CancelDump(std::int32_t container) {
    IDispenser* const dispenser = m_automaton.m_n.cstDispenser;
    return dispenser != nullptr && dispenser->CancelAsyncCommand(container) == 0;
}

void CMaintenanceAutomaton::TokenDumpLinks::StartPolling() {
    if (m_automaton.m_n.cstDispenser != nullptr) (void)m_automaton.m_n.cstDispenser->StartTDPolling();
}

void CMaintenanceAutomaton::TokenDumpLinks::RefreshHoppers() {
    if (m_automaton.m_n.cash != nullptr) (void)m_automaton.m_n.cash->RefreshHopperInformation();
}

// Without a bridge the reference stays as the caller set it, so the caller has to give it a value
// beforehand. The results of the report and of message 107 are both ignored, so a failed report
// does not hold the message back.
void CMaintenanceAutomaton::TokenDumpLinks::ReportDump(int hopper, std::int32_t count, int& reference) {
    IMaintenanceBridge* const bridge = m_automaton.m_pMaintenanceBridge.get();
    if (bridge == nullptr) return;
    (void)bridge->ReportTokenEvent(hopper, count, reference);
    (void)bridge->SendTokenContainerMessage107(hopper, count);
}

// The printer belongs to the automaton and is used for other receipts too. It is therefore emptied
// first, or actions still queued there would come out on this receipt; the dump action must be
// pushed before the receipt is built, and the receipt built before it is printed.
void CMaintenanceAutomaton::TokenDumpLinks::PrintDump(const TokenDumpValues& values) {
    CMaintenanceReceiptPrinter* const printer = m_automaton.m_pMaintenanceReceiptPrinter.get();
    if (printer == nullptr) return;
    printer->Reset();
    printer->PushAction(std::make_unique<CTokenDumpAction>(values));
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

// An empty result means that the counter could not be read, because the service is absent or
// returned an error. A counter that really holds 0 comes back as 0, so the caller can tell the two
// apart.
std::optional<std::int32_t> CMaintenanceAutomaton::TokenDumpLinks::Read(int index) {
    std::int32_t value = 0;
    IMaintenanceCounter* const counter = m_automaton.m_n.maintenanceCounter;
    if (counter == nullptr || counter->GetValue(index, value) != 0) return std::nullopt;
    return value;
}

void CMaintenanceAutomaton::TokenDumpLinks::Add(int index, std::int32_t delta) {
    if (m_automaton.m_n.maintenanceCounter != nullptr)
        (void)m_automaton.m_n.maintenanceCounter->Add(index, delta, true);
}

int CMaintenanceAutomaton::TokenDumpLinks::State() { return m_automaton.m_state; }

// Sets the state alone: no entry method is run and m_nextState is left as it was, so the unit does
// whatever the new state needs itself.
void CMaintenanceAutomaton::TokenDumpLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::TokenDumpLinks::RelaunchAgentTimer(int function) { m_automaton.RelaunchTimer(function); }

void CMaintenanceAutomaton::TokenDumpLinks::DisarmPassiveTimer() { m_automaton.DisarmPassiveTimer(); }

// ---- module re-insertion and reset screens ------------------------------------

int CMaintenanceAutomaton::BeginModuleReinsertion() {
    // The unit returns nothing, so this entry and the two reset entries below answer AUTOMATON_OK
    // whatever happens on the screen.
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

// A missing card dispenser counts as success here, so the agent's entry can go on without the
// device. Only a dispenser that is present and returns something other than 0 gives false.
bool CMaintenanceAutomaton::DispenserScreensLinks::FillCardContainer(std::int32_t serial, std::int32_t value,
                                                                     std::int32_t quantity, std::int32_t hopper) {
    IDispenser* const dispenser = m_automaton.m_n.cscDispenser;
    return dispenser == nullptr || dispenser->FillHopper(serial, value, quantity, hopper) == 0;
}

bool CMaintenanceAutomaton::DispenserScreensLinks::TicketDispenserPresent() {
    return m_automaton.m_n.tfcDispenser != nullptr;
}

// Unlike the card container, a missing ticket dispenser is a failure; TicketDispenserPresent lets
// the unit tell that case from a refused fill. Only the quantity varies, the serial, value and
// hopper arguments being fixed at 1, 1 and 0.
bool CMaintenanceAutomaton::DispenserScreensLinks::FillTicketContainer(std::int32_t quantity) {
    IDispenser* const dispenser = m_automaton.m_n.tfcDispenser;
    return dispenser != nullptr && dispenser->FillHopper(1, 1, quantity, 0) == 0;
}

void CMaintenanceAutomaton::DispenserScreensLinks::NotifyReinsertion() {
    if (m_automaton.m_pMaintenanceBridge) (void)m_automaton.m_pMaintenanceBridge->SendTokenContainerMessage110();
}

// As with the card container, no token dispenser means nothing to replace, and the answer is true.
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

// Binds the route table of each of the four units to the object that serves it. The tables are
// static members of the units, so the states a unit answers for are listed in the unit and not
// here.
void CMaintenanceAutomaton::SetContainerScreenHandlers() {
    Route(m_tokenContainers, ContainerMovements::ScreenRoutes());
    Route(m_containerStock, ContainerStock::ScreenRoutes());
    Route(m_dispenserScreens, DispenserScreens::ScreenRoutes());
    Route(m_tokenDump, TokenDump::ScreenRoutes());
}
