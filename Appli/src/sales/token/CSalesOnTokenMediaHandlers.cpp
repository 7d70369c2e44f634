// The token sale's handlers of the user interface, the cash service, the
// alarms, the automaton events and its timers.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/token/CSalesOnTokenMedia.h"
#include "Appli/src/sales/token/SelectionRecord.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Monitoring/IAlarmManager.h"

namespace {
// Turns incoming events into steps of the token sale. Interface actions, cash service answers,
// timers and alarms each have a handler that looks at m_states.current and then changes a flag,
// calls the cash service, or asks GoTo for another state. The flags carry facts between events:
// who cancelled, whether a coin came in too late, whether the acceptance is still running. A
// cancelled sale is already idle while its last cash answers arrive, so the idle state still pays
// back coins and sends the final cancel.
constexpr std::int16_t kActionConfirm = 3;
constexpr std::int16_t kActionChooseDestination = 9;
constexpr std::int16_t kActionSelectionValidated = 10;
constexpr std::int16_t kNoNoteSyntheticAlarm = 12;
constexpr std::int16_t kDispenserDisconnected = 1;
constexpr std::int16_t kRororoduzCashAlarm = 70;
// Alarm events of this user type are dropped before their tags are read.
constexpr std::int16_t kAlarmStatesChanged = 3;
constexpr std::uint16_t kAlarmComponentTag = 0;
constexpr std::uint16_t kAlarmIdTag = 1;
}  // namespace

