// The application's handlers of the mode manager, its automatons, the
// user-interface bridge and its own timers; the other sources' handlers trace.
#include <list>

#include "Appli/src/application/CApplication.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/MMICodes.h"
#include "Services/cash/IApplicationCash.h"

namespace {

// User types of the user-interface bridge's events.
constexpr std::int16_t kMmiRefresh = 9;
constexpr std::int16_t kMmiTicketManagement = 10;
constexpr std::int16_t kMmiAddValue = 11;
constexpr std::int16_t kMmiPreSalesStop = 184;
constexpr std::int16_t kMmiPreSalesEnd = 189;
constexpr std::int16_t kMmiPreSalesRecord = 199;
// Statuses of the action event.
constexpr std::int16_t kActionReturn = 1;
constexpr std::int16_t kActionBackFromTest = 4;
constexpr std::uint32_t kSubPanelTimeoutMs = 120000;
// User types of the automatons' events.
constexpr std::int16_t kAutomatonEnded = AUTOMATON_EVT_USERTYPE_END_OF_INTERVENTION;
constexpr std::int16_t kDegradedIdentificationFailed = AUTOMATON_EVT_USERTYPE_DEGRADED_IDENTIFICATION_FAILED;
constexpr std::int16_t kForActiveAutomaton = 12;
constexpr std::int16_t kPreSalesStart = 13;
constexpr std::int16_t kPreSalesRestart = 14;
constexpr std::int16_t kPreSalesEnded = 15;

// Types 0, 1 and 3 to 9 end a sale; 2 and anything from 10 up, such as kForActiveAutomaton with
// 12, do not.
bool IsSaleEnd(std::int16_t userType) { return userType == 0 || userType == 1 || (userType >= 3 && userType <= 9); }

}  // namespace

// The maintenance automaton is told of each mode change, active or not. If any automaton is active
// the application leaves its own state alone, and only an idle application turns the new mode into
// a state change.
int CApplication::TreatAllModeAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    ISubAutomaton* maintenance = m_automatons[kMaintenanceAutomaton].get();
    if (m_activeAutomaton != kMaintenanceAutomaton) {
        Line(CTrace::kPrintf,
             AutomatonText("TreatAllModeAll - Current: %s => ForwardEvent to %s",
                           AutomatonName(m_activeAutomaton).c_str(), AutomatonName(kMaintenanceAutomaton).c_str()));
        result = maintenance->ForwardEvent(event);
    }
    if (ISubAutomaton* active = Active()) {
        Line(CTrace::kPrintf,
             AutomatonText("TreatAllModeAll - ForwardEvent to %s", AutomatonName(m_activeAutomaton).c_str()));
        // The active automaton's result is dropped; what is returned is the maintenance's result,
        // or AUTOMATON_OK when the maintenance is the active one.
        active->ForwardEvent(event);
        return result;
    }
    const char* change = "TreatAllModeAll - State change : No Change";
    switch (event.GetStatus()) {
        case IN_SERVICE:
            // A repeated in-service event in the sale state asks for no transition, so the state
            // is not entered again.
            if (m_states.current != STATE_MAIN_SALE) {
                m_states.next = STATE_MAIN_SALE;
                result = AUTOMATON_NEXT_STATE;
                change = "TreatAllModeAll - State change : STATE_MAIN_SALE";
            }
            break;
        case OUT_OF_SERVICE:
        case OUT_OF_ORDER:
            // Test mode is looked at first: losing service during a test leads to
            // STATE_NO_MODE_TEST and not to the no-sale state.
            if (TestMode()) {
                Line(CTrace::kPrintf, "KIV OOO or OOS => NO MODE TEST ");
                m_states.next = STATE_NO_MODE_TEST;
                result = AUTOMATON_NEXT_STATE;
                change = "TreatAllModeAll - State change : STATE_NO_MODE_TEST";
            } else if (m_states.current != STATE_MAIN_NO_SALE) {
                m_states.next = STATE_MAIN_NO_SALE;
                result = AUTOMATON_NEXT_STATE;
                change = "TreatAllModeAll - State change : STATE_MAIN_NO_SALE";
            }
            break;
        default:
            break;
    }
    Line(CTrace::kInfo, change);
    return result;
}

