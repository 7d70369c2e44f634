// The application's handlers of the central proxy's telecommands, message
// communication's security keys and the ticket-processing answers.
#include <cstring>
#include <memory>
#include <vector>

#include "Appli/src/application/CApplication.h"
#include "Appli/src/application/EventRecords.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/LogEventRecords.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cash/SyntheticAlarms.h"
#include "TicketProcessing/ITicketProcessing.h"
#include "TicketProcessing/TpRecords.h"

namespace {

// Central proxy telecommands and the tag of their mode.
constexpr std::int16_t kCentralPaymentMode = 29;
constexpr std::int16_t kCentralRefundMode = 30;
constexpr std::int16_t kCentralDumpingCoins = 31;
constexpr std::int16_t kCentralDumpingTokens = 32;
constexpr std::int16_t kCentralDeviceOff = 33;
constexpr std::uint16_t kTagCentralMode = 17;
// Their completion commands.
constexpr std::int32_t kCompletionPaymentMode = 32;
constexpr std::int32_t kCompletionRefundMode = 34;
constexpr std::int32_t kCompletionDumpingCoins = 38;
constexpr std::int32_t kCompletionDumpingTokens = 40;
constexpr std::int16_t kApplicationAlarmDeviceOff = 47;
// Message communication's security key.
constexpr std::int16_t kMsgComSecurityKey = 7;
// Ticket-processing answers and tags.
constexpr std::int16_t kTpBegin = 0;
constexpr std::int16_t kTpAnalysis = 2;
constexpr std::int16_t kTpCardInformation = 4;
constexpr std::uint16_t kTagTpDevice = 2;
constexpr std::uint16_t kTagTpCardInformation = 4;
constexpr std::uint16_t kTagTpAnalysis = 12;
constexpr std::int32_t kFrontReaderDevice = 15;
// The equipment event of a refused agent and its record's first word.
constexpr std::int32_t kLogonFailedEvent = 4;
constexpr std::uint8_t kRefusedByTicketProcessing = 204;

// The names are taken from cashsynth instead of being retyped here, so a renamed alarm stays in
// step with the handlers below.
const char* const kBnaDisable = cashsynth::kBnaDisableName;
const char* const kCoinPaymentDisable = cashsynth::kCoinPaymentDisableName;
const char* const kCoinChangeDisable = cashsynth::kCoinChangeDisableName;
const char* const kBillDispenserDisable = cashsynth::kBillDispenserDisableName;
const char* const kChangeDisable = cashsynth::kChangeDisableName;

}  // namespace

// ----------------------------------------------------------------- central proxy

