/*
 * Builds the peripheral-states and alarm screens of the maintenance automaton and answers the
 * agent's events on them. Entry methods set the state through the host, prepare a message, fill
 * text lines in the screens port and return a step that says whether to move on. The answer
 * handlers, found through the route table, turn screen codes and typed keys into further steps.
 * Both sides share the chosen peripheral, which must be remembered before an alarm list is built,
 * since that list filters on it. The trace, screens and alarms ports may be null; the others are
 * used unchecked.
 */
#include "Appli/src/maintenance/screens/PeripheralScreens.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <set>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/screens/MaintenanceAlarmLines.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

// Function number given both to the command preparation and to the agent's timer for the states
// screen; the alarm screens do the same with the next one.
constexpr std::int32_t kPeripheralStatesFunction = 1;
constexpr std::int32_t kAlarmHistoryFunction = 31;
// Histories are read for peripheral numbers 0 to 21; a peripheral numbered beyond that would not
// appear in the alarm list.
constexpr std::int16_t kPeripheralCount = 22;
constexpr int kFirstMenuFunction = 1;
// The last number is included when the menu is rebuilt, so seven functions are tested against the
// agent's rights.
constexpr int kLastMenuFunction = 7;
constexpr int kFirstInitFunction = 5;
// Holds 79 characters and the terminator; FormatDate cuts a longer date to fit.
constexpr std::size_t kDateSize = 80;
// Screen-event code of the hub screens.
constexpr std::int16_t kEndFunctionality = 192;

// States whose alarm list comes from the peripherals' histories, filtered by the chosen one.
// STATE_MAINTENANCE_ALARM_HISTORY is left out on purpose of the list choice in ShowAlarmHistory,
// which gives it the active alarms instead.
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

// One row per status state: the peripheral whose alarms it shows, and the entry name written in
// the traces.
struct StatusAlarms {
    int state;
    std::uint16_t peripheral;
    const char* entry;
};

// The list macro supplies state, entry, peripheral, while the struct wants the peripheral second,
// so the row reorders them. #entry turns the entry's identifier into the trace text, so renaming
// an entry in the list also changes its trace.
#define KIV_MAINTENANCE_STATUS_ROW(state, entry, peripheral) {state, peripheral, #entry},
constexpr StatusAlarms kStatusAlarms[] = {KIV_MAINTENANCE_STATUS_ALARM_ENTRIES(KIV_MAINTENANCE_STATUS_ROW)};
#undef KIV_MAINTENANCE_STATUS_ROW

// Component 3 with alarm 7 gives 307. The code also serves as the key that drops duplicates, so
// components stay apart only while alarm numbers are below 100.
int AlarmCode(const SAlarmRecord& record) { return record.alarmNumber + 100 * record.componentNumber; }

// A line of the alarm screens; the error text goes with the record, not on the line.
std::string AlarmLine(const SAlarmRecord& record, const std::string& date, bool showValue) {
    // Five comma-separated fields in a fixed order: code, date, source text, description text,
    // severity. An invalid time leaves the date field empty but keeps its commas, as in
    // "307,,12,40,2"; a severity that must not show is sent as 0.
    return AutomatonText("%d,%s,%d,%d,%d", AlarmCode(record), date.c_str(), record.sourceTextId,
                         record.descriptionTextId, showValue ? static_cast<int>(record.severity) : 0);
}

}  // namespace

