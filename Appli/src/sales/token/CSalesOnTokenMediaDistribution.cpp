// The token sale's distribution: one token brought to the dispenser's reader,
// read, created and loaded by ticket processing and ejected; a token that
// cannot be read or written is kept and the next one tried.
#include <functional>
#include <optional>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/IFareTicket.h"
#include "Appli/src/sales/journal/SaleJournal.h"
#include "Appli/src/sales/token/CSalesOnTokenMedia.h"
#include "Appli/src/sales/TpRecordReader.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "platform/KillPoint.h"
#include "Services/framework/IDispenser.h"
#include "Services/Inta/DispenserCodes.h"
#include "TicketProcessing/TpRecords.h"

using namespace dispenser;

namespace {
// The next three values are the arguments of DistributeMedia in the start step: one item per
// command, since the distribution handles a single token at a time.
constexpr std::int32_t kOneToken = 1;
constexpr std::int32_t kTokenMedia = 3;
constexpr std::int32_t kToTheReader = 1;
constexpr std::uint8_t kWriteContract = 1;
// Offset, within the card-information answer, of the byte tested after a failed read. Zero is
// traced as a reading error of the reader, another value as an error of ticket processing. The
// next constant does the same for the contract answer. Both depend on the record layouts and must
// follow them if those change.
constexpr std::size_t kTpFailureByte = 164;
constexpr std::size_t kContractTpFailureByte = 176;

// The report blocks of the dispenser's events: two 32-bit values.
struct DispenserReportBlock {
    // The value handed to the transaction as the dispenser report, for a trashed token as well as
    // for a distributed one.
    std::int32_t first = 0;
    // In a distribute report, the number of items; it is not looked at in a trash report.
    std::int32_t second = 0;
};
// GetData copies raw bytes into the block, so padding or an extra member would shift the values or
// ask for the wrong size.
static_assert(sizeof(DispenserReportBlock) == 8);

// Gives no value when the event does not yield the block under this tag, so callers cannot mistake
// the zero defaults for a report.
std::optional<DispenserReportBlock> ReadReport(const CKIVEvent& event, std::uint16_t tag) {
    DispenserReportBlock block;
    if (event.GetData(tag, &block, sizeof block) != CKIVEvent::kOk) return std::nullopt;
    return block;
}

// Turns the yes or no of a command into the result RunDistributionStep tests: AUTOMATON_FAILED
// there ends the distribution.
int Done(bool done) { return done ? AUTOMATON_OK : AUTOMATON_FAILED; }

// Reads one byte of a record by position. There is no range check, so the offset must be below
// sizeof(Record); looking at an object through a byte pointer is allowed by the language's
// aliasing rules.
template <class Record>
std::uint8_t ByteAt(const Record& record, std::size_t offset) {
    return reinterpret_cast<const std::uint8_t*>(&record)[offset];
}
}  // namespace

int CSalesOnTokenMedia::StartDistribution() {
    const int result = RunEntries(BeginDistribution_Start());
    Line(CTrace::kPrintf, "End of StartDistribution()");
    return result;
}

// Current and next state are set together, so the step is in force before its command is sent and
// an answer is matched against the right state. The timer is restarted here, which gives each step
// the full time-out rather than a share of one for the whole distribution.
void CSalesOnTokenMedia::EnterDistributionState(int state) {
    DisarmSelectionTimer();
    m_states.current = m_states.next = state;
    // Every step waits for an answer: none within the cancel time-out ends the distribution.
    m_app.DisarmTimer(TOKEN_SALE_TIMER_DISTRIBUTION);
    const std::int32_t delay = m_app.GetCancelTimeOut();
    m_app.ArmTimer(TOKEN_SALE_TIMER_DISTRIBUTION, static_cast<std::uint32_t>(delay > 0 ? delay : 0));
}

// Null means the step can run; otherwise the text to trace comes back. A step that needs the
// dispenser must therefore give a noDispenser text, as a null one would read as usable. The
// missing dispenser is tested before the tokens' availability, so its text wins when both apply.
const char* CSalesOnTokenMedia::DistributionUnusable(bool needsDispenser, const char* noDispenser,
                                                     const char* tokensKo) const {
    if (needsDispenser && m_c.tokenDispenser == nullptr) return noDispenser;
    if (TokensUnavailable()) return tokensKo;
    return nullptr;
}

int CSalesOnTokenMedia::FailDistribution(const char* text) {
    Line(CTrace::kError, text);
    return GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
}

