// The answers of the history, data and print screens (states 6, 7, 8, 9, 13,
// 60, 71, 92, 111 and 112): paging acknowledgements, escapes, the print
// requests behind their printing switches; and the print key-in (state 119),
// which hands the history screen the keyed row as a print request.
#include <array>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptActions.h"

namespace {

// The print request's fields in the answer record.
constexpr std::size_t kCommandOffset = 0;
constexpr std::size_t kKindOffset = 4;
constexpr std::size_t kLanguageOffset = 8;
constexpr std::int32_t kAnswerKind = 5;
constexpr std::size_t kPeripheralOffset = 20;
constexpr std::size_t kFunctionOffset = 100;
constexpr std::size_t kFirstRowPresent = 184;
constexpr std::size_t kFirstRow = 192;
constexpr std::size_t kLastRowPresent = 212;
constexpr std::size_t kLastRow = 220;
constexpr std::int32_t kAllPeripherals = -1;
constexpr int kTransactionFunction = 17;
constexpr int kAccountingFunction = 18;
constexpr int kOperationDataFunction = 19;
constexpr int kIncidentFunction = 21;
constexpr int kBankNoteFunction = 22;
constexpr int kEventFunction = 25;
constexpr int kAlarmFunction = 31;
constexpr int kBoxHistoryFunction = 98;
constexpr std::int32_t kLastBox = 4;

}  // namespace

void CMaintenanceAutomaton::SetHistoryScreenHandlers() {
    for (const int state : {STATE_MAINTENANCE_TRANSACTION_HISTORY, STATE_MAINTENANCE_ACCOUNTING_STATE,
                            STATE_MAINTENANCE_CONSULT_OPERATION_DATA, STATE_MAINTENANCE_LOAD_OPERATION_DATA,
                            STATE_MAINTENANCE_ALARM_HISTORY, STATE_MAINTENANCE_INCIDENT_HISTORY,
                            STATE_MAINTENANCE_BNA_HISTORY, STATE_MAINTENANCE_EVENT_HISTORY,
                            STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY, STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU})
        SetMMIStateHandler(state, &CMaintenanceAutomaton::TreatHistoryScreen);
    SetMMIStateHandler(STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN, &CMaintenanceAutomaton::TreatPrintKeyInScreen);
}

int CMaintenanceAutomaton::TreatPrintKeyInScreen(const CKIVEvent&, const MMIScreenEvent& screenEvent) {
    if (screenEvent.code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        Line(CTrace::kInfo, "ECS Received");
        return GoTo(m_history.returnState);
    }
    if (screenEvent.code != MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) return AUTOMATON_OK;
    Line(CTrace::kInfo, "KeyBoard Key IN [" + screenEvent.typed + "]");
    const std::int32_t row = KeyedNumber(screenEvent.typed);
    if (row <= 0) return AUTOMATON_OK;
    // The history screen prints the keyed row as if the user interface had asked for it.
    std::array<std::uint8_t, sizeof(MMIAnswerRecord)> request{};
    const auto put = [&request](std::size_t offset, std::int32_t value) {
        std::memcpy(request.data() + offset, &value, sizeof value);
    };
    put(kCommandOffset, E_PRINT);
    put(kKindOffset, kAnswerKind);
    put(kLanguageOffset, m_selectedLanguage);
    put(kFunctionOffset, m_history.printFunction);
    for (const std::size_t offset : {kFirstRowPresent, kFirstRowPresent + 4, kLastRowPresent, kLastRowPresent + 4})
        put(offset, 1);
    put(kFirstRow, row);
    put(kLastRow, row);
    m_state = m_history.returnState;
    if (m_pMaintenanceMmi != nullptr)
        (void)m_pMaintenanceMmi->PostMMIEvent(static_cast<std::uint16_t>(E_PRINT), MMICode(KIVMMI_TAG_ANSWER_RECORD),
                                              request.data(), static_cast<std::uint16_t>(request.size()));
    return GoTo(m_history.returnState);
}

int CMaintenanceAutomaton::AddTransactionHistoryAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddTransactionHistoryAction(event) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::AddIncidentHistoryAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddIncidentHistoryAction(event) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::AddBNAHistoryAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddBNAHistoryAction(event) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::AddEventHistoryAction(const CKIVEvent& event) {
    return m_receiptActions ? m_receiptActions->AddEventHistoryAction(event) : AUTOMATON_FAILED;
}

