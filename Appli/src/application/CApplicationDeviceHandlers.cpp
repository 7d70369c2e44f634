// The application's handlers of the card readers, the servitude, the cash
// service, the alarm manager, the dispensers, the card receiver, the
// add-value reader, the version manager, the counters and the printer.
#include <set>

#include "Appli/src/application/CApplication.h"
#include "Appli/src/application/EventRecords.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Appli/src/sales/transaction/UnusableTicketReport.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/CHistories.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "KivCore/PeripheralStatusRecord.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cardreceiver/IApplicationReceiver.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/cscreader/IApplicationReader.h"

namespace {

// Card reader events.
constexpr std::int16_t kReaderCardDetected = 1;
constexpr std::int16_t kReaderCardRemoved = 2;
constexpr std::int16_t kReaderDetectionStarted = 6;
// Servitude events and their tags.
constexpr std::int16_t kServitudeDoor = 1;
constexpr std::int16_t kServitudeLogIn = 16;
constexpr std::uint16_t kTagDoorNumber = 3;
constexpr std::uint16_t kTagDoorState = 4;
// Cash service events and tags.
constexpr std::int16_t kCashCoinInsertion = 2;
constexpr std::int16_t kCashPaymentMeans = 11;
constexpr std::int16_t kCashPassengerDetected = 51;
constexpr std::int16_t kCashAutoDumping = 63;
constexpr std::int16_t kCashErrorCode = 65;
constexpr std::uint16_t kTagPaymentMeans = 16;
constexpr std::uint16_t kTagErrorCode = 34;
// Alarm events' tags and the alarms the handler acts on.
constexpr std::uint16_t kTagAlarmComponent = 0;
constexpr std::uint16_t kTagAlarmNumber = 1;
constexpr std::uint16_t kTagAlarmState = 2;
constexpr std::int16_t kFrontReaderAlarm = 1;
constexpr std::int16_t kServitudePowerOff = 3;
constexpr std::int16_t kServitudeBatteryUnavailable = 4;
constexpr std::int16_t kNoBillChange = 102;
// Dispenser events and tags.
constexpr std::int16_t kDispenserNone = 0;
constexpr std::int16_t kDispenserTrashed = 13;
constexpr std::int16_t kDispenserDistributeReport = 16;
constexpr std::int16_t kDispenserPrepareCard = 23;
constexpr std::int16_t kDispenserEjected = 28;
constexpr std::int16_t kDispenserDumpEnd = 37;
constexpr std::int16_t kDispenserDumpDone = 40;
constexpr std::int16_t kDispenserErrorCode = 43;
constexpr std::uint16_t kTagTrashCommand = 14;
constexpr std::uint16_t kTagTrashReport = 4;
constexpr std::uint16_t kTagDistributeReport = 5;
constexpr std::uint16_t kTagDispenserError = 27;
constexpr std::int32_t kCommandKeep = 6;
// Add-value reader events.
constexpr std::int16_t kAddValueCardDetected = 0;
constexpr std::int16_t kAddValueCardInvalid = 1;
// The recyclers' note counters.
constexpr int kRecyclerCounters[2] = {607, 608};

// The payment-means record: up to 100 values and their count.
struct PaymentMeansRecord {
    std::uint32_t values[101];
    std::uint32_t count;
};
// ReadExactRecord takes this record from an event tag, so its size is pinned: 101 values of 4
// bytes plus the 4-byte count make 408. A field added or widened stops the build here.
static_assert(sizeof(PaymentMeansRecord) == 408);

// The trash and distribute reports: the container first.
struct TrashReport {
    std::int32_t container;
    // The handlers below use only the container, but this field keeps the record at its 8 bytes
    // for both tags read through it.
    std::int32_t second;
};
static_assert(sizeof(TrashReport) == 8);

// Gives the trace text for the command under which an item was trashed. Numbers without a text,
// such as 5, give nullptr, so the caller tests the result before tracing it.
const char* TrashCommandText(std::int32_t command) {
    switch (command) {
        case 0:
            return "TreatAllMediaDispenserAll - Item Trashed on CMD_NONE";
        case 1:
            return "TreatAllMediaDispenserAll - Item Trashed on CMD_PERPARE_CARD";
        case 2:
            return "TreatAllMediaDispenserAll - Item Trashed on CMD_DISTRIBUTE";
        case 3:
            return "TreatAllMediaDispenserAll - Item Trashed on CMD_TEST";
        case 4:
            return "TreatAllMediaDispenserAll - Item Trashed on CMD_PUTINTOSERVICE";
        case 6:
            return "TreatAllMediaDispenserAll - Item Trashed on CMD_KEEP";
        case 7:
            return "TreatAllMediaDispenserAll - Item Trashed on CMD_RW";
        case 8:
            return "TreatAllMediaDispenserAll - Item Trashed on CMD_EJECT";
        default:
            return nullptr;
    }
}

}  // namespace

