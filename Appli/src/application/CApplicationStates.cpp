// The application's main-state entries and the routine the sale and no-sale states share.
#include <algorithm>
#include <chrono>
#include <vector>

#include "Appli/src/application/CApplication.h"
#include "Appli/src/sales/journal/SaleRecovery.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/CHistories.h"
#include "Data/CIncidentHistoryProcessing.h"
#include "Data/CTransactionHistoryProcessing.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "platform/Clock.h"
#include "platform/KillPoint.h"
#include "platform/Process.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cscreader/IApplicationReader.h"

namespace {

// The token transaction begin is tried this often, 30 ms apart, before the retry timer takes over.
constexpr int kTokenBeginTries = 10;
// Ten tries have nine pauses between them, so about 270 ms pass, plus the time of the calls,
// before the alarm is raised.
constexpr std::chrono::milliseconds kTokenBeginPause{30};
// The start-up screen program, and the most kills tried for it.
constexpr const char* kInitializeScreen = "ini_kiv.exe";
// Bounds the loop in KillInitializeScreen, which would otherwise go on for as long as kills
// succeed.
constexpr int kInitializeScreenKills = 30;
constexpr std::int32_t kLedMessageNotInService = 6;
constexpr std::int32_t kLedColour = 0xff;

}  // namespace

// Brings the application back to a state with no automaton and no agent, then acts on the mode: a
// screen when not in service, a token transaction when in service. The result is AUTOMATON_OK in
// every case, even when the token begin fails, because its retries run on a timer.
int CApplication::BeginStateSaleAndNoSale_CommonRoutine() {
    int result = AUTOMATON_OK;
    // This and the clearing of m_saleStarting must come before BeginTokenTransaction:
    // TryTokenBegin gives up at once while an automaton is active or a sale is starting.
    SetActive(kNoAutomaton);
    m_agentCardCheck = false;
    m_saleStarting = false;
    // The agent is forgotten and the empty profile published, so no identification from an earlier
    // maintenance session carries over into the sale or no-sale state.
    m_agentProfile.Reset();
    PublishAgent();
    UpdateSecurityKeys();
    const char* text = "CApplication::BeginStateSaleAndNoSale_CommonRoutine - Kiv Mode is (cf. arg)";
    if (m_mode == IN_SERVICE) text = "CApplication::BeginStateSaleAndNoSale_CommonRoutine - Kiv Mode is IN_SERVICE";
    if (m_mode == OUT_OF_SERVICE)
        text = "CApplication::BeginStateSaleAndNoSale_CommonRoutine - Kiv Mode is OUT_OF_SERVICE";
    if (m_mode == OUT_OF_ORDER) text = "CApplication::BeginStateSaleAndNoSale_CommonRoutine - Kiv Mode is OUT_OF_ORDER";
    Line(CTrace::kInfo, AutomatonText("%s [%d]", text, static_cast<int>(m_mode)));
    // There is no default: a mode without a case leaves the screen and timers as they are, with
    // the trace above as its only sign.
    switch (m_mode) {
        case OUT_OF_SERVICE:
        case OUT_OF_ORDER:
        case OUT_OF_ORDER_FORCED:
            Timer(APPLICATION_TIMER_SLEEPING).Disarm();
            DisplayScreen(2);
            break;
        case SHUTDOWN:
        case SHUTDOWN_FORCED:
            Timer(APPLICATION_TIMER_SLEEPING).Disarm();
            DisplayScreen(4);
            break;
        case IN_SERVICE:
            Timer(APPLICATION_TIMER_SLEEPING).Disarm();
            // In service no screen is asked for here; the first selection is shown by
            // BeginFirstFunctionSelect.
            BeginTokenTransaction();
            break;
        case INIT:
            Line(CTrace::kError,
                 "In BeginState_CommonRoutine(), kivMode not understood (cf arg), in consequence, cannot activate "
                 "adequate screen");
            break;
    }
    return result;
}