namespace maintenancelines {

// k must be the record's position in the list of dates sent to the driver. With texts {a, b}, k =
// 1 gives b and k = 3 gives an empty text; with {a} alone, any k gives a.
std::string DriverErrorText(const std::vector<std::string>& texts, std::size_t k) {
    if (texts.size() >= 2) return k < texts.size() ? texts[k] : std::string();
    return texts.empty() ? std::string() : texts.front();
}

// The first level that matches wins for each kind of agent, so the result depends on the order of
// the levels. For level 1 needing function 12 and level 2 needing none, with only operation agents
// holding 12, operation becomes 1 at the first level and maintenance 2 at the second: the result
// is {2, 1}.
std::pair<int, int> PeripheralLevels(const SeverityFunctions& levels, const std::function<bool(int)>& operationRight,
                                     const std::function<bool(int)>& maintenanceRight) {
    // 0 means "not found yet" here as well as in the result, so a real level has to be non-zero.
    int operation = 0;
    int maintenance = 0;
    for (const auto& [level, functions] : levels) {
        if (operation != 0 && maintenance != 0) break;
        for (const int function : functions) {
            // Function 0 asks for no right, so it settles whichever kind is still open; the rest
            // of this level cannot change anything after that.
            if (function == 0) {
                if (operation == 0) operation = level;
                if (maintenance == 0) maintenance = level;
                break;
            }
            if (operation == 0 && operationRight(function)) operation = level;
            if (maintenance == 0 && maintenanceRight(function)) maintenance = level;
        }
    }
    // Maintenance comes first, the reverse of the order of the locals; ShowPeripheralStates
    // unpacks the pair in this order.
    return {maintenance, operation};
}

}  // namespace maintenancelines

std::span<const ScreenRoute<PeripheralScreens>> PeripheralScreens::ScreenRoutes() {
    // Static storage keeps the table alive after the return, which the span needs because it only
    // points to it.
    static constexpr ScreenRoute<PeripheralScreens> kRoutes[] = {
        {STATE_MAINTENANCE_PERIPH_STATE, &PeripheralScreens::OnPeripheralStates},
        {STATE_MAINTENANCE_PERIPH_ALARM, &PeripheralScreens::OnPeripheralAlarms},
        {STATE_MAINTENANCE_PERIPH_STATE_DETAIL, &PeripheralScreens::OnPeripheralDetail},
    };
    return kRoutes;
}

void PeripheralScreens::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

void PeripheralScreens::RelaunchTimer(int function) { m_ports.host->RelaunchAgentTimer(function); }

// Reports two separate outcomes: a step to take when the agent's power is cut, or a refusal when
// the states message could not be prepared. On a refusal the automaton's state is left as it was,
// although the screen is still shown and the timer relaunched.
PeripheralEntry PeripheralScreens::BeginPeripheralStates() {
    m_ports.host->SetSelectionMode(false);
    Line(CTrace::kInfo, "BeginPeripheralStates - START");
    PeripheralEntry result;
    if (m_ports.host->AgentPowerCut()) {
        Line(CTrace::kInfo, "BeginPeripheralStates - State change : STATE_MAINTENANCE_AGENT_POWER_CUT");
        result.step = MaintenanceStep::To(STATE_MAINTENANCE_AGENT_POWER_CUT);
    } else {
        result.refused = !ShowPeripheralStates();
        if (m_ports.screens != nullptr) m_ports.screens->ShowPeripheralStates();
        // Comes after ShowPeripheralStates, which relaunches the timer for its own function, so
        // the relaunch with 0 is the last one made.
        RelaunchTimer(0);
        if (!result.refused) {
            m_ports.host->Enter(STATE_MAINTENANCE_PERIPH_STATE);
            m_ports.host->LeaveClassicMenu();
            Line(CTrace::kInfo, "BeginPeripheralStates - State change : STATE_MAINTENANCE_PERIPH_STATE");
        }
    }
    // A move takes precedence over a refusal in the traced result, and OK is left for the case
    // with neither.
    Line(CTrace::kInfo, AutomatonText("BeginPeripheralStates - END - %d", result.step.Moves() ? AUTOMATON_NEXT_STATE
                                                                          : result.refused    ? AUTOMATON_FAILED
                                                                                              : AUTOMATON_OK));
    return result;
}