// Traces the result and hands it back unchanged, so a handler can finish with a single return.
// When the argument is itself a forwarding call, that call has run before the end trace is
// written.
int CApplication::EndOf(const char* handler, int result) {
    Line(CTrace::kPrintf, AutomatonText("End of %s() [%d]", handler, result));
    return result;
}

// Returns AUTOMATON_OK when no automaton is active, which looks the same as an event handled well.
// Handlers that do something else while idle therefore test Active() themselves first.
int CApplication::ForwardToActive(const CKIVEvent& event) {
    ISubAutomaton* active = Active();
    return active != nullptr ? active->ForwardEvent(event) : AUTOMATON_OK;
}

// Lets the maintenance automaton follow events while it is not the active one. It is skipped when
// active, because ForwardToActive then delivers the same event and it would get it twice. Its
// result is dropped.
void CApplication::ForwardToIdleMaintenance(const CKIVEvent& event) {
    if (m_activeAutomaton != kMaintenanceAutomaton) (void)m_automatons[kMaintenanceAutomaton]->ForwardEvent(event);
}

// False when there is no alarm manager or the state cannot be read, so an unknown alarm counts as
// not active. Only a record value of 1 means raised.
bool CApplication::IsAlarmActive(std::int16_t component, std::int16_t alarm) const {
    SAlarmRecord record{};
    return m_n.alarmManager != nullptr && m_n.alarmManager->GetAlarmState(component, alarm, record) == 0 &&
           record.value == 1;
}

// Returns 0 without a mode access. Callers handle 1 and 2 and treat any other number as no machine
// type.
int CApplication::MachineType() const {
    IModeAccess* const mode = GetModeAccess();
    return mode != nullptr ? mode->GetMachineType() : 0;
}

// Redraws the idle screens for the machine type: type 1 gets screen 6, type 2 gets screen 7 and
// then 10. Any other type leaves the display alone and only traces an error.
void CApplication::ShowIdleSelection() {
    const int machineType = MachineType();
    if (machineType == 1) {
        DisplayScreen(6);
    } else if (machineType == 2) {
        DisplayScreen(7);
        DisplayScreen(10);
    } else {
        Line(CTrace::kError, "DisplayScreenSelection : No machine Type");
    }
}

// ----------------------------------------------------------------- card readers

int CApplication::RestartFrontDetection() {
    // A missing front reader counts as success, and the null test must stay first because it
    // guards the call after it.
    if (m_n.frontReader == nullptr || m_n.frontReader->StartDetection() == 0) return AUTOMATON_OK;
    Line(CTrace::kError, "In TreatAllReaderAll() - Error on FRONT_READER_COMP StartDetection");
    return AUTOMATON_FAILED;
}

// The order of the branches decides who sees the event. Card removals and failed detection starts
// are handled here even while an automaton is active; everything else goes to the active
// automaton, and a detected card starts the agent check only when there is none.
int CApplication::TreatAllReaderAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    const std::int16_t type = event.GetUserType();
    if (type == kReaderCardRemoved) {
        if (m_n.frontReader != nullptr) {
            m_cardRefused = false;
            // On a removal the automaton's own result is dropped; the value returned depends only
            // on whether detection could be restarted.
            if (Active() != nullptr) {
                (void)ForwardToActive(event);
            } else if (m_mode == IN_SERVICE && MachineType() == 2) {
                DisplayScreen(7);
                DisplayScreen(10);
            }
            // Detection is started again after a removal only if the application had it running;
            // otherwise the reader is left as it is.
            if (m_frontReaderDetectionStarted) {
                result = RestartFrontDetection();
                Line(CTrace::kInfo, "In TreatAllReaderAll() - StartDetection() after a CardRemoved");
            }
        }
    } else if (type == kReaderDetectionStarted && event.GetStatus() != 1) {
        // Status 1: the detection started.
        if (m_n.frontReader != nullptr) {
            result = RestartFrontDetection();
            Line(CTrace::kInfo, "In TreatAllReaderAll() - Redo StartDetection() because the previous one failed");
        }
    } else if (Active() != nullptr) {
        result = ForwardToActive(event);
    } else if (type == kReaderCardDetected &&
               (m_states.current == STATE_MAIN_SALE || m_states.current == STATE_MAIN_NO_SALE)) {
        // Reached only with no active automaton and in one of the two idle main states, so a card
        // shown in any other state is ignored.
        result = StartAgentCardCheck(event);
    }
    return EndOf("TreatAllReaderAll", result);
}

