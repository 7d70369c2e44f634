// The token containers of the token dispenser: a full container put into a
// hopper (state 31), one taken out (32) and the trash box taken out and put
// back (133 to 136), with their two screens.
#include <array>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/boxes/ContainerTag.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/framework/IDispenser.h"
#include "Services/Inta/DispenserPayloads.h"
#include "Services/maintenancereceipt/CTokenInsertAction.h"

namespace {

// Takes the agent through putting a token container into a hopper, taking one out, and removing
// and replacing the trash box. An insertion runs in stages: BeginCSTInsertion has the tag read,
// TreatTagRead stores what it says and asks for the insertion state again, the screen is then
// shown, and TreatPutIntoService closes the operation with counters, messages and a receipt. The
// stages share the m_dev fields and the container event held in m_currentDeferredTransition, from
// which the hopper is read each time. The trash box uses the same tag reading, with states of its
// own.
constexpr std::uint16_t kContainerRecordTag = 23;
constexpr std::uint16_t kPutIntoServiceTag = 21;
constexpr int kFirstHopperBox = 9;
constexpr int kTrashBox = 13;
constexpr int kContainerFunction = 201;
constexpr int kTrashBoxFunction = 462;
constexpr int kTrashBoxResetCommand = 43;
// The fields of the container record this code reads, after the hopper index.
constexpr std::size_t kDispenserCounterOffset = 84;
// The last field read ends at byte 96 (92 + 4), so DispenserHopperRecord must be at least that
// long for the copies below to stay inside the buffer.
constexpr std::size_t kHopperCounterOffset = 92;

// Holds just the fields needed here, copied out of the larger dispenser record; the zero defaults
// are what callers get when the event has no usable record.
struct ContainerRecord {
    std::int32_t hopperIndex = 0;
    std::int32_t dispenserCounter = 0;
    std::int32_t hopperCounter = 0;
};

}  // namespace

namespace {
// The held container event's record; zeros when it has none of the right size.
ContainerRecord ReadContainerRecord(const CKIVEvent& event) {
    std::array<std::uint8_t, sizeof(dispenser::DispenserHopperRecord)> bytes{};
    ContainerRecord record;
    // Zeros are also a valid hopper index, so an event without a record of the exact size is
    // treated as the first hopper and shown as hopper 1.
    if (!maintevent::ReadExact(event, kContainerRecordTag, bytes)) return record;
    std::memcpy(&record.hopperIndex, bytes.data() + offsetof(dispenser::DispenserHopperRecord, hopperIndex), 4);
    std::memcpy(&record.dispenserCounter, bytes.data() + kDispenserCounterOffset, 4);
    std::memcpy(&record.hopperCounter, bytes.data() + kHopperCounterOffset, 4);
    return record;
}

// Turns the zero-based index into the number shown to the agent: 0 gives 1, and every other value
// gives 2.
int HopperNumber(std::int32_t hopperIndex) { return hopperIndex == 0 ? 1 : 2; }

// Puts the box number in the first four bytes, in the machine's own byte order, and leaves the
// rest of the record at zero.
MaintenanceBoxRecord HopperActionRecord(std::int32_t box) {
    MaintenanceBoxRecord record{};
    std::memcpy(record.data(), &box, sizeof box);
    return record;
}
}  // namespace

