/*
 * Runs the token, banknote and coin action screens, on which an agent may take boxes out. Opening
 * one enters its state, reads counters and alarms through the row tables, permits extraction,
 * shows the figures and relaunches the agent timer. Escape withdraws the permission and leads back
 * to a menu; a timeout withdraws it for the coin and banknote boxes. When a box is put back, its
 * screen opens again unless an insertion alarm is set. The dispenser, screens and trace ports may
 * be null, while the host, readings and boxes are used unchecked.
 */
#include "Appli/src/maintenance/boxes/BoxActionScreens.h"

#include <array>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

// One row of an action screen: its serial-number and quantity counters (no serial: -1) and its
// extracted alarm.
struct ActionRow {
    int serialCounter;
    int quantityCounter;
    std::uint16_t component;
    std::int16_t extractedAlarm;
    const char* alarmName;
};
// The order matters: row 0 is kept and traced as container 1, row 1 as container 2, and the screen
// takes them in the same order.
constexpr std::array<ActionRow, 2> kTokenRows = {{
    {144, 140, CST_DISPENSER_COMP, 50, "ALARM_EXTRACTED_0"},
    {145, 141, CST_DISPENSER_COMP, 51, "ALARM_EXTRACTED_1"},
}};
// A row's place decides which arguments of ShowBankNoteActions it fills, so rows cannot be
// reordered alone. The last one has no serial counter.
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
// Opening, escape and timeout walk the same list, as they do for the banknotes, so a box added to
// it is both released and locked again.
constexpr std::array<int, 3> kCoinBoxes = {1, 2, 3};

// The box numbers of the bridge.
constexpr int kBillTrashBox = 14;
// This range has to agree with kCoinBoxes, or a box put back would not open the screen that
// released it.
bool IsCoinBox(int box) { return box >= 1 && box <= 3; }
// Box 14 is left out although it belongs to the banknote screen, because its insertion is checked
// against an alarm list of its own.
bool IsBankNoteBox(int box) { return box == 0 || box == 11 || box == 12; }

// The unauthorised-insertion alarms that keep a box put back from its action screen.
constexpr std::initializer_list<std::int16_t> kCoinInsertionAlarms = {38, 39, 12};
constexpr std::initializer_list<std::int16_t> kBankNoteInsertionAlarms = {40, 96, 19};
constexpr std::initializer_list<std::int16_t> kTrashBoxInsertionAlarms = {125};

// What an action screen shows of a row.
struct RowFigures {
    std::int32_t serial = 0;
    std::int32_t quantity = 0;
    bool extracted = false;
};

// The rows' serial numbers and quantities, then their extracted alarms in row order, each set one traced.
template <std::size_t N>
std::array<RowFigures, N> ReadRows(const std::array<ActionRow, N>& rows, IBoxActionReadings& readings,
                                   IAutomatonTrace* trace) {
    std::array<RowFigures, N> figures{};
    for (std::size_t i = 0; i < N; ++i) {
        // A row with serial counter -1 shows 0 and no counter is asked for.
        figures[i].serial = rows[i].serialCounter >= 0 ? readings.Counter(rows[i].serialCounter) : 0;
        figures[i].quantity = readings.Counter(rows[i].quantityCounter);
    }
    for (std::size_t i = 0; i < N; ++i) {
        figures[i].extracted = readings.AlarmSet(rows[i].component, rows[i].extractedAlarm);
        if (figures[i].extracted && trace != nullptr)
            trace->Line(CTrace::kError, AutomatonText("%s - alarm_state=1", rows[i].alarmName));
    }
    return figures;
}

}  // namespace

void BoxActionScreens::BeginTokens() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction");
    // The host holds this mark while the token screen is open; the escape in OnScreen clears it.
    m_ports.host->SetTokenExtractionAccepted(true);
    m_ports.host->Enter(STATE_MAINTENANCE_TD_ACTION);
    // The figures are read before the dispenser is told to accept an extraction, so they describe
    // the containers as they were before this screen released them.
    const auto rows = ReadRows(kTokenRows, *m_ports.readings, m_ports.trace);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto number = static_cast<std::int32_t>(i + 1);
        m_ports.host->KeepTokenContainer(number, rows[i].serial, rows[i].quantity);
        Trace(CTrace::kInfo, AutomatonText("BeginNewMMIMaintenanceTDAction - container %d SN=%d NB=%d", number,
                                           rows[i].serial, rows[i].quantity));
    }
    // A refusal is only traced: the screen still opens and the timer still runs.
    if (m_ports.dispenser != nullptr && !m_ports.dispenser->AcceptExtraction())
        Trace(CTrace::kError, "Error in AcceptExtracion for token dispensor");
    if (m_ports.screens != nullptr)
        m_ports.screens->ShowTokenActions(rows[0].serial, rows[0].quantity, rows[0].extracted, rows[1].serial,
                                          rows[1].quantity, rows[1].extracted);
    m_ports.host->RelaunchAgentTimer(kTokenFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceTDAction");
}