// Cancel requests are sorted out before the state switch, so no state has to treat them itself.
// Other events act only in the states listed there.
int CSalesOnTokenMedia::TreatAllMMIAll(const CKIVEvent& event) {
    const int state = m_states.current;
    // The idle wait for the cash service's answer keeps its timer: it ends the sale.
    if (state != STATE_IDLE) DisarmSelectionTimer();
    const std::int16_t userType = event.GetUserType();
    const std::int16_t status = event.GetStatus();
    int result = AUTOMATON_OK;
    if (IsCancelRequest(event)) {
        // Once distribution has begun, a cancel no longer has any effect.
        if (state >= STATE_DISTRIBUTION_START && state <= STATE_DISTRIBUTION_END) return AUTOMATON_OK;
        Line(CTrace::kInfo, "TreatAllMMIAll - CancelSelection");
        // The cash service has not yet confirmed the acceptance, so this cancel action is dropped
        // and the customer must ask again. A cancel request with another status goes on to
        // CancelSelection.
        if (state == STATE_SELECTION_ACCEPT_PAYMENT && status == KIVMMI_ACTION_CANCEL) {
            Line(CTrace::kWarning, "TreatAllMMIAll - CancelSelection but accept not finish yet");
            return AUTOMATON_OK;
        }
        // Set before the cancel starts, because the later cash answers read it to decide whether
        // CHSTxnFinish is sent.
        m_userCancel = true;
        return CancelSelection();
    }
    Line(CTrace::kInfo, AutomatonText("m_state is %d", state));
    if (state > STATE_SELECTION_ERROR)
        Line(CTrace::kInfo,
             AutomatonText("In TreatAllMMIAll() - actual state doesn't treat MMI events (state is %d)", state));
    const bool action = userType == MMICode(KIVMMI_EVT_USERTYPE_ACTION);
    SelectionRecord& selection = m_app.Selection();
    switch (state) {
        case STATE_SELECTION_DESTINATION_START:
            if (action && status == kActionSelectionValidated) {
                // A newly chosen destination starts again from one token and no extra ones,
                // whatever was selected before. The start entry then leads on to the contract if
                // its check passes.
                selection.quantity = 1;
                selection.extraQuantity = 0;
                Line(CTrace::kInfo,
                     AutomatonText("In TreatAllMMIAll() - Set default Nb of Token = (%d), (%d) Disc. ", 1, 0));
                CalculatedPrice();
                Line(CTrace::kInfo, "BeginSelection_PriceStart - State change : STATE_SELECTION_START");
                result = GoTo(STATE_SELECTION_START);
            }
            break;
        case STATE_SELECTION_START:
            if (userType == MMICode(KIVMMI_EVT_USERTYPE_SELECTION)) {
                // A selection event here only refreshes the price and traces a dispenser problem.
                // The state changes on a later action.
                CalculatedPrice();
                (void)CheckSaleCanStart(true);
            } else if (action && status == kActionChooseDestination) {
                Line(CTrace::kInfo, "BeginSelection_Start - State change : STATE_SELECTION_DESTINATION_START");
                result = GoTo(STATE_SELECTION_DESTINATION_START);
            } else if (action && status == kActionConfirm) {
                // A total of 0 keeps the sale in its start state; a total of 1 is enough to go on.
                if (m_totalPrice >= 1) {
                    Line(CTrace::kInfo, "BeginSelection_Start - State change : SELECTION_ESTABLISH_CONTRACT");
                    result = GoTo(STATE_SELECTION_ESTABLISH_CONTRACT);
                } else {
                    Line(CTrace::kWarning, "BeginSelection_Start - Play Moniter with wrong number");
                }
            }
            break;
        // A selection made while a price is shown is read in order: a line tag, then a station map
        // tag, then any other change. The first two only note the choice, and only the last one
        // prices the sale again.
        case STATE_SELECTION_ESTABLISH_CONTRACT:
        case STATE_SELECTION_REPORT:
            CalculatedPrice();
            if (userType == MMICode(KIVMMI_EVT_USERTYPE_SELECTION) && m_totalPrice > 0) {
                std::int32_t line = 0;
                std::int32_t item = 0;
                if (event.GetLong(MMICode(KIVMMI_TAG_LINE), line) == CKIVEvent::kOk) {
                    // Choosing the same line again keeps the pending second selection; another
                    // line drops it, since it belonged to the old line.
                    if (line != m_app.GetSelectedLine()) {
                        m_app.SetSelectedLine(line);
                        m_app.SetPendingSecondSelection(0);
                    }
                } else if (event.GetLong(MMICode(KIVMMI_TAG_STATION_MAP), item) == CKIVEvent::kOk) {
                    m_app.SetPendingSecondSelection(item);
                } else {
                    Line(CTrace::kInfo, "In TreatAllMMIAll() - Switching to STATE_SELECTION_ESTABLISH_CONTRACT");
                    // If the acceptance is already confirmed, the contract entry leads back to the
                    // report, which sends the new total to the cash service.
                    result = GoTo(STATE_SELECTION_ESTABLISH_CONTRACT);
                }
            }
            break;
        case STATE_SELECTION_ACCEPT_PAYMENT:
            Line(CTrace::kInfo, "In TreatAllMMIAll() - ACCEPTED_PAYMENT event not received yet!!!");
            // The change cannot be treated during the acceptance, so it is only remembered. When
            // ACCEPTED_PAYMENT arrives, the sale goes back through the contract to pick up the new
            // selection.
            m_mmiEventWhileAccepting = true;
            break;
        case STATE_SELECTION_ERROR:
            // The return action ends the error screen early; otherwise the timer takes the same
            // path.
            if (action && status == KIVMMI_ACTION_RETURN) {
                m_app.SetSelectedLine(0);
                result = GoTo(STATE_CANCEL_TRANSACTION);
            }
            break;
        default:
            break;
    }
    Line(CTrace::kPrintf, AutomatonText("End of TreatAllMMIAll() %d", result));
    return result;
}

// An event without the result tag is ignored. Only a flag of 1 raises the alarm; another value is
// just traced.
void CSalesOnTokenMedia::SignalCashFlag(const CKIVEvent& event) {
    std::uint8_t flag = 0;
    if (event.GetByte(RORORODUZ_EVT_TAG_RESULT, flag) != CKIVEvent::kOk) return;
    Line(CTrace::kInfo, AutomatonText("TreatAllRororoduzAll():bEF4 %d", flag));
    if (flag == 1 && m_c.alarmManager != nullptr)
        (void)m_c.alarmManager->SignalAlarm(RORORODUZ_COMP, kRororoduzCashAlarm, 1);
}