// Decides what a card shown to the idle machine leads to. The tests run in a fixed order: a
// version alarm drops the card, then a simulated reader, then a ticket processing alarm, and only
// after those does the normal check begin a transaction.
int CApplication::StartAgentCardCheck(const CKIVEvent& event) {
    Line(CTrace::kInfo, "In TreatAllReaderAll() - (state = STATE_MAIN_NO_SALE) a Card Detected !");
    // Simulation matters only for cards from the front reader; a card from another source takes
    // the normal path even if the front reader is simulated.
    const bool simulated =
        event.GetSource() == FRONT_READER_COMP && m_n.frontReader != nullptr && m_n.frontReader->IsSimulated();
    const bool ticketProcessingAlarm = IsAlarmActive(TT_COMP, 0);
    // This test comes before both ways into maintenance, so during a version activation the card
    // changes neither the state nor the agent profile.
    if (IsAlarmActive(VERSION_COMP, 0)) {
        Line(CTrace::kWarning, "In TreatAllReaderAll() - EOD activation in progress => bypass CSC card analysis");
        return AUTOMATON_OK;
    }
    if (simulated) {
        // Safe form: only a configured fallback agent is admitted on a simulated reader.
        AgentProfile fallback;
        // Without a configured fallback agent the card is refused with the refusal beep and the
        // state stays as it is.
        if (!m_identification.FallbackAgent(fallback)) {
            Line(CTrace::kWarning,
                 "In TreatAllReaderAll() - card on a simulated reader refused: no fallback agent is configured");
            Beep(false);
            return AUTOMATON_OK;
        }
        // The profile is stored and published before the maintenance state is requested, so the
        // agent is already in place when that state is entered.
        m_agentProfile = fallback;
        PublishAgent();
        m_reenterMaintenance = true;
        Line(CTrace::kWarning,
             AutomatonText("In TreatAllReaderAll() - switching to maintenance (reader is simulated and card has been "
                           "detected), fallback agent %d",
                           fallback.agentId));
        m_states.next = STATE_MAIN_MAINTENANCE;
        return AUTOMATON_NEXT_STATE;
    }
    if (ticketProcessingAlarm) {
        // Safe form: the card alone admits no one; the maintenance opens at its identification.
        m_agentProfile.Reset();
        // Published after the reset, so that the emptied profile goes out and not that of an
        // earlier agent.
        PublishAgent();
        Line(CTrace::kWarning,
             "In TreatAllReaderAll() - ticket processing in alarm: the maintenance opens at its identification");
        m_states.next = STATE_MAIN_MAINTENANCE;
        return AUTOMATON_NEXT_STATE;
    }
    m_agentCardCheck = true;
    // The component the card came from is passed on, so the transaction begins on the reader that
    // saw the card. The check goes on after this method returns; AUTOMATON_OK here only means that
    // it was started.
    if (!m_tpRequests.CallTpBeginTransactionForCsc(static_cast<std::uint16_t>(event.GetSource()))) {
        Line(CTrace::kError, "In TreatAllReaderAll() - Error while calling CallTpBeginTransactionForCsc");
        // Asking for the current state as the next one requests a fresh entry into it after the
        // failed call.
        m_states.next = m_states.current;
        return AUTOMATON_NEXT_STATE;
    }
    return AUTOMATON_OK;
}

// A beep of the PC: recorded in the trace, no speaker here.
void CApplication::Beep(bool accepted) {
    if (accepted)
        Line(CTrace::kInfo, "Beep - agent accepted: 4 x 440 Hz 200 ms, 80 ms apart");
    else
        Line(CTrace::kInfo, "Beep - agent refused: 2 x 262 Hz 1000 ms, 100 ms apart");
}

// ----------------------------------------------------------------- servitude

void CApplication::OpenMaintenanceOnDoor(const char* wrongStateText) {
    // Maintenance opens on a door only if degraded identification is allowed and the application
    // is not waiting for a new mode. The caller's text tells in the trace which event was turned
    // down, with the state number.
    if (!IsDegradedIdentificationAllowed() || m_states.current == STATE_MAIN_WAIT_NEW_MODE) {
        Line(CTrace::kInfo, AutomatonText("%s [%d]", wrongStateText, m_states.current));
        return;
    }
    // A second door event while the maintenance is already active must not start its selection
    // again.
    if (m_activeAutomaton == kMaintenanceAutomaton) return;
    // The intrusion count is started before the maintenance takes over. Its result is dropped, so
    // the maintenance opens whether or not the cash service could start it.
    if (m_n.cash != nullptr) (void)m_n.cash->StartCountIntrusion();
    SetActive(kMaintenanceAutomaton);
    (void)m_automatons[kMaintenanceAutomaton]->StartSelection();
}