// Safe form of the begin: a few quick tries, then alarm 2 and a one-shot retry
// timer, so the state is never re-entered at once (the thread would spin). The
// pause between the quick tries is the same timer's: the thread never sleeps.
void CApplication::BeginTokenTransaction() {
    // A new entry into the state gets its full ten quick tries, whatever an earlier series had
    // used up.
    m_tokenBeginTries = 0;
    TryTokenBegin();
}

// Makes one attempt and returns. On failure it arms the retry timer for the next attempt, so the
// count has to live in m_tokenBeginTries between calls.
void CApplication::TryTokenBegin() {
    Timer(APPLICATION_TIMER_TOKEN_BEGIN_RETRY).Disarm();
    // The timer is already disarmed here, so returning ends the whole series: once a sale is
    // starting or an automaton is active, a late retry must not begin another transaction.
    if (m_saleStarting || Active() != nullptr) return;
    if (m_tpRequests.CallTpBeginTransactionForToken(TestMode())) {
        m_tokenBeginTries = 0;
        // The alarm is withdrawn only if this routine raised it, so an ordinary success sends no
        // alarm message.
        if (m_tokenBeginAlarm) {
            m_tokenBeginAlarm = false;
            SignalApplicationAlarm(kApplicationAlarmTicketProcessing, false);
        }
        return;
    }
    // Failures 1 to 9 arm the 30 ms pause; the tenth falls through to the alarm and the longer
    // delay from the options.
    if (++m_tokenBeginTries < kTokenBeginTries) {
        Line(CTrace::kPrintf, "CApplication::CallTpBeginTransactionForToke - SLEEP");
        (void)Timer(APPLICATION_TIMER_TOKEN_BEGIN_RETRY).Arm(static_cast<std::uint32_t>(kTokenBeginPause.count()));
        return;
    }
    // Starting again from 0 means the long delay is followed by another series of ten tries, not
    // by a single one.
    m_tokenBeginTries = 0;
    m_tokenBeginAlarm = true;
    SignalApplicationAlarm(kApplicationAlarmTicketProcessing, true);
    Line(CTrace::kError,
         "In BeginStateSaleAndNoSale_CommonRoutine(), CallTpBeginTransactionForToken() function call failed !!!");
    (void)Timer(APPLICATION_TIMER_TOKEN_BEGIN_RETRY).Arm(m_options.tokenBeginRetryMs);
}

// Ejects any add-value card first, then starts or stops polling according to the availability read
// before the eject. Stopping is explicit, so a poll started earlier does not go on once the
// service is unavailable.
void CApplication::EjectAndPollAddValueReader() {
    const bool available = IsAddValueAvailable();
    if (m_n.addValueReader == nullptr) return;
    (void)m_n.addValueReader->EjectAddValueCard();
    if (available)
        m_n.addValueReader->StartPollingAddValue();
    else
        m_n.addValueReader->StopPollingAddValue();
}