// Returns whether the message could be prepared. On failure no peripheral line is added and
// nothing is sent, but the old lines are already cleared, and the menu functions and the timer are
// still renewed.
bool PeripheralScreens::ShowPeripheralStates() {
    Line(CTrace::kDebug, "AskMMIToDisplayPeripheralStates - START");
    if (m_ports.screens != nullptr) m_ports.screens->ClearPeripheralStateLines();
    auto message = std::make_unique<MMIMaintMsg>();
    const bool named = m_ports.commands->Prepare(*message, E_PERIPH_STATE, kPeripheralStatesFunction);
    if (!named) {
        Line(CTrace::kError, "AskMMIToDisplayPeripheralStates - error computing temporary path : ");
    } else {
        // Without an alarm source the list is simply empty, and the message is still sent.
        const PeripheralStates states = m_ports.alarms != nullptr ? m_ports.alarms->States() : PeripheralStates{};
        for (const auto& [peripheral, levels] : states) {
            if (!m_ports.rights->Shows(peripheral)) continue;
            const auto [maintenance, operation] = maintenancelines::PeripheralLevels(
                levels, [this](int f) { return m_ports.rights->OperationAgentsHold(f); },
                [this](int f) { return m_ports.rights->MaintenanceAgentsHold(f); });
            // Levels go out shifted by one, so 1 stands for "not found": peripheral 4 with
            // maintenance level 2 and no operation level gives "4,3,1".
            if (m_ports.screens != nullptr)
                m_ports.screens->AddPeripheralStateLine(
                    AutomatonText("%d,%d,%d", peripheral, maintenance + 1, operation + 1));
        }
        m_ports.commands->Send(*message);
    }
    AddMenuFunctions();
    RelaunchTimer(kPeripheralStatesFunction);
    Line(CTrace::kDebug,
         AutomatonText("AskMMIToDisplayPeripheralStates - END - %d", named ? AUTOMATON_OK : AUTOMATON_FAILED));
    return named;
}

// Rebuilds the numbered menu that the key handlers consult through MenuFunction. It depends on the
// rights of the current agent, so it is cleared first.
void PeripheralScreens::AddMenuFunctions() {
    if (m_ports.screens == nullptr) return;
    m_ports.screens->ClearMenuFunctions();
    // Positions advance only for functions the agent holds, which leaves no gaps: an agent holding
    // 1, 3 and 5 gets position 1 for function 1, 2 for 3 and 3 for 5.
    std::int32_t position = 1;
    for (int function = kFirstMenuFunction; function <= kLastMenuFunction; ++function)
        if (m_ports.rights->AgentHolds(function)) m_ports.screens->AddMenuFunction(position++, function);
}

MaintenanceStep PeripheralScreens::BeginAlarmHistory() {
    return EnterAlarmScreen(STATE_MAINTENANCE_ALARM_HISTORY, "BeginAlarmHistory", "STATE_MAINTENANCE_ALARM_HISTORY");
}

MaintenanceStep PeripheralScreens::BeginPeripheralAlarms() {
    return EnterAlarmScreen(STATE_MAINTENANCE_PERIPH_ALARM, "BeginPeripheralAlarms", "STATE_MAINTENANCE_PERIPH_ALARM");
}

// Enters the state before building the list. If the message cannot be prepared, the returned step
// leads out of the state just entered.
MaintenanceStep PeripheralScreens::EnterAlarmScreen(int state, const char* entry, const char* stateName) {
    Line(CTrace::kDebug, AutomatonText("Begin of CMaintenanceAutomaton::%s - new state = %s", entry, stateName));
    m_ports.host->Enter(state);
    const MaintenanceStep step = ShowAlarmHistory(state);
    Line(CTrace::kDebug, AutomatonText("End of CMaintenanceAutomaton::%s - %d", entry,
                                       step.Moves() ? AUTOMATON_NEXT_STATE : AUTOMATON_OK));
    return step;
}

