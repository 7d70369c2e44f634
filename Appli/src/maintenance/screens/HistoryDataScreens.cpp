/*
 * Answers the events of the history, accounting, operation data and box screens, turning each into
 * a step that stays or names another state. ScreenRoutes leads to OnScreen, which chooses by
 * current state and then by event code, except for the print key-in, which has OnPrintKeyIn. Both
 * act through the receipts, host and trace ports, any of which may be null. m_kept carries values
 * between screens: OpenPrintKeyIn stores the return state and function before OnPrintKeyIn reads
 * them, and the box menu stores the box before its history is printed.
 */
#include "Appli/src/maintenance/screens/HistoryDataScreens.h"

#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"

namespace {

// The print request's fields in the answer record.
constexpr std::size_t kCommandOffset = 0;
// The offsets count bytes, and a 32-bit value is copied to each one used. They have to follow the
// layout of the answer record, so a change there must be repeated here.
constexpr std::size_t kKindOffset = 4;
constexpr std::size_t kLanguageOffset = 8;
constexpr std::int32_t kAnswerKind = 5;
constexpr std::size_t kPeripheralOffset = 20;
constexpr std::size_t kFunctionOffset = 100;
// Two 32-bit flags stand before each row number: 184 and 188 for the first row at 192, then 212
// and 216 for the last row at 220.
constexpr std::size_t kFirstRowPresent = 184;
constexpr std::size_t kFirstRow = 192;
constexpr std::size_t kLastRowPresent = 212;
constexpr std::size_t kLastRow = 220;
constexpr std::int32_t kAllPeripherals = -1;
// These numbers go to the agent timer. Those passed to OpenPrintKeyIn also end up in the print
// request, so they must match the function numbers used by the rest of the automaton.
constexpr int kTransactionFunction = 17;
constexpr int kAccountingFunction = 18;
constexpr int kOperationDataFunction = 19;
constexpr int kIncidentFunction = 21;
constexpr int kBankNoteFunction = 22;
constexpr int kEventFunction = 25;
constexpr int kAlarmFunction = 31;
constexpr int kBoxHistoryFunction = 98;
// Boxes count from zero here, so 4 is the fifth box and the agent types 1 to 5.
constexpr std::int32_t kLastBox = 4;

}  // namespace

void HistoryDataScreens::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

// Without a host the state reads as 0.
int HistoryDataScreens::State() const { return m_ports.host != nullptr ? m_ports.host->State() : 0; }

void HistoryDataScreens::RelaunchTimer(int function) {
    if (m_ports.host != nullptr) m_ports.host->RelaunchAgentTimer(function);
}

// Stays on the screen because the posted code is meant to do the work when it comes in as an
// event. Escape on the transaction history, for example, posts E_OPERATION_DATA, and the case for
// that code chooses the menu.
MaintenanceStep HistoryDataScreens::Post(std::int16_t code) {
    if (m_ports.host != nullptr) m_ports.host->PostScreenEvent(code);
    return MaintenanceStep::Stay();
}

// A click changes nothing on the screen but counts as activity, so the agent timer is started
// again for this function.
MaintenanceStep HistoryDataScreens::Clicked(int function, const char* stateName) {
    RelaunchTimer(function);
    Trace(CTrace::kInfo, AutomatonText("TreatAllMMIAll - %s. The agent has clicked on a button!", stateName));
    return MaintenanceStep::Stay();
}

// The code is added at the end of the text, which is what "(cf arg)" in the messages points to.
MaintenanceStep HistoryDataScreens::Traced(int level, const char* text, std::int16_t code) {
    Trace(level, AutomatonText("%s - %d", text, static_cast<int>(code)));
    return MaintenanceStep::Stay();
}

MaintenanceStep HistoryDataScreens::OpenPrintKeyIn(int function) {
    // The state has to be read now: once the step is followed, the key-in page is the current
    // state and the screen to go back to is lost.
    m_kept.returnState = State();
    m_kept.printFunction = function;
    return MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN);
}

// The timer is started again even when printing is not allowed, since the agent did press a key.
// The event is handed on as the request, so the section is made from the record it carries. A
// refusal is silent and leaves the screen as it is.
MaintenanceStep HistoryDataScreens::PrintHistory(const CKIVEvent& event, int function, HistoryReceipt kind) {
    RelaunchTimer(function);
    if (m_ports.receipts != nullptr && m_ports.receipts->Allowed(kind)) {
        m_ports.receipts->Add(kind, event);
        m_ports.receipts->BuildAndPrint();
    }
    return MaintenanceStep::Stay();
}