// Reacts to what the automatons report, according to the main state. The lambdas and branches set
// the next state, and only a result of AUTOMATON_NEXT_STATE asks for the transition.
int CApplication::TreatAllAutomatonAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    ISubAutomaton* active = Active();
    if (active == nullptr) {
        Line(CTrace::kPrintf, "End of TreatAllAutomatonAll()");
        return result;
    }
    // During a transaction the automaton handles its own events; neither the tray light nor the
    // main state is touched.
    if (active->IsActiveTransaction()) return active->ForwardEvent(event);
    // Reached by every event outside a transaction. A failure to turn the light off is only traced
    // and does not hold back the state change.
    if (m_n.cash != nullptr && m_n.cash->StartDIOSignal(0, false) != 0)
        Line(CTrace::kError, "BeginSalesTransactionEnd(): Turn off output tray light Failed");
    const std::int16_t type = event.GetUserType();
    // The pre-sales distribution, driven by the sales automaton.
    auto startPreSales = [&] {
        Line(CTrace::kInfo,
             " In TreatAllAutomatonAll(), AUTOMATON_EVT_USERTYPE_MAINTENANCE_PRESALES_DISPENSOR received");
        // The sales automaton takes over as the active one and receives the event directly, before
        // the pre-sales state is requested. Used both for the first start from the maintenance and
        // for a restart.
        SetActive(kSalesAutomaton);
        m_automatons[kSalesAutomaton]->ForwardEvent(event);
        result = AUTOMATON_NEXT_STATE;
        m_states.next = STATE_MAIN_PRESALES;
    };
    auto toWaitNewMode = [&] {
        // Releasing the automaton goes with the new state: while waiting for a mode none may be
        // active, since TreatAllModeAll changes the state only when the application is idle.
        SetActive(kNoAutomaton);
        result = AUTOMATON_NEXT_STATE;
        m_states.next = STATE_MAIN_WAIT_NEW_MODE;
    };
    switch (m_states.current) {
        case STATE_MAIN_SALE:
            if (IsSaleEnd(type)) {
                Line(CTrace::kInfo,
                     " In TreatAllAutomatonAll(), while state=STATE_MAIN_SEL, received AUTOMATON event-> return to "
                     "IDLE state ");
                SetActive(kNoAutomaton);
                result = AUTOMATON_NEXT_STATE;
                // By default the sale state is entered afresh for the next customer.
                m_states.next = m_states.current;
                // The mode may have changed during the sale, when TreatAllModeAll left the state
                // alone. That change is caught up here: if a sale ends out of service, the next
                // state becomes the no-sale state and the session event is sent.
                if (m_mode != IN_SERVICE) {
                    Line(CTrace::kInfo,
                         "In TreatAllAutomatonAll(), as KIV no longer in service, so change its state to No Sale");
                    m_states.next = STATE_MAIN_NO_SALE;
                    SendSessionEvent(false, AUTOMATON_NEXT_STATE);
                }
            } else if (type == kDegradedIdentificationFailed) {
                m_states.next = STATE_MAIN_NO_SALE;
                result = AUTOMATON_NEXT_STATE;
                SendSessionEvent(false, AUTOMATON_NEXT_STATE);
            } else if (type == kAutomatonEnded) {
                Line(CTrace::kInfo,
                     " In TreatAllAutomatonAll(), while state = STATE_MAIN_SEL, received AUTOMATON event-> return to "
                     "IDLE state ");
                toWaitNewMode();
            }
            break;
        case STATE_MAIN_NO_SALE:
        case STATE_MAIN_MAINTENANCE:
            if (type == kAutomatonEnded) {
                Line(CTrace::kInfo,
                     " In TreatAllAutomatonAll(), while state = STATE_MAIN_SEL, received AUTOMATON event-> return to "
                     "IDLE state ");
                toWaitNewMode();
            } else if (type == kForActiveAutomaton) {
                // Passed straight to the active automaton; the main state stays and its result is
                // dropped.
                active->ForwardEvent(event);
            } else if (type == kDegradedIdentificationFailed) {
                Line(CTrace::kInfo,
                     " In TreatAllAutomatonAll(), AUTOMATON_EVT_USERTYPE_DEGRADED_IDENTIFICATION_FAILED received");
                SetActive(kNoAutomaton);
                result = AUTOMATON_NEXT_STATE;
                m_states.next = STATE_MAIN_NO_SALE;
            } else if (type == kPreSalesStart) {
                startPreSales();
            }
            break;
        case STATE_MAIN_WAIT_NEW_MODE:
            Line(CTrace::kInfo,
                 AutomatonText(" In TreatAllAutomatonAll(), STATE_MAIN_WAIT_NEW_MODE  [%d]", static_cast<int>(type)));
            break;
        case STATE_MAIN_PRESALES:
            if (type == kPreSalesRestart) {
                startPreSales();
            } else if (type == kPreSalesEnded) {
                // Back to the maintenance without its entry.
                m_states.next = m_states.current = STATE_MAIN_MAINTENANCE;
                Line(CTrace::kInfo,
                     " In TreatAllAutomatonAll(), AUTOMATON_EVT_USERTYPE_MAINTENANCE_PRESALES_DISPENSOR received");
                SetActive(kMaintenanceAutomaton);
                m_automatons[kMaintenanceAutomaton]->ForwardEvent(event);
                // The state was set directly above, so no transition may be requested;
                // AUTOMATON_NEXT_STATE would ask for the entry that is to be skipped.
                result = AUTOMATON_OK;
            }
            break;
        default:
            break;
    }
    Line(CTrace::kPrintf, AutomatonText("End of TreatAllAutomatonAll() [%d]", result));
    return result;
}

