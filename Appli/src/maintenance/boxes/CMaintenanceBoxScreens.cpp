// The cash-box screens of the maintenance automaton: the box history and its
// menu, the tag and identifier screens (states 111, 112, 114, 137), the key-in
// of a box put back (117, 118) and the token, banknote and coin action screens
// (128 to 130) with their escapes and the denomination report's (218). An
// action screen opens its boxes for extraction and escape locks them again;
// every box opened joins the intervention's unlocked set, so closing the
// intervention locks it too.
#include <array>
#include <initializer_list>
#include <limits>
#include <map>
#include <vector>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/boxes/BoxActionLinks.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/identification/InterventionLocks.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/IMaintenanceCash.h"
#include "Services/framework/IDispenser.h"
#include "Services/maintenancereceipt/BoxHistoryBlock.h"

namespace {

constexpr int kBoxHistoryFunction = 98;
constexpr int kTagScreenFunction = 58;
constexpr int kBoxIdFunction = 673;
constexpr int kInsertionFunction = 206;

// The box numbers of the bridge.
constexpr int kBankNoteBox = 0;
constexpr int kBillTrashBox = 14;
// The serial number the bill trash box takes, having none to key.
constexpr std::int32_t kTrashBoxSerial = 6666;
// The stages of the container insertion screen.
constexpr int kIdentifierStage = 1;

// The tag screen's rows: the box whose tag identifier each shows.
constexpr std::array<std::uint32_t, 9> kTagRows = {1, 0, 6, 7, 2, 3, 4, 5, 8};
// The identifier screen's rows: the counter holding each box's serial number.
constexpr std::array<int, 9> kBoxIdCounters = {366, 368, 144, 145, 402, 403, 998, 999, 1037};

// The unauthorised-insertion alarms that keep a box put back from its action screen.
constexpr std::initializer_list<std::int16_t> kCoinInsertionAlarms = {38, 39, 12};
constexpr std::initializer_list<std::int16_t> kBankNoteInsertionAlarms = {40, 96, 19};
constexpr std::initializer_list<std::int16_t> kTrashBoxInsertionAlarms = {125};

bool IsCoinBox(int box) { return box >= 1 && box <= 3; }
bool IsBankNoteBox(int box) { return box == 0 || box == 11 || box == 12; }

}  // namespace

std::int32_t CMaintenanceAutomaton::CounterValue(int index) const {
    std::int32_t value = 0;
    if (m_n.maintenanceCounter == nullptr || m_n.maintenanceCounter->GetValue(index, value) != 0) return 0;
    return value;
}

std::int64_t CMaintenanceAutomaton::CounterValue64(int index) const {
    std::int64_t value = 0;
    if (m_n.maintenanceCounter == nullptr || m_n.maintenanceCounter->GetValue64(index, value) != 0) return 0;
    return value;
}

int CMaintenanceAutomaton::BeginNewMMIBoxStatusHistory() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIBoxStatusHistory");
    m_state = STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY;
    std::vector<std::uint8_t> bytes;
    if (m_pMaintenanceBridge) m_pMaintenanceBridge->GetBoxHistoryBlock(GetHistoryBoxIndex(), bytes);
    // Without the bridge (or a block) the screen shows 20 empty rows.
    const BoxHistoryBlock block = ReadBoxHistoryBlock(bytes);
    std::vector<std::uint8_t> kinds;
    std::vector<int> serials;
    std::vector<std::time_t> times;
    std::vector<int> counts;
    for (int row = 0; row < BoxHistoryBlock::kEntries; ++row) {
        const BoxHistoryEntry& entry = block.entries[BoxHistoryIndex(block.latest, row)];
        kinds.push_back(entry.insertion != 0 ? 1 : 0);
        serials.push_back(static_cast<int>(entry.serialNumber));
        times.push_back(static_cast<std::time_t>(entry.operationTime));
        counts.push_back(entry.totalCount);
    }
    if (IMaintenanceMmi* const screens = Screens())
        (void)screens->DisplayBoxStatusHistory(GetHistoryBoxIndex(), kinds, serials, times, counts);
    RelaunchTimer(kBoxHistoryFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIBoxStatusHistory");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIBoxStatusMenu() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIBoxStatusMenu");
    m_state = STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU;
    if (IMaintenanceMmi* const screens = Screens()) (void)screens->DisplayBoxStatusMenu();
    RelaunchTimer(kBoxHistoryFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIBoxStatusMenu");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceTestTag() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenanceTestTag");
    m_state = STATE_MAINTENANCE_NEWMMI_TEST_TAG;
    IMaintenanceMmi* const screens = Screens();
    if (screens != nullptr) (void)screens->DisplayTagTestInProgress();
    auto* const cash = m_peers.cash;
    std::map<int, int> tags;
    for (std::size_t row = 0; row < kTagRows.size(); ++row) {
        std::uint32_t identifier = 0;
        if (cash != nullptr) (void)cash->GetRororoduzHopperID(kTagRows[row], &identifier);
        tags[static_cast<int>(row)] = static_cast<int>(identifier);
    }
    if (screens != nullptr) (void)screens->DisplayTagTestResult(tags);
    RelaunchTimer(kTagScreenFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceTestTag");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceGetBoxID() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenanceGetBoxID");
    m_state = STATE_MAINTENANCE_NEWMMI_ALLBOX_ID;
    std::map<int, int> ids;
    for (std::size_t row = 0; row < kBoxIdCounters.size(); ++row)
        ids[static_cast<int>(row)] = CounterValue(kBoxIdCounters[row]);
    if (IMaintenanceMmi* const screens = Screens()) (void)screens->DisplayBoxId(ids);
    RelaunchTimer(kBoxIdFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceGetBoxID");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIHopperIDInsert() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIHopperIDInsert");
    m_state = STATE_NEWMMI_HOPPERINSERT_KEYIN_ID;
    DisarmPassiveTimer();
    IMaintenanceMmi* const screens = Screens();
    if (screens == nullptr) {
        Line(CTrace::kError, "BeginNewMMIHopperIDInsert - m_pKIVMMI");
        return AUTOMATON_OK;
    }
    m_hopperConfirmation.Take();
    std::int32_t box = 0;
    if (!m_pMaintenanceBridge || !m_pMaintenanceBridge->GetFinishedHopperValue(box)) {
        Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIHopperIDInsert - no box to identify");
        return AUTOMATON_OK;
    }
    if (box == kBillTrashBox) {
        (void)m_pMaintenanceBridge->SetConfirmedQuantity(kTrashBoxSerial);
        m_nextState = STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM;
        return AUTOMATON_NEXT_STATE;
    }
    (void)screens->DisplayContainerInsertion(box, kIdentifierStage, 0, 0, 0);
    RelaunchTimer(kInsertionFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIHopperIDInsert");
    return AUTOMATON_OK;
}