// The coin escrow the cash library's start left in place: back to the passenger unless a token of
// the sale went out or may have, then into the box. The move is journalled before it is asked, so
// that a start after a cut during it books it once: an escrow found empty then was moved as asked.
void CApplication::SettleEscrowLeftAtStart(std::int32_t held) {
    const SaleJournalRecovery& recovery = m_journal.Image().recovery;
    // An earlier start noted the move but not its end, and the escrow is now empty. With $10
    // pending and pendingPayBack set, 10 is booked as returned and 0 as encashed; without it, 0
    // and 10.
    if (recovery.escrowPending != 0 && held == 0) {
        // Copied by value because recovery refers to the journal's own image, which the booking
        // below works on.
        const std::int32_t moved = recovery.escrowPending;
        const bool back = recovery.pendingPayBack != 0;
        Line(CTrace::kInfo, AutomatonText("Sale recovery: the escrow's $%d was %s before the power went", moved,
                                          back ? "paid back" : "encashed"));
        if (m_journal.EscrowSettled(back ? moved : 0, back ? 0 : moved) == JournalWrite::kFailed)
            Line(CTrace::kError, "Sale recovery: the journal was not saved");
    }
    // Money still held is settled below even if an earlier start had a move pending: direction and
    // amount are then decided and journalled afresh.
    if (held == 0 || m_n.cash == nullptr) return;
    const bool payBack = EscrowGoesBack(m_journal.Image());
    // A failed save is logged but does not stop the move; the passenger's money is settled even
    // without the note.
    if (m_journal.EscrowSettling(held, payBack) == JournalWrite::kFailed)
        Line(CTrace::kError, "Sale recovery: the journal was not saved");
    const StartEscrowSettlement settled = m_n.cash->SettleStartEscrow(payBack);
    platform::KillPoint("recovery", "escrow moved");
    if (!settled.answered)
        Line(CTrace::kError, AutomatonText("Sale recovery: the escrow's $%d was not settled", held));
    else
        Line(CTrace::kInfo, AutomatonText("Sale recovery: the escrow's $%d %s: paid back $%d, encashed $%d", held,
                                          payBack ? "goes back" : "is the sale's", settled.returned, settled.encashed));
    // Books the amounts the cash service reported, not the amount held, so the plan made
    // afterwards rests on what was really returned.
    if (m_journal.EscrowSettled(settled.returned, settled.encashed) == JournalWrite::kFailed)
        Line(CTrace::kError, "Sale recovery: the journal was not saved");
}

