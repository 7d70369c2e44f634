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
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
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
constexpr int kTokenActionFunction = 74;
constexpr int kBankNoteActionFunction = 75;
constexpr int kCoinActionFunction = 76;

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

// One row of an action screen: its serial-number and quantity counters (no serial: -1) and its
// extracted alarm.
struct ActionRow {
    int serialCounter;
    int quantityCounter;
    std::uint16_t component;
    std::int16_t extractedAlarm;
    const char* alarmName;
};
constexpr std::array<ActionRow, 2> kTokenRows = {{
    {144, 140, CST_DISPENSER_COMP, 50, "ALARM_EXTRACTED_0"},
    {145, 141, CST_DISPENSER_COMP, 51, "ALARM_EXTRACTED_1"},
}};
constexpr std::array<ActionRow, 4> kBankNoteRows = {{
    {998, 996, RORORODUZ_COMP, 66, "RORORODUZ_ALARM_HOPPER_EXTRACTED2"},
    {999, 997, RORORODUZ_COMP, 86, "RORORODUZ_ALARM_HOPPER_EXTRACTED3"},
    {368, 599, RORORODUZ_COMP, 62, "RORORODUZ_ALARM_BANKNOTES_EXTRACTED"},
    {-1, 1006, RORORODUZ_COMP, 123, "RORORODUZ_ALARM_BILLTRASHBOX_EXTRACTED0"},
}};
constexpr std::array<ActionRow, 3> kCoinRows = {{
    {402, 601, RORORODUZ_COMP, 64, "RORORODUZ_ALARM_HOPPER_EXTRACTED0"},
    {403, 602, RORORODUZ_COMP, 65, "RORORODUZ_ALARM_HOPPER_EXTRACTED1"},
    {366, 600, RORORODUZ_COMP, 63, "RORORODUZ_ALARM_TILL_EXTRACTED"},
}};
// The banknote screen's two denomination alarms.
constexpr std::array<std::int16_t, 2> kDenominationAlarms = {132, 133};
// The boxes each action screen opens, in order.
constexpr std::array<int, 4> kBankNoteBoxes = {0, 11, 12, 14};
constexpr std::array<int, 3> kCoinBoxes = {1, 2, 3};

// The unauthorised-insertion alarms that keep a box put back from its action screen.
constexpr std::initializer_list<std::int16_t> kCoinInsertionAlarms = {38, 39, 12};
constexpr std::initializer_list<std::int16_t> kBankNoteInsertionAlarms = {40, 96, 19};
constexpr std::initializer_list<std::int16_t> kTrashBoxInsertionAlarms = {125};

// The checkout totals a confirmed insertion raises: box, counter, its name.

// What an action screen shows of a row.
struct RowFigures {
    std::int32_t serial = 0;
    std::int32_t quantity = 0;
    bool extracted = false;
};

// The rows' serial numbers and quantities, then their extracted alarms in row order.
template <std::size_t N, class Counter, class Alarm>
std::array<RowFigures, N> ReadRows(const std::array<ActionRow, N>& rows, Counter counter, Alarm alarm) {
    std::array<RowFigures, N> figures{};
    for (std::size_t i = 0; i < N; ++i) {
        figures[i].serial = rows[i].serialCounter >= 0 ? counter(rows[i].serialCounter) : 0;
        figures[i].quantity = counter(rows[i].quantityCounter);
    }
    for (std::size_t i = 0; i < N; ++i) figures[i].extracted = alarm(rows[i]);
    return figures;
}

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

template <class Rows>
auto CMaintenanceAutomaton::ReadActionRows(const Rows& rows) {
    return ReadRows(
        rows, [this](int counter) { return CounterValue(counter); },
        [this](const ActionRow& row) { return ExtractedAlarmSet(row.component, row.extractedAlarm, row.alarmName); });
}