bool CMaintenanceAutomaton::AnyAlarmSet(std::initializer_list<std::int16_t> alarms, const char* text) {
    bool set = false;
    for (const std::int16_t alarm : alarms) {
        SAlarmRecord record{};
        if (m_n.alarmManager == nullptr || m_n.alarmManager->GetAlarmState(RORORODUZ_COMP, alarm, record) != 0 ||
            record.value != 1)
            continue;
        Line(CTrace::kError, AutomatonText(text, static_cast<int>(record.value)));
        set = true;
    }
    return set;
}

int CMaintenanceAutomaton::OpenActionScreenAfterInsertion(int box, const char* alarmText) {
    if (IsCoinBox(box)) {
        if (AnyAlarmSet(kCoinInsertionAlarms, alarmText)) return GoTo(STATE_MAINTENANCE_PERIPH_STATE);
        (void)BeginNewMMIMaintenanceCoinAction();
        return AUTOMATON_OK;
    }
    const bool trashBox = box == kBillTrashBox;
    if (!IsBankNoteBox(box) && !trashBox) return AUTOMATON_OK;
    if (trashBox) Line(CTrace::kInfo, "RORORODUZ_BD_TRASH_BOX Key in item");
    if (AnyAlarmSet(trashBox ? kTrashBoxInsertionAlarms : kBankNoteInsertionAlarms, alarmText))
        return GoTo(STATE_MAINTENANCE_PERIPH_STATE);
    (void)BeginNewMMIMaintenanceBankNoteAction();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIHopperNBItemKeyIn() { return Follow(m_boxKeyIn->Begin()); }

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

void CMaintenanceAutomaton::MakeBoxActions() {
    m_boxActions.reset();
    m_boxActionLinks = std::make_unique<BoxActionLinks>(*this);
    BoxActionPorts ports;
    // The links find the screens, the cash service and the dispenser when called: they may come
    // with the activation.
    ports.screens = m_boxActionLinks.get();
    ports.readings = m_boxActionLinks.get();
    ports.boxes = m_boxActionLinks.get();
    ports.dispenser = m_boxActionLinks.get();
    ports.host = m_boxActionLinks.get();
    ports.trace = m_pTrace;
    m_boxActions = std::make_unique<BoxActionScreens>(ports);
}

void CMaintenanceAutomaton::BoxActionLinks::ShowTokenActions(std::int32_t serial1, std::int32_t quantity1,
                                                             bool extracted1, std::int32_t serial2,
                                                             std::int32_t quantity2, bool extracted2) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayTokenDispenserActions(serial1, quantity1, extracted1, serial2, quantity2, extracted2);
}