// Once, before the first selection: the sale a power cut left in the journal gets its escrow
// settled, its records and its claim. The journal marks the recovery before its first write, so a
// start after a cut during the recovery writes only what the log and the histories do not hold yet.
void CApplication::RecoverInterruptedSale() {
    // Set before the work starts, so later entries into the sale state skip the recovery even if
    // this one met errors. Another attempt needs a new start of the program.
    if (m_saleRecovered) return;
    m_saleRecovered = true;
    const std::int32_t held = m_n.cash != nullptr ? m_n.cash->GetStartEscrowHeld() : 0;
    if (held != 0) Line(CTrace::kInfo, AutomatonText("Sale recovery: $%d left in the coin escrow at start", held));
    // With no open sale there is work only if coins are held. BeginUnjournalled then gives that
    // money a journal entry, so the steps below treat it like an interrupted sale.
    if (m_journal.Open().sale == 0) {
        if (held == 0) return;
        // Money of no journalled sale: the passenger's, given back or claimed.
        if (m_journal.BeginUnjournalled(held) == JournalWrite::kFailed)
            Line(CTrace::kError, "Sale recovery: the journal was not saved");
        Line(CTrace::kInfo, "Sale recovery: no sale journalled");
    }
    // Read before this run writes any record: it gives the number the first recovered record
    // should take, such as 121 after 120 records, and later shows how many an earlier start had
    // written.
    const std::uint32_t lastRecord =
        m_n.centralProxy != nullptr ? static_cast<std::uint32_t>(m_n.centralProxy->GetLogRecordCount()) : 0;
    // Must be read before RecoveryBegin, which marks the recovery as started; afterwards a first
    // run could not be told from a resumed one.
    const bool resumed = m_journal.Image().recovery.started != 0;
    if (m_journal.RecoveryBegin(lastRecord + 1, static_cast<std::uint32_t>(platform::NowSeconds())) ==
        JournalWrite::kFailed)
        Line(CTrace::kError, "Sale recovery: the journal was not saved");
    platform::KillPoint("recovery", "begin");
    SettleEscrowLeftAtStart(held);
    // Taken by value once the escrow is settled, so it includes the amount returned. The plan, the
    // records and the incident all use this one snapshot while the journal itself is updated
    // further down.
    const SaleJournalImage left = m_journal.Image();
    const SaleJournalRecovery& recovery = left.recovery;
    const SaleRecoveryPlan plan = PlanSaleRecovery(left, recovery.escrowReturned);
    // Counts the token records an earlier start already put in the log. The loop below does not
    // send those again.
    const std::int32_t written = RecoveredRecordsWritten(left, plan, lastRecord);
    Line(CTrace::kInfo,
         AutomatonText("Sale recovery: sale %u, price $%d, inserted $%d, %d token(s) delivered, change $%d of $%d "
                       "given back, escrow $%d given back, claim $%d",
                       left.sale, left.price, left.inserted, plan.tokens, left.returned, left.change,
                       recovery.escrowReturned, plan.claim));
    // The delivered count is also the index of the next token: with 2 delivered, the doubtful one
    // is tokens[2]. The bound keeps that index inside the array when all the places are used.
    if (left.ejecting != 0 && static_cast<std::size_t>(left.delivered) < SaleJournalImage::kMaxTokens) {
        // Not known whether it went out: not booked, the sale's incident keeps its amounts.
        const SaleJournalToken& token = left.tokens[left.delivered];
        Line(CTrace::kWarning,
             AutomatonText("Sale recovery: token %u/%u of $%d was being ejected when the power went, its delivery is "
                           "not confirmed: its money kept, recorded as an incident, not as delivered",
                           token.serialMsb, token.serialLsb, token.finalPrice));
    }
    if (resumed)
        Line(CTrace::kInfo, AutomatonText("Sale recovery: resumed, %d token record(s) already in the log%s", written,
                                          recovery.incident != 0 ? ", incident recorded" : ""));

    // Read once, before the loop adds anything, to find the entries an earlier start managed to
    // write.
    std::vector<TransactionHistoryRecord> history;
    Histories().Transactions().GetAll(history);
    const std::int32_t kept = RecordedTokens(plan);
    // Ends up as the number of the last token record, which the incident then refers to; it stays
    // 0 when no token is recorded.
    std::uint32_t number = 0;
    // Runs over all recorded tokens, not only the missing ones, because a cut may have come after
    // a log record but before its history entry.
    for (std::int32_t i = 0; i < kept; ++i) {
        // A record an earlier start wrote: its number follows the first, its time the mark's.
        CTransactionInfo::RecoveredRecord record{recovery.firstRecord + static_cast<std::uint32_t>(i), recovery.time};
        // With 3 tokens to record and 1 already written, token 0 keeps the number worked out
        // above, while tokens 1 and 2 are sent now and take the number and time that the sending
        // returns.
        if (i >= written) {
            record = m_transaction.SendRecoveredTokenRecord(left, plan, i, recovery.escrowReturned);
            platform::KillPoint("recovery", "record");
        }
        number = record.number;
        // The number alone is not enough: an older history entry could carry the same one, so its
        // time must also not be earlier than the recovery mark.
        const bool inHistory = std::any_of(history.begin(), history.end(), [&](const TransactionHistoryRecord& entry) {
            return entry.transactionNumber == static_cast<std::int32_t>(record.number) &&
                   static_cast<std::uint32_t>(entry.transactionTime) >= recovery.time;
        });
        if (!inHistory)
            m_transaction.AddRecoveredTokenHistory(left, plan, i, recovery.escrowReturned, record.number, record.time);
    }
    // The flag is set only after the incident is written, so a cut between the two leaves it at 0
    // with the incident already stored. The history is therefore searched for the same time,
    // transaction number and inserted amount before another is written.
    if (recovery.incident == 0) {
        std::vector<IncidentRecord> incidents;
        Histories().Incidents().GetAll(incidents);
        const bool recorded = std::any_of(incidents.begin(), incidents.end(), [&](const IncidentRecord& incident) {
            return incident.m_reportTime == static_cast<std::int32_t>(recovery.time) &&
                   incident.m_transacSN == static_cast<std::int32_t>(number) &&
                   incident.m_insertedAmount == left.inserted;
        });
        if (!recorded)
            m_transaction.RecordRecoveredIncident(left, plan, recovery.escrowReturned, number, recovery.time);
        platform::KillPoint("recovery", "incident");
        (void)m_journal.RecoveryIncidentWritten();
    }
    // Marked counted before it is counted: a cut between the two loses the count, never doubles it.
    for (std::int32_t i = 0; i < kept; ++i) {
        // The flag comes from the snapshot, so tokens counted by an earlier start are left out.
        if (left.tokens[i].counted != 0) continue;
        // If the mark cannot be saved the token is not counted at all, as the next start could not
        // tell that it had been.
        if (m_journal.TokenCountedAt(i) == JournalWrite::kFailed) continue;
        IncrementTransactionsCount(left.tokens[i].finalPrice);
    }
    platform::KillPoint("recovery", "recorded");
    // Comes last on purpose: until the journal is cleared, a new start finds the sale again and
    // resumes the recovery from its marks.
    if (m_journal.Clear() == JournalWrite::kFailed) Line(CTrace::kError, "Sale recovery: the journal was not cleared");
}