// Only starts the payback. Its end is announced later by CANCELED_PAYMENT, which the callers'
// states wait for.
void CSalesOnTokenMedia::PayBackCoin(const char* line) {
    Line(CTrace::kInfo, line);
    if (m_c.cash != nullptr) (void)m_c.cash->Payback();
}

// The end of the acceptance while selecting or after a payment time-out.
void CSalesOnTokenMedia::FinishAcceptance(const CKIVEvent& event) {
    // CHSTxnFinish is sent only for a cancel asked by the customer. The result flag is examined in
    // both cases.
    if (m_c.cash != nullptr && m_userCancel) {
        Line(CTrace::kInfo, "CHSTxnFinish send");
        (void)m_c.cash->CHSTxnFinish();
    } else {
        Line(CTrace::kInfo, "CHSTxnFinish does not send");
    }
    SignalCashFlag(event);
}

int CSalesOnTokenMedia::TreatAllRororoduzAll(const CKIVEvent& event) {
    Line(CTrace::kInfo, AutomatonText("TreatAllRororoduzAll - EventType %d EventState %d State %d", event.GetUserType(),
                                      event.GetStatus(), m_states.current));
    const int result = TreatRororoduzInState(event);
    // The refund answer is recorded in every state, after the state's own treatment, which may
    // have traced it as unexpected. The outcome is stored before the answered mark, so the mark
    // never stands without its result.
    if (event.GetUserType() == RORORODUZ_EVT_USERTYPE_PREPARE_REFUND) {
        m_tx.SetPrepareRefundSucceeded(event.GetStatus() != 0);
        m_tx.SetPrepareRefundAnswered(true);
    }
    Line(CTrace::kPrintf, "TreatAllRororoduzAll - end");
    return result;
}