// Sends the insertion screen for one kind of display and records in m_dev the hopper, quantity and
// step that go with it. Kind 5 sends command 142, kind 6 sends 143 and the others 141. Callers
// that need another step have to set it after this call, as BeginCSTInsertion does.
void CMaintenanceAutomaton::DisplayTokenInsertionScreen(int kind, int containerId, int quantity) {
    // Indexed by kind: for instance kind 0 gives step 1, kind 2 gives 5 and kind 6 gives 4. A kind
    // outside 0 to 6 leaves the current step unchanged, so a new kind needs an entry here and a
    // wider range check below.
    static constexpr int kSteps[] = {1, 1, 5, 1, 0, 2, 4};
    const ContainerRecord record = ReadContainerRecord(m_currentDeferredTransition.event);
    MMIMaintMsg message;
    InitMMIMaintMsg(message);
    message.command = kind == 5 ? 142 : (kind == 6 ? 143 : 141);
    maintmsg::PutInt(message, maintmsg::kSubCode, 203);
    // Kind 5 has no container to show, so the identifier, quantity and hopper number stay as
    // InitMMIMaintMsg set them.
    if (kind != 5) {
        maintmsg::PutInt(message, maintmsg::kValues, containerId);
        maintmsg::PutInt(message, maintmsg::kValues + 4, quantity);
        maintmsg::PutInt(message, maintmsg::kValues + 8, HopperNumber(record.hopperIndex));
    }
    maintmsg::PutInt(message, maintmsg::kSecondStatus, kind == 6 ? 1 : 0);
    maintmsg::PutInt(message, maintmsg::kValues + 16, kind == 1 ? 1 : 0);
    m_dev.insertionHopperIndex = record.hopperIndex;
    // A quantity of -1 is sent to the screen as it is but stored as 0. TreatPutIntoService adds
    // the stored quantity to a counter, and -1 would lower that counter by one.
    m_dev.tokenQuantity = quantity == -1 ? 0 : quantity;
    if (kind >= 0 && kind <= 6) m_dev.tokenInsertionStep = kSteps[kind];
    SendMaintMsg(message);
    RelaunchTimer(kContainerFunction);
}

// Shows the hopper number and the two counters taken from the held event. Unlike the insertion
// screen, it goes straight to the message screen service, returns that service's result and does
// not relaunch the agent's timer.
int CMaintenanceAutomaton::DisplayTokenRemovalScreen(int hopperId) {
    if (m_n.mmi == nullptr) return AUTOMATON_FAILED;
    const ContainerRecord record = ReadContainerRecord(m_currentDeferredTransition.event);
    MMIMaintMsg message;
    InitMMIMaintMsg(message);
    message.command = 190;
    maintmsg::PutInt(message, maintmsg::kSubCode, 210);
    maintmsg::PutInt(message, maintmsg::kValues, HopperNumber(record.hopperIndex));
    maintmsg::PutInt(message, maintmsg::kValues + 4, record.dispenserCounter);
    maintmsg::PutInt(message, maintmsg::kValues + 8, record.hopperCounter);
    maintmsg::PutInt(message, maintmsg::kValues + 12, hopperId);
    return m_n.mmi->SendMaintMsg(&message);
}

// Runs twice for one insertion. On the first pass tdTagRead is false: the tag read is started, at
// once or after a delay, and nothing is displayed. TreatTagRead then sets the flag and names this
// state as the next one; the second pass shows the screen with the tag's identifier and amount.
int CMaintenanceAutomaton::BeginCSTInsertion() {
    m_dev.reshowInsertionScreen = false;
    m_state = STATE_MAINTENANCE_CST_INSERTION;
    // Hopper index 0 gives box 9 and index 1 gives box 10; any other index gives 0.
    // StartContainerTagRead repeats the same mapping, so both must change together.
    const int box = m_tokenHopperIndex == 0 ? kFirstHopperBox : (m_tokenHopperIndex == 1 ? kFirstHopperBox + 1 : 0);
    m_centralQuantityReceived = false;
    if (!m_dev.tdTagRead) {
        m_dev.containerTagRead = false;
        // The tag is read once the container has settled: after the application's delay, on a timer, so the
        // automaton's thread does not wait.
        const int waitMs = m_pApplication != nullptr ? m_pApplication->Settings().tokenHopperTimerMs : 0;
        // A positive delay can only come from an existing application, so the pointer needs no
        // second test. If there is no delay, or the timer cannot be armed, the tag is read
        // straight away and the insertion still goes on.
        if (waitMs > 0 && m_pApplication->AutomatonTimers()
                                  .Get(TIMER_OWNER_MAINTENANCE, kTokenHopperTimer)
                                  .Arm(static_cast<std::uint32_t>(waitMs)) == 0)
            return AUTOMATON_OK;
        StartContainerTagRead();
        return AUTOMATON_OK;
    }
    DisplayTokenInsertionScreen(0, m_dev.tdContainerId, m_dev.tdContainerAmount);
    // A tag that names its container gives the identifier: only the quantity is keyed, so the tag's identifier is
    // the one confirmed and put into service.
    if (m_dev.tdContainerId != 0) m_keyedContainerId = m_dev.tokenContainerId = m_dev.tdContainerId;
    if (m_pMaintenanceMmi != nullptr) {
        if (m_dev.tdContainerId == 0) {
            (void)m_pMaintenanceMmi->DisplayContainerInsertion(box, 1, 0, 0, 0);
        } else {
            // Replaces the step 1 that DisplayTokenInsertionScreen has just stored for kind 0, so
            // it must come after that call.
            m_dev.tokenInsertionStep = 6;
            (void)m_pMaintenanceMmi->DisplayContainerInsertion(box, 2, m_dev.tdContainerId, 0, 0);
        }
    }
    // The flag is used up here, so that the next container inserted has its own tag read instead
    // of showing this one's.
    m_dev.tdTagRead = false;
    return AUTOMATON_OK;
}

