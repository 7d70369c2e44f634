// The cash-box units on the maintenance automaton: the entries of the box
// history and its menu, the tag and identifier screens (states 111, 112, 114,
// 137), the key-in of a box put back (117, 118) and the token, banknote and
// coin action screens (128 to 130) handed to their units, the units' screen
// routes (with the denomination report's, 218), and their links. An action
// screen opens its boxes for extraction and escape locks them again; every box
// opened joins the intervention's unlocked set, so closing the intervention
// locks it too.
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "Appli/src/maintenance/boxes/BoxLinks.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/identification/InterventionLocks.h"
#include "Appli/src/maintenance/MaintenanceCounterValue.h"
#include "KivCore/RororoduzEvents.h"
#include "mmi/IMaintenanceMmi.h"
#include "Services/cash/IChangeModuleCash.h"
#include "Services/cash/IMaintenanceBoxCash.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/framework/IDispenser.h"
#include "Services/maintenancereceipt/CTokenExtractAction.h"

namespace {
// The change module's test function that adjusts the disk's position.
constexpr int kDiskPositionTest = 7;
}  // namespace

// The status unit returns nothing, so this entry and the three after it answer AUTOMATON_OK
// whatever the unit did. They use m_boxStatus without a test, so MakeBoxUnits must have run first.
int CMaintenanceAutomaton::BeginNewMMIBoxStatusHistory() {
    m_boxStatus->BeginHistory();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIBoxStatusMenu() {
    m_boxStatus->BeginMenu();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceTestTag() {
    m_boxStatus->BeginTagTest();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceGetBoxID() {
    m_boxStatus->BeginBoxIds();
    return AUTOMATON_OK;
}

// Unlike the status entries, the key-in unit gives an answer, and Follow turns it into this
// state's return value. The same holds for the next entry. MakeBoxUnits does not create
// m_boxKeyIn, so it has to be set up elsewhere beforehand.
int CMaintenanceAutomaton::BeginNewMMIHopperIDInsert() { return Follow(m_boxKeyIn->BeginIdentifier()); }

int CMaintenanceAutomaton::BeginNewMMIHopperNBItemKeyIn() { return Follow(m_boxKeyIn->Begin()); }

// The three action entries share the one m_boxActions unit and differ only in which of its screens
// they start. They also answer AUTOMATON_OK in each case and need MakeBoxUnits to have run.
int CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction() {
    m_boxActions->BeginTokens();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceBankNoteAction() {
    m_boxActions->BeginBankNotes();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceCoinAction() {
    m_boxActions->BeginCoins();
    return AUTOMATON_OK;
}

// Builds the three units on one shared BoxLinks object. It may be called again: the old units and
// links are then replaced.
void CMaintenanceAutomaton::MakeBoxUnits() {
    // The units were given plain pointers to the links, so they go first; replacing m_boxLinks
    // while they were alive would leave them pointing at a destroyed object.
    m_boxActions.reset();
    m_boxStatus.reset();
    m_boxService.reset();
    m_boxLinks = std::make_unique<BoxLinks>(*this);
    // The links find the screens, the cash service, the dispenser and the bridge when called: they
    // may come with the activation.
    BoxLinks* const links = m_boxLinks.get();
    // The same object fills several ports because BoxLinks answers for each of these interfaces.
    // The trace is the exception: it is handed over directly here rather than looked up through
    // the links.
    m_boxActions = std::make_unique<BoxActionScreens>(BoxActionPorts{links, links, links, links, links, m_pTrace});
    m_boxStatus = std::make_unique<BoxStatusScreens>(BoxStatusPorts{links, links, links, m_pTrace});
    m_boxService = std::make_unique<BoxServiceScreens>(BoxServicePorts{links, links, links, links, m_pTrace});
}

// Like the other Show methods, this asks for the screens at each call. Without screens nothing is
// displayed and the unit is not told; the display's own answer is dropped as well.
void CMaintenanceAutomaton::BoxLinks::ShowTokenActions(std::int32_t serial1, std::int32_t quantity1, bool extracted1,
                                                       std::int32_t serial2, std::int32_t quantity2, bool extracted2) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayTokenDispenserActions(serial1, quantity1, extracted1, serial2, quantity2, extracted2);
}

// Four boxes are passed as serial, quantity and extracted flag, in that order, followed by the two
// denomination flags. Neighbouring arguments convert to each other silently, so a swapped pair
// would still compile.
void CMaintenanceAutomaton::BoxLinks::ShowBankNoteActions(std::int32_t serial1, std::int32_t quantity1, bool extracted1,
                                                          std::int32_t serial2, std::int32_t quantity2, bool extracted2,
                                                          std::int32_t serial3, std::int32_t quantity3, bool extracted3,
                                                          std::int32_t serial4, std::int32_t quantity4, bool extracted4,
                                                          bool denomination1, bool denomination2) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayBankNoteActions(serial1, quantity1, extracted1, serial2, quantity2, extracted2, serial3,
                                              quantity3, extracted3, serial4, quantity4, extracted4, denomination1,
                                              denomination2);
}

// Three boxes here, in the same serial, quantity, extracted order as the banknote screen.
void CMaintenanceAutomaton::BoxLinks::ShowCoinActions(std::int32_t serial1, std::int32_t quantity1, bool extracted1,
                                                      std::int32_t serial2, std::int32_t quantity2, bool extracted2,
                                                      std::int32_t serial3, std::int32_t quantity3, bool extracted3) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayCoinActions(serial1, quantity1, extracted1, serial2, quantity2, extracted2, serial3,
                                          quantity3, extracted3);
}

// Reads the counter service from m_n at each call, so one that arrives after the units were built
// is still found.
std::int32_t CMaintenanceAutomaton::BoxLinks::Counter(int index) {
    return MaintenanceCounterValue(m_automaton.m_n.maintenanceCounter, index);
}

// The cast only fits the component to the signed parameter of IsAlarmActive; a value above 32767
// would arrive there as a negative number.
bool CMaintenanceAutomaton::BoxLinks::AlarmSet(std::uint16_t component, std::int16_t alarm) {
    return m_automaton.IsAlarmActive(static_cast<std::int16_t>(component), alarm);
}

// Goes through the automaton rather than straight to the locks; DenyExtraction below is its
// counterpart for one box.
void CMaintenanceAutomaton::BoxLinks::AcceptExtraction(int box) { m_automaton.AcceptBoxExtraction(box); }

// Does nothing when there are no intervention locks.
void CMaintenanceAutomaton::BoxLinks::DenyExtraction(int box) {
    if (m_automaton.m_interventionLocks != nullptr) m_automaton.m_interventionLocks->DenyBoxExtraction(box);
}

// This overload, without a box number, concerns the dispenser. A missing dispenser counts as
// success, so the screens can go on without one; otherwise only an answer of 0 gives true.
bool CMaintenanceAutomaton::BoxLinks::AcceptExtraction() {
    return m_automaton.m_n.cstDispenser == nullptr || m_automaton.m_n.cstDispenser->AcceptExtraction() == 0;
}

// Follows the same rule as AcceptExtraction: true without a dispenser or on an answer of 0.
bool CMaintenanceAutomaton::BoxLinks::DenyExtraction() {
    return m_automaton.m_n.cstDispenser == nullptr || m_automaton.m_n.cstDispenser->DenyExtraction() == 0;
}

// Only stores the state number; no BeginNewMMI method is called from here.
void CMaintenanceAutomaton::BoxLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::BoxLinks::RelaunchAgentTimer(int function) { m_automaton.RelaunchTimer(function); }

// The flag is kept by m_devices, not by the box units, so it outlives a rebuild in MakeBoxUnits.
void CMaintenanceAutomaton::BoxLinks::SetTokenExtractionAccepted(bool accepted) {
    m_automaton.m_devices.SetInTokenActions(accepted);
}

// m_tokenDump is used directly, so it must exist before a token container is kept.
void CMaintenanceAutomaton::BoxLinks::KeepTokenContainer(std::int32_t number, std::int32_t serial,
                                                         std::int32_t quantity) {
    m_automaton.m_tokenDump->KeepContainer(number, serial, quantity);
}

void CMaintenanceAutomaton::BoxLinks::ShowHistory(int box, const std::vector<std::uint8_t>& kinds,
                                                  const std::vector<int>& serials,
                                                  const std::vector<std::time_t>& times,
                                                  const std::vector<int>& counts) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayBoxStatusHistory(box, kinds, serials, times, counts);
}

void CMaintenanceAutomaton::BoxLinks::ShowMenu() {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayBoxStatusMenu();
}

void CMaintenanceAutomaton::BoxLinks::ShowTagTestInProgress() {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayTagTestInProgress();
}

void CMaintenanceAutomaton::BoxLinks::ShowTagTestResult(const std::map<int, int>& tags) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayTagTestResult(tags);
}