int CSalesOnTokenMedia::TreatRororoduzInState(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    // A status other than 0 means success for the cash service's answers.
    const bool succeeded = event.GetStatus() != 0;
    switch (m_states.current) {
        case STATE_SELECTION_ACCEPT_PAYMENT:
            if (userType == RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT) {
                m_acceptedPaymentReceived = true;
                // Without a change of selection the state is set directly instead of through GoTo,
                // so the report entry is not asked for and no DenyPayment goes out. With a change,
                // the contract is made again and the new total reaches the cash service.
                if (!m_mmiEventWhileAccepting) {
                    m_states.current = STATE_SELECTION_REPORT;
                    return AUTOMATON_OK;
                }
                return GoTo(STATE_SELECTION_ESTABLISH_CONTRACT);
            }
            if (userType == RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS) return DisplayScreen(TOKEN_SCREEN_PRICE);
            if (userType == RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT) {
                // The flag is read before the status is tested, so the alarm is raised for failed
                // answers too.
                SignalCashFlag(event);
                if (succeeded) {
                    Line(
                        CTrace::kError,
                        "TreatAllRororoduzAll RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT return event received with status "
                        "ok.\t\t\t\t\t\tThis case is normally Impossible, because ACCEPTED_PAYMENT auto event should be "
                        "received before!!!");
                    return AUTOMATON_OK;
                }
                Line(
                    CTrace::kError,
                    "TreatAllRororoduzAll RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT return event received with status ko.");
                // The error entry cancels the acceptance and shows the error screen.
                return GoTo(STATE_SELECTION_ERROR);
            }
            Line(CTrace::kError,
                 "--> See Arg, TreatAllRororoduzAll (STATE_SELECTION_ACCEPT_PAYMENT) Unexpected event!!!");
            return AUTOMATON_OK;
        case STATE_SELECTION_REPORT:
            switch (userType) {
                case RORORODUZ_EVT_USERTYPE_PAYMENT_MEANS:
                    return DisplayScreen(TOKEN_SCREEN_PRICE);
                case RORORODUZ_EVT_USERTYPE_COIN_INSERTION:
                    Line(CTrace::kInfo, "In TreatAllRororoduzAll() - COIN INSERTION");
                    // The coin settles the sale. The basket must be filled before GoTo, because
                    // the end entry tells the application that the selection is over.
                    m_hold.SetHolding(1);
                    m_hold.Observe(event);
                    StopAddValuePolling();
                    FillBasketWithSelection();
                    Line(CTrace::kInfo, "In TreatAllRororoduzAll() - Recording customer selection");
                    Line(
                        CTrace::kInfo,
                        "In TreatAllRororoduzAll() - Switch to STATE_SELECTION_END state. The user has inserted a coin");
                    return GoTo(STATE_SELECTION_END);
                case RORORODUZ_EVT_USERTYPE_DENIED_PAYMENT:
                    Line(CTrace::kInfo, "TreatAllRororoduzAll DENIED_PAYMENT received");
                    return AUTOMATON_OK;
                case RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT: {
                    std::uint32_t asked = 0;
                    std::uint32_t inserted = 0;
                    // An amount below the price marks a time-out: 5 inserted of 20 asked sets it,
                    // 20 of 20 does not. If either tag is missing the mark stays as it was.
                    if (event.GetULong(RORORODUZ_EVT_TAG_ASKED_PRICE, asked) == CKIVEvent::kOk &&
                        event.GetULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, inserted) == CKIVEvent::kOk &&
                        inserted < asked) {
                        m_tx.SetPaymentTimedOut(true);
                        Line(CTrace::kInfo, "TreatAllRororoduzAll - PAYMENT_REPORT - Payment Timeout!");
                    }
                    Line(CTrace::kInfo, "TreatAllRororoduzAll PAYMENT_REPORT received");
                    return AUTOMATON_OK;
                }
                case RORORODUZ_EVT_USERTYPE_USER_PAYMENT_TIMEOUT:
                    // Set directly, with no entry step. From here a coin no longer completes the
                    // sale but is paid back.
                    m_states.current = STATE_TIMEOUT_PROCESS;
                    Line(CTrace::kInfo, "State change - STATE_TIMEOUT_PROCESS");
                    return AUTOMATON_OK;
                case RORORODUZ_EVT_USERTYPE_INSERTION_FAILURE:
                    Line(CTrace::kError, "TreatAllRororoduzAll INSERTION_FAILURE received");
                    return AUTOMATON_OK;
                case RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT:
                    // Runs before the success test, so a failed acceptance is finished as well.
                    FinishAcceptance(event);
                    if (!succeeded) return GoTo(STATE_SELECTION_ERROR);
                    // The acceptance is over, so a later CancelSelection goes straight to the
                    // cancel state without a DenyPayment.
                    m_isAcceptPaymentCommandDone = false;
                    // A requested cancel or a time-out takes effect only now that the cash service
                    // has finished. Otherwise the sale stays in its report.
                    if (m_cancelRequested || m_tx.IsPaymentTimedOut()) return GoTo(STATE_CANCEL_TRANSACTION);
                    return AUTOMATON_OK;
                default:
                    Line(CTrace::kError,
                         "--> See Arg, TreatAllRororoduzAll (STATE_SELECTION_REPORT) Unexpected event!!!");
                    return AUTOMATON_OK;
            }
        case STATE_SELECTION_ERROR:
            if (userType == RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT) {
                SignalCashFlag(event);
                // Only the flag is updated here. The sale leaves the error state by the return
                // action or the timer.
                m_isAcceptPaymentCommandDone = false;
                Line(CTrace::kInfo, "TreatAllRororoduzAll  - STATE_SELECTION_ERROR - ACCEPT_PAYMENT received");
            } else {
                Line(CTrace::kError, "--> See Arg, TreatAllRororoduzAll (STATE_SELECTION_ERROR) Unexpected event!!!");
            }
            return AUTOMATON_OK;
        case STATE_CANCEL_TRANSACTION:
            if (userType == RORORODUZ_EVT_USERTYPE_COIN_INSERTION) {
                // The coin cannot be paid back while the acceptance still runs, so it is
                // remembered until ACCEPT_PAYMENT arrives.
                m_coinWhileCancelling = true;
                Line(CTrace::kInfo, "--> STATE_CANCEL_TRANSACTION state Coin insert");
            } else if (userType == RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT) {
                // A coin to pay back comes first: CHSTxnFinish then waits for CANCELED_PAYMENT,
                // when the payback is complete.
                if (m_coinWhileCancelling) {
                    PayBackCoin("--> STATE_CANCEL_TRANSACTION state Coin insert Payback");
                } else if (m_c.cash != nullptr && m_userCancel) {
                    (void)m_c.cash->CHSTxnFinish();
                } else {
                    Line(CTrace::kInfo, "CHSTxnFinish does not send");
                }
            } else if (userType == RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT) {
                Line(CTrace::kInfo, "--> STATE_CANCEL_TRANSACTION state Coin insert Payback finish");
                if (m_c.cash != nullptr) (void)m_c.cash->CHSTxnFinish();
            }
            return AUTOMATON_OK;
        // BeginCancelTransaction leaves the sale here with a timer running. The first of the cash
        // answer and the timer sends the cancel to the application.
        case STATE_IDLE:
            if (userType == RORORODUZ_EVT_USERTYPE_COIN_INSERTION) {
                m_coinWhileCancelling = true;
                Line(CTrace::kInfo, "--> STATE_IDLE state Coin insert");
            } else if (userType == RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT) {
                // Stopped first, so the timer cannot send a second cancel after the one sent
                // below.
                DisarmSelectionTimer();
                if (m_coinWhileCancelling) {
                    // Paid back whoever cancelled: the coin is never kept without a sale.
                    if (!m_userCancel) Line(CTrace::kInfo, "--> STATE_IDLE lossing selection end event");
                    PayBackCoin("--> STATE_IDLE state Coin insert Payback");
                    // The payback gets a wait of its own. If CANCELED_PAYMENT never comes, the
                    // timer still sends the cancel.
                    ArmSelectionTimer(kCashAnswerWaitMs);
                } else if (m_c.cash != nullptr && m_userCancel) {
                    Line(CTrace::kInfo, "CHSTxnFinish send");
                    // Only a count divisible by ten sends the command: the 20th cancel does, the
                    // 21st does not. The application gets its cancel in both cases.
                    if (m_cancelCounter % 10 == 0)
                        (void)m_c.cash->CHSTxnFinish();
                    else
                        Line(CTrace::kInfo, "CHSTxnFinish No call send");
                    SendCancel();
                } else {
                    // The acceptance ended: the cancel is sent now, not left to a timer already stopped.
                    Line(CTrace::kInfo, "CHSTxnFinish does not send");
                    SendCancel();
                }
            } else if (userType == RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT) {
                Line(CTrace::kInfo, "--> STATE_IDLE state Coin insert Payback finish");
                DisarmSelectionTimer();
                // The coin is back with the customer, so the transaction is finished whoever
                // cancelled, and without looking at the counter.
                if (m_c.cash != nullptr) (void)m_c.cash->CHSTxnFinish();
                SendCancel();
            }
            return AUTOMATON_OK;
        case STATE_TIMEOUT_PROCESS:
            switch (userType) {
                case RORORODUZ_EVT_USERTYPE_COIN_INSERTION:
                    // Remembered only; the payback waits until the acceptance ends.
                    m_coinDuringTimeout = true;
                    return AUTOMATON_OK;
                case RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT: {
                    std::uint32_t value = 0;
                    // Both amounts must be readable but are not compared, unlike in the report
                    // state: USER_PAYMENT_TIMEOUT has already brought the sale here.
                    if (event.GetULong(RORORODUZ_EVT_TAG_ASKED_PRICE, value) == CKIVEvent::kOk &&
                        event.GetULong(RORORODUZ_EVT_TAG_INSERTED_AMOUNT, value) == CKIVEvent::kOk) {
                        m_tx.SetPaymentTimedOut(true);
                        Line(CTrace::kInfo, "STATE_TIMEOUT_PROCESS - PAYMENT_REPORT - Payment Timeout!");
                    }
                    Line(CTrace::kInfo, "STATE_TIMEOUT_PROCESS - PAYMENT_REPORT received");
                    return AUTOMATON_OK;
                }
                case RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT:
                    // The sale stays in this state during the payback, and CANCELED_PAYMENT then
                    // moves it to the cancel.
                    if (m_coinDuringTimeout) {
                        PayBackCoin("--> STATE_TIMEOUT_PROCESS state Coin insert Payback");
                        return AUTOMATON_OK;
                    }
                    FinishAcceptance(event);
                    if (!succeeded) return GoTo(STATE_SELECTION_ERROR);
                    m_isAcceptPaymentCommandDone = false;
                    if (m_cancelRequested || m_tx.IsPaymentTimedOut()) return GoTo(STATE_CANCEL_TRANSACTION);
                    return AUTOMATON_OK;
                case RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT:
                    // Cleared so that a later time-out without a coin does not start a payback.
                    m_coinDuringTimeout = false;
                    Line(CTrace::kInfo, "--> STATE_TIMEOUT_PROCESS state Coin insert Payback finish");
                    return GoTo(STATE_CANCEL_TRANSACTION);
                default:
                    Line(CTrace::kError,
                         "--> See Arg, TreatAllRororoduzAll (STATE_TIMEOUT_PROCESS) Unexpected event!!!");
                    return AUTOMATON_OK;
            }
        default:
            Line(CTrace::kInfo, AutomatonText("TreatAllRororoduzAll : no treatment on - State %d EventUserType %d",
                                              m_states.current, userType));
            return AUTOMATON_OK;
    }
}