// May run from the timer, well after it was armed. The state is checked again because the agent
// may have left the insertion meanwhile, and the flag because the tag may already have been read.
void CMaintenanceAutomaton::StartContainerTagRead() {
    if (m_state != STATE_MAINTENANCE_CST_INSERTION || m_dev.tdTagRead || !m_pMaintenanceBridge) return;
    const int box = m_tokenHopperIndex == 0 ? kFirstHopperBox : (m_tokenHopperIndex == 1 ? kFirstHopperBox + 1 : 0);
    (void)m_pMaintenanceBridge->RecordTDHopperInsertion(HopperActionRecord(box));
}

// Stores the tag's contents for the container or the trash box, depending on the state, and moves
// the automaton on. In any other state, or without the bridge, the event is dropped with
// AUTOMATON_OK. The amount is kept for a hopper container only; for the trash box just the
// identifier matters.
int CMaintenanceAutomaton::TreatTagRead(const CKIVEvent&) {
    const bool trashBox = m_state == STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS;
    if ((m_state != STATE_MAINTENANCE_CST_INSERTION && !trashBox) || !m_pMaintenanceBridge) return AUTOMATON_OK;
    m_dev.tdHopperEntry.fill(0);
    MaintenanceBoxEntry bytes{};
    (void)m_pMaintenanceBridge->GetTDHopperEntry(bytes, m_dev.tdHopperEntryIndex);
    m_dev.tdHopperEntry = bytes;
    const ContainerTag tag = ContainerTag::FromBytes(bytes);
    m_dev.tdContainerId = tag.ContainerId();
    if (trashBox) {
        Line(CTrace::kInfo,
             AutomatonText("TreatAllMediaDispenserAll - trash box tag - container id %d", m_dev.tdContainerId));
    } else {
        m_dev.tdContainerAmount = tag.Amount();
        Line(CTrace::kInfo,
             AutomatonText("TreatAllMediaDispenserAll - hopper tag - box and coin type %d, equipment type %d, station "
                           "%d, logical id %d, amount %d, date %u, operator %d, container id %d, stamp %d",
                           tag.BoxAndCoinType(), tag.EquipmentType(), tag.StationId(), tag.EquipmentLogicalId(),
                           static_cast<int>(tag.Amount()), tag.DateTime(), tag.OperatorId(), tag.ContainerId(),
                           tag.SecurityStamp()));
    }
    (void)m_pMaintenanceBridge->CancelTDHopperActions();
    // The trash box goes on to its result screen, while a container goes back to the insertion
    // state, where the flag set below makes the second pass show the screen.
    if (trashBox) {
        m_nextState = STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT;
    } else {
        m_dev.tdTagRead = true;
        m_dev.containerTagRead = true;
        m_nextState = STATE_MAINTENANCE_CST_INSERTION;
    }
    return AUTOMATON_NEXT_STATE;
}