int CMaintenanceAutomaton::AddBoxHistoryAction(const CKIVEvent& event) {
    if (!m_receiptActions) return AUTOMATON_FAILED;
    m_receiptActions->SetBoxHistoryBox(m_history.boxChoice);
    return m_receiptActions->AddBoxHistoryAction(event);
}

int CMaintenanceAutomaton::GoTo(int state) {
    m_nextState = state;
    return AUTOMATON_NEXT_STATE;
}

int CMaintenanceAutomaton::PostScreenEvent(std::int16_t code) {
    if (m_pMaintenanceMmi != nullptr)
        (void)m_pMaintenanceMmi->PostMMIEvent(static_cast<std::uint16_t>(code), 0, nullptr, 0);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::OpenPrintKeyIn(int function) {
    m_history.returnState = m_state;
    m_history.printFunction = function;
    return GoTo(STATE_MAINTENANCE_NEWMMI_PRINT_KEYIN);
}

int CMaintenanceAutomaton::PrintHistory(const CKIVEvent& event, int function, bool allowed,
                                        int (CMaintenanceAutomaton::*adder)(const CKIVEvent&)) {
    RelaunchTimer(function);
    if (allowed) {
        (void)(this->*adder)(event);
        (void)BuildMaintenanceReceipt(-1, -1);
        (void)PrintReceipt();
    }
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::PrintPrepared(int function, const char* stateName) {
    RelaunchTimer(function);
    if (m_receiptActions && !m_receiptActions->IsReceiptPrepared()) {
        (void)BuildMaintenanceReceipt(-1, -1);
        m_receiptActions->SetReceiptPrepared(true);
    }
    (void)PrintReceipt();
    Line(CTrace::kInfo, AutomatonText("TreatAllMMIAll - %s. The agent has clicked on PRINT button!", stateName));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::PrintAllAlarms() {
    RelaunchTimer(kAlarmFunction);
    if (m_config.allowAlarmHistoryPrinting) {
        // Whatever peripheral the screen showed, the receipt covers them all.
        MMIAnswerRecord record = m_screen.record;
        std::int32_t all = kAllPeripherals;
        std::memcpy(reinterpret_cast<std::uint8_t*>(&record) + kPeripheralOffset, &all, sizeof all);
        CKIVEvent request(KIVMMI_COMP, AUTO_EVENT);
        request.SetStatus(0);
        request.SetUserType(E_PRINT);
        if (request.AddData(MMICode(KIVMMI_TAG_ANSWER_RECORD), &record, sizeof record) == 0)
            (void)AddAlarmHistoryAction(request);
        (void)BuildMaintenanceReceipt(-1, -1);
        (void)PrintReceipt();
    }
    Line(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_ALARM_HISTORY. The agent has clicked on PRINT button!");
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatHistoryScreen(const CKIVEvent& event, const MMIScreenEvent& screen) {
    const std::int16_t code = screen.code;
    const auto clicked = [&](int function, const char* stateName) {
        RelaunchTimer(function);
        Line(CTrace::kInfo, AutomatonText("TreatAllMMIAll - %s. The agent has clicked on a button!", stateName));
        return AUTOMATON_OK;
    };
    const auto traced = [&](int level, const char* text) {
        Line(level, AutomatonText("%s - %d", text, static_cast<int>(code)));
        return AUTOMATON_OK;
    };
    switch (m_state) {
        case STATE_MAINTENANCE_TRANSACTION_HISTORY: {
            const char* const name = "STATE_MAINTENANCE_TRANSACTION_HISTORY";
            switch (code) {
                case E_OPERATION_DATA:
                    return GoTo(STATE_MAINTENANCE_KIV_TXN_MENU);
                case E_BUTTON_SELECTED:
                    return clicked(kTransactionFunction, name);
                case E_PRINT:
                    return PrintHistory(event, kTransactionFunction, m_config.allowTransactionHistoryPrinting,
                                        &CMaintenanceAutomaton::AddTransactionHistoryAction);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    return PostScreenEvent(E_OPERATION_DATA);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    return OpenPrintKeyIn(kTransactionFunction);
                case E_LOAD_OPE_PARAM_LIST:
                    return traced(CTrace::kInfo,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_TRANSACTION_HISTORY. "
                                  "E_LOAD_OPE_PARAM_LIST evtUserType (cf arg)");
                case E_TRANSAC_HIST_LIST:
                    return traced(CTrace::kDebug,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_TRANSACTION_HISTORY. "
                                  "Acknowledge Transaction History (cf arg)");
                default:
                    return traced(CTrace::kWarning,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_TRANSACTION_HISTORY. "
                                  "Unknown or Unattend evtUserType (cf arg)");
            }
        }
        case STATE_MAINTENANCE_ACCOUNTING_STATE: {
            const char* const name = "STATE_MAINTENANCE_ACCOUNTING_STATE";
            switch (code) {
                case E_OPERATION_DATA:
                    return GoTo(STATE_MAINTENANCE_DATA_INFO_MANAGER_MENU);
                case E_BUTTON_SELECTED:
                    return clicked(kAccountingFunction, name);
                case E_PRINT:
                    return PrintPrepared(kAccountingFunction, name);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    return PostScreenEvent(E_OPERATION_DATA);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    return PostScreenEvent(E_PRINT);
                case E_LOAD_OPE_PARAM_LIST:
                    return traced(CTrace::kInfo,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_ACCOUNTING_STATE. "
                                  "E_LOAD_OPE_PARAM_LIST evtUserType (cf arg)");
                case E_ACCOUNTING_LIST:
                    return traced(CTrace::kDebug,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_ACCOUNTING_STATE. "
                                  "Acknowledge AccountingState (cf arg)");
                default:
                    return traced(CTrace::kWarning,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_ACCOUNTING_STATE. "
                                  "Unknown or Unattend evtUserType (cf arg)");
            }
        }
        case STATE_MAINTENANCE_CONSULT_OPERATION_DATA:
        case STATE_MAINTENANCE_LOAD_OPERATION_DATA:
            return TreatOperationDataScreen(code);
        case STATE_MAINTENANCE_ALARM_HISTORY:
            switch (code) {
                case E_BUTTON_SELECTED:
                    RelaunchTimer(kAlarmFunction);
                    return traced(CTrace::kDebug,
                                  "TreatAllMMIAll - current state STATE_MAINTENANCE_ALARM_HISTORY. "
                                  "The agent hac clicked on a button!(cf arg)");
                case E_PRINT:
                    return PrintAllAlarms();
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    return GoTo(STATE_KIV_STATUS_MANAGER_MENU);
                case E_TEST_PERIPH:
                    (void)ShowMaintenanceTestPeripheralMenu();
                    return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
                case E_PERIPH_ALARM:
                    Line(CTrace::kDebug,
                         "TreatAllMMIAll - current state STATE_MAINTENANCE_ALARM_HISTORY "
                         "acknowledge E_PERIPH_ALARM event");
                    return AUTOMATON_OK;
                case E_ALARM_HIST_LIST:
                    Line(CTrace::kDebug,
                         "TreatAllMMIAll - current state STATE_MAINTENANCE_ALARM_HISTORY "
                         "acknowledge E_ALARM_HIST_LIST event");
                    return AUTOMATON_OK;
                default:
                    return traced(CTrace::kError,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_ALARM_HISTORY. "
                                  "Unknown or Unhandle evtUserType (cf arg)");
            }
        case STATE_MAINTENANCE_INCIDENT_HISTORY:
            switch (code) {
                case E_OPERATION_DATA:
                    return GoTo(STATE_MAINTENANCE_RECEIPT_MANAGER_MENU);
                case E_BUTTON_SELECTED:
                    return clicked(kIncidentFunction, "STATE_MAINTENANCE_INCIDENT_HISTORY");
                case E_PRINT:
                    return PrintHistory(event, kIncidentFunction, m_config.allowIncidentHistoryPrinting,
                                        &CMaintenanceAutomaton::AddIncidentHistoryAction);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    return PostScreenEvent(E_OPERATION_DATA);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    return OpenPrintKeyIn(kIncidentFunction);
                default:
                    return traced(CTrace::kWarning,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_INCIDENT_HISTORY. "
                                  "Unknown or Unexpected evtUserType (cf arg)");
            }
        case STATE_MAINTENANCE_BNA_HISTORY:
            switch (code) {
                case E_OPERATION_DATA:
                    (void)ShowMaintenanceOperationDataMenu();
                    return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
                case E_BUTTON_SELECTED:
                    return clicked(kBankNoteFunction, "STATE_MAINTENANCE_BNA_HISTORY");
                case E_PRINT:
                    return PrintHistory(event, kBankNoteFunction, m_config.allowBNAHistoryPrinting,
                                        &CMaintenanceAutomaton::AddBNAHistoryAction);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    return PostScreenEvent(E_OPERATION_DATA);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    return OpenPrintKeyIn(kBankNoteFunction);
                default:
                    return AUTOMATON_OK;
            }
        case STATE_MAINTENANCE_EVENT_HISTORY:
            switch (code) {
                case E_OPERATION_DATA:
                    return GoTo(STATE_MAINTENANCE_DATA_INFO_MANAGER_MENU);
                case E_BUTTON_SELECTED:
                    return clicked(kEventFunction, "STATE_MAINTENANCE_EVENT_HISTORY");
                case E_PRINT:
                    return PrintHistory(event, kEventFunction, m_config.allowEventHistoryPrinting,
                                        &CMaintenanceAutomaton::AddEventHistoryAction);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    return PostScreenEvent(E_OPERATION_DATA);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    return OpenPrintKeyIn(kEventFunction);
                default:
                    return traced(CTrace::kWarning,
                                  "TreatAllMMIAll - STATE_MAINTENANCE_EVENT_HISTORY. "
                                  "Unknown or Unexpected evtUserType (cf arg)");
            }
        case STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY:
            switch (code) {
                case E_PRINT:
                    return PrintHistory(event, kBoxHistoryFunction, m_config.allowBoxHistoryPrinting,
                                        &CMaintenanceAutomaton::AddBoxHistoryAction);
                case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                    return GoTo(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU);
                case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                    return OpenPrintKeyIn(kBoxHistoryFunction);
                default:
                    return AUTOMATON_OK;
            }
        case STATE_MAINTENANCE_NEWMMI_BOX_STATUS_MENU:
            if (code == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) {
                Line(CTrace::kDebug, "KeyBoard Key IN [" + screen.typed + "]");
                m_history.boxChoice = KeyedNumber(screen.typed) - 1;
                return m_history.boxChoice >= 0 && m_history.boxChoice <= kLastBox
                           ? GoTo(STATE_MAINTENANCE_NEWMMI_BOX_STATUS_HISTORY)
                           : AUTOMATON_OK;
            }
            return code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD) ? GoTo(STATE_MAINTENANCE_RECEIPT_MANAGER_MENU)
                                                               : AUTOMATON_OK;
        default:
            return AUTOMATON_OK;
    }
}

int CMaintenanceAutomaton::TreatOperationDataScreen(std::int16_t code) {
    const bool consult = m_state == STATE_MAINTENANCE_CONSULT_OPERATION_DATA;
    const auto traced = [&](int level, const char* text) {
        Line(level, AutomatonText("%s - %d", text, static_cast<int>(code)));
        return AUTOMATON_OK;
    };
    if (code == E_LOAD_OPE_PARAM_LIST)
        return traced(CTrace::kInfo, consult ? "TreatAllMMIAll - STATE_MAINTENANCE_CONSULT_OPERATION_DATA. "
                                               "E_LOAD_OPE_PARAM_LIST evtUserType (cf arg)"
                                             : "TreatAllMMIAll - STATE_MAINTENANCE_LOAD_OPERATION_DATA . "
                                               "E_LOAD_OPE_PARAM_LIST evtUserType (cf arg)");
    if (consult) {
        switch (code) {
            case E_OPERATION_DATA:
                return GoTo(STATE_MAINTENANCE_DATA_INFO_MANAGER_MENU);
            case E_BUTTON_SELECTED:
                RelaunchTimer(kOperationDataFunction);
                Line(CTrace::kInfo,
                     "TreatAllMMIAll - STATE_MAINTENANCE_LOAD_OPERATION_DATA. The agent has clicked on a button!");
                return AUTOMATON_OK;
            case E_PRINT:
                return PrintPrepared(kOperationDataFunction, "STATE_MAINTENANCE_LOAD_OPERATION_DATA");
            case MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD):
                return PostScreenEvent(E_OPERATION_DATA);
            case MMICode(KIVMMI_EVT_PRINT_KEYBOARD):
                return PostScreenEvent(E_PRINT);
            default:
                break;
        }
    } else if (code == E_OPERATION_DATA) {
        (void)ShowMaintenanceOperationDataMenu();
        return GoTo(STATE_MAINTENANCE_MENU_SELECTION);
    } else if (code == MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)) {
        // No leaving while a load runs.
        if (m_history.parameterLoadRunning) {
            Line(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_LOAD_OPERATION_DATA Lock");
            return AUTOMATON_OK;
        }
        Line(CTrace::kInfo, "TreatAllMMIAll - STATE_MAINTENANCE_LOAD_OPERATION_DATA");
        return GoTo(STATE_ECU_MAINTEN_MENU);
    }
    return traced(CTrace::kWarning,
                  "TreatAllMMIAll - STATE_MAINTENANCE_LOAD_EOD or "
                  "STATE_MAINTENANCE_CONSULT_OPERATION_DATA. Unknown or Unattend evtUserType (cf arg)");
}