// The counter is compared here but raised in the keep step, once the dispenser has accepted the
// command. With a limit of 3 and a count starting at 0, the first three failures keep the token
// and try another; the fourth finds 3 < 3 false, raises the alarm and leaves by the error exit. A
// limit of 0 gives up at the first failure.
int CSalesOnTokenMedia::KeepTokenOrFail() {
    const std::int32_t limit = m_app.GetTokenMaxRetry();
    if (m_retryCount < limit) return GoTo(STATE_DISTRIBUTION_KEEP_CARD);
    Line(CTrace::kError, AutomatonText("Token retry limit reached (%d): the dispenser's reader is faulty", limit));
    if (m_c.tokenDispenser != nullptr) (void)m_c.tokenDispenser->RaiseCSCAlarm();
    return GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
}

int CSalesOnTokenMedia::BeginDistribution_Start() {
    // In simulation no token is brought to the reader, so there is no card-present event to wait
    // for and the sale goes straight to the reading step, without the distribution screen.
    if (m_c.tokenDispenser != nullptr && m_c.tokenDispenser->IsSimulationMode()) {
        DisarmSelectionTimer();
        return GoTo(STATE_DISTRIBUTION_CARD_INFO);
    }
    EnterDistributionState(STATE_DISTRIBUTION_START);
    Line(CTrace::kInfo, "In BeginDistribution_Start() - new state = STATE_DISTRIBUTION_START");
    (void)DisplayScreen(TOKEN_SCREEN_DISTRIBUTION);
    // The slot is emptied for the new token; the card-information answer fills it again.
    m_tx.ResetTokenFareTicketSlot();
    if (const char* unusable = DistributionUnusable(true, "BeginDistribution_Start() - m_pTokenDispenser NULL Pointer",
                                                    "BeginDistribution_Start() - Token is KO !"))
        return FailDistribution(unusable);
    // Zero means the command was accepted, not that the token has arrived. The sale then stays in
    // this state until the dispenser reports a card present, a failure comes in or the step's
    // timer runs out.
    if (m_c.tokenDispenser->DistributeMedia(kOneToken, kTokenMedia, kToTheReader) != 0)
        return FailDistribution("BeginDistribution_Start() - ERROR on MediaDispenser DistributeMedia command");
    Line(CTrace::kPrintf, "End of BeginDistribution_Start()");
    return AUTOMATON_OK;
}

// The common frame of the steps. The state is entered before the checks, so even a step that
// cannot run has taken over from the previous one when it goes to the error exit. AUTOMATON_OK
// means the command was sent and its answer is awaited as an event; a result that is neither OK
// nor FAILED is passed up unchanged. The dispenser is checked before the command runs, which is
// why commands of steps marked as needing it use the pointer directly.
int CSalesOnTokenMedia::RunDistributionStep(const DistributionStep& step, const std::function<int()>& command) {
    EnterDistributionState(step.state);
    if (step.enter != nullptr) Line(CTrace::kInfo, step.enter);
    if (const char* unusable = DistributionUnusable(step.needsDispenser, step.noDispenser, step.tokensKo))
        return FailDistribution(unusable);
    const int result = command();
    if (result == AUTOMATON_FAILED) return FailDistribution(step.failed);
    if (result == AUTOMATON_OK) Line(CTrace::kPrintf, step.end);
    return result;
}

// The read is asked of ticket processing, with the dispenser named as the reader, so this step
// does not need the dispenser pointer and its missing-dispenser text can be null. The answer
// arrives in TreatAllTPReturnEvent, which chooses between creating the card and keeping the token.
int CSalesOnTokenMedia::BeginDistribution_CardInfo() {
    return RunDistributionStep(
        {STATE_DISTRIBUTION_CARD_INFO, nullptr, false, nullptr, "BeginDistribution_CardInfo - Token is KO !",
         "BeginDistribution_CardInfo - CallTpCardInformation Failed", "BeginDistribution_CardInfo - end"},
        [this] { return Done(m_app.CallTpCardInformation(CST_DISPENSER_COMP, 0)); });
}

// The request is filled before the step's checks, so a record and sequence number are drawn even
// if the tokens then prove unavailable. A replacement token passes through here again and draws
// its own.
int CSalesOnTokenMedia::BeginDistribution_CreateCard() {
    // The ticket draws its issue record and sequence number here.
    std::uint32_t sequence = 0;
    (void)m_tx.FillCreateCardRequest(sequence);
    return RunDistributionStep(
        {STATE_DISTRIBUTION_CREATE_CARD,
         "In BeginDistribution_CreateCard() - new state = STATE_DISTRIBUTION_CREATE_CARD", false, nullptr,
         "BeginDistribution_CreateCard() - Token is KO !", "BeginDistribution_CreateCard - CallTpCreateCard Failed",
         "BeginDistribution_CreateCard - end"},
        [this] { return Done(m_app.CallTpCreateCard()); });
}