// Prepares the devices and an empty selection before the shared routine starts the token
// transaction. The result is that of the shared routine.
int CApplication::BeginStateSale() {
    Line(CTrace::kPrintf, "In BeginStateSale() - new state = STATE_MAIN_SALE");
    // Comes first so that the interrupted sale is settled and its journal entry cleared before a
    // new transaction can begin.
    RecoverInterruptedSale();
    UpdateSaleableTokenCount();
    // Runs once after an add-value session: the flag is cleared here, the reader and cash polling
    // are restored and the selection returns to its defaults.
    if (m_addValueSessionEnded) {
        EjectAndPollAddValueReader();
        if (m_n.cash != nullptr) m_n.cash->Rororoduz_SetDisablePolling(false);
        m_addValueSessionEnded = false;
        m_selectedLine = m_settings.lineNumber;
        m_selectedItem = 0;
        m_selection.selectedDestination = -1;
    }
    if (m_n.frontReader != nullptr) {
        // Records that detection was requested; the reader's answer is ignored, so it does not
        // prove that the reader is running.
        m_frontReaderDetectionStarted = true;
        (void)m_n.frontReader->StartDetection();
    }
    m_selection.ResetForSale();
    m_transaction.SetUnitPrice(0);
    m_selection.returnOrCancelClicked = false;
    // Current and next are set together so that no change of state is left pending.
    m_states.current = m_states.next = STATE_MAIN_SALE;
    // The session event goes out only on the change into service, not at each return to the sale
    // state between two sales.
    if (m_previousMode != IN_SERVICE) {
        SendSessionEvent(true, 0);
        m_previousMode = m_mode;
    }
    const int result = BeginStateSaleAndNoSale_CommonRoutine();
    Line(CTrace::kPrintf, "End of BeginStateSale()");
    return result;
}

// Add-value polling stops here, but front-reader detection is started as in the sale state. This
// happens before the test-mode check, so it also holds when the state is left at once.
int CApplication::BeginStateNoSale() {
    if (m_n.addValueReader != nullptr) m_n.addValueReader->StopPollingAddValue();
    if (m_n.frontReader != nullptr) {
        m_frontReaderDetectionStarted = true;
        (void)m_n.frontReader->StartDetection();
    }
    Line(CTrace::kPrintf, "In BeginStateNoSale() - new state = STATE_MAIN_NO_SALE");
    // Test mode does not stay here: only the next state is set, and AUTOMATON_NEXT_STATE asks the
    // caller to move on. The current state is left as it was.
    if (TestMode()) {
        Line(CTrace::kPrintf, "BeginNoSale:no modetest");
        m_states.next = STATE_NO_MODE_TEST;
        return AUTOMATON_NEXT_STATE;
    }
    m_states.current = m_states.next = STATE_MAIN_NO_SALE;
    const int result = BeginStateSaleAndNoSale_CommonRoutine();
    IModeAccess* mode = GetModeAccess();
    // Sent after the shared routine, and needed because UpdateServitudeLights does nothing outside
    // service. The mode is asked of the mode access here rather than taken from m_mode.
    if (m_n.ledBoard != nullptr && mode != nullptr && mode->GetCurrentMode() != IN_SERVICE) {
        const std::int32_t shown = m_n.ledBoard->DisplayLedMessageList({kLedMessageNotInService}, kLedColour);
        Line(CTrace::kPrintf,
             shown == 0 ? "Display LED IN_SERVICE Success - END" : "Display LED IN_SERVICE failed - END");
    }
    return result;
}

