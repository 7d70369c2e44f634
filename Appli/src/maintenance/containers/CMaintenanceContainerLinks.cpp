// The container units on the automaton: the units made with their ports, the
// entries, events and answers handed to them, and the ports on the screens,
// counters, alarms, dispensers, the cash service's hoppers, the bridge, the
// central system, the token receipts, the state and the agent's timer.
#include <cstring>
#include <memory>

#include "Appli/src/maintenance/containers/ContainerLinks.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceCounterValue.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/LogEventRecords.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/framework/IDispenser.h"
#include "Services/maintenancereceipt/CTokenExtractAction.h"
#include "Services/maintenancereceipt/CTokenInsertAction.h"

namespace {
// FillTokenHopper passes this as the second argument of FillHopper, where FillCardHopper passes a
// value given by its caller.
constexpr std::int32_t kTokenMedia = 3;
// AskQuantity uses this number twice, as the record's tag index and as the first argument of the
// send; the two must stay equal.
constexpr std::int32_t kQuantityRequest = 108;
constexpr std::int32_t kTrashBoxResetCommand = 43;
constexpr std::int32_t kRemovalCommand = 190;
constexpr int kInsertionSubCode = 203;
}  // namespace

// The units keep the containers of the whole automaton's life (a container event may be queued before the
// activation); their ports read the neighbours the activation found.
void CMaintenanceAutomaton::MakeContainerUnits() {
    // A single object stands behind the ports of several units, which hold only plain pointers to
    // it, so it must outlive them. This method has to run before any entry or event method below,
    // because those use the units without testing them for null.
    m_containerLinks = std::make_unique<ContainerLinks>(*this);
    ContainerLinks* const links = m_containerLinks.get();
    // The ports are given by position: the same pointer becomes a different interface in each
    // place, so this list must follow the order of the members of ContainerStockPorts.
    m_containerStock = std::make_unique<ContainerStock>(
        ContainerStockPorts{links, links, links, links, links, links, links, m_pTrace});
    ContainerMovementPorts ports;
    ports.screens = links;
    ports.counters = links;
    ports.alarms = links;
    ports.bridge = links;
    ports.reports = links;
    ports.receipts = links;
    ports.devices = links;
    ports.central = links;
    ports.host = links;
    ports.trace = m_pTrace;
    // The owner is copied now, unlike the neighbours, which the links look up in the automaton at
    // each call. m_ownerId must therefore have its final value before the units are made.
    ports.ownerId = static_cast<std::int16_t>(m_ownerId);
    m_tokenContainers = std::make_unique<ContainerMovements>(ports);
    m_boxKeyIn = std::make_unique<BoxInsertionKeyIn>(BoxInsertionKeyInPorts{links, links, links, links, m_pTrace});
    m_dispenserScreensLinks = std::make_unique<DispenserScreensLinks>(*this);
    DispenserScreensLinks* const dispensers = m_dispenserScreensLinks.get();
    // Two of these ports are the dispenser screens' own links and two are the container links,
    // which is why the container links are made first.
    m_dispenserScreens =
        std::make_unique<DispenserScreens>(DispenserScreensPorts{dispensers, dispensers, links, links, m_pTrace});
    m_tokenDumpLinks = std::make_unique<TokenDumpLinks>(*this);
    TokenDumpLinks* const dump = m_tokenDumpLinks.get();
    // The token dump gets all its ports from its own links and shares none with the container
    // units.
    m_tokenDump = std::make_unique<TokenDump>(TokenDumpPorts{dump, dump, dump, dump, dump, m_pTrace});
}

bool CMaintenanceAutomaton::ContainerLinks::ScreensPresent() { return m_automaton.Screens() != nullptr; }

// Without a bridge it answers false and leaves serial and box as they were. The bridge also fills
// a screen and a box text, which the units do not need and which are dropped here.
bool CMaintenanceAutomaton::ContainerLinks::InsertionData(std::int32_t& serial, std::int32_t& box) {
    std::int32_t screen = 0;
    std::int32_t boxText = 0;
    return m_automaton.m_pMaintenanceBridge &&
           m_automaton.m_pMaintenanceBridge->GetInsertionData(serial, box, screen, boxText);
}