// Unlike PrintHistory, this asks no permission and adds no section. The links decide whether the
// receipt still has to be built.
MaintenanceStep HistoryDataScreens::PrintPrepared(int function, const char* stateName) {
    RelaunchTimer(function);
    if (m_ports.receipts != nullptr) m_ports.receipts->PrintPrepared();
    Trace(CTrace::kInfo, AutomatonText("TreatAllMMIAll - %s. The agent has clicked on PRINT button!", stateName));
    return MaintenanceStep::Stay();
}

// The alarm section reads its peripheral from the record in the request, so the event received
// cannot be passed on as it is. A changed copy of the record is put into a new print event
// instead.
MaintenanceStep HistoryDataScreens::PrintAllAlarms(const MMIScreenEvent& screen) {
    RelaunchTimer(kAlarmFunction);
    if (m_ports.receipts != nullptr && m_ports.receipts->Allowed(HistoryReceipt::kAlarm)) {
        // Whatever peripheral the screen showed, the receipt covers them all.
        MMIAnswerRecord record = screen.record;
        std::int32_t all = kAllPeripherals;
        // Copies four bytes to byte 20 of the record. Going through memcpy makes no assumption
        // about the alignment or type of the field there.
        std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + kPeripheralOffset, &all, sizeof all);
        CKIVEvent request(KIVMMI_COMP, AUTO_EVENT);
        request.SetStatus(0);
        request.SetUserType(E_PRINT);
        // AddData reports success with 0, and the section is added only then. The receipt is built
        // and printed in both cases.
        if (request.AddData(MMICode(KIVMMI_TAG_ANSWER_RECORD), &record, sizeof record) == 0)
            m_ports.receipts->Add(HistoryReceipt::kAlarm, request);
        m_ports.receipts->BuildAndPrint();
    }
    Trace(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_ALARM_HISTORY. The agent has clicked on PRINT button!");
    return MaintenanceStep::Stay();
}