void CApplication::KillInitializeScreen() {
    Line(CTrace::kPrintf, "killInitializeScreen - START");
    // The kill is made in the loop condition, so the body is empty. The loop ends at the first
    // kill that fails, normally when no such process is left, or after 30.
    for (int kill = 0; kill < kInitializeScreenKills && platform::KillProcessByName(kInitializeScreen); ++kill) {
    }
    Line(CTrace::kPrintf, "killInitializeScreen - END");
}

// Enters maintenance in one of two ways: with an agent already known, whose properties are read
// again, or afresh, through the automaton's own selection. If either fails, the entry is undone
// and the sale or no-sale state is asked for instead.
int CApplication::BeginStateMaintenance() {
    KillInitializeScreen();
    Line(CTrace::kPrintf, "In BeginStateMaintenance() - new state = STATE_MAIN_MAINTENANCE");
    m_states.current = m_states.next = STATE_MAIN_MAINTENANCE;
    SetActive(kMaintenanceAutomaton);
    // While this is set the LED update is suppressed. BeginStateWaitNewMode clears it and uses it
    // to know that maintenance was visited.
    m_maintenanceEntered = true;
    m_agentCardCheck = false;
    m_saleStarting = false;
    UpdateSecurityKeys();
    Timer(APPLICATION_TIMER_SLEEPING).Disarm();
    Timer(APPLICATION_TIMER_SUB_PANEL).Disarm();
    if (m_n.mmi != nullptr) {
        (void)m_n.mmi->StopDisplayScrollingMessage();
        m_n.mmi->StopSound();
    }
    ISubAutomaton& maintenance = *m_automatons[kMaintenanceAutomaton];
    bool failed = false;
    ApplicationContextImage& image = m_context.Image();
    // The first condition is a session kept in the saved context by KeepAgentSession, the second a
    // return from test mode asked for by ExitFromTestMode.
    if (image.resumeMaintenance != 0 || m_reenterMaintenance) {
        // A return from test mode restores the agent from the context only if test mode is still
        // on; otherwise the profile in memory is used as it stands.
        if (image.resumeMaintenance != 0 || TestMode()) {
            m_agentProfile.agentId = image.agentId;
            m_agentProfile.agentType = image.agentType;
            m_agentProfile.agentTypeCode = image.agentTypeCode;
            PublishAgent();
        }
        if (!ReadAgentProperties()) {
            Line(CTrace::kError,
                 AutomatonText("In BeginStateMaintenance() - could not read agent properties (xdr agent type is in "
                               "arg) [%d]",
                               image.agentTypeCode));
            // The failed profile is cleared and published again, so no agent stays identified
            // without readable properties.
            m_agentProfile.Reset();
            PublishAgent();
            failed = true;
        } else {
            Timer(APPLICATION_TIMER_SLEEPING).Disarm();
            if (maintenance.StartSelection() != AUTOMATON_OK) {
                Line(CTrace::kError, "In BeginStateMaintenance() - StartSelection of maintenance automaton failed");
                failed = true;
            }
        }
        // The request is used up whether it succeeded or not, and the cleared context is saved, so
        // the next start does not enter maintenance again because of it.
        m_reenterMaintenance = false;
        image.resumeMaintenance = 0;
        image.agentType = 0;
        image.agentId = 0;
        m_context.Save();
    } else {
        // The doors are looked at only on a fresh entry. An answer of 0 means the state was read,
        // and a first byte other than 0 leads to the tag update, which is done before the
        // selection starts.
        std::uint8_t doors[12] = {};
        if (m_n.cash != nullptr && m_n.cash->GetDoorsState(doors, sizeof doors) == 0 && doors[0] != 0) {
            Line(CTrace::kInfo, "In BeginStateMaintenance() - Door Opened Update Tag");
            maintenance.UpdateTagOnDoorOpened();
        }
        if (maintenance.StartSelection() != AUTOMATON_OK) {
            Line(CTrace::kError, "In BeginStateMaintenance() - StartSelection of maintenance automaton failed");
            failed = true;
        }
    }
    int result = AUTOMATON_OK;
    // Undoes the automaton and the flags set at entry, since a maintenance flag left on would keep
    // the LED board from being updated. In service the next state is the sale state, in any other
    // mode the no-sale state.
    if (failed) {
        result = AUTOMATON_NEXT_STATE;
        m_states.next = m_mode == IN_SERVICE ? STATE_MAIN_SALE : STATE_MAIN_NO_SALE;
        SetActive(kNoAutomaton);
        m_maintenanceEntered = false;
        m_agentCardCheck = false;
        m_saleStarting = false;
    }
    Line(CTrace::kPrintf, "End of BeginStateMaintenance()");
    return result;
}