// The timer's identity is tested before the state. The wait for QR answers and the distribution
// timer have their own branches, an unknown timer is only traced, and the rest treats the
// selection timer according to the state.
int CSalesOnTokenMedia::TreatAllSelfTimer(const CKIVEvent& event) {
    const std::int16_t timer = event.GetUserType();
    Line(CTrace::kInfo, AutomatonText("TreatAllSelfTimer() - (timer ID is %d)", timer));
    int result = AUTOMATON_OK;
    const int state = m_states.current;
    if (timer == TOKEN_SALE_TIMER_QR_WAIT) {
        LookAtQrAnswers();
    } else if (timer == TOKEN_SALE_TIMER_DISTRIBUTION) {
        // An expiry that arrives after the distribution has left these states is ignored.
        if (state >= STATE_DISTRIBUTION_START && state <= STATE_DISTRIBUTION_EJECT) {
            Line(CTrace::kError, AutomatonText("In TreatAllSelfTimer() - No answer in distribution state %d", state));
            result = GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
        }
    } else if (timer != TOKEN_SALE_TIMER_SELECTION) {
        Line(CTrace::kWarning, AutomatonText("In TreatAllSelfTimer() - Timer not understood (timer ID is %d)", timer));
    } else if (state == STATE_SELECTION_START || state == STATE_SELECTION_ESTABLISH_CONTRACT ||
               state == STATE_SELECTION_END) {
        // The line is cleared before the cancel, so the next customer does not start with the old
        // choice.
        m_app.SetSelectedLine(0);
        Line(CTrace::kWarning,
             AutomatonText("In TreatAllSelfTimer() - Cancelling the current transaction (timer ID is %d)", timer));
        result = GoTo(STATE_CANCEL_TRANSACTION);
    } else if (state == STATE_SELECTION_REPORT) {
        Line(CTrace::kInfo, "In TreatAllSelfTimer() - Sale Timeout ");
        m_app.SetSelectedLine(0);
        // In the report an acceptance may still be running, so the time-out goes through
        // CancelSelection, which denies the payment first. That path does not clear the selected
        // line, hence the call above.
        result = CancelSelection();
    } else if (state == STATE_SELECTION_ERROR) {
        Line(CTrace::kInfo, "In TreatAllSelfTimer() - Display message Timeout");
        m_app.SetSelectedLine(0);
        result = GoTo(STATE_CANCEL_TRANSACTION);
    } else if (state == STATE_DISTRIBUTION_START ||
               (state >= STATE_DISTRIBUTION_CREATE_CARD && state <= STATE_DISTRIBUTION_ERROR_EXIT &&
                state != STATE_DISTRIBUTION_KEEP_CARD)) {
        Line(CTrace::kError, AutomatonText("In TreatAllSelfTimer() - Distribution timed out(timer ID is %d)", timer));
        // STATE_DISTRIBUTION_KEEP_CARD is left out of this branch: the selection timer does not
        // push it to the error exit.
        result = GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
    } else if (state == STATE_IDLE) {
        Line(CTrace::kInfo, "In TreatAllSelfTimer() - evt USERTPE_CANCEL send to appli");
        // The cash service did not answer within the wait set by the cancel or the payback, so the
        // application is told without it.
        SendCancel();
    } else {
        Line(CTrace::kWarning, "In TreatAllSelfTimer() - Timer not considered because our state isn't listed");
    }
    Line(CTrace::kPrintf, AutomatonText("End of TreatAllSelfTimer() - (timer ID is %d)", timer));
    return result;
}

