// The token and card containers put in or taken out during an intervention:
// the position and stock reports to the central system, the containers'
// alarms, the screen they open or the deferred queue, the end of a token
// container's insertion, the central system's quantity answer, the stock-out
// notice and the card container's tag read.
#include <array>
#include <cstring>
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/boxes/ContainerTag.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/LogEventRecords.h"
#include "kivtools/CTrace.h"
#include "mmi/IMaintenanceMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/cash/IApplicationCash.h"
#include "Services/framework/IDispenser.h"

namespace {

// IsContainerEvent accepts only these two user types, and the token and card treatments drop an
// event of another type before any report, alarm or state change.
constexpr std::int16_t kContainerInserted = 14;
constexpr std::int16_t kContainerExtracted = 15;
constexpr std::int16_t kCashTagRead = 42;
constexpr std::uint16_t kContainerRecordTag = 23;
// The record must have exactly this size, and the index is its bytes 80 to 83, so the offset plus
// four has to stay within the 100 bytes.
constexpr std::size_t kContainerRecordSize = 100;
constexpr std::size_t kContainerIndexOffset = 80;
// The central proxy's container quantity: its record and the fields read.
constexpr std::int16_t kContainerQuantityAnswer = 28;
constexpr std::uint16_t kContainerQuantityTag = 16;
// The answer is read only at this exact length; the serial is its bytes 16 to 19 and the quantity
// its bytes 24 to 27.
constexpr std::size_t kContainerQuantitySize = 5160;
constexpr std::size_t kQuantityIdOffset = 16;
constexpr std::size_t kQuantityOffset = 24;
constexpr std::int32_t kUnknownQuantity = 65535;
// The message-communication component's notice of a supervision tag handled.
constexpr std::int16_t kSupervisionTagHandled = 11;
constexpr std::uint16_t kSupervisionTagTag = 7;
constexpr std::int32_t kStockOutTag = 106;
constexpr int kContainerFunction = 201;
constexpr int kRemovalFunction = 210;
// A container index is added to these bases: token containers 0 and 1 are boxes 9 and 10, card
// containers 0 and 1 are boxes 11 and 12.
constexpr int kFirstTokenBox = 9;
constexpr int kFirstCardBox = 11;
constexpr std::int32_t kTokenMedia = 3;

// The container index of a container event; false when it carries no container record.
bool ContainerIndex(const CKIVEvent& event, std::int32_t& index) {
    // On false the index is left as the caller set it. The event treatments test the answer, while
    // the quantity answer and the stock-out notice ignore it and count on their own preset of -1.
    std::array<std::uint8_t, kContainerRecordSize> record{};
    if (!maintevent::ReadExact(event, kContainerRecordTag, record)) return false;
    // The value is copied as it stands with no range check, so callers must handle indexes other
    // than 0 and 1 themselves.
    std::memcpy(&index, record.data() + kContainerIndexOffset, sizeof index);
    return true;
}

bool IsContainerEvent(const CKIVEvent& event) {
    return event.GetUserType() == kContainerInserted || event.GetUserType() == kContainerExtracted;
}

// The position report code of a token container: 96 and 102 for containers 0 and 1, 0 for none.
std::int32_t PositionCode(std::int32_t index) { return index == 0 ? 96 : (index == 1 ? 102 : 0); }

}  // namespace

// Signals 0 only when the alarm manager answers and reports the alarm at 1, so an alarm that is
// already down is not signalled again.
void CMaintenanceAutomaton::ClearAlarmIfRaised(std::int16_t alarm) {
    if (m_n.alarmManager == nullptr) return;
    SAlarmRecord record{};
    if (m_n.alarmManager->GetAlarmState(static_cast<std::int16_t>(m_ownerId), alarm, record) == 0 && record.value == 1)
        (void)m_n.alarmManager->SignalAlarm(static_cast<std::int16_t>(m_ownerId), alarm, 0);
}

// Gives 9 or 10, the same numbers as the token boxes, and 0 for another index, such as the -1 that
// EndTokenInsertion leaves behind.
int CMaintenanceAutomaton::ContainerScreenCode() const {
    return m_tokenHopperIndex == 0 ? 9 : (m_tokenHopperIndex == 1 ? 10 : 0);
}