// Loads the contract on the created token. A success answer leads to the eject, a failure to
// KeepTokenOrFail.
int CSalesOnTokenMedia::BeginDistribution_AddContract() {
    return RunDistributionStep(
        {STATE_DISTRIBUTION_ADD_CONTRACT,
         "In BeginDistribution_AddContract() - new state = STATE_DISTRIBUTION_ADD_CONTRACT", false, nullptr,
         "BeginDistribution_AddContract() - Token is KO !",
         "BeginDistribution_AddContract() - CallTpAddContract failed !", "BeginDistribution_AddContract - end"},
        [this] { return Done(m_app.CallTpAddContract(kWriteContract)); });
}

int CSalesOnTokenMedia::BeginDistribution_KeepCard() {
    return RunDistributionStep(
        {STATE_DISTRIBUTION_KEEP_CARD, "In BeginDistribution_KeepCard() - new state = STATE_DISTRIBUTION_KEEP_CARD",
         true, "BeginDistribution_KeepCard - m_pTokenDispenser NULL Pointer !",
         "BeginDistribution_KeepCard() - Token is KO !", "BeginDistribution_KeepCard() - RwKeepCard failed !",
         "BeginDistribution_KeepCard - end"},
        [this] {
            // A refused command ends the distribution and does not count as a retry. After an
            // accepted one the sale waits in this state for the next token's card-present event,
            // which leads back to the reading step.
            if (m_c.tokenDispenser->RwKeepCard() != 0) return AUTOMATON_FAILED;
            ++m_retryCount;
            return AUTOMATON_OK;
        });
}

int CSalesOnTokenMedia::BeginDistribution_Eject() {
    return RunDistributionStep(
        {STATE_DISTRIBUTION_EJECT, "In BeginDistribution_Eject() - new state = STATE_DISTRIBUTION_EJECT", true,
         "BeginDistribution_Eject - m_pTokenDispenser NULL Pointer !", "BeginDistribution_Eject() - Token is KO !",
         "BeginDistribution_Eject() - RwEjectMedia failed !", "BeginDistribution_Eject - end"},
        [this] {
            // Simulation ends the distribution at once: nothing is ejected, and nothing is written
            // to the journal as ejecting.
            if (m_c.tokenDispenser->IsSimulationMode()) return GoTo(STATE_DISTRIBUTION_END);
            platform::KillPoint("token written");
            // In the journal before the command: a cut before its confirmation leaves a trace of it.
            const IFareTicket* ticket = m_tx.GetCurrentFareTicket();
            // A failed journal write is traced and the eject goes ahead all the same. Without a
            // journal or a current ticket the write is skipped. The entry is what lets a recovery
            // tell a token whose eject was commanded but not confirmed, which it neither records
            // nor claims.
            if (m_links.journal != nullptr && ticket != nullptr &&
                m_links.journal->TokenEjecting(JournalTokenOf(*ticket)) == JournalWrite::kFailed)
                Line(CTrace::kError, "Sale journal not saved: token ejecting");
            // Success here means that the dispenser took the command. The delivery itself is
            // confirmed later by the DISTRIBUTE event handled in TreatDispenserInState.
            const bool ejected = m_c.tokenDispenser->RwEjectMedia() == 0;
            platform::KillPoint("token eject commanded");
            return Done(ejected);
        });
}

// Both timers are stopped before going idle, so neither can fire into a finished distribution.
// Status 1 in the posted event marks the token as delivered; the error exit posts the same event
// with 0.
int CSalesOnTokenMedia::BeginDistribution_End() {
    DisarmSelectionTimer();
    m_app.DisarmTimer(TOKEN_SALE_TIMER_DISTRIBUTION);
    Line(CTrace::kInfo, "In BeginDistribution_End() - new state = STATE_IDLE");
    m_states.current = m_states.next = STATE_IDLE;
    m_app.SetSelectedLine(0);
    Send(AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, 1);
    Line(CTrace::kPrintf, "End of BeginDistribution_End()");
    return AUTOMATON_OK;
}