int CSalesOnTokenMedia::TreatAllAlarmAll(const CKIVEvent& event) {
    Line(CTrace::kInfo,
         AutomatonText("TreatAllAlarmAll - EventSrc %d Eventtype %d", event.GetSource(), event.GetType()));
    std::int16_t component = 0;
    std::int16_t alarm = 0;
    // The tests run from left to right, and the component and alarm are used only when both tags
    // were read. Alarms from another source end here.
    if (event.GetSource() != ALARM_COMP || event.GetUserType() == kAlarmStatesChanged ||
        event.GetShort(kAlarmComponentTag, component) != CKIVEvent::kOk ||
        event.GetShort(kAlarmIdTag, alarm) != CKIVEvent::kOk)
        return AUTOMATON_OK;
    if (component == ALARM_COMP) {
        if (alarm == kNoNoteSyntheticAlarm) {
            Line(CTrace::kInfo, "TreatAllAlarmAll - ALARM_SYNTHETIC_RORORODUZ_NO_NOTE : BNA Unavailable");
            // The price screen is shown again whatever the state, and the state itself does not
            // change.
            return DisplayScreen(TOKEN_SCREEN_PRICE);
        }
        Line(CTrace::kInfo, AutomatonText("TreatAllAlarmAll - no treatment on : ALARM_COMP with AlarmId %d", alarm));
        return AUTOMATON_OK;
    }
    if (component == CST_DISPENSER_COMP && alarm == kDispenserDisconnected) {
        // Until the selection has ended, losing the dispenser stops the sale through the error
        // state, whose entry also cancels a running acceptance. Outside this range the alarm is
        // only traced and the state is kept.
        if (m_states.current >= STATE_SELECTION_START && m_states.current <= STATE_SELECTION_END) {
            Line(CTrace::kInfo,
                 "TreatAllAlarmAll - DISPENSER_ALARM_DISCONNECTED: BEFORE payment finished => change to: "
                 "STATE_SELECTION_ERROR");
            return GoTo(STATE_SELECTION_ERROR);
        }
        Line(CTrace::kInfo, "TreatAllAlarmAll - DISPENSER_ALARM_DISCONNECTED: AFTER payment finished");
        return AUTOMATON_OK;
    }
    Line(CTrace::kInfo,
         AutomatonText("TreatAllAlarmAll - no treatment for : ComponentId %d AlarmId %d", component, alarm));
    return AUTOMATON_OK;
}

// Automaton events are traced and change nothing in the sale.
int CSalesOnTokenMedia::TreatAllAutomatonAll(const CKIVEvent& event) {
    Line(CTrace::kInfo, AutomatonText("TreatAllAutomatonAll(): Incoming event is %d", event.GetUserType()));
    return AUTOMATON_OK;
}