// Works in two parts: alarms, the position report and the tag or stock update happen for every
// valid container event, then the authorization decides only whether a state opens or the event is
// queued. A refused operation has therefore still been reported.
int CMaintenanceAutomaton::TreatInsertionExtractionToKenDispensorEvent(const CKIVEvent& event) {
    Line(CTrace::kDebug, "TreatInsertionExtractionToKenDispensorEvent - START");
    std::int32_t index = 0;
    if (!IsContainerEvent(event) || !ContainerIndex(event, index)) {
        Line(CTrace::kDebug, "TreatInsertionExtractionToKenDispensorEvent - END - 0");
        return AUTOMATON_OK;
    }
    const bool insertion = event.GetUserType() == kContainerInserted;
    const bool named = index == 0 || index == 1;
    int result = AUTOMATON_OK;
    if (!insertion && named) {
        if (m_n.cash != nullptr) m_n.cash->SetHopperExtractionState(kFirstTokenBox + index, true, false);
        // The alarms of the container taken out, not of the one taken before.
        ClearAlarmIfRaised(static_cast<std::int16_t>(39 + index));
        // Container 0 clears alarms 39 and 41, container 1 clears 40 and 42; another index never
        // gets here because of the test on named.
        ClearAlarmIfRaised(static_cast<std::int16_t>(41 + index));
    }
    // Value 0 means put in and 1 taken out: removing container 1 sends tag 102 with 1. An index
    // other than 0 or 1 is still sent, under tag 0.
    if (m_n.centralProxy != nullptr) {
        auto report = std::make_unique<RStatusEvent>();
        report->tagIndex = PositionCode(index);
        report->value = insertion ? 0 : 1;
        if (m_n.centralProxy->setStatusChangeEvent(report->tagIndex, report.get()) != 0) result = AUTOMATON_FAILED;
    }
    // A container put in must have its tag read afresh, so both read flags fall. Its stock is
    // reported only at the end of the insertion, by EndTokenInsertion, while a removal reports
    // value 1 at once.
    if (insertion) {
        m_dev.tdTagRead = false;
        m_dev.containerTagRead = false;
    } else {
        SendTokenStockStatusEvent(index, 1);
    }
    if (IsOperationAuthorized(event)) {
        const int target = insertion ? STATE_MAINTENANCE_CST_INSERTION : STATE_MAINTENANCE_CST_EXTRACTION;
        if (m_state == STATE_MAINTENANCE_TD_ACTION) {
            m_tokenHopperIndex = index;
            // The whole event is kept, not just the target, because the quantity answer and the
            // stock-out notice later read the container index out of it.
            m_currentDeferredTransition = DeferredTransition{target, event};
            m_nextState = target;
            // This replaces a failure of the position report: once the state moves, the caller
            // sees the move and not AUTOMATON_FAILED.
            result = AUTOMATON_NEXT_STATE;
        } else if (m_state == STATE_MAINTENANCE_CST_INSERTION) {
            // During an insertion only the removal of that same container counts, and it leads
            // back to the token actions. The other container's events change no state here and are
            // not queued.
            if (!insertion && index == m_tokenHopperIndex) {
                m_nextState = STATE_MAINTENANCE_TD_ACTION;
                result = AUTOMATON_NEXT_STATE;
            }
        } else {
            // In the remaining states an insertion waits in the deferred queue, but a removal is
            // not queued. The trace below is written for both.
            if (insertion) DeferTransition(target, event);
            Line(CTrace::kError, AutomatonText("~~~~~~~~~~~~~~~~~~Deny Extraction - END~~~~~~~~~~~~~~~~~~~~~~ - %d",
                                               event.GetUserType()));
        }
    }
    Line(CTrace::kDebug, AutomatonText("TreatInsertionExtractionToKenDispensorEvent - END - %d", result));
    return result;
}

int CMaintenanceAutomaton::TreatCardContainerEvent(const CKIVEvent& event) {
    Line(CTrace::kDebug, "TreatInsertionExtractionToKenDispensorEvent - START");
    std::int32_t index = 0;
    int result = AUTOMATON_OK;
    if (IsContainerEvent(event) && ContainerIndex(event, index)) {
        // Stored for both kinds of event and before the authorization, because
        // TreatAllCscDispenserAll later picks the card box from this index when the tag is read.
        m_tokenHopperIndex = index;
        if (event.GetUserType() == kContainerExtracted) {
            // Index 0 clears alarm 43 and every other index clears 44.
            ClearAlarmIfRaised(index == 0 ? 43 : 44);
        } else if (IsOperationAuthorized(event)) {
            // The insertion screen opens at once only from these two states; in any other state
            // the event is queued so that the current operation is not interrupted.
            if (m_state == STATE_MAINTENANCE_PERIPH_STATE || m_state == STATE_MAINTENANCE_MENU_SELECTION) {
                m_currentDeferredTransition = DeferredTransition{STATE_MAINTENANCE_CSC_INSERTION, event};
                m_nextState = STATE_MAINTENANCE_CSC_INSERTION;
                result = AUTOMATON_NEXT_STATE;
            } else {
                DeferTransition(STATE_MAINTENANCE_CSC_INSERTION, event);
            }
        }
    }
    Line(CTrace::kDebug, AutomatonText("TreatInsertionExtractionToKenDispensorEvent - END - %d", result));
    return result;
}