// Shows the test-mode notice for a limited time. The sleeping timer serves as its time-out: it is
// disarmed first, then armed with the configured error-message delay.
int CApplication::BeginStateNoModeTest() {
    Line(CTrace::kPrintf, "In BeginStateNoModeTest() - new state = STATE_NO_MODE_TEST");
    Line(CTrace::kPrintf, AutomatonText("SubAutoactive()  [%d]", m_activeAutomaton));
    SetActive(kNoAutomaton);
    m_states.current = m_states.next = STATE_NO_MODE_TEST;
    Timer(APPLICATION_TIMER_SLEEPING).Disarm();
    DisplayScreen(5);
    Line(CTrace::kPrintf, AutomatonText("Setting timer  [%d]", m_settings.errorMsgTimeoutMs));
    (void)Timer(APPLICATION_TIMER_SLEEPING).Arm(static_cast<std::uint32_t>(m_settings.errorMsgTimeoutMs));
    Line(CTrace::kPrintf, "End of BeginStateNoModeTest()");
    return AUTOMATON_OK;
}

// Marks the wait between two modes; no screen or device is touched here.
int CApplication::BeginStateWaitNewMode() {
    Line(CTrace::kPrintf, "In BeginStateWaitNewMode() - new state = STATE_MAIN_NO_SALE");
    m_states.current = m_states.next = STATE_MAIN_WAIT_NEW_MODE;
    // Leaving maintenance sends the session event even when the mode is the same as before,
    // because the flag alone is enough. Both marks are then updated, so a second entry without a
    // change sends nothing.
    if (m_previousMode != m_mode || m_maintenanceEntered) {
        SendSessionEvent(true, 0);
        m_previousMode = m_mode;
        m_maintenanceEntered = false;
    }
    Line(CTrace::kPrintf, "End of BeginStateWaitNewMode()");
    return AUTOMATON_OK;
}

int CApplication::BeginStatePreSales() {
    Line(CTrace::kPrintf, "In BeginStatePreSales() - new state = STATE_MAIN_PRESALES");
    m_states.current = m_states.next = STATE_MAIN_PRESALES;
    Line(CTrace::kPrintf, "End of BeginStatePreSales()");
    return AUTOMATON_OK;
}

// Screen 6 does more than display: it also resets the selection, ejects any add-value card and
// refreshes icons and lights, so entering this state starts the passenger's choice afresh.
int CApplication::BeginFirstFunctionSelect() {
    Line(CTrace::kPrintf, "In BeginFirstFunctionSelect() - new state = STATE_MAIN_FIRST_FUNCTION_SELECT");
    m_states.current = m_states.next = STATE_MAIN_FIRST_FUNCTION_SELECT;
    DisplayScreen(6);
    return AUTOMATON_OK;
}

// Only asks for the change: the caller's result and the next state are set, and the flag makes
// BeginStateMaintenance take the known-agent path instead of a fresh selection.
void CApplication::ExitFromTestMode(int& result) {
    Line(CTrace::kPrintf, "ExitFromTestMode()...");
    m_reenterMaintenance = true;
    result = AUTOMATON_NEXT_STATE;
    m_states.next = STATE_MAIN_MAINTENANCE;
}