int CApplication::TreatAllCentralProxyAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    std::int16_t mode = 0;
    const bool hasMode = event.GetShort(kTagCentralMode, mode) == 0;
    // Does nothing when there is no central proxy, and drops the return code, so a completion that
    // could not be sent never changes the handler's result.
    auto complete = [&](std::int32_t command, std::int32_t value) {
        if (m_n.centralProxy != nullptr) (void)m_n.centralProxy->setCompletionResponse(command, value);
    };
    auto synth = [&](const char* name, bool on) {
        if (m_n.cash != nullptr) m_n.cash->UpdateSynthAlarm(name, on);
    };
    switch (event.GetUserType()) {
        case kCentralPaymentMode:
            // Mode 1 both on, 2 banknotes off, 3 coins off.
            if (hasMode && mode >= 1 && mode <= 3) {
                // Both alarms are written on every accepted command, not just the one to raise.
                // Going from mode 2 to mode 3 therefore clears the banknote alarm and raises the
                // coin one, and mode 1 clears both.
                synth(kBnaDisable, mode == 2);
                synth(kCoinPaymentDisable, mode == 3);
                complete(kCompletionPaymentMode, 1);
            } else {
                // A mode that is absent or out of range leaves the alarms as they were and sends
                // no completion command.
                Line(CTrace::kWarning, AutomatonText("TreatAllCentralProxyAll - payment mode %d refused", mode));
            }
            break;
        case kCentralRefundMode:
            // Mode 1 all on, 2 coin change off, 3 bill dispenser off, 4 all off.
            if (hasMode && mode >= 1 && mode <= 4) {
                // The three flags are worked out afresh each time: mode 2 gives on, off, off; mode
                // 3 gives off, on, off; mode 4 raises all three; mode 1 clears all three.
                synth(kCoinChangeDisable, mode == 2 || mode == 4);
                synth(kBillDispenserDisable, mode == 3 || mode == 4);
                synth(kChangeDisable, mode == 4);
                complete(kCompletionRefundMode, 1);
                // Comes after the three alarm updates, so whatever the lights take from those
                // alarms already reflects the new mode.
                UpdateServitudeLights();
            } else {
                Line(CTrace::kWarning, AutomatonText("TreatAllCentralProxyAll - refund mode %d refused", mode));
            }
            break;
        case kCentralDumpingCoins:
        case kCentralDumpingTokens: {
            const bool coins = event.GetUserType() == kCentralDumpingCoins;
            // Dumping is accepted only outside a sale. When it is forwarded, no completion is sent
            // from here; in any other state the command is answered at once with value 3 and goes
            // no further.
            if (m_states.current == STATE_MAIN_NO_SALE) {
                // Set before the event is forwarded, so the flag is already up while the
                // maintenance automaton handles the token dump.
                if (!coins) m_dispenserTrashedItemPending = true;
                result = m_automatons[kMaintenanceAutomaton]->ForwardEvent(event);
                Line(CTrace::kInfo, coins ? "TreatAllCentralProxyAll - Forward DUMPING_CHS to MAINTENANCE_AUTOMATON"
                                          : "TreatAllCentralProxyAll - Forward DUMPING_TD to MAINTENANCE_AUTOMATON");
            } else {
                complete(coins ? kCompletionDumpingCoins : kCompletionDumpingTokens, 3);
                Line(CTrace::kInfo, coins ? "TreatAllCentralProxyAll - DUMPING_CHS not in STATE_MAIN_NO_SALE"
                                          : "TreatAllCentralProxyAll - DUMPING_TD not in STATE_MAIN_NO_SALE");
            }
            break;
        }
        case kCentralDeviceOff:
            // Unlike the dumping commands, this one has no state check: the alarm is raised and
            // the event forwarded whatever the main state is.
            SignalApplicationAlarm(kApplicationAlarmDeviceOff, true);
            result = m_automatons[kMaintenanceAutomaton]->ForwardEvent(event);
            Line(CTrace::kInfo,
                 "TreatAllCentralProxyAll - Forward CENTRAL_EVT_SEND_DEVICE_OFF to MAINTENANCE_AUTOMATON");
            break;
        default:
            result = ForwardToActive(event);
            break;
    }
    return EndOf("TreatAllCentralProxyAll", result);
}

// ----------------------------------------------------------------- security keys

int CApplication::TreatAllMsgComAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    if (event.GetUserType() == kMsgComSecurityKey) {
        if (m_securityKeys.Add(event, m_lines) == PendingSecurityKeys::EAdd::Added) {
            // Keys that arrive during a transaction stay in m_securityKeys and are not loaded
            // here, so the readers' keys do not change under a running sale. A later
            // UpdateSecurityKeys call has to load them.
            ISubAutomaton* active = Active();
            if (active == nullptr || !active->IsActiveTransaction()) UpdateSecurityKeys();
        }
    } else {
        result = ForwardToActive(event);
    }
    return EndOf("TreatAllMsgComAll", result);
}

// Hands the pending keys to the security service and the current readers. With nothing pending it
// returns before the START line, so a START/END pair in the trace means a load was really tried,
// though not that it succeeded; the returned code tells that.
int CApplication::UpdateSecurityKeys() {
    if (m_securityKeys.Empty()) return AUTOMATON_OK;
    Line(CTrace::kInfo, "START OF KEY UPDATE in the AUTOMATON");
    std::vector<ICmdReaderWriter*> readers;
    // Without mode access the list stays empty, and Load is still called with it.
    if (IModeAccess* mode = GetModeAccess()) mode->GetReaderWriterList(readers);
    const int result = m_securityKeys.Load(m_n.security, readers, m_lines);
    Line(CTrace::kInfo, "END OF KEY UPDATE in the AUTOMATON");
    return result;
}

// ----------------------------------------------------------------- ticket processing

void CApplication::SendLogonFailedEvent() {
    if (m_n.centralProxy == nullptr) return;
    // The record belongs to this function and is freed on return, so the pointer given to the
    // proxy is valid only for the length of the call.
    auto record = std::make_unique<RStatusEvent>();
    record->tagIndex = kLogonFailedEvent;
    record->value = m_settings.spsLogonFailedValue;
    (void)m_n.centralProxy->setStatusChangeEvent(kLogonFailedEvent, record.get());
}