// A door event opens the maintenance only while the machine is not in service; in service it is
// just traced. Whatever was decided, the event then goes to the maintenance and to the active
// automaton.
int CApplication::TreatAllServitudeAll(const CKIVEvent& event) {
    const std::int16_t type = event.GetUserType();
    std::uint32_t door = 0;
    std::int32_t doorState = 0;
    // Both tags must be readable, since the starting zeros would pass for door 0 in state 0. Door
    // 0 or 1 with state 0 or 3 counts as opened: door 1 in state 3 does, door 2 or state 1 does
    // not.
    const bool doorOpened = event.GetULong(kTagDoorNumber, door) == 0 && event.GetLong(kTagDoorState, doorState) == 0 &&
                            door <= 1 && (doorState == 0 || doorState == 3);
    IModeAccess* const mode = GetModeAccess();
    // Without a mode access the machine counts as not in service, so an opened door can lead to
    // the maintenance.
    const bool inService = mode != nullptr && mode->GetCurrentMode() == IN_SERVICE;
    if (type == kServitudeDoor && doorOpened) {
        Line(CTrace::kInfo, "A door is opened ==> Switch to maintenance ???? ");
        if (inService)
            Line(CTrace::kInfo, "TreatAllServitudeAll - KIV is in Service Wait Alarm Raise");
        else
            OpenMaintenanceOnDoor("Door Open and wrong state");
        // Door 1 flips the display in service as well as out of it, independently of whether the
        // maintenance was opened.
        if (door == 1 && m_n.mmi != nullptr) m_n.mmi->FlipDisplay();
    } else if (type == kServitudeLogIn && doorOpened && !inService) {
        Line(CTrace::kInfo, "Start Log In Process");
        OpenMaintenanceOnDoor("Door Open and wrong state1");
    }
    // If the maintenance was made active just above, this call does nothing and the forward to the
    // active automaton delivers the event, so it still arrives exactly once.
    ForwardToIdleMaintenance(event);
    return EndOf("TreatAllServitudeAll", ForwardToActive(event));
}

// ----------------------------------------------------------------- cash service

void CApplication::RunAutoDumping() {
    // The limits are read from the ini file at each run, with 100 notes as the full mark and 10
    // notes to move as defaults.
    int full = 100;
    int number = 10;
    const CIniFile ini("Rororoduz");
    (void)ini.GetIntKey("RecyclerConf", "Full", full, 100);
    (void)ini.GetIntKey("RecyclerConf", "AutoDumpingNumber", number, 10);
    bool isFull[2] = {};
    for (int recycler = 0; recycler < 2; ++recycler) {
        std::int32_t count = 0;
        // A recycler is full from the mark upwards. A missing counter service or a failed read
        // leaves it not full, so nothing is moved on an unknown count. With a mark of 100, counts
        // of 100 and 99 give full and not full, hence selector 11.
        isFull[recycler] = m_n.maintenanceCounter != nullptr &&
                           m_n.maintenanceCounter->GetValue(kRecyclerCounters[recycler], count) == 0 && count >= full;
    }
    // Zero stands for nothing to dump and skips the move. Two full recyclers are emptied by one
    // call with their own selector, 13, not by two calls.
    std::uint32_t selector = 0;
    if (isFull[0] && isFull[1]) {
        Line(CTrace::kInfo, "TreatAllRororoduzAll - Auto Dump Two Recycler");
        selector = 13;
    } else if (isFull[0]) {
        Line(CTrace::kInfo, "TreatAllRororoduzAll - Auto Dump first recycler");
        selector = 11;
    } else if (isFull[1]) {
        Line(CTrace::kInfo, "TreatAllRororoduzAll - Auto Dump second recycler");
        selector = 12;
    }
    if (selector != 0 && m_n.cash != nullptr)
        (void)m_n.cash->MoveIntoBox(5, selector, static_cast<std::uint32_t>(number));
    Line(CTrace::kInfo, "TreatAllRororoduzAll - RORORODUZ_EVT_USERTYPE_AUTO_DUMPING End");
}