void BoxActionScreens::BeginBankNotes() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenanceBankNoteAction");
    m_ports.host->Enter(STATE_MAINTENANCE_BANKNOTE_ACTION);
    const auto rows = ReadRows(kBankNoteRows, *m_ports.readings, m_ports.trace);
    // The rows have been read by now, so the figures shown date from before the boxes were
    // released.
    for (const int box : kBankNoteBoxes) m_ports.boxes->AcceptExtraction(box);
    // The alarms are numbered from 1 in the trace: 132 is reported as denomination 1 and 133 as
    // denomination 2.
    std::array<bool, kDenominationAlarms.size()> denomination{};
    for (std::size_t i = 0; i < kDenominationAlarms.size(); ++i) {
        denomination[i] = m_ports.readings->AlarmSet(RORORODUZ_COMP, kDenominationAlarms[i]);
        if (denomination[i])
            Trace(CTrace::kError, AutomatonText("RORORODUZ_ALARM_BILL_DISPENSE_NOTE_DENOMINATION_%d - alarm_state=1",
                                                static_cast<int>(i + 1)));
    }
    // The literal 0 stands in the serial number's place for the fourth row, which has no serial
    // counter.
    if (m_ports.screens != nullptr)
        m_ports.screens->ShowBankNoteActions(rows[0].serial, rows[0].quantity, rows[0].extracted, rows[1].serial,
                                             rows[1].quantity, rows[1].extracted, rows[2].serial, rows[2].quantity,
                                             rows[2].extracted, 0, rows[3].quantity, rows[3].extracted, denomination[0],
                                             denomination[1]);
    m_ports.host->RelaunchAgentTimer(kBankNoteFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceBankNoteAction");
}

void BoxActionScreens::BeginCoins() {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BeginNewMMIMaintenanceCoinAction");
    m_ports.host->Enter(STATE_MAINTENANCE_COIN_ACTION);
    const auto rows = ReadRows(kCoinRows, *m_ports.readings, m_ports.trace);
    for (const int box : kCoinBoxes) m_ports.boxes->AcceptExtraction(box);
    // The trace of the figures belongs to the display: without a screens port neither happens, but
    // the boxes are released and the timer is relaunched all the same.
    if (m_ports.screens != nullptr) {
        m_ports.screens->ShowCoinActions(rows[0].serial, rows[0].quantity, rows[0].extracted, rows[1].serial,
                                         rows[1].quantity, rows[1].extracted, rows[2].serial, rows[2].quantity,
                                         rows[2].extracted);
        Trace(
            CTrace::kDebug,
            AutomatonText("NewMMIDisplayCoinAction() - SN[0]:%d NB[0]:%d Ex[0]:%d SN[1]:%d NB[1]:%d Ex[1]:%d "
                          "SN[2]:%d NB[2]:%d Ex[2]:%d",
                          rows[0].serial, rows[0].quantity, rows[0].extracted ? 1 : 0, rows[1].serial, rows[1].quantity,
                          rows[1].extracted ? 1 : 0, rows[2].serial, rows[2].quantity, rows[2].extracted ? 1 : 0));
    }
    m_ports.host->RelaunchAgentTimer(kCoinFunction);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::BeginNewMMIMaintenanceCoinAction");
}

std::span<const ScreenRoute<BoxActionScreens>> BoxActionScreens::ScreenRoutes() {
    // The array is static because the returned span only points at it; a local one would be gone
    // when the caller reads it. Three states share OnScreen, which tells them apart by the state
    // in the event.
    static constexpr ScreenRoute<BoxActionScreens> kRoutes[] = {
        {STATE_MAINTENANCE_TD_ACTION, &BoxActionScreens::OnScreen},
        {STATE_MAINTENANCE_BANKNOTE_ACTION, &BoxActionScreens::OnScreen},
        {STATE_MAINTENANCE_COIN_ACTION, &BoxActionScreens::OnScreen},
        {STATE_MAINTENANCE_F56_DENOMINATION_REPORT, &BoxActionScreens::OnDenominationReport},
    };
    return kRoutes;
}