// Opens the alarm list of the peripheral tied to a status state. A state without a row is not
// entered and gives Stay.
MaintenanceStep PeripheralScreens::BeginStatusAlarms(int state) {
    for (const StatusAlarms& status : kStatusAlarms) {
        if (status.state != state) continue;
        Line(CTrace::kDebug, AutomatonText("%s - START", status.entry));
        m_ports.host->Enter(state);
        (void)ShowPeripheralStates();
        // Must precede ShowAlarmHistory, which filters on the remembered peripheral. The table's
        // value is stored directly, without the range check of ChoosePeripheral.
        Remember(status.peripheral);
        const MaintenanceStep step = ShowAlarmHistory(state);
        Line(CTrace::kDebug,
             AutomatonText("%s - END - %d", status.entry, step.Moves() ? AUTOMATON_NEXT_STATE : AUTOMATON_OK));
        return step;
    }
    return MaintenanceStep::Stay();
}

// Refuses kAllPeripherals and anything above it, so an agent's choice always names a single
// peripheral. A refusal keeps the previous choice.
bool PeripheralScreens::ChoosePeripheral(std::uint16_t peripheral) {
    if (peripheral >= kAllPeripherals) {
        Line(CTrace::kDebug, AutomatonText("SetComponentAlarmInfoId - END - %d", static_cast<int>(peripheral)));
        return false;
    }
    Remember(peripheral);
    return true;
}

void PeripheralScreens::Remember(std::uint16_t peripheral) {
    m_chosen = peripheral;
    Line(CTrace::kDebug, AutomatonText("In SetComponentAlarmInfoId - m_ClickedPeripheral set (cf arg) - %d",
                                       static_cast<int>(peripheral)));
    Line(CTrace::kDebug, AutomatonText("SetComponentAlarmInfoId - END - %d", static_cast<int>(peripheral)));
}

// An empty text stands for a date that could not be formatted, so the lists can still show the
// record.
std::string PeripheralScreens::Date(std::int64_t time) {
    char date[kDateSize] = {};
    return FormatDate(date, sizeof date, time) ? std::string(date) : std::string();
}

// Sends one date per record in the same order, even an empty one. This keeps text k matched with
// record k, which DriverErrorText relies on.
std::vector<std::string> PeripheralScreens::DriverTexts(const std::vector<SAlarmRecord>& records) {
    std::vector<std::string> dates;
    for (const SAlarmRecord& record : records) dates.push_back(Date(record.time));
    Line(CTrace::kDebug, "CMaintenanceAutomaton.BuildMMIMsgForAlarmHistory - call GetErrorCodeFromDriverLog()");
    return m_ports.texts->DriverErrors(dates);
}

// Works in two passes: the first gathers the histories of all the peripherals so the driver is
// asked once, the second filters them and adds the lines.
void PeripheralScreens::AddPeripheralAlarmLines() {
    std::vector<std::vector<SAlarmRecord>> histories(kPeripheralCount);
    std::vector<SAlarmRecord> all;
    for (std::int16_t p = 0; p < kPeripheralCount; ++p) {
        std::vector<SAlarmRecord>& history = histories[static_cast<std::size_t>(p)];
        history = m_ports.alarms->History(p);
        all.insert(all.end(), history.begin(), history.end());
    }
    const std::vector<std::string> texts = DriverTexts(all);
    std::set<int> seen;
    std::size_t k = 0;
    for (std::int16_t p = 0; p < kPeripheralCount; ++p) {
        for (const SAlarmRecord& record : histories[static_cast<std::size_t>(p)]) {
            // Counts each record before any filter, because the driver's texts cover the
            // unfiltered list. If peripheral 0 has two records, the first one of peripheral 1 has
            // index 2 even when peripheral 0 is skipped.
            const std::size_t index = k++;
            if (m_chosen != kAllPeripherals && m_chosen != p) continue;
            const int code = AlarmCode(record);
            // The code is marked as seen before the value is tested, so only the first record of a
            // code among those kept by the peripheral filter counts. If 307 comes first with value
            // 0 and later with 1, no line is added for it.
            if (!seen.insert(code).second || record.value != 1) continue;
            const std::string date = Date(record.time);
            const std::string text = maintenancelines::DriverErrorText(texts, index);
            Line(CTrace::kPrintf,
                 AutomatonText("BuildMMIMsgForAlarmHistory - alarm %d driver text [%s]", code, text.c_str()));
            if (m_ports.screens != nullptr) m_ports.screens->AddAlarmLine(AlarmLine(record, date, true));
        }
    }
}