// Shared by the cash and dispenser handlers, which pass their own tag and their name for the
// trace. A record that cannot be read is traced and nothing reaches the display side.
void CApplication::StorePeripheralStatus(const CKIVEvent& event, std::uint16_t tag, const char* handler) {
    const auto record = ReadExactRecord<PeripheralStatusRecord>(event, tag);
    if (!record) {
        Line(CTrace::kError, AutomatonText("%s - RORORODUZ_EVT_USERTYPE_ERROR_CODE Get Tag Error ***", handler));
        return;
    }
    // This only picks the wording of the trace; the record is stored in the same way in and out of
    // service.
    const bool outOfService = m_mode != IN_SERVICE || m_activeAutomaton == kMaintenanceAutomaton;
    Line(CTrace::kInfo,
         AutomatonText(outOfService ? "%s - SetCurrentModuelError OOS" : "%s - SetCurrentModuelError", handler));
    if (m_n.mmi != nullptr) m_n.mmi->StorePeripheralStatus(*record);
}

// Works in three steps: the application's own treatment, then a copy to the maintenance if it is
// not active, then either the active automaton or, when there is none, the idle reactions at the
// end.
int CApplication::TreatAllRororoduzAll(const CKIVEvent& event) {
    const std::int16_t type = event.GetUserType();
    if (type == kCashPaymentMeans) {
        if (const auto means = ReadExactRecord<PaymentMeansRecord>(event, kTagPaymentMeans)) {
            std::string text = "In TreatAllRororoduzAll() - accepted bills list received is : ";
            // Remembers the values already written so that each appears once: a list of 5, 5, 10
            // is traced as "5$ 10$". Still empty after the loop, it means that the list held
            // nothing.
            std::set<std::uint32_t> shown;
            // The count comes with the event, so it is capped at the 101 slots of the array; a
            // larger one would make the loop read past its end.
            const std::uint32_t count = std::min<std::uint32_t>(means->count, 101);
            for (std::uint32_t i = 0; i < count; ++i)
                if (shown.insert(means->values[i]).second) text += std::to_string(means->values[i]) + "$ ";
            Line(CTrace::kInfo, shown.empty() ? text + "Empty !" : text);
        } else {
            Line(CTrace::kError, "TreatAllRororoduzAll - GetTag RORORODUZ_EVT_TAG_PAYMENT_MEANS_LIST  failed");
        }
    } else if (type == kCashAutoDumping) {
        Line(CTrace::kInfo, "TreatAllRororoduzAll - RORORODUZ_EVT_USERTYPE_AUTO_DUMPING");
        RunAutoDumping();
    } else if (type == kCashErrorCode) {
        StorePeripheralStatus(event, kTagErrorCode, "TreatAllRororoduzAll");
    }
    ForwardToIdleMaintenance(event);
    int result = AUTOMATON_OK;
    if (Active() != nullptr) {
        result = ForwardToActive(event);
    } else if (type == kCashCoinInsertion) {
        // An inserted coin reaches the sales automaton even though it is not active; it is not
        // made active here, which is left to the automaton's own treatment of the event.
        result = m_automatons[kSalesAutomaton]->ForwardEvent(event);
    } else if (type == kCashPassengerDetected && m_states.current == STATE_MAIN_SALE && m_settings.enableSleepingMode) {
        // A detected passenger wakes the idle screens only in the sale state and only when
        // sleeping mode is enabled.
        WakeUpIdleSelection();
    } else if (type == kCashPaymentMeans && m_mode == IN_SERVICE) {
        Line(CTrace::kInfo, "DisplayScreenSelection : KIV in service and PaymentMeans");
        ShowIdleSelection();
        // Type 1 sells tokens, so a new list of payment means also calls for a fresh count of what
        // can be sold.
        if (MachineType() == 1) {
            m_addValueCardDetected = false;
            UpdateSaleableTokenCount();
        }
    }
    return EndOf("TreatAllRororoduzAll", result);
}

// Brings the idle selection back after a passenger is detected or the screen is touched. Type 1
// begins a token transaction and draws no screen here; type 2 redraws its two screens. The
// sleeping delay starts over for every type.
void CApplication::WakeUpIdleSelection() {
    Timer(APPLICATION_TIMER_SLEEPING).Disarm();
    const int machineType = MachineType();
    if (machineType == 1) {
        (void)m_tpRequests.CallTpBeginTransactionForToken(TestMode());
        Line(CTrace::kInfo, "DisplayScreenSelection : Click on MMI detected");
    } else if (machineType == 2) {
        DisplayScreen(7);
        DisplayScreen(10);
    } else {
        Line(CTrace::kError, "DisplayScreenSelection : No machine Type");
    }
    ArmSleepingTimer();
}