MaintenanceStep BoxActionScreens::OnScreen(const MMIScreenEvent& screen) {
    // Events other than escape leave the screen open and the boxes released.
    if (!IsEscape(screen)) return MaintenanceStep::Stay();
    Trace(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
    switch (screen.state) {
        case STATE_MAINTENANCE_TD_ACTION:
            if (m_ports.dispenser != nullptr && !m_ports.dispenser->DenyExtraction())
                Trace(CTrace::kError, "Error in DenyExtraction for token dispensor");
            // The mark is cleared even if the dispenser reported an error, so the host no longer
            // counts the extraction as accepted once the screen is left.
            m_ports.host->SetTokenExtractionAccepted(false);
            return MaintenanceStep::To(STATE_MAINTENANCE_TOKEN_MANAGER_MENU);
        case STATE_MAINTENANCE_BANKNOTE_ACTION:
            for (const int box : kBankNoteBoxes) m_ports.boxes->DenyExtraction(box);
            return MaintenanceStep::To(STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU);
        // This is the coin screen, the only other state routed here. A further state routed to
        // OnScreen needs its own case, or its escape would lock the coin boxes.
        default:
            for (const int box : kCoinBoxes) m_ports.boxes->DenyExtraction(box);
            return MaintenanceStep::To(STATE_MAINTENANCE_CASH_TOKEN_MANAGER_MENU);
    }
}

// Only withdraws the permission to extract: it returns no step, so changing the state is left to
// the caller. States other than these two pass through without effect.
void BoxActionScreens::LockOnTimeout(int state) {
    if (state == STATE_MAINTENANCE_COIN_ACTION)
        for (const int box : kCoinBoxes) m_ports.boxes->DenyExtraction(box);
    if (state == STATE_MAINTENANCE_BANKNOTE_ACTION)
        for (const int box : kBankNoteBoxes) m_ports.boxes->DenyExtraction(box);
}

// The answer is a move only when an insertion alarm is set. Otherwise the Begin method has already
// entered the action state through the host, so Stay means that no further move is wanted. Box 2
// checks the coin alarms and opens the coin screen; box 14 checks alarm 125 and opens the banknote
// screen; box 5 matches no group and does nothing.
MaintenanceStep BoxActionScreens::OpenAfterInsertion(int box, const char* alarmText) {
    if (IsCoinBox(box)) {
        if (AnyInsertionAlarm(kCoinInsertionAlarms, alarmText))
            return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
        BeginCoins();
        return MaintenanceStep::Stay();
    }
    const bool trashBox = box == kBillTrashBox;
    if (!IsBankNoteBox(box) && !trashBox) return MaintenanceStep::Stay();
    if (trashBox) Trace(CTrace::kInfo, "RORORODUZ_BD_TRASH_BOX Key in item");
    // The two kinds of box differ only in the alarms checked; both lead to the banknote screen.
    if (AnyInsertionAlarm(trashBox ? kTrashBoxInsertionAlarms : kBankNoteInsertionAlarms, alarmText))
        return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
    BeginBankNotes();
    return MaintenanceStep::Stay();
}

MaintenanceStep BoxActionScreens::OnDenominationReport(const MMIScreenEvent& screen) {
    if (!IsEscape(screen)) {
        Trace(CTrace::kInfo, AutomatonText("Not ECS Received - %d", static_cast<int>(screen.code)));
        return MaintenanceStep::Stay();
    }
    Trace(CTrace::kInfo, AutomatonText("ECS Received - %d", static_cast<int>(screen.code)));
    // The way back is given as a step; the banknote screen is not opened from here.
    return MaintenanceStep::To(STATE_MAINTENANCE_BANKNOTE_ACTION);
}

// The loop goes on after the first set alarm so that each one is traced: with 38 and 12 set, two
// lines are written and the result is true. The text serves as a format and must take exactly one
// integer.
bool BoxActionScreens::AnyInsertionAlarm(std::initializer_list<std::int16_t> alarms, const char* text) {
    bool set = false;
    for (const std::int16_t alarm : alarms) {
        if (!m_ports.readings->AlarmSet(RORORODUZ_COMP, alarm)) continue;
        // A set alarm's value is 1.
        Trace(CTrace::kError, AutomatonText(text, 1));
        set = true;
    }
    return set;
}

// Accepts a missing trace port, so callers need no check of their own.
void BoxActionScreens::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}