// The cases are tested in order: a failed begin, then a pending agent card check, then a sale,
// then the fallback. An agent card check therefore wins even in STATE_MAIN_SALE, and the payment
// setup is skipped.
int CApplication::TreatTpBegin(const CKIVEvent& event) {
    std::int32_t device = 0;
    (void)event.GetLong(kTagTpDevice, device);
    const bool success = event.GetStatus() != 0;
    // One call both raises and clears the alarm: a status of 0 raises it, any other status clears
    // it.
    SignalApplicationAlarm(kApplicationAlarmTicketProcessing, !success);
    if (!success) {
        Line(CTrace::kError, "In TreatAllTPAll() - BeginUC rcv event failed");
        return AUTOMATON_OK;
    }
    if (m_agentCardCheck) {
        Line(CTrace::kInfo,
             "In TreatAllTPAll() - BeginUC received - Requesting CardInformation for Agent Card Detection Process !");
        // Only device 15 selects the current slot. Any other value selects the second one,
        // including the 0 that device starts with.
        const FareTicketSlot& slot = device == kFrontReaderDevice ? m_transaction.GetCurrentFareTicketSlot()
                                                                  : m_transaction.GetSecondFareTicketSlot();
        CardRequest input;
        input.requestNumber = slot.GetCode();
        input.reader = slot.GetDevice();
        if (m_n.ticketProcessing == nullptr ||
            m_n.ticketProcessing->GetCardInformation(&input) != ITicketProcessing::kQueued) {
            Line(CTrace::kError, "In TreatAllTPAll() - call tp GetCardInformation failed !");
            // Naming the current state as the next one and returning AUTOMATON_NEXT_STATE makes
            // the application enter the same state again instead of waiting for an answer that
            // will not come.
            m_states.next = m_states.current;
            return AUTOMATON_NEXT_STATE;
        }
        // m_agentCardCheck stays set on purpose: TreatTpCardInformation needs it to accept the
        // answer, and clears it then.
        return AUTOMATON_OK;
    }
    if (m_states.current == STATE_MAIN_SALE) {
        std::vector<std::int32_t> tokens;
        // A missing ticket-processing service leaves the list empty, so it ends in the same alarm
        // as a service with no saleable token. That alarm was cleared a moment earlier by the
        // successful begin.
        if (m_n.ticketProcessing != nullptr) m_n.ticketProcessing->GetSaleableTokens(tokens);
        if (tokens.empty()) {
            SignalApplicationAlarm(kApplicationAlarmTicketProcessing, true);
            Line(CTrace::kError, "TreatAllTPAll(): no saleable token defined by the TT");
        } else if (m_n.cash != nullptr) {
            const std::vector<std::uint32_t> list(tokens.begin(), tokens.end());
            // A failure of either cash command is only traced. The next step still runs and the
            // sleeping timer is armed in every case.
            if (m_n.cash->SetBillsAcceptationList(list) != 0)
                Line(CTrace::kError, "TreatAllTPAll(): error in SetBillsAcceptationList command");
            if (m_n.cash->GetPaymentMeans(0) != 0)
                Line(CTrace::kError, "TreatAllTPAll(): error in GetPaymentMeans command");
            ArmSleepingTimer();
        } else {
            SignalApplicationAlarm(kApplicationAlarmTicketProcessing, true);
        }
        return AUTOMATON_OK;
    }
    Line(CTrace::kError,
         "In TreatAllTPAll() - BeginUC rcv but no action taken... returning to BeginStateSale or BeginStateNoSale");
    m_states.next = m_states.current;
    return AUTOMATON_NEXT_STATE;
}