// The callers that redraw the idle selection disarm the timer first and call this last, so the
// delay counts from the end of the redraw.
void CApplication::ArmSleepingTimer() {
    (void)Timer(APPLICATION_TIMER_SLEEPING).Arm(static_cast<std::uint32_t>(m_settings.sleepingModeTimeoutMs));
}

// ----------------------------------------------------------------- alarms

void CApplication::FollowAddValueAvailability() {
    // Evaluated once, so that the reader's polling and the button on the screen follow the same
    // answer. Reader and display are each optional.
    const bool available = IsAddValueAvailable();
    if (m_n.addValueReader != nullptr) {
        if (available)
            m_n.addValueReader->StartPollingAddValue();
        else
            m_n.addValueReader->StopPollingAddValue();
    }
    if (m_n.mmi != nullptr) (void)m_n.mmi->ShowAddValueButton(available);
}

// Updates the unavailability flags, the add-value reader and the power timer from one alarm event,
// refreshes icons and lights once at the end, then passes the event on. The incident history gets
// the event first, even when its tags are incomplete.
int CApplication::TreatAllAlarmAll(const CKIVEvent& event) {
    (void)m_histories.Incidents().Filter(event, m_pTrace.get());
    std::int16_t component = 0;
    std::int16_t alarm = 0;
    std::uint32_t state = 0;
    // All three tags are needed. An incomplete event changes no flag or timer, but it still
    // reaches the active automaton below.
    const bool complete = event.GetShort(kTagAlarmComponent, component) == 0 &&
                          event.GetShort(kTagAlarmNumber, alarm) == 0 && event.GetULong(kTagAlarmState, state) == 0;
    // The two flags collect what the branches ask for, so that icons, lights and screens are
    // redrawn at most once per event.
    bool lights = false;
    bool dispenserChange = false;
    if (!complete) {
        Line(CTrace::kInfo, "TreatAllAlarmAll - alarm event without its component, alarm or state");
    } else {
        const bool raised = state == 1;
        if (component == ALARM_COMP) {
            // A negative index means that the alarm has no unavailability flag; such an alarm asks
            // for no refresh in this branch.
            const int index = UnavailabilityIndexOf(alarm);
            if (index >= 0) {
                // The flag is 1 while the alarm is raised, and also whenever the device itself is
                // absent. Clearing the alarm of an absent device therefore leaves 1; with the
                // device present it gives 0.
                m_unavailability[static_cast<std::size_t>(index)] =
                    (UnavailabilityDevice(index) == nullptr || raised) ? 1 : 0;
                if (index == 2) {
                    Line(CTrace::kPrintf, AutomatonText("for m_cscDispenserKo l_state [%d]", raised ? 1 : 0));
                    Line(CTrace::kPrintf, AutomatonText("m_HWstate.m_cscDispenserKo [%d]",
                                                        m_unavailability[static_cast<std::size_t>(index)]));
                }
                // Done after the flag has been stored, so that the availability is worked out with
                // the new value in place.
                if (index == 7 || index == 14) FollowAddValueAvailability();
                lights = true;
                // Both raising and clearing one of these alarms count as a change, since either
                // can alter what the idle selection offers.
                if (alarm == 4 || alarm == 5 || alarm == 6 || alarm == 8 || alarm == 16) dispenserChange = true;
            }
        }
        if (component == RORORODUZ_COMP && alarm == kNoBillChange) lights = true;
        // The serial number is read when the alarm clears, that is, once the front reader is
        // reported back.
        if (component == FRONT_READER_COMP && alarm == kFrontReaderAlarm && !raised && m_n.frontReader != nullptr)
            m_n.frontReader->ReadMfrcSerialNumber();
        // Power off and battery unavailable share one timer, each with its own delay. The latest
        // one raised sets the delay: battery unavailable after power off replaces the running time
        // with upsDeadTimeoutMs.
        if (component == SERVITUDE_COMP && (alarm == kServitudePowerOff || alarm == kServitudeBatteryUnavailable)) {
            const bool powerOff = alarm == kServitudePowerOff;
            if (raised) {
                Line(CTrace::kInfo,
                     powerOff ? "raise SERVITUDE_ALARM_POWER_OFF" : "raise SERVITUDE_ALARM_BATTERY_UNAVAILABLE");
                Timer(APPLICATION_TIMER_UPS).Disarm();
                (void)Timer(APPLICATION_TIMER_UPS)
                    .Arm(static_cast<std::uint32_t>(powerOff ? m_settings.upsTimeoutMs : m_settings.upsDeadTimeoutMs));
            } else {
                if (powerOff) Line(CTrace::kInfo, "clear SERVITUDE_ALARM_POWER_OFF");
                Timer(APPLICATION_TIMER_UPS).Disarm();
            }
        }
        if (component == ADDVALUE_CSC_COMP) FollowAddValueAvailability();
    }
    // Comes after all the branches, so that icons and lights are drawn from the updated flags.
    if (lights) {
        UpdateMMIicons();
        UpdateServitudeLights();
    }
    int result = AUTOMATON_OK;
    if (Active() != nullptr) {
        result = ForwardToActive(event);
    } else if (m_states.current == STATE_MAIN_SALE && dispenserChange) {
        // The sleeping timer is stopped during the redraw and started again after it, so that the
        // screens just shown get a full delay.
        Timer(APPLICATION_TIMER_SLEEPING).Disarm();
        Line(CTrace::kInfo, "DisplayScreenSelection : state main sale and no alarm");
        ShowIdleSelection();
        ArmSleepingTimer();
    }
    return EndOf("TreatAllAlarmAll", result);
}