// The single way out for failed steps. The owner gets the same end event as after a delivery and
// must look at the status, 0 here, to tell them apart. The selected line is left as it was,
// whereas the normal end sets it to 0.
int CSalesOnTokenMedia::BeginDistribution_Error_Exit() {
    m_app.DisarmTimer(TOKEN_SALE_TIMER_DISTRIBUTION);
    Line(CTrace::kInfo, "In BeginDistribution_Error_Exit() - new state = STATE_IDLE");
    m_states.current = m_states.next = STATE_IDLE;
    Send(AUTOMATON_EVT_USERTYPE_DISTRIBUTION_END, 0);
    Line(CTrace::kPrintf, "BeginDistribution_Error_Exit - end");
    return AUTOMATON_OK;
}

// Takes an answer of ticket processing only when its operation is the one the current state waits
// for. A late answer, such as a card-information result arriving once the state has moved to
// creating the card, changes nothing and returns AUTOMATON_OK.
int CSalesOnTokenMedia::TreatAllTPReturnEvent(const CKIVEvent& event) {
    const bool succeeded = event.GetStatus() != 0;
    int result = AUTOMATON_OK;
    const int state = m_states.current;
    const std::int16_t userType = event.GetUserType();
    if (state == STATE_DISTRIBUTION_CARD_INFO && userType == TP_OP_CARD_INFORMATION) {
        // When the record cannot be read from the event the state does not change, and the step's
        // timer is left to end the wait.
        if (const auto record = ReadTpRecord<CardInformationRecord>(event, kTpCardAnswerTag)) {
            // The slot is taken, filled and put back before the status is examined, so what the
            // card answered is kept for a failed read too. The transaction itself takes the result
            // only on success.
            FareTicketSlot slot = m_tx.GetTokenFareTicketSlot();
            slot.FillFromCardInformation(&*record);
            m_tx.SetTokenFareTicketSlot(slot);
            if (succeeded) {
                (void)m_tx.ApplyCardInformationResult(&*record);
                Line(
                    CTrace::kInfo,
                    "In TreatAllTPReturnEvent() - Rcv CardInfo MF success, switching to STATE_DISTRIBUTION_CREATE_CARD");
                result = GoTo(STATE_DISTRIBUTION_CREATE_CARD);
            } else if (ByteAt(*record, kTpFailureByte) == 0) {
                // This branch and the next lead to the same decision; the failure byte changes
                // just the trace, which names the reader or ticket processing as the source of the
                // error.
                Line(CTrace::kWarning,
                     "In TreatAllTPReturnEvent() - Rcv CardInfo MF failed, Error on SmartIso Reading. The driver is in "
                     "charge of it.");
                result = KeepTokenOrFail();
            } else {
                result = KeepTokenOrFail();
                Line(CTrace::kWarning, "In TreatAllTPReturnEvent() - Rcv CardInfo MF failed, Error on TT.");
            }
        }
    } else if (state == STATE_DISTRIBUTION_CREATE_CARD && userType == TP_OP_CREATE_CARD) {
        // The status alone decides here: unlike the reading and contract answers, no record is
        // taken from the event.
        if (succeeded) {
            Line(
                CTrace::kInfo,
                "In TreatAllTPReturnEvent() - Rcv CreateCard MF success, switching to STATE_DISTRIBUTION_ADD_CONTRACT");
            result = GoTo(STATE_DISTRIBUTION_ADD_CONTRACT);
        } else {
            result = KeepTokenOrFail();
            Line(CTrace::kWarning,
                 "In TreatAllTPReturnEvent() - Rcv CreateCard MF failure, switching to STATE_DISTRIBUTION_KEEP_CARD");
        }
    } else if (state == STATE_DISTRIBUTION_ADD_CONTRACT && userType == TP_OP_ADD_CONTRACT) {
        if (const auto record = ReadTpRecord<ContractRecord>(event, kTpContractAnswerTag)) {
            // The contract result goes into the transaction before the move to the eject, because
            // the eject step journals the current ticket and must find it up to date.
            if (succeeded) {
                (void)m_tx.ApplyAddContractResult(&*record);
                Line(CTrace::kInfo,
                     "In TreatAllTPReturnEvent() - Rcv AddContract MF success, switching to STATE_DISTRIBUTION_EJECT");
                result = GoTo(STATE_DISTRIBUTION_EJECT);
            } else if (ByteAt(*record, kContractTpFailureByte) == 0) {
                Line(CTrace::kWarning,
                     "In TreatAllTPReturnEvent() - Error on SmartIso Writing. The driver is in charge of it.");
                result = KeepTokenOrFail();
            } else {
                result = KeepTokenOrFail();
                Line(CTrace::kWarning, "In TreatAllTPReturnEvent() - Rcv AddContract MF failure. Error on TT.");
            }
        }
    }
    Line(CTrace::kPrintf, "CSalesOnTokenMedia::TreatAllTPReturnEvent end:");
    return result;
}