// Takes history 0 as the list of active alarms and shows each record, without the duplicate and
// value filters of the peripheral list. A record whose value is not 1 keeps its line but shows
// severity 0.
void PeripheralScreens::AddActiveAlarmLines() {
    const std::vector<SAlarmRecord> active = m_ports.alarms->History(0);
    const std::vector<std::string> texts = DriverTexts(active);
    for (std::size_t k = 0; k < active.size(); ++k) {
        const SAlarmRecord& record = active[k];
        const std::string date = Date(record.time);
        const std::string text = maintenancelines::DriverErrorText(texts, k);
        Line(CTrace::kPrintf,
             AutomatonText("BuildMMIMsgForAlarmHistory - alarm %d driver text [%s]", AlarmCode(record), text.c_str()));
        if (m_ports.screens != nullptr) m_ports.screens->AddAlarmLine(AlarmLine(record, date, record.value == 1));
    }
}

// Rebuilds the alarm lines for the given state and returns Stay, or a way out when the message
// cannot be prepared. The state decides both the kind of list and the fallback screen.
MaintenanceStep PeripheralScreens::ShowAlarmHistory(int state) {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::BuildMMIMsgForAlarmHistory");
    if (m_ports.screens != nullptr) m_ports.screens->ClearAlarmLines();
    auto message = std::make_unique<MMIMaintMsg>();
    MaintenanceStep step = MaintenanceStep::Stay();
    if (!m_ports.commands->Prepare(*message, E_ALARM_HIST_LIST, kAlarmHistoryFunction)) {
        Line(CTrace::kError, "In BuildMMIMsgForAlarmHistory() - error computing temporary path : ");
        // The peripheral alarm screen goes back to the peripheral states; the other states, status
        // states included, go to the test peripheral menu, which has to be shown before the move
        // to menu selection.
        if (state == STATE_MAINTENANCE_PERIPH_ALARM) {
            step = MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
        } else {
            m_ports.host->ShowTestPeripheralMenu();
            step = MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        }
    } else if (m_ports.alarms != nullptr) {
        if (IsPeripheralStatusState(state))
            AddPeripheralAlarmLines();
        else if (state == STATE_MAINTENANCE_ALARM_HISTORY)
            AddActiveAlarmLines();
    }
    m_ports.commands->Send(*message);
    if (m_ports.screens != nullptr) m_ports.screens->ShowAlarmHistory();
    RelaunchTimer(kAlarmHistoryFunction);
    Line(CTrace::kDebug, AutomatonText("End of CMaintenanceAutomaton::BuildMMIMsgForAlarmHistory - %d",
                                       step.Moves() ? AUTOMATON_NEXT_STATE : AUTOMATON_OK));
    return step;
}

// Writes the local time in the configured format. Returns false for a time of zero or less, for no
// buffer, or when the conversion fails, and leaves the buffer untouched in those cases.
bool PeripheralScreens::FormatDate(char* buffer, std::size_t size, std::int64_t time) {
    if (time <= 0) {
        Line(CTrace::kError, "In DateFormat - Invalid date and time");
        return false;
    }
    if (buffer == nullptr || size == 0) return false;
    std::string format = m_ports.texts->DateFormat();
    // An empty configured format falls back to year first with a 24-hour time, such as 2001/02/03
    // 04:05:06.
    if (format.empty()) format = "%Y/%m/%d %H:%M:%S";
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return false;
    char text[256] = {};
    // strftime returns 0 when the result does not fit and leaves the array's contents undefined,
    // so the text is emptied. The function then still returns true, with an empty date.
    if (std::strftime(text, sizeof text, format.c_str(), &local) == 0) text[0] = 0;
    // Cuts the text to the caller's buffer and always terminates it.
    std::snprintf(buffer, size, "%s", text);
    return true;
}

// The answers.