// ----------------------------------------------------------------- dispensers

void CApplication::TreatCardPrepared(const CKIVEvent& event) {
    Line(CTrace::kInfo, "TreatAllMediaDispenserAll - DISPENSER_EVT_USERTYPE_CD_PREPARE_CARD received");
    m_cardPrepareInProgress = false;
    // The preparation is over whatever the outcome; a status of zero means that no card is ready.
    m_cardPrepared = event.GetStatus() != 0;
}

// Builds and sends the report of a ticket that was trashed or kept. It reads the token slot of the
// transaction, so it must run before that slot is reset.
void CApplication::SendUnusableTicketReport(const CKIVEvent& event) {
    // Stays 0 when the tag is missing, so the item is then traced as trashed on CMD_NONE.
    std::int32_t command = 0;
    (void)event.GetLong(kTagTrashCommand, command);
    if (const char* text = TrashCommandText(command)) Line(CTrace::kInfo, text);
    IModeAccess* const mode = GetModeAccess();
    // No report is sent while an agent session is open; the command has been traced by then.
    if (mode != nullptr && mode->IsAgentSessionOpen()) return;
    UnusableTicket ticket;
    // The container of the last distribution is the starting value, and a readable trash report
    // replaces it. With 3 remembered and 5 reported, 5 is sent; on an event of type
    // kDispenserNone, 3 stays.
    ticket.containerId = static_cast<std::uint16_t>(m_lastContainerId);
    if (event.GetUserType() == kDispenserTrashed) {
        if (const auto report = ReadExactRecord<TrashReport>(event, kTagTrashReport))
            ticket.containerId = static_cast<std::uint16_t>(report->container);
    }
    FareTicketSlot& slot = m_transaction.GetTokenFareTicketSlot();
    // With no ticket in the slot, the serial number and the ticket type keep the defaults of the
    // record and the report still goes out.
    if (const IFareTicket* token = slot.GetTicket()) {
        ticket.physicalHigh = slot.GetCardInformation()->CardSerialNumberMSB;
        ticket.physicalLow = slot.GetCardInformation()->CardSerialNumberLSB;
        ticket.ticketType = static_cast<std::uint16_t>(token->GetProductCode());
    }
    // Only command 6 marks the ticket as kept; any other command, including a missing one, marks
    // it as trashed.
    ticket.situation = command == kCommandKeep ? kSituationKept : kSituationTrashed;
    if (mode != nullptr) {
        ticket.serviceProvider = static_cast<std::uint8_t>(mode->GetServiceProviderID());
        ticket.station = static_cast<std::uint8_t>(mode->GetStationId());
    }
    STransactionReport report = BuildUnusableTicketReport(ticket);
    Line(CTrace::kInfo, AutomatonText("TreatAllMediaDispenserAll - transaction 11: physical id %u %u, ticket type %u, "
                                      "container %u, situation %u, service provider %u, station %u",
                                      ticket.physicalHigh, ticket.physicalLow, ticket.ticketType, ticket.containerId,
                                      ticket.situation, ticket.serviceProvider, ticket.station));
    // The proxy gets a pointer to a local variable, which is valid only until this method returns.
    if (m_n.centralProxy != nullptr) (void)m_n.centralProxy->setTransactionEvent(&report);
}