// Only two codes matter here: escape goes back without printing, and a typed text is read as a row
// number. Any other code leaves the page open.
MaintenanceStep HistoryDataScreens::OnPrintKeyIn(const MMIScreenEvent& screenEvent) {
    if (screenEvent.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        Trace(CTrace::kInfo, "ECS Received");
        return MaintenanceStep::To(m_kept.returnState);
    }
    if (screenEvent.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return MaintenanceStep::Stay();
    Trace(CTrace::kInfo, "KeyBoard Key IN [" + screenEvent.typed + "]");
    const std::int32_t row = KeyedNumber(screenEvent.typed);
    // A text that gives no positive number is ignored, so the page stays open for another try.
    if (row <= 0) return MaintenanceStep::Stay();
    // The history screen prints the keyed row as if the user interface had asked for it.
    IHistoryScreensHost::PrintRequest request{};
    // The record starts as all zeros, and only the fields put below differ. The highest write
    // covers bytes 220 to 223, so PrintRequest must hold at least 224 bytes.
    const auto put = [&request](std::size_t offset, std::int32_t value) {
        std::memcpy(request.data() + offset, &value, sizeof value);
    };
    put(kCommandOffset, E_PRINT);
    put(kKindOffset, kAnswerKind);
    put(kLanguageOffset, m_ports.host != nullptr ? m_ports.host->Language() : 0);
    // The function stored by OpenPrintKeyIn tells which history the row belongs to.
    put(kFunctionOffset, m_kept.printFunction);
    // Sets the four flags at 184, 188, 212 and 216, which mark both ends of the row range as
    // given.
    for (const std::size_t offset : {kFirstRowPresent, kFirstRowPresent + 4, kLastRowPresent, kLastRowPresent + 4})
        put(offset, 1);
    // First and last row are the same, so typing 7 asks for rows 7 to 7, a single one.
    put(kFirstRow, row);
    put(kLastRow, row);
    if (m_ports.host != nullptr) {
        // The state has to be set before the request is posted. If the E_PRINT event arrived while
        // the key-in state was still current, this method would receive it and ignore it, and
        // nothing would be printed.
        m_ports.host->Enter(m_kept.returnState);
        m_ports.host->PostPrintRequest(request);
    }
    // The step names the same state that Enter has just set. It is still needed, because without a
    // host it is the only way back.
    return MaintenanceStep::To(m_kept.returnState);
}

std::span<const ScreenRoute<HistoryDataScreens>> HistoryDataScreens::ScreenRoutes() {
    // Static, because the returned span only points to the table and has to stay valid after the
    // call. A new state needs a row here and also a case in OnScreen, whose default otherwise
    // ignores its events.
    static constexpr ScreenRoute<HistoryDataScreens> kRoutes[] = {
        {STATE_MAINTENANCE_TRANSACTION_HISTORY, &HistoryDataScreens::OnScreen},
        {STATE_MAINTENANCE_ACCOUNTING_STATE, &HistoryDataScreens::OnScreen},
        {STATE_MAINTENANCE_CONSULT_OPERATION_DATA, &HistoryDataScreens::OnScreen},
        {STATE_MAINTENANCE_LOAD_OPERATION_DATA, &HistoryDataScreens::OnScreen},
        {STATE_MAINTENANCE_ALARM_HISTORY, &HistoryDataScreens::OnScreen},
        {STATE_MAINTENANCE_INCIDENT_HISTORY, &HistoryDataScreens::OnScreen},
        {STATE_MAINTENANCE_BNA_HISTORY, &HistoryDataScreens::OnScreen},
        {STATE_MAINTENANCE_EVENT_HISTORY, &HistoryDataScreens::OnScreen},
        {STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY, &HistoryDataScreens::OnScreen},
        {STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU, &HistoryDataScreens::OnScreen},
        {STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN, &HistoryDataScreens::OnPrintKeyIn},
    };
    return kRoutes;
}

// The state is read once from the host and picks the outer case. Each inner switch returns on
// every path, so no state falls through into the next one.
MaintenanceStep HistoryDataScreens::OnScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    const std::int16_t code = screen.code;
    const int state = State();
    switch (state) {
        case STATE_MAINTENANCE_TRANSACTION_HISTORY: {
            const char* const name = "STATE_MAINTENANCE_TRANSACTION_HISTORY";
            switch (code) {
                case E_OPERATION_DATA:
                    return MaintenanceStep::To(STATE_MAINTENANCE_KIV_TXN_MENU);
                case E_BUTTON_SELECTED:
                    return Clicked(kTransactionFunction, name);
                case E_PRINT:
                    return PrintHistory(event, kTransactionFunction, HistoryReceipt::kTransaction);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    // Escape is turned into the code of the screen's own way out, so both lead
                    // through the single E_OPERATION_DATA case.
                    return Post(E_OPERATION_DATA);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    // The keyboard's print key brings no row, so the agent is asked for one first.
                    // E_PRINT arrives with its record and prints directly.
                    return OpenPrintKeyIn(kTransactionFunction);
                case E_LOAD_OPE_PARAM_LIST:
                    return Traced(CTrace::kInfo,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_TRANSACTION_HISTORY. "
                                  "E_LOAD_OPE_PARAM_LIST evtUserType (cf arg)",
                                  code);
                // An acknowledgement that the list was received. It has its own case to keep it
                // out of the warning below.
                case E_TRANSAC_HIST_LIST:
                    return Traced(CTrace::kDebug,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_TRANSACTION_HISTORY. "
                                  "Acknowledge Transaction History (cf arg)",
                                  code);
                default:
                    return Traced(CTrace::kWarning,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_TRANSACTION_HISTORY. "
                                  "Unknown or Unattend evtUserType (cf arg)",
                                  code);
            }
        }
        case STATE_MAINTENANCE_ACCOUNTING_STATE: {
            const char* const name = "STATE_MAINTENANCE_ACCOUNTING_STATE";
            switch (code) {
                case E_OPERATION_DATA:
                    return MaintenanceStep::To(STATE_MAINTENANCE_DATA_INFO_MANAGER_MENU);
                case E_BUTTON_SELECTED:
                    return Clicked(kAccountingFunction, name);
                case E_PRINT:
                    return PrintPrepared(kAccountingFunction, name);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    return Post(E_OPERATION_DATA);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    // The accounting receipt has no rows to choose, so the print key needs no
                    // key-in page and simply posts the code that leads to PrintPrepared.
                    return Post(E_PRINT);
                case E_LOAD_OPE_PARAM_LIST:
                    return Traced(CTrace::kInfo,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_ACCOUNTING_STATE. "
                                  "E_LOAD_OPE_PARAM_LIST evtUserType (cf arg)",
                                  code);
                case E_ACCOUNTING_LIST:
                    return Traced(CTrace::kDebug,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_ACCOUNTING_STATE. "
                                  "Acknowledge AccountingState (cf arg)",
                                  code);
                default:
                    return Traced(CTrace::kWarning,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_ACCOUNTING_STATE. "
                                  "Unknown or Unattend evtUserType (cf arg)",
                                  code);
            }
        }
        // Both operation data states share one handler, which tells them apart by the state passed
        // in.
        case STATE_MAINTENANCE_CONSULT_OPERATION_DATA:
        case STATE_MAINTENANCE_LOAD_OPERATION_DATA:
            return OnOperationDataScreen(state, code);
        case STATE_MAINTENANCE_ALARM_HISTORY:
            switch (code) {
                case E_BUTTON_SELECTED:
                    // The timer is started again here instead of through Clicked, which would
                    // trace at information level and without the code.
                    RelaunchTimer(kAlarmFunction);
                    return Traced(CTrace::kDebug,
                                  "TreatAllMMIAll - current state STATE_MAINTENANCE_ALARM_HISTORY. "
                                  "The agent hac clicked on a button!(cf arg)",
                                  code);
                case E_PRINT:
                    // Takes the screen's record rather than the event, because the peripheral in
                    // it has to be replaced.
                    return PrintAllAlarms(screen);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    // Escape changes state directly here, as this screen has no E_OPERATION_DATA
                    // case that a posted code could reach.
                    return MaintenanceStep::To(STATE_KIV_STATUS_MANAGER_MENU);
                case E_TEST_PERIPH:
                    // The menu is shown before the step because entering the menu selection state
                    // shows none by itself.
                    if (m_ports.host != nullptr) m_ports.host->ShowTestMenu();
                    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
                // This code and the next only confirm what was sent to the screen. Without their
                // cases they would be traced as errors by the default.
                case E_PERIPH_ALARM:
                    Trace(CTrace::kDebug,
                          "TreatAllMMIAll - current state STATE_MAINTENANCE_ALARM_HISTORY "
                          "acknowledge E_PERIPH_ALARM event");
                    return MaintenanceStep::Stay();
                case E_ALARM_HIST_LIST:
                    Trace(CTrace::kDebug,
                          "TreatAllMMIAll - current state STATE_MAINTENANCE_ALARM_HISTORY "
                          "acknowledge E_ALARM_HIST_LIST event");
                    return MaintenanceStep::Stay();
                default:
                    return Traced(CTrace::kError,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_ALARM_HISTORY. "
                                  "Unknown or Unhandle evtUserType (cf arg)",
                                  code);
            }
        case STATE_MAINTENANCE_INCIDENT_HISTORY:
            switch (code) {
                case E_OPERATION_DATA:
                    return MaintenanceStep::To(STATE_MAINTENANCE_RECEIPT_MANAGER_MENU);
                case E_BUTTON_SELECTED:
                    return Clicked(kIncidentFunction, "STATE_MAINTENANCE_INCIDENT_HISTORY");
                case E_PRINT:
                    return PrintHistory(event, kIncidentFunction, HistoryReceipt::kIncident);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    return Post(E_OPERATION_DATA);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    return OpenPrintKeyIn(kIncidentFunction);
                default:
                    return Traced(CTrace::kWarning,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_INCIDENT_HISTORY. "
                                  "Unknown or Unexpected evtUserType (cf arg)",
                                  code);
            }
        case STATE_MAINTENANCE_BNA_HISTORY:
            switch (code) {
                case E_OPERATION_DATA:
                    // As for the test menu, the operation data menu has to be up before the menu
                    // selection state is entered.
                    if (m_ports.host != nullptr) m_ports.host->ShowOperationDataMenu();
                    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
                case E_BUTTON_SELECTED:
                    return Clicked(kBankNoteFunction, "STATE_MAINTENANCE_BNA_HISTORY");
                case E_PRINT:
                    return PrintHistory(event, kBankNoteFunction, HistoryReceipt::kBankNote);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    return Post(E_OPERATION_DATA);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    return OpenPrintKeyIn(kBankNoteFunction);
                // Unknown codes are dropped here without a trace, unlike on the transaction,
                // incident and event screens.
                default:
                    return MaintenanceStep::Stay();
            }
        case STATE_MAINTENANCE_EVENT_HISTORY:
            switch (code) {
                case E_OPERATION_DATA:
                    return MaintenanceStep::To(STATE_MAINTENANCE_DATA_INFO_MANAGER_MENU);
                case E_BUTTON_SELECTED:
                    return Clicked(kEventFunction, "STATE_MAINTENANCE_EVENT_HISTORY");
                case E_PRINT:
                    return PrintHistory(event, kEventFunction, HistoryReceipt::kEvent);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    return Post(E_OPERATION_DATA);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    return OpenPrintKeyIn(kEventFunction);
                default:
                    return Traced(CTrace::kWarning,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_EVENT_HISTORY. "
                                  "Unknown or Unexpected evtUserType (cf arg)",
                                  code);
            }
        case STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY:
            switch (code) {
                case E_PRINT:
                    // The event does not choose the box. AddBoxHistoryAction takes it from
                    // boxChoice, which the box menu set on the way here.
                    return PrintHistory(event, kBoxHistoryFunction, HistoryReceipt::kBox);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    // Goes back to the box menu, not out of the group, so the agent can pick
                    // another box.
                    return MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    return OpenPrintKeyIn(kBoxHistoryFunction);
                default:
                    return MaintenanceStep::Stay();
            }
        case STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU:
            if (code == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) {
                Trace(CTrace::kDebug, "KeyBoard Key IN [" + screen.typed + "]");
                // The typed number counts from 1 and the stored one from 0. Typing 5 gives 4,
                // which opens the history; 6 gives 5 and 0 gives -1, and both leave the menu up.
                // The choice is stored before the test, so a value out of range can stand in
                // boxChoice while the menu waits for the next key.
                m_kept.boxChoice = KeyedNumber(screen.typed) - 1;
                return m_kept.boxChoice >= 0 && m_kept.boxChoice <= kLastBox
                           ? MaintenanceStep::To(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY)
                           : MaintenanceStep::Stay();
            }
            return code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)
                       ? MaintenanceStep::To(STATE_MAINTENANCE_RECEIPT_MANAGER_MENU)
                       : MaintenanceStep::Stay();
        default:
            return MaintenanceStep::Stay();
    }
}