MaintenanceStep PeripheralScreens::OpenPeripheralAlarms() {
    // Puts the automaton in menu selection first; the returned step then asks for the alarm state.
    // Callers set the chosen peripheral beforehand.
    m_ports.host->Enter(STATE_MAINTENANCE_MENU_SELECTION);
    return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_ALARM);
}

// Answers the buttons and keys of the states screen. Menus drawn by the host are shown before the
// step to menu selection is returned; codes not listed change nothing.
MaintenanceStep PeripheralScreens::OnPeripheralStates(const CKIVEvent& event, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_PERIPH:
            RelaunchTimer(0);
            return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
        case E_PERIPH_STATE:
            Line(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_PERIPH_STATE");
            return MaintenanceStep::Stay();
        case E_PERIPH_ALARM: {
            if (m_ports.receipt->Allowed()) m_ports.receipt->Add(event);
            // Keeps the low 16 bits, the width of the remembered peripheral; a refusal traces the
            // full value received.
            const auto peripheral = static_cast<std::uint16_t>(screen.record.peripheral & 0xFFFF);
            if (ChoosePeripheral(peripheral)) return OpenPeripheralAlarms();
            Line(CTrace::kDebug,
                 AutomatonText("TreatAllMMIAll - Error Could not set m_CompoAlarmId - %d", screen.record.peripheral));
            return MaintenanceStep::Stay();
        }
        case E_TEST_MODE:
            return MaintenanceStep::To(STATE_MAINTENANCE_TEST_MODE);
        case E_KIV_MANAGEMENT:
            m_ports.host->ShowKivManagementMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        case E_OPERATION_DATA:
            m_ports.host->ShowOperationDataMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        case E_TEST_PERIPH:
            m_ports.host->ShowTestPeripheralMenu();
            return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
        case E_FIRST_INIT:
            // The first initialisation resets the machine's registers: the agent needs its right.
            if (!m_ports.rights->AgentHolds(kFirstInitFunction)) {
                Line(CTrace::kWarning,
                     AutomatonText("TreatAllMMIAll - E_FIRST_INIT refused: function %d not granted to agent type %d",
                                   kFirstInitFunction, m_ports.rights->AgentType()));
                return MaintenanceStep::Stay();
            }
            return MaintenanceStep::To(STATE_MAINTENANCE_FIRST_INIT);
        case E_END_OF_INTERVENTION:
            m_ports.host->Enter(STATE_MAINTENANCE_MENU_SELECTION);
            return MaintenanceStep::To(STATE_MAINTENANCE_END_OF_INTERVENTION);
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD): {
            // The typed number is a menu position, not a function, so it goes through the menu
            // built for this agent. Without a screens port, -1 falls through to the "not
            // understood" trace.
            const int function =
                m_ports.screens != nullptr ? m_ports.screens->MenuFunction(KeyedNumber(screen.typed)) : -1;
            static constexpr int kManagerMenus[] = {
                STATE_MAINTENANCE_OPERATION_MANAGER_MENU, STATE_MAINTENANCE_MAINTEN_MANAGER_MENU,
                STATE_MAINTENANCE_DATA_MANAGER_MENU, STATE_MAINTENANCE_SYSTEM_MANAGER_MENU,
                STATE_MAINTENANCE_MAINTEN_ALL_MODULE_INIT};
            // Functions start at 1 and the array at 0, so function 3 takes index 2, the data
            // manager menu.
            if (function >= 1 && function <= 5) return MaintenanceStep::To(kManagerMenus[function - 1]);
            // Ends the intervention only once the checkout has started; otherwise the agent is
            // sent to the position check. The end is posted as a screen event, whose case above
            // makes the move, and the flag is cleared so that it serves once.
            if (function == 6) {
                if (!m_ports.host->CheckoutStarted())
                    return MaintenanceStep::To(STATE_MAINTENANCE_CHECK_NOT_IN_POSITION);
                if (m_ports.screens != nullptr) m_ports.screens->Post(E_END_OF_INTERVENTION);
                m_ports.host->ClearCheckoutStarted();
                return MaintenanceStep::Stay();
            }
            Line(CTrace::kDebug, AutomatonText("KeyBoard Selected IN [%d] Not understand", function));
            return MaintenanceStep::Stay();
        }
        default:
            return MaintenanceStep::Stay();
    }
}