// Answers whether a receipt is to be printed, not whether the confirmation worked: the bridge sets
// the flag, and with no bridge it is false. The quantity must be set first, because
// ConfirmHopperSN is not given it.
bool CMaintenanceAutomaton::ContainerLinks::Confirm(std::int32_t quantity) {
    bool printIt = false;
    IMaintenanceBridge* const bridge = m_automaton.m_pMaintenanceBridge.get();
    if (bridge == nullptr) return false;
    (void)bridge->SetInsertionValue(quantity);
    (void)bridge->ConfirmHopperSN(true, m_automaton.m_pMaintenanceReceiptPrinter.get(), &printIt);
    return printIt;
}

// The box is written only by the bridge, so a caller must not use it after false.
bool CMaintenanceAutomaton::ContainerLinks::FinishedBox(std::int32_t& box) {
    return m_automaton.m_pMaintenanceBridge && m_automaton.m_pMaintenanceBridge->GetFinishedHopperValue(box);
}

void CMaintenanceAutomaton::ContainerLinks::ConfirmSerial(std::int32_t serial) {
    if (m_automaton.m_pMaintenanceBridge) (void)m_automaton.m_pMaintenanceBridge->SetConfirmedQuantity(serial);
}

std::int64_t CMaintenanceAutomaton::ContainerLinks::Value64(int index) {
    return MaintenanceCounterValue64(m_automaton.m_n.maintenanceCounter, index);
}

void CMaintenanceAutomaton::ContainerLinks::DisarmPassiveTimer() { m_automaton.DisarmPassiveTimer(); }

void CMaintenanceAutomaton::ContainerLinks::TakeHopperConfirmation() { m_automaton.m_hopperConfirmation.Take(); }