bool CMaintenanceAutomaton::ExtractedAlarmSet(std::uint16_t component, std::int16_t alarm, const char* name) {
    SAlarmRecord record{};
    if (m_n.alarmManager == nullptr || m_n.alarmManager->GetAlarmState(component, alarm, record) != 0 ||
        record.value != 1)
        return false;
    Line(CTrace::kError, AutomatonText("%s - alarm_state=%d", name, static_cast<int>(record.value)));
    return true;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction");
    m_bTokenExtractionAccepted = true;
    m_state = STATE_MAINTENANCE_TD_ACTION;
    const auto rows = ReadActionRows(kTokenRows);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        MaintenanceTokenContainer& container = m_TokenContainers[i];
        container.number = static_cast<std::int32_t>(i + 1);
        container.serial = rows[i].serial;
        container.quantity = rows[i].quantity;
        Line(CTrace::kInfo, AutomatonText("BeginNewMMIMaintenanceTDAction - container %d SN=%d NB=%d", container.number,
                                          container.serial, container.quantity));
    }
    if (m_n.cstDispenser != nullptr && m_n.cstDispenser->AcceptExtraction() != 0)
        Line(CTrace::kError, "Error in AcceptExtracion for token dispensor");
    if (IMaintenanceMmi* const screens = Screens())
        (void)screens->DisplayTokenDispenserActions(rows[0].serial, rows[0].quantity, rows[0].extracted, rows[1].serial,
                                                    rows[1].quantity, rows[1].extracted);
    RelaunchTimer(kTokenActionFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceBankNoteAction() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenanceBankNoteAction");
    m_state = STATE_MAINTENANCE_BANKNOTE_ACTION;
    const auto rows = ReadActionRows(kBankNoteRows);
    if (m_n.cash != nullptr)
        for (const int box : kBankNoteBoxes) (void)AcceptBoxExtraction(box);
    std::array<bool, kDenominationAlarms.size()> denomination{};
    for (std::size_t i = 0; i < kDenominationAlarms.size(); ++i) {
        denomination[i] = IsAlarmActive(RORORODUZ_COMP, kDenominationAlarms[i]);
        if (denomination[i])
            Line(CTrace::kError, AutomatonText("RORORODUZ_ALARM_BILL_DISPENSE_NOTE_DENOMINATION_%d - alarm_state=1",
                                               static_cast<int>(i + 1)));
    }
    if (IMaintenanceMmi* const screens = Screens())
        (void)screens->DisplayBankNoteActions(rows[0].serial, rows[0].quantity, rows[0].extracted, rows[1].serial,
                                              rows[1].quantity, rows[1].extracted, rows[2].serial, rows[2].quantity,
                                              rows[2].extracted, 0, rows[3].quantity, rows[3].extracted,
                                              denomination[0], denomination[1]);
    RelaunchTimer(kBankNoteActionFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceBankNoteAction");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginNewMMIMaintenanceCoinAction() {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenanceCoinAction");
    m_state = STATE_MAINTENANCE_COIN_ACTION;
    const auto rows = ReadActionRows(kCoinRows);
    if (m_n.cash != nullptr)
        for (const int box : kCoinBoxes) (void)AcceptBoxExtraction(box);
    if (IMaintenanceMmi* const screens = Screens()) {
        (void)screens->DisplayCoinActions(rows[0].serial, rows[0].quantity, rows[0].extracted, rows[1].serial,
                                          rows[1].quantity, rows[1].extracted, rows[2].serial, rows[2].quantity,
                                          rows[2].extracted);
        Line(
            CTrace::kDebug,
            AutomatonText("NewMMIDisplayCoinAction() - SN[0]:%d NB[0]:%d Ex[0]:%d SN[1]:%d NB[1]:%d Ex[1]:%d "
                          "SN[2]:%d NB[2]:%d Ex[2]:%d",
                          rows[0].serial, rows[0].quantity, rows[0].extracted ? 1 : 0, rows[1].serial, rows[1].quantity,
                          rows[1].extracted ? 1 : 0, rows[2].serial, rows[2].quantity, rows[2].extracted ? 1 : 0));
    }
    RelaunchTimer(kCoinActionFunction);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceCoinAction");
    return AUTOMATON_OK;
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
    const std::int16_t userType = event.GetUserType();
    if (userType != MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) return AUTOMATON_OK;
    Line(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(userType)));
    switch (m_state) {
        case STATE_MAINTENANCE_TD_ACTION:
            if (m_n.cstDispenser != nullptr && m_n.cstDispenser->DenyExtraction() != 0)
                Line(CTrace::kError, "Error in DenyExtraction for token dispensor");
            m_bTokenExtractionAccepted = false;
            return GoTo(STATE_MAINTENANCE_TOKEN_MANAGER_MENU);
        case STATE_MAINTENANCE_BANKNOTE_ACTION:
            for (const int box : kBankNoteBoxes) DenyBoxExtraction(box);
            return GoTo(STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU);
        default:
            for (const int box : kCoinBoxes) DenyBoxExtraction(box);
            return GoTo(STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU);
    }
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