// The order matters: remember the container, send the report, reset the slot, then forward. The
// report needs the slot still filled, and the active automaton receives the event with the slot
// already reset.
int CApplication::TreatAllMediaDispenserAll(const CKIVEvent& event) {
    const std::int16_t type = event.GetUserType();
    // An event of type kDispenserNone counts as a trashed item only while one is pending.
    const bool trashed = type == kDispenserTrashed || (type == kDispenserNone && m_dispenserTrashedItemPending);
    if (type == kDispenserPrepareCard) TreatCardPrepared(event);
    if (type == kDispenserDistributeReport) {
        // An unreadable record leaves the previous container in place for the next report.
        if (const auto report = ReadExactRecord<TrashReport>(event, kTagDistributeReport))
            m_lastContainerId = report->container;
    }
    if (trashed) SendUnusableTicketReport(event);
    // An ejected item also empties the slot, but without a report.
    if (trashed || type == kDispenserEjected) m_transaction.ResetTokenFareTicketSlot();
    const int result = ForwardToActive(event);
    // The end of a dump closes the pending item. The flag is cleared last, after the maintenance
    // has been given the event, and from then on kDispenserNone no longer means a trashed item.
    if (m_dispenserTrashedItemPending && (type == kDispenserDumpEnd || type == kDispenserDumpDone)) {
        ForwardToIdleMaintenance(event);
        m_dispenserTrashedItemPending = false;
    }
    if (type == kDispenserErrorCode) StorePeripheralStatus(event, kTagDispenserError, "TreatAllMediaDispenserAll");
    return EndOf("TreatAllMediaDispenserAll", result);
}

// Follows the same events as the media dispenser but sends no unusable-ticket report and remembers
// no container; it tracks the card preparation and empties the token slot before forwarding.
int CApplication::TreatAllCscDispenserAll(const CKIVEvent& event) {
    const std::int16_t type = event.GetUserType();
    if (type == kDispenserPrepareCard) TreatCardPrepared(event);
    if (type == kDispenserTrashed || type == kDispenserEjected ||
        (type == kDispenserNone && m_dispenserTrashedItemPending))
        m_transaction.ResetTokenFareTicketSlot();
    return EndOf("TreatAllMediaDispenserAll", ForwardToActive(event));
}

// ----------------------------------------------------------------- other sources

int CApplication::TreatAllCscReceiverAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    if (Active() != nullptr) {
        result = ForwardToActive(event);
    } else if (m_n.receiver != nullptr) {
        // With no automaton active nobody would deal with the card, so the receiver is told to
        // give it back.
        Line(CTrace::kWarning, "Wrong state for return Card");
        (void)m_n.receiver->ReturnReceiverCard();
    }
    return EndOf("TreatAllMediaDispenserAll", result);
}

int CApplication::TreatAllAddValueAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    const std::int16_t type = event.GetUserType();
    if (Active() != nullptr) {
        result = ForwardToActive(event);
    } else if (type == kAddValueCardDetected || type == kAddValueCardInvalid) {
        // While idle, a valid and an invalid card both start a sale: the flag is set and the sales
        // automaton made active before it receives the event. Other idle events are dropped.
        m_addValueCardDetected = true;
        Line(CTrace::kInfo, type == kAddValueCardDetected ? "ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION Received"
                                                          : "ADDVAlUE_EVT_USERTYPE_CARD_INVALID_ERROR Received");
        SetActive(kSalesAutomaton);
        result = m_automatons[kSalesAutomaton]->ForwardEvent(event);
    }
    return EndOf("TreatAllAddValueAll", result);
}

int CApplication::TreatAllVersionAll(const CKIVEvent& event) {
    // Version events are passed on only while the active automaton is in a transaction; otherwise
    // they are dropped and the result is AUTOMATON_OK.
    ISubAutomaton* active = Active();
    const int result = active != nullptr && active->IsActiveTransaction() ? active->ForwardEvent(event) : AUTOMATON_OK;
    return EndOf("TreatAllVersionAll", result);
}

int CApplication::TreatAllMaintenanceCounterAll(const CKIVEvent& event) {
    int result = AUTOMATON_OK;
    // Only user type 1 is forwarded. The maintenance receives it whether active or not, and the
    // result is that of the active automaton.
    if (event.GetUserType() == 1) {
        ForwardToIdleMaintenance(event);
        result = ForwardToActive(event);
    }
    return EndOf("TreatAllMaintenanceCounterAll", result);
}

int CApplication::TreatAllReceiptPrinterAll(const CKIVEvent& event) {
    return EndOf("TreatAllReceiptPrinterAll", ForwardToActive(event));
}