// Stores the report of a token that was kept. An unreadable report is dropped without a trace, and
// the transaction keeps the value it had.
void CSalesOnTokenMedia::RecordDispenserReport(const CKIVEvent& event) {
    if (const auto report = ReadReport(event, DISPENSOR_EVT_TAG_TRASH_REPORT)) m_tx.SetDispenserReport(report->first);
}

// One token was asked for, so a report is accepted only for exactly one item. A report with 2
// items is traced as an error and the transaction's previous dispenser report stays.
void CSalesOnTokenMedia::RecordDistributeReport(const CKIVEvent& event) {
    const auto report = ReadReport(event, DISPENSOR_EVT_TAG_DISTRIBUTE_REPORT);
    if (!report) {
        Line(CTrace::kError, "TreatAllMediaDispenser - Get Tag in Distribute Report failed ");
    } else if (report->second != 1) {
        Line(CTrace::kError,
             AutomatonText("TreatAllMediaDispenser - Error in Distribute Report, nb items: %d", report->second));
    } else {
        m_tx.SetDispenserReport(report->first);
    }
}

int CSalesOnTokenMedia::TreatAllMediaDispenserAll(const CKIVEvent& event) {
    Line(CTrace::kDebug,
         AutomatonText("TreatAllMediaDispenserAll - UserType %d State %d", event.GetUserType(), m_states.current));
    const int result = TreatDispenserInState(event);
    Line(CTrace::kPrintf, "TreatAllMediaDispenserAll - end");
    return result;
}