// The parameter list code is handled first because both screens only trace it. After that each
// screen has its own set of codes, and whatever neither takes ends in the warning at the bottom.
MaintenanceStep HistoryDataScreens::OnOperationDataScreen(int state, std::int16_t code) {
    const bool consult = state == STATE_MAINTENANCE_CONSULT_OPERATION_DATA;
    if (code == E_LOAD_OPE_PARAM_LIST)
        return Traced(CTrace::kInfo,
                      consult ? "TreatAllMMIAll - STATE_MAINTENANCE_CONSULT_OPERATION_DATA. "
                                "E_LOAD_OPE_PARAM_LIST evtUserType (cf arg)"
                              : "TreatAllMMIAll - STATE_MAINTENANCE_LOAD_OPERATION_DATA . "
                                "E_LOAD_OPE_PARAM_LIST evtUserType (cf arg)",
                      code);
    if (consult) {
        switch (code) {
            case E_OPERATION_DATA:
                return MaintenanceStep::To(STATE_MAINTENANCE_DATA_INFO_MANAGER_MENU);
            case E_BUTTON_SELECTED:
                RelaunchTimer(kOperationDataFunction);
                Trace(CTrace::kInfo,
                      "TreatAllMMIAll - STATE_MAINTENANCE_LOAD_OPERATION_DATA. The agent has clicked on a button!");
                return MaintenanceStep::Stay();
            case E_PRINT:
                return PrintPrepared(kOperationDataFunction, "STATE_MAINTENANCE_LOAD_OPERATION_DATA");
            case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                return Post(E_OPERATION_DATA);
            case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                // Posts E_PRINT as the accounting screen does, since a prepared receipt needs no
                // row.
                return Post(E_PRINT);
            default:
                // Leaves the switch for the shared warning at the end of the method.
                break;
        }
    } else if (code == E_OPERATION_DATA) {
        // The menu is put up first, since the state entered next does not show one.
        if (m_ports.host != nullptr) m_ports.host->ShowOperationDataMenu();
        return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
    } else if (code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        // No leaving while a load runs.
        if (m_kept.parameterLoadRunning) {
            Trace(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_LOAD_OPERATION_DATA Lock");
            return MaintenanceStep::Stay();
        }
        Trace(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_LOAD_OPERATION_DATA");
        return MaintenanceStep::To(STATE_ECU_MAINTEN_MENU);
    }
    // Reached by the unknown codes of both screens, which is why the text names two states. The
    // code at its end tells which event it was.
    return Traced(CTrace::kWarning,
                  "TreatAllMMIAll - STATE_MAINTENANCE_LOAD_EOD or "
                  "STATE_MAINTENANCE_CONSULT_OPERATION_DATA. Unknown or Unattend evtUserType (cf arg)",
                  code);
}