// Works in two stages. The first records the data carried by the event and may set a result; the
// second hands the event to the active automaton or, when there is none, reacts according to the
// main state.
int CApplication::TreatAllMMIAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    const std::int16_t type = event.GetUserType();
    const std::int16_t status = event.GetStatus();
    // The sales automaton is made active here, so the second stage below delivers this same event
    // to it.
    if (type == kMmiAddValue && Active() == nullptr && IsAddValueAvailable()) {
        m_addValueCardDetected = true;
        SetActive(kSalesAutomaton);
        if (m_n.cash != nullptr) m_n.cash->Rororoduz_SetDisablePolling(true);
    }
    if (type == MMICode(KIVMMI_EVT_USERTYPE_CHANGE_LANGUAGE)) {
        // Switches between languages 1 and 2; any value other than 1 becomes 1.
        if (IModeAccess* mode = GetModeAccess()) mode->SetLanguage(mode->GetLanguage() == 1 ? 2 : 1);
        (void)Timer(APPLICATION_TIMER_SLEEPING).Arm(static_cast<std::uint32_t>(m_settings.sleepingModeTimeoutMs));
    } else if (type == MMICode(KIVMMI_EVT_USERTYPE_SELECTION)) {
        Timer(APPLICATION_TIMER_SUB_PANEL).Disarm();
        result =
            RecordSelectionData(event, m_selection, m_n.ticketProcessing, m_transaction, m_maxTokensPerSale, m_lines);
        // A duplicate selection is no error, so the event still goes on to the second stage.
        // kSelectionRefused is kept, because it is tested there.
        if (result == kSelectionDuplicate) result = AUTOMATON_OK;
    } else if (m_preSalesMode && type == kMmiPreSalesRecord) {
        result = RecordPreSalesData(event, m_selection, m_lines);
    } else if (m_preSalesMode && type == kMmiPreSalesStop) {
        QueueToSelf(APPLICATION_COMP, 4, 0);
    } else if (m_preSalesMode && type == kMmiPreSalesEnd) {
        m_preSalesMode = false;
        // TreatAllAutomatonAll acts on kPreSalesEnded only in STATE_MAIN_PRESALES, so the state
        // must be set before the event is queued.
        m_states.current = STATE_MAIN_PRESALES;
        QueueToSelf(APPLICATION_COMP, kPreSalesEnded, 0);
    }

    if (ISubAutomaton* active = Active()) {
        // Data that could not be recorded keeps the event from the automaton, and the result goes
        // back to the caller.
        if (result != AUTOMATON_OK) {
            Line(CTrace::kWarning, "TreatAllMMIAll - Pb on selected data --> total = 0, waiting for coherent data");
        } else {
            Line(CTrace::kWarning, "TreatAllMMIAll - Pass the event to Active SubAutomaton to handle");
            active->ForwardEvent(event);
        }
    } else if (type == kMmiRefresh && (m_states.current == STATE_MAIN_SALE || m_states.current == STATE_MAIN_NO_SALE)) {
        m_states.next = m_states.current;
        result = AUTOMATON_NEXT_STATE;
    } else if (m_states.current == STATE_MAIN_SALE || m_states.current == STATE_MAIN_NO_SALE) {
        const bool sale = m_states.current == STATE_MAIN_SALE;
        if (sale && type == MMICode(KIVMMI_EVT_USERTYPE_SELECTION) && result == AUTOMATON_OK) {
            result = StartSaleFromSelection(event);
        } else if (sale && type == MMICode(KIVMMI_EVT_USERTYPE_SELECTION) && result == kSelectionRefused) {
            // A refused selection starts no sale: the display is asked for an action, whose result
            // is returned, and the sleeping delay starts over.
            result = m_n.mmi != nullptr ? m_n.mmi->DisplayAction({1}, false) : AUTOMATON_OK;
            (void)Timer(APPLICATION_TIMER_SLEEPING).Arm(static_cast<std::uint32_t>(m_settings.sleepingModeTimeoutMs));
        } else if (sale && type == MMICode(KIVMMI_EVT_USERTYPE_SCREEN_TOUCHED)) {
            WakeUpIdleSelection();
        } else if (sale && type == MMICode(KIVMMI_EVT_USERTYPE_ACTION) &&
                   (status == kActionReturn || (status == kActionBackFromTest && !TestMode()))) {
            if (status == kActionReturn) Timer(APPLICATION_TIMER_SUB_PANEL).Disarm();
            // The first click requests a new entry into the sale state; further clicks while the
            // flag is set are only traced, so one return does not cause two transitions.
            if (m_selection.returnOrCancelClicked) {
                Line(CTrace::kInfo, "In TreatAllMMIAll(), Return or Cancel Button All ready Clicked");
            } else {
                m_selection.returnOrCancelClicked = true;
                m_states.next = m_states.current;
                result = AUTOMATON_NEXT_STATE;
            }
            Line(CTrace::kInfo,
                 "In TreatAllMMIAll(), Return or Cancel Button Clicked -> now switching to "
                 "STATE_SALES_CANCEL");
        } else if (sale && type == MMICode(KIVMMI_EVT_USERTYPE_ACTION) && status == kActionBackFromTest) {
            // The branch above takes this status outside test mode, so here test mode is on.
            ExitFromTestMode(result);
        } else if (sale && type == kMmiTicketManagement && (status == 27 || status == 28)) {
            // The status also serves as the transaction kind, which is why just 27 and 28 are let
            // through.
            result = StartReplacement(event);
        } else if (type == MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD)) {
            std::string typed;
            // A text over 16 bytes is never the code.
            if (event.GetStdString(MMICode(KIVMMI_TAG_KEY_TEXT), typed) == 0) {
                // Only the number of characters is traced, not the text, since that may be the
                // access code.
                Line(CTrace::kInfo, AutomatonText("KeyBoard Key IN [%zu characters]", typed.size()));
                if (IsMaintenanceAccessCode(m_settings.maintenanceAccessCode, typed)) {
                    Line(CTrace::kInfo, "In KIVMMI_EVT_USERTYPE_KEYBOARD key word key in)");
                    m_states.next = STATE_MAIN_MAINTENANCE;
                    result = AUTOMATON_NEXT_STATE;
                }
            }
        }
    } else if (m_states.current == STATE_NO_MODE_TEST) {
        Line(CTrace::kInfo, "No mode test so clic return = back to maintenance");
        // Leaving the test is the one action taken in this state; other events are only traced.
        if (type == MMICode(KIVMMI_EVT_USERTYPE_ACTION) && status == kActionBackFromTest) {
            Line(CTrace::kInfo, "No mode test so clic return detected");
            ExitFromTestMode(result);
        }
    }
    Line(CTrace::kPrintf, AutomatonText("End of TreatAllMMIAll() [%d]", result));
    return result;
}