// Decides by state first, then by event type, because the same event means different things along
// the way. STATE_DISTRIBUTION_CREATE_CARD has no case: dispenser events arriving there reach the
// default and are ignored, so that step moves on by the answer of ticket processing or by its
// timer.
int CSalesOnTokenMedia::TreatDispenserInState(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    const bool succeeded = event.GetStatus() != 0;
    switch (m_states.current) {
        case STATE_DISTRIBUTION_START:
            switch (userType) {
                case DISPENSER_EVT_USERTYPE_RW_CARDPRESENT:
                    return GoTo(STATE_DISTRIBUTION_CARD_INFO);
                case DISPENSER_EVT_USERTYPE_RW_DETECTION_START:
                case DISPENSER_EVT_USERTYPE_RW_DETECTCANCELED:
                    Line(CTrace::kInfo, AutomatonText("TreatAllMediaDispenserAll - event %d traced", userType));
                    return AUTOMATON_OK;
                // Nothing has been written on a token yet, so the end of a distribution is wrong
                // here whatever its status: success adds a warning, and both go to the error exit.
                case DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE:
                    if (succeeded)
                        Line(CTrace::kWarning,
                             "TreatAllMediaDispenserAll in state STATE_DISTRIBUTION_START EVENT_SUCCESS on "
                             "DistributeCard: Not expected here!!");
                    return GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
                // Success means the token is on its way; the move to the reading step still waits
                // for the card-present event.
                case DISPENSER_EVT_USERTYPE_CD_PREPARE_CARD:
                    if (succeeded) {
                        Line(CTrace::kWarning,
                             "TreatAllMediaDispenserAll in state STATE_DISTRIBUTION_START PrepareCard");
                        return AUTOMATON_OK;
                    }
                    return GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
                default:
                    Line(CTrace::kError,
                         "TreatAllMediaDispenserAll In state STATE_DISTRIBUTION_START => unexpected evt");
                    return AUTOMATON_OK;
            }
        // Reading and writing share their handling. They differ in the traces and in the detection
        // start, which is expected while reading but falls through to the error trace below while
        // writing.
        case STATE_DISTRIBUTION_CARD_INFO:
        case STATE_DISTRIBUTION_ADD_CONTRACT: {
            const bool reading = m_states.current == STATE_DISTRIBUTION_CARD_INFO;
            switch (userType) {
                case DISPENSER_EVT_USERTYPE_RW_DETECTION_START:
                    if (!reading) break;
                    return AUTOMATON_OK;
                case DISPENSER_EVT_USERTYPE_RW_TRASHED_REPORT:
                    RecordDispenserReport(event);
                    return AUTOMATON_OK;
                case DISPENSER_EVT_USERTYPE_RW_CARDPRESENT:
                    // A new token after a failure.
                    return GoTo(STATE_DISTRIBUTION_CARD_INFO);
                // Traced only. The step moves on by the answer of ticket processing, so acting on
                // this event as well would handle one read or write twice.
                case DISPENSER_EVT_USERTYPE_RW_SMARTISO:
                    Line(CTrace::kInfo,
                         reading ? (succeeded ? "read ok" : "read failed") : (succeeded ? "write ok" : "write failed"));
                    return AUTOMATON_OK;
                // The status is not examined: a distribution that ends before the token is written
                // and ejected has failed in either case.
                case DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE:
                    return GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
                default:
                    break;
            }
            Line(CTrace::kError, reading
                                     ? "TreatAllMediaDispenserAll in state STATE_DISTRIBUTION_CARD_INFO event not "
                                       "recognize"
                                     : "TreatAllMediaDispenserAll in state STATE_DISTRIBUTION_ADD_CONTRACT event not "
                                       "recognize");
            return AUTOMATON_OK;
        }
        case STATE_DISTRIBUTION_KEEP_CARD:
            switch (userType) {
                // The outcome of the keep, even a failure, does not move the state. What counts is
                // the next token: its card-present event returns to the reading step, and a failed
                // preparation or distribution ends the sale's distribution.
                case DISPENSER_EVT_USERTYPE_RW_KEEPCARD:
                    Line(succeeded ? CTrace::kInfo : CTrace::kError,
                         succeeded ? "TreatAllMediaDispenserAll - KeepCard done"
                                   : "TreatAllMediaDispenserAll - KeepCard failed");
                    return AUTOMATON_OK;
                case DISPENSER_EVT_USERTYPE_RW_TRASHED_REPORT:
                    RecordDispenserReport(event);
                    return AUTOMATON_OK;
                case DISPENSER_EVT_USERTYPE_RW_CARDPRESENT:
                    return GoTo(STATE_DISTRIBUTION_CARD_INFO);
                case DISPENSER_EVT_USERTYPE_CD_PREPARE_CARD:
                    if (succeeded) {
                        Line(CTrace::kInfo,
                             "TreatAllMediaDispenserAll in state STATE_DISTRIBUTION_KEEP_CARD PrepareCard");
                        return AUTOMATON_OK;
                    }
                    return GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
                case DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE:
                    // Tolerated here, unlike in the start state: a success is traced and the wait
                    // for the next token goes on.
                    if (succeeded) {
                        Line(CTrace::kWarning,
                             "TreatAllMediaDispenserAll in state STATE_DISTRIBUTION_KEEP_CARD EVENT_SUCCESS on "
                             "DistributeCard: Not expected here!!");
                        return AUTOMATON_OK;
                    }
                    return GoTo(STATE_DISTRIBUTION_ERROR_EXIT);
                default:
                    return AUTOMATON_OK;
            }
        case STATE_DISTRIBUTION_EJECT:
            switch (userType) {
                case DISPENSER_EVT_USERTYPE_CD_CODING_REPORT:
                case DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_DONE:
                    Line(CTrace::kInfo, AutomatonText("TreatAllMediaDispenserAll - event %d traced", userType));
                    return AUTOMATON_OK;
                // A failed eject is traced but does not end the step; the DISTRIBUTE event below
                // settles it, or the timer if none comes.
                case DISPENSER_EVT_USERTYPE_RW_EJECTCARD:
                    Line(succeeded ? CTrace::kInfo : CTrace::kError,
                         succeeded ? "TreatAllMediaDispenserAll - EjectCard done"
                                   : "TreatAllMediaDispenserAll - EjectCard failed");
                    return AUTOMATON_OK;
                // The report is stored without leaving the state, so it has to arrive before the
                // DISTRIBUTE event that ends the step; afterwards the state is no longer this one
                // and the report would be ignored.
                case DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_REPORT:
                    RecordDistributeReport(event);
                    return AUTOMATON_OK;
                // The confirmation of the delivery: its status alone chooses between the normal
                // end, posted with 1, and the error exit, posted with 0.
                case DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE:
                    return GoTo(succeeded ? STATE_DISTRIBUTION_END : STATE_DISTRIBUTION_ERROR_EXIT);
                default:
                    Line(CTrace::kError,
                         "TreatAllMediaDispenserAll in state STATE_DISTRIBUTION_EJECT event not recognize");
                    return AUTOMATON_OK;
            }
        default:
            return AUTOMATON_OK;
    }
}