int CApplication::TreatTpCardInformation(const CKIVEvent& event) {
    // Cleared before reading, so an answer without a valid record cannot leave the previous card's
    // refuse code to be tested further down.
    m_cardInformation = CardInformationRecord{};
    const auto record = ReadExactRecord<CardInformationRecord>(event, kTagTpCardInformation);
    if (record)
        m_cardInformation = *record;
    else
        Line(CTrace::kError, "In TreatAllTPAll() - CardInformation without its 172-byte record");
    int result = AUTOMATON_OK;
    // Both conditions are needed: a good status without a record is handled as a failure.
    if (event.GetStatus() != 0 && record) {
        if (!m_agentCardCheck) {
            Line(CTrace::kError,
                 "In TreatAllTPAll() - CardInformation rcv but no action taken... returning to BeginStateSale or "
                 "BeginStateNoSale");
            m_states.next = m_states.current;
            return AUTOMATON_NEXT_STATE;
        }
        if (m_n.addValueReader != nullptr) m_n.addValueReader->StopPollingAddValue();
        FareTicketSlot& slot = m_transaction.GetCurrentFareTicketSlot();
        slot.FillFromCardInformation(&*record);
        Line(CTrace::kInfo, "In TreatAllTPAll() - CardInformation Ok, Verifing card type (reader ID is in arg)");
        Line(CTrace::kInfo, "In TreatAllTPAll() - CardInformation coded pin");
        // The slot must be filled first, because the identification reads the card information
        // back from it through a dereferenced pointer.
        if (PrepareAgentIdentification(*slot.GetCardInformation()) == agentid::kAccepted) {
            Beep(true);
            m_states.next = STATE_MAIN_MAINTENANCE;
            result = AUTOMATON_NEXT_STATE;
        } else if (m_mode == IN_SERVICE && MachineType() == 2) {
            // In this case the refusal is only flagged: no beep and no logon event are issued
            // here.
            m_cardRefused = true;
        } else {
            SendLogonFailedEvent();
            Beep(false);
        }
        // Reached by all three outcomes, so one card answer ends the check, whether the agent was
        // accepted or not.
        m_agentCardCheck = false;
        return result;
    }
    // Only refuse code 204 is reported to the central proxy. Other failures just beep, end the
    // check and re-enter the current state.
    if (m_cardInformation.refuseCode == kRefusedByTicketProcessing) SendLogonFailedEvent();
    Beep(false);
    Line(CTrace::kError, "In TreatAllTPAll() - CardInformation rcv event failed");
    m_agentCardCheck = false;
    m_states.next = m_states.current;
    return AUTOMATON_NEXT_STATE;
}

int CApplication::TreatTpAnalysis(const CKIVEvent& event) {
    const auto record = ReadExactRecord<AnalysisRecord>(event, kTagTpAnalysis);
    if (!record) {
        Line(CTrace::kError, "In TreatAllTPAll() - Analysis without its 32-byte record");
        return AUTOMATON_OK;
    }
    // Copying into a byte array lets the fields be read by offset, with no alignment concerns:
    // byte 1 is the value, bytes 16 to 19 the count, and byte 28 the flag tested below.
    std::uint8_t bytes[sizeof(AnalysisRecord)];
    std::memcpy(bytes, &*record, sizeof bytes);
    m_analysisValue = bytes[1];
    DisplayScreen(10);
    std::int32_t count = 0;
    std::memcpy(&count, bytes + 16, sizeof count);
    // Screen 10 is already up and is replaced only in some cases. Flag 0 with value 5 gives screen
    // 9, and with value 0 screen 8. Flag 1 with count 0 gives 9; flag 1 with count 2 keeps screen
    // 10 and goes on to start a sale.
    if (bytes[28] == 0) {
        DisplayScreen(m_analysisValue > 0 ? 9 : 8);
    } else if (count <= 0) {
        DisplayScreen(9);
    } else if (!m_saleStarting && Active() == nullptr) {
        Line(CTrace::kInfo, "In TreatAllTPAll() - Starting SALES_AUTOMATON in STATE_SALES_REPLACEMENT_START");
        // Once the sales automaton has started, the same analysis event is sent through OnEvent
        // again, so that the new automaton can receive it. If the start fails, the event is not
        // replayed and a state change is requested.
        if (!StartSalesAutomaton(27, true)) return AUTOMATON_NEXT_STATE;
        (void)OnEvent(event);
    }
    return AUTOMATON_OK;
}

// An active automaton takes every answer, and the handlers above run only when there is none.
// Outside the two main states, or for an unknown answer, the event is dropped with AUTOMATON_OK.
int CApplication::TreatAllTPAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    if (Active() != nullptr) {
        result = ForwardToActive(event);
    } else if (m_states.current == STATE_MAIN_SALE || m_states.current == STATE_MAIN_NO_SALE) {
        switch (event.GetUserType()) {
            case kTpBegin:
                result = TreatTpBegin(event);
                break;
            case kTpCardInformation:
                result = TreatTpCardInformation(event);
                break;
            case kTpAnalysis:
                result = TreatTpAnalysis(event);
                break;
            default:
                break;
        }
    }
    Line(CTrace::kPrintf, "End of TreatAllTPAll() ");
    return result;
}