void CMaintenanceAutomaton::BoxLinks::ShowBoxIds(const std::map<int, int>& ids) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens()) (void)screens->DisplayBoxId(ids);
}

// Without a bridge the block is empty, so the caller has to accept a block of no bytes.
std::vector<std::uint8_t> CMaintenanceAutomaton::BoxLinks::HistoryBlock(int box) {
    std::vector<std::uint8_t> bytes;
    if (m_automaton.m_pMaintenanceBridge) m_automaton.m_pMaintenanceBridge->GetBoxHistoryBlock(box, bytes);
    return bytes;
}

// Starts at 0, which is what the caller gets without a cash peer. The call's return code is
// dropped, so 0 is also the result if the service leaves the value untouched.
std::uint32_t CMaintenanceAutomaton::BoxLinks::TagIdentifier(std::uint32_t box) {
    std::uint32_t identifier = 0;
    if (m_automaton.m_peers.cash != nullptr) (void)m_automaton.m_peers.cash->GetRororoduzHopperID(box, &identifier);
    return identifier;
}

// The choice belongs to the history screens and is read at the moment of the call, not kept here.
int CMaintenanceAutomaton::BoxLinks::ChosenBox() { return m_automaton.HistoryScreens().boxChoice; }

// Returns whether to print, as set by the bridge, and not whether the confirmation succeeded.
// Without a bridge the answer is false.
bool CMaintenanceAutomaton::BoxLinks::ConfirmSerial(bool accepted) {
    bool print = false;
    if (m_automaton.m_pMaintenanceBridge)
        (void)m_automaton.m_pMaintenanceBridge->ConfirmHopperSN(accepted,
                                                                m_automaton.m_pMaintenanceReceiptPrinter.get(), &print);
    return print;
}