// Records the container, fills the hopper, then reports the stock. The insertion step ends at 3 on
// success and at 4 on either failure, so the step tells the outcome to whoever reads it
// afterwards.
void CMaintenanceAutomaton::EndTokenInsertion(std::int32_t serial, std::int32_t quantity, std::int32_t container) {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::EndTokenInsertion");
    m_dev.tokenContainerId = serial;
    m_dev.tokenQuantity = quantity;
    Line(CTrace::kInfo, AutomatonText("CMaintenanceAutomaton::EndTokenInsertion() - PutIntoservice ! \n\t\t\t Hopper = "
                                      "%d/2 \n\t\t\t SN     = %d \n\t\t\t Qty    = %d",
                                      container + 1, serial, quantity));
    m_dev.tokenInsertionStep = 3;
    // An index of -1 means no container record was found. The return comes before the fill and the
    // stock report, which both need a container, and the error screen uses the insertion's own
    // hopper index instead.
    if (container == -1) {
        Line(CTrace::kInfo, "In EndTokenInsertion() - Error");
        m_dev.tokenInsertionStep = 4;
        (void)DisplayErrorMsg(kContainerFunction, m_dev.insertionHopperIndex);
        Line(CTrace::kDebug, "End of CMaintenanceAutomaton::EndTokenInsertion");
        return;
    }
    bool failed = false;
    // No dispenser to fill, or a quantity no container holds: the insertion fails.
    if (m_n.cstDispenser == nullptr || quantity < 0 ||
        m_n.cstDispenser->FillHopper(serial, kTokenMedia, quantity, container) != 0) {
        Line(CTrace::kError, AutomatonText("In EndTokenInsertion() - Error on call of FillTokenHopper cf Arg  - %d %d",
                                           serial, quantity));
        m_dev.tokenInsertionStep = 4;
        (void)DisplayErrorMsg(kContainerFunction, container);
        failed = true;
    }
    // Done after a failed fill as well: the index goes back to -1, so ContainerScreenCode answers
    // 0 until another container is chosen.
    m_dev.tdContainerAmount = -1;
    m_tokenHopperIndex = -1;
    // For container 1, a successful fill sends tag 100 with 0 and a failed one sends tag 100 with
    // 1, the value a removal also sends.
    SendTokenStockStatusEvent(container, failed ? 1 : 0);
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::EndTokenInsertion");
}

// A failed send is only traced; unlike the position report, it does not change the result of the
// calling treatment.
void CMaintenanceAutomaton::SendTokenStockStatusEvent(int container, std::int32_t value) {
    if (m_n.centralProxy == nullptr) return;
    auto status = std::make_unique<RStatusEvent>();
    status->tagIndex = container == 0 ? 94 : (container == 1 ? 100 : 0);
    status->value = value;
    if (m_n.centralProxy->setStatusChangeEvent(status->tagIndex, status.get()) != 0)
        Line(CTrace::kError, AutomatonText("SendTokenStockStatusEvent - result %d", AUTOMATON_FAILED));
}

void CMaintenanceAutomaton::AskContainerIdAgain() {
    DisplayTokenInsertionScreen(1, m_dev.tokenContainerId, -1);
    if (m_pMaintenanceMmi != nullptr)
        (void)m_pMaintenanceMmi->DisplayContainerInsertion(ContainerScreenCode(), 1, 0, 0, 0);
}