// Ends an insertion once the dispenser has answered. A status of 0 shows the error, returns to the
// dispenser's actions and leaves before any counter, message or receipt is touched. Otherwise the
// next screen is chosen first, then the insertion is counted, reported, printed and passed on to
// the cash service.
int CMaintenanceAutomaton::TreatPutIntoService(const CKIVEvent& event) {
    std::int32_t serviceResult = 0;
    (void)maintevent::ReadInt32(event, kPutIntoServiceTag, serviceResult);
    const ContainerRecord record = ReadContainerRecord(m_currentDeferredTransition.event);
    bool alarmed = false;
    if (m_n.alarmManager != nullptr) {
        // One active alarm among the two is enough. It keeps the agent from going back to the
        // action menu and leads to the peripheral state screen instead, unless the insertion
        // screen has to be shown again.
        for (std::int16_t alarm : {48, 49}) {
            SAlarmRecord state{};
            if (m_n.alarmManager->GetAlarmState(CST_DISPENSER_COMP, alarm, state) == 0 && state.value == 1) {
                Line(CTrace::kInfo,
                     AutomatonText("EndTokenInsertion() - alarm_state=%d", static_cast<int>(state.value)));
                alarmed = true;
            }
        }
    }
    if (event.GetStatus() == 0) {
        (void)DisplayErrorMsg(kContainerFunction, record.hopperIndex);
        (void)RunEntryNow(STATE_MAINTENANCE_TD_ACTION);
        return AUTOMATON_FAILED;
    }
    int result = AUTOMATON_OK;
    // Showing the screen again takes precedence over alarms and menu. It passes the stored
    // quantity back in, so m_dev.tokenQuantity is still right for the counters below.
    if (m_dev.reshowInsertionScreen) {
        DisplayTokenInsertionScreen(6, m_dev.tokenContainerId, m_dev.tokenQuantity);
    } else if (!alarmed && m_dev.inTdActionMenu) {
        (void)RunEntryNow(STATE_MAINTENANCE_TD_ACTION);
    } else {
        m_nextState = STATE_MAINTENANCE_PERIPH_STATE;
        result = AUTOMATON_NEXT_STATE;
    }
    const bool first = record.hopperIndex == 0;
    std::int32_t hopperCounter = 0;
    int reference = 0;
    // Counting and reporting need both services; if either is absent, both are skipped and the
    // action reference and hopper counter stay 0 on the receipt. For the first hopper with 250
    // tokens, counter 140 is read and 250 is added to 1016; the other hopper uses 141 and 1017.
    if (m_pMaintenanceBridge && m_n.maintenanceCounter != nullptr) {
        (void)m_n.maintenanceCounter->GetValue(first ? 140 : 141, hopperCounter);
        (void)m_n.maintenanceCounter->Add(first ? 1016 : 1017, m_dev.tokenQuantity, true);
        const auto id = static_cast<std::uint16_t>(m_dev.tokenContainerId);
        const auto counter = static_cast<std::uint16_t>(hopperCounter);
        (void)m_pMaintenanceBridge->ReportTokenContainerInsertion(id, counter, reference);
        (void)m_pMaintenanceBridge->SendTokenContainerMessage109(id, counter);
    }
    if (m_pMaintenanceReceiptPrinter && m_settings.tokenReceiptsEnabled) {
        std::int32_t perHopper = 0;
        if (m_n.maintenanceCounter != nullptr) (void)m_n.maintenanceCounter->GetValue(first ? 175 : 176, perHopper);
        TokenInsertValues values;
        values.actionReference = reference;
        values.hopperNumber = HopperNumber(record.hopperIndex);
        values.containerId = m_dev.tokenContainerId;
        values.dispenserCounter = record.dispenserCounter;
        values.quantity = m_dev.tokenQuantity;
        values.hopperCounter = hopperCounter;
        // Empties the shared printer so that the receipt holds this insertion alone.
        m_pMaintenanceReceiptPrinter->Reset();
        m_pMaintenanceReceiptPrinter->PushAction(std::make_unique<CTokenInsertAction>(values));
        (void)BuildMaintenanceReceipt(-1, -1);
        (void)PrintReceipt();
    }
    if (m_n.maintenanceCounter != nullptr)
        (void)m_n.maintenanceCounter->SetValue(first ? 457 : 458, m_dev.tdContainerId, true);
    // Cleared only after the identifier has been saved in counter 457 or 458 just above; the other
    // order would save -1.
    m_dev.tdContainerId = -1;
    if (m_n.cash != nullptr) {
        m_n.cash->SetHopperExtractionState(first ? kFirstHopperBox : kFirstHopperBox + 1, false, false);
        (void)m_n.cash->RefreshHopperInformation();
    }
    Line(CTrace::kInfo, AutomatonText("EndTokenInsertion() - put into service %d", static_cast<int>(serviceResult)));
    return result;
}