// Handles three kinds of selection by the tag present, tried in this order: a line, a station map
// item, or neither. Only the last one starts the sales automaton; the first two just update the
// choice and its panel.
int CApplication::StartSaleFromSelection(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    Line(CTrace::kInfo, "In TreatAllMMIAll() - Starting SALES_AUTOMATON in STATE_SALES_SELECTION_START");
    // A selection that arrives while a sale is starting must not reset the transaction already
    // begun.
    if (m_saleStarting || Active() != nullptr) return result;
    std::int32_t value = 0;
    if (event.GetLong(MMICode(KIVMMI_TAG_LINE), value) == 0) {
        Timer(APPLICATION_TIMER_SUB_PANEL).Disarm();
        m_selectedLine = value;
        // A new line makes the item chosen earlier meaningless, so it is cleared.
        m_selectedItem = 0;
        if (m_n.mmi != nullptr) (void)m_n.mmi->ShowBasePanel();
    } else if (event.GetLong(MMICode(KIVMMI_TAG_STATION_MAP), value) == 0) {
        m_selectedItem = value;
        // Each choice on the map starts the two-minute delay of the panel afresh.
        Timer(APPLICATION_TIMER_SUB_PANEL).Disarm();
        (void)Timer(APPLICATION_TIMER_SUB_PANEL).Arm(kSubPanelTimeoutMs);
    } else {
        // Flag 8 takes precedence over flag 7: both set give help 3, flag 7 alone gives 9, and
        // neither gives 2.
        const int help = m_unavailability[8] != 0 ? 3 : (m_unavailability[7] != 0 ? 9 : 2);
        if (m_n.mmi != nullptr) (void)m_n.mmi->DisplayHelpMessage(0, {11, 1, 2, 2, help});
        if (!StartSalesAutomaton(31, false)) result = AUTOMATON_NEXT_STATE;
    }
    return result;
}