// Prints what the printer already holds. Unlike Print it does not reset first, which would throw
// away the content prepared for this receipt.
void CMaintenanceAutomaton::ContainerLinks::PrintPreparedReceipt() {
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

// Needs m_boxActions to exist already; MakeContainerUnits does not make it. The step returned
// tells the caller whether the state is to move.
MaintenanceStep CMaintenanceAutomaton::ContainerLinks::OpenActionScreen(int box, const char* alarmText) {
    return m_automaton.m_boxActions->OpenAfterInsertion(box, alarmText);
}

// Builds one message with a fixed sub-code, a run of values and a second status. The caller
// chooses the command and the number of values.
void CMaintenanceAutomaton::ContainerLinks::SendInsertion(std::int32_t command,
                                                          std::initializer_list<std::int32_t> values,
                                                          std::int32_t secondStatus) {
    MMIMaintMsg message;
    // Initialised before any field is written, since doing it later could undo the command and the
    // values.
    m_automaton.InitMMIMaintMsg(message);
    message.command = command;
    maintmsg::PutInt(message, maintmsg::kSubCode, kInsertionSubCode);
    // Values are packed one after the other, four bytes each: the third of three lands at kValues
    // + 8. The list's length is not tested here, so callers must keep it within the message.
    std::size_t offset = maintmsg::kValues;
    for (std::int32_t value : values) {
        maintmsg::PutInt(message, offset, value);
        offset += sizeof value;
    }
    // The second status has its own fixed place whatever the number of values, so a short list
    // does not shift it.
    maintmsg::PutInt(message, maintmsg::kSecondStatus, secondStatus);
    m_automaton.SendMaintMsg(message);
}

// Packs its values as SendInsertion does, but the command is fixed and no second status is
// written.
void CMaintenanceAutomaton::ContainerLinks::SendRemoval(std::initializer_list<std::int32_t> values) {
    MMIMaintMsg message;
    m_automaton.InitMMIMaintMsg(message);
    message.command = kRemovalCommand;
    maintmsg::PutInt(message, maintmsg::kSubCode, ContainerMovements::kRemovalFunction);
    std::size_t offset = maintmsg::kValues;
    for (std::int32_t value : values) {
        maintmsg::PutInt(message, offset, value);
        offset += sizeof value;
    }
    m_automaton.SendMaintMsg(message);
}

void CMaintenanceAutomaton::ContainerLinks::ShowContainer(int box, int stage, std::int32_t containerId,
                                                          std::int32_t quantity, std::int32_t flag) {
    if (m_automaton.m_pMaintenanceMmi != nullptr)
        (void)m_automaton.m_pMaintenanceMmi->DisplayContainerInsertion(box, stage, containerId, quantity, flag);
}

void CMaintenanceAutomaton::ContainerLinks::ShowError(int function, int flag) {
    (void)m_automaton.DisplayErrorMsg(function, flag);
}

void CMaintenanceAutomaton::ContainerLinks::SendCommand(std::int32_t command, int function,
                                                        std::initializer_list<std::int32_t> values,
                                                        const std::string& text) {
    m_automaton.SendEntryCommand(command, function, values, text);
}

void CMaintenanceAutomaton::ContainerLinks::ShowManagementMenu() {
    (void)m_automaton.ShowMaintenanceKivManagementMenu();
}

// The counter pointer is handed on even when null, so the answer for a missing counter component
// is decided in MaintenanceCounterValue and not here.
std::int32_t CMaintenanceAutomaton::ContainerLinks::Value(int index) {
    return MaintenanceCounterValue(m_automaton.m_n.maintenanceCounter, index);
}

// Replaces the counter's value, where Add below changes it by a delta. With no counter component
// the write is dropped and the caller is not told.
void CMaintenanceAutomaton::ContainerLinks::Set(int index, std::int32_t value) {
    if (m_automaton.m_n.maintenanceCounter != nullptr)
        (void)m_automaton.m_n.maintenanceCounter->SetValue(index, value, true);
}

void CMaintenanceAutomaton::ContainerLinks::Add(int index, std::int32_t delta) {
    if (m_automaton.m_n.maintenanceCounter != nullptr)
        (void)m_automaton.m_n.maintenanceCounter->Add(index, delta, true);
}

// False covers three cases: no alarm manager, a state that could not be read, and an alarm at a
// value other than 1. A caller cannot tell them apart.
bool CMaintenanceAutomaton::ContainerLinks::Raised(std::int16_t component, std::int16_t alarm) {
    SAlarmRecord record{};
    return m_automaton.m_n.alarmManager != nullptr &&
           m_automaton.m_n.alarmManager->GetAlarmState(component, alarm, record) == 0 && record.value == 1;
}

// Passes the value on without looking at the alarm's present state; a unit that wants to signal
// only on a change must ask Raised first.
void CMaintenanceAutomaton::ContainerLinks::Signal(std::int16_t component, std::int16_t alarm, std::int16_t value) {
    if (m_automaton.m_n.alarmManager != nullptr)
        (void)m_automaton.m_n.alarmManager->SignalAlarm(component, alarm, value);
}

// Lets a unit tell a missing bridge from an empty answer, since HopperEntry and the cancel calls
// say nothing about it.
bool CMaintenanceAutomaton::ContainerLinks::Present() { return m_automaton.m_pMaintenanceBridge != nullptr; }

void CMaintenanceAutomaton::ContainerLinks::RecordHopperInsertion(int box) {
    if (!m_automaton.m_pMaintenanceBridge) return;
    MaintenanceBoxRecord record{};
    const std::int32_t value = box;
    // Only the first four bytes carry the box number, in the machine's own byte order; the rest of
    // the record stays zero. Going through a 32-bit value fixes that width.
    std::memcpy(record.data(), &value, sizeof value);
    (void)m_automaton.m_pMaintenanceBridge->RecordTDHopperInsertion(record);
}

// Without a bridge the bytes are all zero and the index keeps the caller's value. With one, the
// index is handed over by reference, so it may come back changed.
MaintenanceBoxEntry CMaintenanceAutomaton::ContainerLinks::HopperEntry(int& index) {
    MaintenanceBoxEntry bytes{};
    if (m_automaton.m_pMaintenanceBridge) (void)m_automaton.m_pMaintenanceBridge->GetTDHopperEntry(bytes, index);
    return bytes;
}

void CMaintenanceAutomaton::ContainerLinks::CancelHopperActions() {
    if (m_automaton.m_pMaintenanceBridge) (void)m_automaton.m_pMaintenanceBridge->CancelTDHopperActions();
}

void CMaintenanceAutomaton::ContainerLinks::CancelHopperAction(int box) {
    if (m_automaton.m_pMaintenanceBridge) (void)m_automaton.m_pMaintenanceBridge->CancelTDHopperAction(box);
}

// An empty optional means there is no bridge. A value, even 0, means only that both calls were
// made: their results are dropped, and the reference starts at 0.
std::optional<int> CMaintenanceAutomaton::ContainerLinks::ReportExtraction(const CKIVEvent& extraction) {
    IMaintenanceBridge* const bridge = m_automaton.m_pMaintenanceBridge.get();
    if (bridge == nullptr) return std::nullopt;
    int reference = 0;
    (void)bridge->ReportTokenContainerExtraction(extraction, reference);
    (void)bridge->SendTokenContainerData(extraction);
    return reference;
}

// Follows ReportExtraction's convention for the optional. Both arguments are 16 bits wide, so a
// larger value is cut on the way in: 70000 would arrive as 4464.
std::optional<int> CMaintenanceAutomaton::ContainerLinks::ReportInsertion(std::uint16_t containerId,
                                                                          std::uint16_t quantity) {
    IMaintenanceBridge* const bridge = m_automaton.m_pMaintenanceBridge.get();
    if (bridge == nullptr) return std::nullopt;
    int reference = 0;
    (void)bridge->ReportTokenContainerInsertion(containerId, quantity, reference);
    (void)bridge->SendTokenContainerMessage109(containerId, quantity);
    return reference;
}

// Both the printer and the setting are needed. Print tests the printer alone, so a unit must ask
// here first for the setting to have effect.
bool CMaintenanceAutomaton::ContainerLinks::Enabled() {
    return m_automaton.m_pMaintenanceReceiptPrinter && m_automaton.m_settings.tokenReceiptsEnabled;
}

// Takes ownership of the action. With no printer it is simply destroyed on return; otherwise the
// printer is reset first, so that actions left from an earlier receipt are not printed with this
// one, then the receipt is built and printed.
void CMaintenanceAutomaton::ContainerLinks::Print(std::unique_ptr<IAction> action) {
    if (!m_automaton.m_pMaintenanceReceiptPrinter) return;
    m_automaton.m_pMaintenanceReceiptPrinter->Reset();
    m_automaton.m_pMaintenanceReceiptPrinter->PushAction(std::move(action));
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

void CMaintenanceAutomaton::ContainerLinks::PrintExtraction(const TokenExtractValues& values) {
    Print(std::make_unique<CTokenExtractAction>(values));
}

void CMaintenanceAutomaton::ContainerLinks::PrintInsertion(const TokenInsertValues& values) {
    Print(std::make_unique<CTokenInsertAction>(values));
}

void CMaintenanceAutomaton::ContainerLinks::Clear() {
    if (m_automaton.m_pMaintenanceReceiptPrinter) m_automaton.m_pMaintenanceReceiptPrinter->Reset();
}

// True only when a dispenser is there and answers 0, so a missing one counts as a failed fill.
// FillHopper takes the media between the serial and the quantity, an order that differs from this
// method's.
bool CMaintenanceAutomaton::ContainerLinks::FillTokenHopper(std::int32_t serial, std::int32_t quantity,
                                                            std::int32_t container) {
    IDispenser* const dispenser = m_automaton.m_n.cstDispenser;
    return dispenser != nullptr && dispenser->FillHopper(serial, kTokenMedia, quantity, container) == 0;
}

void CMaintenanceAutomaton::ContainerLinks::RaiseTrashBoxExtractionAlarm(std::int32_t state) {
    if (m_automaton.m_n.cstDispenser != nullptr)
        (void)m_automaton.m_n.cstDispenser->RaiseTrashBoxExtractionAlarm(state);
}

void CMaintenanceAutomaton::ContainerLinks::SetHopperExtracted(int box, bool extracted) {
    if (m_automaton.m_n.cash != nullptr) m_automaton.m_n.cash->SetHopperExtractionState(box, extracted, false);
}

void CMaintenanceAutomaton::ContainerLinks::RefreshHoppers() {
    if (m_automaton.m_n.cash != nullptr) (void)m_automaton.m_n.cash->RefreshHopperInformation();
}

bool CMaintenanceAutomaton::ContainerLinks::ReportStatus(std::int32_t tag, std::int32_t value) {
    ICentralProxyKIV* const proxy = m_automaton.m_n.centralProxy;
    // No central system counts as success, so a container event does not fail merely because there
    // is nobody to report to.
    if (proxy == nullptr) return true;
    auto status = std::make_unique<RStatusEvent>();
    status->tagIndex = tag;
    status->value = value;
    // True means the send answered 0. The record belongs to this method and is freed when it
    // returns.
    return proxy->setStatusChangeEvent(status->tagIndex, status.get()) == 0;
}

void CMaintenanceAutomaton::ContainerLinks::AskQuantity(std::int32_t serial, std::int32_t quantity) {
    ICentralProxyKIV* const proxy = m_automaton.m_n.centralProxy;
    if (proxy == nullptr) return;
    auto request = std::make_unique<RStatusEvent>();
    request->tagIndex = kQuantityRequest;
    // Serial first, quantity second, each cut to its low 16 bits: a serial of 65541 is sent as 5,
    // and a quantity of -1 as 65535.
    request->tokenContainer[0] = static_cast<std::uint16_t>(serial);
    request->tokenContainer[1] = static_cast<std::uint16_t>(quantity);
    (void)proxy->setStatusChangeEvent(kQuantityRequest, request.get());
}

void CMaintenanceAutomaton::ContainerLinks::CompleteTrashBoxReset() {
    if (m_automaton.m_n.centralProxy != nullptr)
        (void)m_automaton.m_n.centralProxy->setCompletionResponse(kTrashBoxResetCommand, 0);
}

int CMaintenanceAutomaton::ContainerLinks::State() { return m_automaton.m_state; }

// Sets the current and the next state together, so no move is left pending. Enter, further down,
// changes the current state alone and leaves m_nextState as it was.
void CMaintenanceAutomaton::ContainerLinks::Settle(int state) { m_automaton.m_state = m_automaton.m_nextState = state; }

bool CMaintenanceAutomaton::ContainerLinks::ArmTagReadTimer() {
    IMaintenanceApplication* const application = m_automaton.m_pApplication;
    const int waitMs = application != nullptr ? application->Settings().tokenHopperTimerMs : 0;
    // True only when the timer was really armed. The wait is 0 without an application, so this
    // test also keeps the null pointer from being used, and it stops a negative setting before the
    // cast would turn it into a huge delay.
    return waitMs > 0 && application->AutomatonTimers()
                                 .Get(TIMER_OWNER_MAINTENANCE, kTokenHopperTimer)
                                 .Arm(static_cast<std::uint32_t>(waitMs)) == 0;
}

bool CMaintenanceAutomaton::ContainerLinks::InTokenActions() { return m_automaton.m_devices.InTokenActions(); }

bool CMaintenanceAutomaton::ContainerLinks::Authorized(const CKIVEvent& event) {
    return m_automaton.IsOperationAuthorized(event);
}

// Runs the entry of the token actions on the spot and drops its result, instead of returning a
// step for Follow to turn into a move.
void CMaintenanceAutomaton::ContainerLinks::RunTokenActions() {
    (void)m_automaton.RunEntryNow(STATE_MAINTENANCE_TD_ACTION);
}

void CMaintenanceAutomaton::ContainerLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::ContainerLinks::RelaunchAgentTimer(int function) { m_automaton.RelaunchTimer(function); }

// The hopper is chosen by a flag here, true for the second one, and not by a container index as in
// FillTokenHopper.
void CMaintenanceAutomaton::ContainerLinks::SetTokenHopperContent(bool secondHopper, std::int32_t serial,
                                                                  std::int32_t quantity) {
    if (m_automaton.m_n.cstDispenser != nullptr)
        (void)m_automaton.m_n.cstDispenser->SetHopperContent(secondHopper, serial, quantity);
}

// Goes to the card dispenser, not the token one, and reports nothing back: a failed fill or a
// missing dispenser goes unnoticed by the caller.
void CMaintenanceAutomaton::ContainerLinks::FillCardHopper(std::int32_t serial, std::int32_t value,
                                                           std::int32_t quantity, std::int32_t hopper) {
    if (m_automaton.m_n.cscDispenser != nullptr)
        (void)m_automaton.m_n.cscDispenser->FillHopper(serial, value, quantity, hopper);
}

// ---- the entries, events and answers --------------------------------------------------

int CMaintenanceAutomaton::Follow(ContainerOutcome outcome) {
    // The move comes first: an outcome that both moves and failed goes to the next state, and its
    // failure is not returned. Only an outcome that stays put can answer AUTOMATON_FAILED.
    if (outcome.step.Moves()) return GoTo(outcome.step.next);
    return outcome.failed ? AUTOMATON_FAILED : AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginStockManagement() {
    m_containerStock->BeginTokens();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginCscStockManagement() {
    m_containerStock->BeginCards();
    return AUTOMATON_OK;
}

// The queue belongs to the container unit, so events can be deferred as soon as MakeContainerUnits
// has run, even before the activation.
void CMaintenanceAutomaton::DeferTransition(int nextState, const CKIVEvent& event) {
    m_tokenContainers->Defer(nextState, event);
}

// The unit decides and acts through its ports, then describes the result as an outcome; Follow
// alone turns that into a state move or a return code. The card events and the card dispenser's
// events below take the same path.
int CMaintenanceAutomaton::TreatInsertionExtractionToKenDispensorEvent(const CKIVEvent& event) {
    return Follow(m_tokenContainers->OnTokenContainerEvent(event));
}

int CMaintenanceAutomaton::TreatCardContainerEvent(const CKIVEvent& event) {
    return Follow(m_tokenContainers->OnCardContainerEvent(event));
}

int CMaintenanceAutomaton::TreatAllCscDispenserAll(const CKIVEvent& event) {
    return Follow(m_tokenContainers->OnCardDispenserEvent(event));
}

int CMaintenanceAutomaton::TreatAllMsgComAll(const CKIVEvent& event) {
    // The notice gives no outcome, so it cannot ask for a state move through Follow; the answer is
    // AUTOMATON_OK whatever the unit did with it.
    m_tokenContainers->OnSupervisionNotice(event);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatContainerQuantityAnswer(const CKIVEvent& event) {
    // As with the supervision notice, a refused quantity is not visible in the return code.
    m_tokenContainers->OnQuantityAnswer(event);
    return AUTOMATON_OK;
}

void CMaintenanceAutomaton::EndTokenInsertion(std::int32_t serial, std::int32_t quantity, std::int32_t container) {
    m_tokenContainers->EndInsertion(serial, quantity, container);
}

void CMaintenanceAutomaton::SendTokenStockStatusEvent(int container, std::int32_t value) {
    m_tokenContainers->SendStockStatus(container, value);
}

void CMaintenanceAutomaton::DisplayTokenInsertionScreen(int kind, int containerId, int quantity) {
    m_tokenContainers->ShowInsertion(kind, containerId, quantity);
}

void CMaintenanceAutomaton::DisplayTokenRemovalScreen(int hopperId) { m_tokenContainers->ShowRemoval(hopperId); }

int CMaintenanceAutomaton::BeginCSTInsertion() {
    // This entry and those below return AUTOMATON_OK in every case, because the unit's Begin
    // methods hand back no result for them to pass on.
    m_tokenContainers->BeginInsertion();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginCSTExtraction() {
    m_tokenContainers->BeginExtraction();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDTrashBoxInsert() {
    m_tokenContainers->BeginTrashBoxInsert();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDTrashBoxExtract() {
    m_tokenContainers->BeginTrashBoxExtract();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDTrashBoxInsertProcess() {
    m_tokenContainers->BeginTrashBoxInsertProcess();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDTrashBoxInsertResult() {
    m_tokenContainers->BeginTrashBoxInsertResult();
    return AUTOMATON_OK;
}