// Reports the removal from the held event, then shows the removal screen. That screen reads the
// same event, so it appears even without a bridge; just the reports are skipped then.
int CMaintenanceAutomaton::BeginCSTExtraction() {
    m_state = m_nextState = STATE_MAINTENANCE_CST_EXTRACTION;
    if (m_pMaintenanceBridge) {
        int hopperId = 0;
        (void)m_pMaintenanceBridge->ReportTokenContainerExtraction(m_currentDeferredTransition.event, hopperId);
        (void)m_pMaintenanceBridge->SendTokenContainerData(m_currentDeferredTransition.event);
        if (m_pMaintenanceReceiptPrinter && m_settings.tokenReceiptsEnabled) m_pMaintenanceReceiptPrinter->Reset();
    }
    // The removal screen stays until the agent acknowledges it (back to the token actions).
    (void)DisplayTokenRemovalScreen(0);
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDTrashBoxInsert() {
    m_state = m_nextState = STATE_MAINTENANCE_TD_TRASHBOX_INSERT;
    if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplayContainerInsertion(kTrashBox, 10, 0, 0, 0);
    return AUTOMATON_OK;
}

// Relaunches the agent's timer, which the insertion prompt in BeginTDTrashBoxInsert does not do.
int CMaintenanceAutomaton::BeginTDTrashBoxExtract() {
    m_state = m_nextState = STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT;
    if (m_pMaintenanceMmi != nullptr) (void)m_pMaintenanceMmi->DisplayContainerInsertion(kTrashBox, 6, 0, 0, 0);
    RelaunchTimer(kTrashBoxFunction);
    return AUTOMATON_OK;
}

// Only starts the tag read for box 13. The state set here is what makes TreatTagRead take the
// answer as the trash box's.
int CMaintenanceAutomaton::BeginTDTrashBoxInsertProcess() {
    m_state = m_nextState = STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS;
    if (m_pMaintenanceBridge) (void)m_pMaintenanceBridge->RecordTDHopperInsertion(HopperActionRecord(kTrashBox));
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginTDTrashBoxInsertResult() {
    m_state = m_nextState = STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT;
    // An identifier of 0 means that the tag named no container: the agent gets screen 9, and the
    // alarm, counter 1037 and the completion response are left alone. With any other value, say
    // 12, screen 8 shows 12, the extraction alarm is called with 0 and 12 is saved. Each service
    // is tested by itself, so a missing one does not stop the rest.
    if (m_dev.tdContainerId != 0) {
        if (m_pMaintenanceMmi != nullptr)
            (void)m_pMaintenanceMmi->DisplayContainerInsertion(kTrashBox, 8, m_dev.tdContainerId, 0, 0);
        if (m_n.cstDispenser != nullptr) (void)m_n.cstDispenser->RaiseTrashBoxExtractionAlarm(0);
        if (m_n.maintenanceCounter != nullptr) (void)m_n.maintenanceCounter->SetValue(1037, m_dev.tdContainerId, true);
        if (m_n.centralProxy != nullptr) (void)m_n.centralProxy->setCompletionResponse(kTrashBoxResetCommand, 0);
    } else if (m_pMaintenanceMmi != nullptr) {
        (void)m_pMaintenanceMmi->DisplayContainerInsertion(kTrashBox, 9, 0, 0, 0);
    }
    RelaunchTimer(kTrashBoxFunction);
    return AUTOMATON_OK;
}