int CMaintenanceAutomaton::TreatContainerQuantityAnswer(const CKIVEvent& event) {
    if (event.GetUserType() != kContainerQuantityAnswer) return AUTOMATON_OK;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    // A record of another length is ignored without a message, since the fixed offsets below hold
    // only for this layout.
    if (event.FindTag(kContainerQuantityTag, offset, length) != 0 || length != kContainerQuantitySize)
        return AUTOMATON_OK;
    const auto data = event.UsedData();
    // The tag's own offset and length are checked against the bytes really present before the
    // copies: an offset of 10 needs at least 5170 bytes.
    if (static_cast<std::size_t>(offset) + length > data.size()) return AUTOMATON_OK;
    std::int32_t serial = 0;
    std::int32_t quantity = 0;
    std::memcpy(&serial, data.data() + offset + kQuantityIdOffset, sizeof serial);
    std::memcpy(&quantity, data.data() + offset + kQuantityOffset, sizeof quantity);
    // The answer carries no container index, so it comes from the event that opened the insertion.
    // If that event has none, -1 sends EndTokenInsertion down its error path.
    std::int32_t index = -1;
    (void)ContainerIndex(m_currentDeferredTransition.event, index);
    // A quantity the central system does not know, or none at all, is refused like -1.
    const bool known = quantity >= 0 && quantity != kUnknownQuantity;
    // Both tests must pass: a late answer for another container must not fill this one, and the
    // right serial with 65535 is refused too.
    if (serial == m_dev.tokenContainerId && known) {
        m_centralQuantityReceived = true;
        EndTokenInsertion(serial, quantity, index);
        return AUTOMATON_OK;
    }
    // When the quantity and the serial are both wrong, only the quantity is traced; either way the
    // agent is asked again.
    if (!known)
        Line(CTrace::kError,
             AutomatonText("In TreatAllCentralProxyAll() : Incorrect token container quantity - %d", quantity));
    else
        Line(CTrace::kError, AutomatonText("In TreatAllCentralProxyAll() : Token container ID different from the one "
                                           "given by the agent - %d",
                                           serial));
    AskContainerIdAgain();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatAllMsgComAll(const CKIVEvent& event) {
    Line(CTrace::kDebug, "Begin of CMaintenanceAutomaton::TreatAllMsgComAll");
    std::int32_t tag = 0;
    if (m_state == STATE_MAINTENANCE_CST_EXTRACTION && event.GetUserType() == kSupervisionTagHandled &&
        maintevent::ReadInt32(event, kSupervisionTagTag, tag) && tag == kStockOutTag) {
        std::int32_t index = -1;
        (void)ContainerIndex(m_currentDeferredTransition.event, index);
        // Index 0 uses alarm 36; every other value, the preset -1 included, uses 37.
        const auto alarm = static_cast<std::int16_t>(index == 0 ? 36 : 37);
        const auto owner = static_cast<std::int16_t>(m_ownerId);
        bool raised = false;
        if (m_n.alarmManager != nullptr) {
            // Order matters from here: the alarm is raised, read back to choose the screen, and
            // lowered last. Lowered earlier, it would never select screen 2. With a non-zero
            // status it is not raised here, but one already up still counts.
            if (event.GetStatus() == 0) (void)m_n.alarmManager->SignalAlarm(owner, alarm, 1);
            SAlarmRecord record{};
            raised = m_n.alarmManager->GetAlarmState(owner, alarm, record) == 0 && record.value == 1;
        }
        (void)DisplayTokenRemovalScreen(raised ? 2 : 1);
        RelaunchTimer(kRemovalFunction);
        if (m_n.alarmManager != nullptr) (void)m_n.alarmManager->SignalAlarm(owner, alarm, 0);
    }
    Line(CTrace::kDebug, "End of CMaintenanceAutomaton::TreatAllMsgComAll");
    return AUTOMATON_OK;
}

// Sorts two kinds of event: container movements, taken only from the card dispenser component, and
// the tag read, taken by user type alone. Anything else answers AUTOMATON_OK with no effect.
int CMaintenanceAutomaton::TreatAllCscDispenserAll(const CKIVEvent& event) {
    if (event.GetSource() == CSC_DISPENSER_COMP && IsContainerEvent(event)) return TreatCardContainerEvent(event);
    if (event.GetUserType() != kCashTagRead) return AUTOMATON_OK;
    Line(CTrace::kDebug, "debuging treat CSC Insertion begin");
    if (!m_pMaintenanceBridge) return AUTOMATON_OK;
    MaintenanceBoxEntry bytes{};
    (void)m_pMaintenanceBridge->GetTDHopperEntry(bytes, m_cardHopperEntryTime);
    // Every multi-byte field of a tag is most significant byte first, its container identifier too.
    const ContainerTag tag = ContainerTag::FromBytes(bytes);
    m_cardTagId = tag.ContainerId();
    m_cardTagQuantity = tag.Amount();
    Line(CTrace::kDebug,
         AutomatonText("TreatAllCscDispenserAll - card container tag - id %d, bytes %u %u, quantity %d, bytes %u %u %u "
                       "%u %u %u %u %u %u",
                       m_cardTagId, bytes[3], bytes[2], static_cast<int>(m_cardTagQuantity), bytes[0], bytes[7],
                       bytes[8], bytes[9], bytes[10], bytes[1], bytes[11], bytes[12], bytes[15]));
    // Index 0 gives box 11 and index 1 gives box 12; another index gives 0. The index is the one
    // TreatCardContainerEvent stored when the container moved.
    const int box = m_tokenHopperIndex == 0 ? kFirstCardBox : (m_tokenHopperIndex == 1 ? kFirstCardBox + 1 : 0);
    (void)m_pMaintenanceBridge->CancelTDHopperAction(box);
    m_nextState = STATE_MAINTENANCE_CSC_INSERTION;
    // The value is reset and the started flag set before the move is returned, so the card
    // insertion state begins with both in place.
    m_cardInsertionValue = 0;
    m_cardInsertionStarted = true;
    return AUTOMATON_NEXT_STATE;
}