void CMaintenanceAutomaton::BoxActionLinks::ShowBankNoteActions(
    std::int32_t serial1, std::int32_t quantity1, bool extracted1, std::int32_t serial2, std::int32_t quantity2,
    bool extracted2, std::int32_t serial3, std::int32_t quantity3, bool extracted3, std::int32_t serial4,
    std::int32_t quantity4, bool extracted4, bool denomination1, bool denomination2) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayBankNoteActions(serial1, quantity1, extracted1, serial2, quantity2, extracted2, serial3,
                                              quantity3, extracted3, serial4, quantity4, extracted4, denomination1,
                                              denomination2);
}

void CMaintenanceAutomaton::BoxActionLinks::ShowCoinActions(std::int32_t serial1, std::int32_t quantity1,
                                                            bool extracted1, std::int32_t serial2,
                                                            std::int32_t quantity2, bool extracted2,
                                                            std::int32_t serial3, std::int32_t quantity3,
                                                            bool extracted3) {
    if (IMaintenanceMmi* const screens = m_automaton.Screens())
        (void)screens->DisplayCoinActions(serial1, quantity1, extracted1, serial2, quantity2, extracted2, serial3,
                                          quantity3, extracted3);
}

std::int32_t CMaintenanceAutomaton::BoxActionLinks::Counter(int index) { return m_automaton.CounterValue(index); }

bool CMaintenanceAutomaton::BoxActionLinks::AlarmSet(std::uint16_t component, std::int16_t alarm) {
    return m_automaton.IsAlarmActive(static_cast<std::int16_t>(component), alarm);
}

void CMaintenanceAutomaton::BoxActionLinks::AcceptExtraction(int box) { m_automaton.AcceptBoxExtraction(box); }

void CMaintenanceAutomaton::BoxActionLinks::DenyExtraction(int box) {
    if (m_automaton.m_interventionLocks != nullptr) m_automaton.m_interventionLocks->DenyBoxExtraction(box);
}

bool CMaintenanceAutomaton::BoxActionLinks::AcceptExtraction() {
    return m_automaton.m_n.cstDispenser == nullptr || m_automaton.m_n.cstDispenser->AcceptExtraction() == 0;
}

bool CMaintenanceAutomaton::BoxActionLinks::DenyExtraction() {
    return m_automaton.m_n.cstDispenser == nullptr || m_automaton.m_n.cstDispenser->DenyExtraction() == 0;
}

void CMaintenanceAutomaton::BoxActionLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::BoxActionLinks::RelaunchAgentTimer(int function) { m_automaton.RelaunchTimer(function); }

void CMaintenanceAutomaton::BoxActionLinks::SetTokenExtractionAccepted(bool accepted) {
    m_automaton.m_bTokenExtractionAccepted = accepted;
}

void CMaintenanceAutomaton::BoxActionLinks::KeepTokenContainer(std::int32_t number, std::int32_t serial,
                                                               std::int32_t quantity) {
    MaintenanceTokenContainer& container = m_automaton.m_TokenContainers.at(static_cast<std::size_t>(number - 1));
    container.number = number;
    container.serial = serial;
    container.quantity = quantity;
}

// The screens' events.

void CMaintenanceAutomaton::SetBoxScreenHandlers() {
    SetMMIStateHandler(STATE_NEWMMI_HOPPERINSERT_KEYIN_ID, &CMaintenanceAutomaton::TreatHopperIdKeyInScreen);
    SetMMIStateHandler(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM, &CMaintenanceAutomaton::TreatHopperItemKeyInScreen);
    for (const int state :
         {STATE_MAINTENANCE_TD_ACTION, STATE_MAINTENANCE_BANKNOTE_ACTION, STATE_MAINTENANCE_COIN_ACTION})
        SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatBoxActionScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_F56_DENOMINATION_REPORT,
                       &CMaintenanceAutomaton::TreatDenominationReportScreen);
}

int CMaintenanceAutomaton::TreatHopperIdKeyInScreen(const CKIVEvent& event) {
    if (event.GetUserType() != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    const int serial = KeyedNumber(NewScreenKeyedText(event));
    if (m_pMaintenanceBridge) (void)m_pMaintenanceBridge->SetConfirmedQuantity(serial);
    return GoTo(STATE_NEWMMI_HOPPERINSERT_KEYIN_ITEM);
}

int CMaintenanceAutomaton::TreatHopperItemKeyInScreen(const CKIVEvent& event) {
    if (event.GetUserType() != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    return Follow(m_boxKeyIn->OnKey(KeyedNumber(NewScreenKeyedText(event))));
}

int CMaintenanceAutomaton::TreatBoxActionScreen(const CKIVEvent& event) {
    return Follow(m_boxActions->OnEvent(m_state, event.GetUserType()));
}

int CMaintenanceAutomaton::TreatDenominationReportScreen(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    if (userType != MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        Line(CTrace::kInfo, AutomatonText("Not ECS Received - %d", static_cast<int>(userType)));
        return AUTOMATON_OK;
    }
    Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(userType)));
    return GoTo(STATE_MAINTENANCE_BANKNOTE_ACTION);
}