// Answers events on the alarm list. The two peripheral codes are mere acknowledgements here, while
// on the states screen E_PERIPH_ALARM opens this list.
MaintenanceStep PeripheralScreens::OnPeripheralAlarms(const CKIVEvent& event, const MMIScreenEvent& screen) {
    switch (screen.code) {
        case E_PERIPH_STATE:
            Line(CTrace::kDebug, "TreatAllMMIAll - E_PERIPH_STATE acknowledge in state PERIPH ALARM");
            return MaintenanceStep::Stay();
        case E_PERIPH_ALARM:
            Line(CTrace::kDebug, "TreatAllMMIAll - E_PERIPH_ALARM acknowledge in state PERIPH ALARM");
            return MaintenanceStep::Stay();
        case kEndFunctionality:
            RelaunchTimer(0);
            Line(CTrace::kDebug, "TreatAllMMIAll - E_END_FUNCTIONNALITY acknowledge in state PERIPH ALARM");
            return MaintenanceStep::To(STATE_KIV_STATUS_MANAGER_MENU);
        case E_PRINT:
            RelaunchTimer(kAlarmHistoryFunction);
            Line(CTrace::kDebug, "TreatAllMMIAll - Print componed ");
            // The section is added before the receipt is built, since it is what gets printed.
            // With printing switched off the click only relaunches the timer and leaves its
            // traces.
            if (m_ports.receipt->Allowed()) {
                m_ports.receipt->Add(event);
                m_ports.receipt->BuildAndPrint();
            }
            Line(CTrace::kInfo,
                 "TreatAllMMIAll - STATE_MAINTENANCE_PERIPH_ALARM. The agent has clicked on PRINT button!");
            return MaintenanceStep::Stay();
        case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
            // Escape does not move by itself: it posts the end code, and the case above that
            // handles it relaunches the timer and leaves for the status manager menu.
            if (m_ports.screens != nullptr) m_ports.screens->Post(kEndFunctionality);
            return MaintenanceStep::Stay();
        case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
            return m_ports.receipt->OpenPrintKeyIn(kAlarmHistoryFunction);
        default:
            Line(CTrace::kDebug, "TreatAllMMIAll - default acknowledge in PERIPH ALARM");
            return MaintenanceStep::Stay();
    }
}

// Reads the typed menu position and uses the function found there as a peripheral number, then
// opens that peripheral's alarms. Escape returns to the status manager menu; other events are
// traced and ignored.
MaintenanceStep PeripheralScreens::OnPeripheralDetail(const MMIScreenEvent& screen) {
    if (IsKey(screen)) {
        const int typed = KeyedNumber(screen.typed);
        const int function = m_ports.screens != nullptr ? m_ports.screens->MenuFunction(typed) : -1;
        if (function == -1) {
            Line(CTrace::kError,
                 AutomatonText("TreatAllMMIAll - Error Could not understand the KeyBoard Data - %d", typed));
            return MaintenanceStep::Stay();
        }
        // The range is tested before the cast to 16 bits, which would otherwise turn 65539 into 3
        // and select another peripheral. ChoosePeripheral then applies its own upper limit.
        if (function < 0 || function > 0xFFFF || !ChoosePeripheral(static_cast<std::uint16_t>(function))) {
            Line(CTrace::kDebug, AutomatonText("TreatAllMMIAll - Error Could not set m_CompoAlarmId - %d", function));
            return MaintenanceStep::Stay();
        }
        return OpenPeripheralAlarms();
    }
    if (IsEscape(screen)) return MaintenanceStep::To(STATE_KIV_STATUS_MANAGER_MENU);
    Line(CTrace::kError,
         AutomatonText("TreatAllMMIAll - Error Could not understand the UserType - %d", static_cast<int>(screen.code)));
    return MaintenanceStep::Stay();
}