// The entry starts zeroed and is filled only when the bridge reports a non-zero action state for
// the box. A caller therefore gets an all-zero entry both without a bridge and without an action.
MaintenanceBoxEntry CMaintenanceAutomaton::BoxLinks::BoxEntry(int box) {
    MaintenanceBoxEntry entry{};
    IMaintenanceBridge* const bridge = m_automaton.m_pMaintenanceBridge.get();
    if (bridge != nullptr && bridge->GetHopperActionState(box) != 0) (void)bridge->GetBoxEntry(box, entry);
    return entry;
}

// Tests m_n.cash, whereas TagIdentifier uses m_peers.cash and BoxRecord uses m_peers.boxCash. A
// true answer does not promise that those two are set, which is why they keep their own tests.
bool CMaintenanceAutomaton::BoxLinks::Present() { return m_automaton.m_n.cash != nullptr; }

// Returns the cash service's box information as raw bytes, the form in which AddBoxExtraction
// takes it. Without the service the record is all zeros.
MaintenanceBoxRecord CMaintenanceAutomaton::BoxLinks::BoxRecord(int box) {
    RororoduzHopperInfo info{};
    if (m_automaton.m_peers.boxCash != nullptr) (void)m_automaton.m_peers.boxCash->GetHopperInformation(&info, box);
    MaintenanceBoxRecord record{};
    // The copy below moves a full record's worth of bytes out of info. If either type changed
    // size, it would read past info or drop its end, so the build stops instead.
    static_assert(sizeof info == sizeof record);
    std::memcpy(record.data(), &info, sizeof record);
    return record;
}

int CMaintenanceAutomaton::BoxLinks::AdjustDisk() {
    // Nothing to adjust without both a dispenser and a cash service: that counts as success, as
    // does a missing change module below.
    if (m_automaton.m_n.cstDispenser == nullptr || m_automaton.m_n.cash == nullptr) return AUTOMATON_OK;
    IChangeModuleCash* const module = m_automaton.m_peers.changeModule;
    return module != nullptr ? module->TestFunction(kDiskPositionTest, 0, 0) : AUTOMATON_OK;
}

// Prepares the receipt printer and tells whether there is one. The two Add methods below use the
// printer without a test, so they may be called only after this has returned true.
bool CMaintenanceAutomaton::BoxLinks::Start() {
    if (!m_automaton.m_pMaintenanceReceiptPrinter) return false;
    m_automaton.m_pMaintenanceReceiptPrinter->Reset();
    return true;
}

void CMaintenanceAutomaton::BoxLinks::AddTokenExtraction(const TokenExtractValues& values) {
    // The printer takes over ownership of the new action.
    m_automaton.m_pMaintenanceReceiptPrinter->PushAction(std::make_unique<CTokenExtractAction>(values));
}

// Adds an extraction event with the record and the entry as raw bytes. The entry is attached in
// each case, so an all-zero one from BoxEntry goes into the event too.
void CMaintenanceAutomaton::BoxLinks::AddBoxExtraction(const MaintenanceBoxRecord& record,
                                                       const MaintenanceBoxEntry& entry) {
    CKIVEvent boxEvent(RORORODUZ_COMP, STATUS_EVENT);
    // The user type is what marks the event as an extraction; it is set before the event goes to
    // the printer.
    boxEvent.SetUserType(RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION);
    (void)boxEvent.AddData(RORORODUZ_EVT_TAG_HOPPER_INFO, record.data(), record.size());
    (void)boxEvent.AddData(RORORODUZ_EVT_TAG_TAG_DATA, entry.data(), entry.size());
    (void)m_automaton.m_pMaintenanceReceiptPrinter->AddEventAction(boxEvent);
}

// The receipt is built from the added actions first and printed second, so Print comes last, after
// Start and the Add calls. Both results are dropped, and the unit does not learn of a failed
// print.
void CMaintenanceAutomaton::BoxLinks::Print() {
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

void CMaintenanceAutomaton::BoxLinks::ShowManagementMenu() { (void)m_automaton.ShowMaintenanceKivManagementMenu(); }

// The screens' events.

void CMaintenanceAutomaton::SetBoxScreenHandlers() {
    // Each unit class supplies its own routes, so a new screen event is added in the unit and not
    // here. m_boxStatus gets no routes in this method.
    Route(m_boxKeyIn, BoxInsertionKeyIn::ScreenRoutes());
    Route(m_boxActions, BoxActionScreens::ScreenRoutes());
    Route(m_boxService, BoxServiceScreens::ScreenRoutes());
}