// Common start of sales and replacements. Returns false when the automaton refuses; the next state
// is then already set, and the caller must return AUTOMATON_NEXT_STATE for it to take effect.
bool CApplication::StartSalesAutomaton(std::int32_t kind, bool replacement) {
    // The reset comes first so that it cannot wipe the kind set after it.
    m_transaction.Reset();
    m_transaction.SetTransactionKind(kind);
    // Set before the automaton starts, so that a further selection or replacement is turned away
    // by the guards in the callers.
    m_saleStarting = true;
    SetActive(kSalesAutomaton);
    Timer(APPLICATION_TIMER_SLEEPING).Disarm();
    ISubAutomaton& sales = *m_automatons[kSalesAutomaton];
    if ((replacement ? sales.StartReplacement() : sales.StartSelection()) == AUTOMATON_OK) return true;
    Line(CTrace::kError, replacement ? "In TreatAllMMIAll() - StartReplacement() of CSalesAutomaton failed !"
                                     : "In TreatAllMMIAll() - StartSelection() of CSalesAutomaton failed !");
    m_states.next = m_states.current;
    return false;
}

// Unlike a sale from a selection, a replacement sends the same event round again once the
// automaton has started. This happens only on success, and the result of that second pass is
// dropped.
int CApplication::StartReplacement(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    Line(CTrace::kInfo, "In TreatAllMMIAll() - Starting SALES_AUTOMATON in STATE_SALES_REPLACEMENT_START");
    if (m_saleStarting || Active() != nullptr) return result;
    if (StartSalesAutomaton(event.GetStatus(), true))
        (void)OnEvent(event);  // the sales automaton, active now, receives it
    else
        result = AUTOMATON_NEXT_STATE;
    return result;
}
