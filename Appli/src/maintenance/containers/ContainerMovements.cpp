/*
 * Follows a container from its insertion or removal event to the screens, the dispenser filling,
 * the reports and the receipt. An event is handled at once or queued until OnRest, and m_current
 * then holds it, because later steps read the hopper index and counters from its record. Entering
 * the insertion state starts a tag read; the tag's answer re-enters the state, the agent or the
 * central system supplies the missing values, EndInsertion fills the hopper and OnPutIntoService
 * books the result. The variable m_step tells keys, screen answers and timeouts which question is
 * open. Trash box and card containers take shorter paths through the same tag reading.
 */
#include "Appli/src/maintenance/containers/ContainerMovements.h"

#include <array>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/automaton/ISubAutomaton.h"
#include "Appli/src/maintenance/boxes/ContainerTag.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "Services/maintenancereceipt/CTokenInsertAction.h"

namespace {
// The containers' events, records and codes, apart from the other units' names.
namespace tokens {

constexpr std::int16_t kContainerInserted = 14;
constexpr std::int16_t kContainerExtracted = 15;
constexpr std::int16_t kCardTagRead = 42;
// The container record (tag 23): the hopper index, and the two counters the screens show.
constexpr std::uint16_t kRecordTag = 23;
constexpr std::size_t kRecordSize = 100;
// Offsets are in bytes from the start of the record's data. Each field is four bytes, so the last
// one read ends at byte 96 of the 100.
constexpr std::size_t kIndexOffset = 80;
constexpr std::size_t kDispenserCounterOffset = 84;
constexpr std::size_t kHopperCounterOffset = 92;
// The put into service's result (tag 21).
constexpr std::uint16_t kPutIntoServiceTag = 21;
// The central proxy's container quantity: its record and the fields read.
constexpr std::int16_t kQuantityAnswer = 28;
constexpr std::uint16_t kQuantityTag = 16;
constexpr std::size_t kQuantitySize = 5160;
constexpr std::size_t kQuantityIdOffset = 16;
constexpr std::size_t kQuantityOffset = 24;
constexpr std::int32_t kUnknownQuantity = 65535;
// The message-communication component's notice of a supervision tag handled.
constexpr std::int16_t kSupervisionTagHandled = 11;
constexpr std::uint16_t kSupervisionTagTag = 7;
constexpr std::int32_t kStockOutTag = 106;
// Command 141 carries the identifier, quantity and hopper of an insertion, 142 goes out without
// values during the wait for the central quantity, and 143 shows the screen again afterwards.
constexpr std::int32_t kInsertionCommand = 141;
constexpr std::int32_t kQuantityWaitCommand = 142;
constexpr std::int32_t kReshownCommand = 143;
// Boxes are numbered from these bases by hopper index: 9 and 10 for the token containers, 11 and
// 12 for the card containers.
constexpr int kFirstTokenBox = 9;
constexpr int kFirstCardBox = 11;
constexpr int kTrashBox = 13;

struct HeldRecord {
    std::int32_t hopperIndex = 0;
    std::int32_t dispenserCounter = 0;
    std::int32_t hopperCounter = 0;
};

// The held container event's record; zeros when it has none of the right size.
HeldRecord ReadRecord(const CKIVEvent& event) {
    // A missing record gives hopper index 0, which is also the first hopper. Callers that must
    // tell the two apart use ContainerIndex.
    std::array<std::uint8_t, kRecordSize> bytes{};
    HeldRecord record;
    if (!maintevent::ReadExact(event, kRecordTag, bytes)) return record;
    std::memcpy(&record.hopperIndex, bytes.data() + kIndexOffset, 4);
    std::memcpy(&record.dispenserCounter, bytes.data() + kDispenserCounterOffset, 4);
    std::memcpy(&record.hopperCounter, bytes.data() + kHopperCounterOffset, 4);
    return record;
}

// The container index of a container event; false when it carries no container record.
bool ContainerIndex(const CKIVEvent& event, std::int32_t& index) {
    // The caller's index is left untouched on failure, so a preset such as -1 survives and marks
    // the missing record.
    std::array<std::uint8_t, kRecordSize> record{};
    if (!maintevent::ReadExact(event, kRecordTag, record)) return false;
    std::memcpy(&index, record.data() + kIndexOffset, sizeof index);
    return true;
}

bool IsContainerEvent(const CKIVEvent& event) {
    return event.GetUserType() == kContainerInserted || event.GetUserType() == kContainerExtracted;
}

// Number shown to people, starting at 1. Every index other than 0 gives 2, including -1.
int HopperNumber(std::int32_t hopperIndex) { return hopperIndex == 0 ? 1 : 2; }

// The position report code of a token container: 96 and 102 for containers 0 and 1, 0 for none.
std::int32_t PositionCode(std::int32_t index) { return index == 0 ? 96 : (index == 1 ? 102 : 0); }

int ResultCode(const ContainerOutcome& outcome) {
    // A change of state takes precedence over a failure: an outcome that has both is traced as the
    // next state, while its failed flag stays set for the caller.
    return outcome.step.Moves() ? AUTOMATON_NEXT_STATE : (outcome.failed ? AUTOMATON_FAILED : AUTOMATON_OK);
}

}  // namespace tokens
}  // namespace

std::span<const ScreenRoute<ContainerMovements>> ContainerMovements::ScreenRoutes() {
    // The table is static because the returned span only points to it; a local array would be gone
    // on return.
    static constexpr ScreenRoute<ContainerMovements> kRoutes[] = {
        {STATE_MAINTENANCE_CST_EXTRACTION, &ContainerMovements::OnExtractionScreen},
        {STATE_MAINTENANCE_CST_INSERTION, &ContainerMovements::OnInsertionAnswer},
    };
    return kRoutes;
}

ScreenAnswer ContainerMovements::OnInsertionAnswer(const MMIScreenEvent& screen) {
    const ContainerOutcome outcome = OnInsertionScreen(screen);
    return {outcome.step, outcome.failed ? AUTOMATON_FAILED : AUTOMATON_OK};
}

void ContainerMovements::Trace(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}

int ContainerMovements::HopperBox(int firstBox) const {
    // With first box 9, index 0 gives 9 and index 1 gives 10. Other values, such as the -1 left by
    // EndInsertion, give 0.
    return m_hopperIndex == 0 ? firstBox : (m_hopperIndex == 1 ? firstBox + 1 : 0);
}

int ContainerMovements::ContainerScreenCode() const { return HopperBox(tokens::kFirstTokenBox); }

void ContainerMovements::ClearAlarmIfRaised(std::int16_t alarm) {
    // The clearing signal is sent only for an alarm that is up, so a removal does not produce
    // clearings for alarms that were never raised.
    if (m_ports.alarms->Raised(m_ports.ownerId, alarm)) m_ports.alarms->Signal(m_ports.ownerId, alarm, 0);
}

// ---- the queue of transitions ------------------------------------------------------------

void ContainerMovements::Defer(int nextState, const CKIVEvent& event) {
    // Transitions are taken in order of arrival: added at the back here, removed at the front by
    // OnRest.
    m_deferred.push_back(DeferredTransition{nextState, event});
}

// Handles one queued transition per call. A refused one is dropped, not put back, and those behind
// it wait for the next call.
MaintenanceStep ContainerMovements::OnRest() {
    if (m_deferred.empty()) return MaintenanceStep::Stay();
    // The element is moved out before the pop, which destroys it.
    DeferredTransition taken = std::move(m_deferred.front());
    m_deferred.pop_front();
    // The agent resting now may not be the one who was allowed when it was queued.
    if (!m_ports.host->Authorized(taken.event)) {
        Trace(CTrace::kWarning,
              AutomatonText("ForwardEvent - deferred transition to state %d not authorised, dropped", taken.nextState));
        return MaintenanceStep::Stay();
    }
    // The event becomes the current one before the state is returned, since the code run on entry
    // reads its record through m_current.
    m_current = std::move(taken);
    const CKIVEvent& held = m_current.event;
    if (tokens::IsContainerEvent(held)) {
        // The hopper index is taken again from the queued event, because since then another
        // container's event may have changed m_hopperIndex or EndInsertion may have set it to -1.
        std::uint8_t record[tokens::kRecordSize] = {};
        std::uint16_t offset = 0;
        std::uint16_t length = 0;
        // Only a record long enough to hold the hopper index moves it.
        if (held.FindTag(tokens::kRecordTag, offset, length) == 0 && length >= tokens::kIndexOffset + 4 &&
            held.GetData(tokens::kRecordTag, record, sizeof record) == 0) {
            std::int32_t hopper = 0;
            std::memcpy(&hopper, record + tokens::kIndexOffset, sizeof hopper);
            m_hopperIndex = hopper;
        }
    }
    return MaintenanceStep::To(m_current.nextState);
}

// ---- the token dispenser's containers -------------------------------------------------------

ContainerOutcome ContainerMovements::OnTokenContainerEvent(const CKIVEvent& event) {
    Trace(CTrace::kDebug, "TreatInsertionExtractionToKenDispensorEvent - START");
    std::int32_t index = 0;
    if (!tokens::IsContainerEvent(event) || !tokens::ContainerIndex(event, index)) {
        Trace(CTrace::kDebug, "TreatInsertionExtractionToKenDispensorEvent - END - 0");
        return {};
    }
    const bool insertion = event.GetUserType() == tokens::kContainerInserted;
    const bool named = index == 0 || index == 1;
    ContainerOutcome outcome;
    // Index 0 clears alarms 39 and 41, index 1 clears 40 and 42. The extracted flag set here stays
    // until OnPutIntoService succeeds for the same box.
    if (!insertion && named) {
        m_ports.devices->SetHopperExtracted(tokens::kFirstTokenBox + index, true);
        // The alarms of the container taken out, not of the one taken before.
        ClearAlarmIfRaised(static_cast<std::int16_t>(39 + index));
        ClearAlarmIfRaised(static_cast<std::int16_t>(41 + index));
    }
    // The position is reported before the authorisation check, so the central system learns of the
    // movement whoever made it. A failed report is remembered in the outcome but does not stop the
    // rest.
    if (!m_ports.central->ReportStatus(tokens::PositionCode(index), insertion ? 0 : 1)) outcome.failed = true;
    if (insertion) {
        // Forgets the previous container's tag. Otherwise BeginInsertion would skip the read and
        // offer the old identifier for the new container.
        m_tagRead = false;
        m_containerTagRead = false;
    } else {
        SendStockStatus(index, 1);
    }
    if (m_ports.host->Authorized(event)) {
        const int target = insertion ? STATE_MAINTENANCE_CST_INSERTION : STATE_MAINTENANCE_CST_EXTRACTION;
        // Only the token action state follows the event at once. The index and the event are
        // stored first, because the entered state works from them.
        if (State() == STATE_MAINTENANCE_TD_ACTION) {
            m_hopperIndex = index;
            m_current = DeferredTransition{target, event};
            outcome.step = MaintenanceStep::To(target);
        } else if (State() == STATE_MAINTENANCE_CST_INSERTION) {
            // Taking out the container being inserted abandons the insertion. Removing the other
            // one leaves the agent on the current screen.
            if (!insertion && index == m_hopperIndex) outcome.step = MaintenanceStep::To(STATE_MAINTENANCE_TD_ACTION);
        } else {
            // Elsewhere an insertion waits for OnRest, whereas a removal is not queued: its alarms
            // and reports above are its whole effect.
            if (insertion) Defer(target, event);
            Trace(CTrace::kError, AutomatonText("~~~~~~~~~~~~~~~~~~Deny Extraction - END~~~~~~~~~~~~~~~~~~~~~~ - %d",
                                                event.GetUserType()));
        }
    }
    Trace(CTrace::kDebug,
          AutomatonText("TreatInsertionExtractionToKenDispensorEvent - END - %d", tokens::ResultCode(outcome)));
    return outcome;
}

// The kind chooses the command sent and, through kSteps, the next m_step. For example kind 2 with
// identifier 1234, quantity 500 and hopper index 0 sends command 141 with 1234, 500, 1, 0, 0 and
// sets step 5. A kind outside 0 to 6 leaves the step alone.
void ContainerMovements::ShowInsertion(int kind, int containerId, int quantity) {
    static constexpr int kSteps[] = {1, 1, 5, 1, 0, 2, 4};
    const tokens::HeldRecord record = tokens::ReadRecord(m_current.event);
    const std::int32_t command = kind == 5   ? tokens::kQuantityWaitCommand
                                 : kind == 6 ? tokens::kReshownCommand
                                             : tokens::kInsertionCommand;
    if (kind == 5)
        m_ports.screens->SendInsertion(command, {}, 0);
    else
        m_ports.screens->SendInsertion(
            command, {containerId, quantity, tokens::HopperNumber(record.hopperIndex), 0, kind == 1 ? 1 : 0},
            kind == 6 ? 1 : 0);
    m_insertionHopperIndex = record.hopperIndex;
    // -1 means no quantity on the screen but is kept as 0, and a later timeout can put the
    // container into service with that 0.
    m_quantity = quantity == -1 ? 0 : quantity;
    if (kind >= 0 && kind <= 6) m_step = kSteps[kind];
    m_ports.host->RelaunchAgentTimer(kInsertionFunction);
}

// The last value tells the screen how far the removal is: BeginExtraction sends 0, and the
// supervision notice sends 2 when the stock alarm is raised or 1 when it is not.
void ContainerMovements::ShowRemoval(int hopperId) {
    const tokens::HeldRecord record = tokens::ReadRecord(m_current.event);
    m_ports.screens->SendRemoval(
        {tokens::HopperNumber(record.hopperIndex), record.dispenserCounter, record.hopperCounter, hopperId});
}

// Runs twice for a container whose tag is read: the first pass starts the reading and shows
// nothing, then OnTagRead sets m_tagRead and returns the same state, and the second pass shows the
// screens.
void ContainerMovements::BeginInsertion() {
    m_reshowInsertionScreen = false;
    // The state must be entered before the tag read, since StartTagRead does nothing in another
    // state.
    m_ports.host->Enter(STATE_MAINTENANCE_CST_INSERTION);
    const int box = HopperBox(tokens::kFirstTokenBox);
    m_centralQuantityReceived = false;
    if (!m_tagRead) {
        m_containerTagRead = false;
        // The tag is read once the container has settled: after the application's delay, on a timer, so the
        // automaton's thread does not wait.
        if (m_ports.host->ArmTagReadTimer()) return;
        StartTagRead();
        return;
    }
    // This call sets step 1, in which the identifier is keyed. A tag with an identifier then
    // overrides it with step 6, the quantity, so the order of the two matters.
    ShowInsertion(0, m_tagContainerId, m_tagAmount);
    // A tag that names its container gives the identifier: only the quantity is keyed, so the tag's identifier is
    // the one confirmed and put into service.
    if (m_tagContainerId != 0) m_keyedId = m_containerId = m_tagContainerId;
    if (m_tagContainerId == 0) {
        m_ports.screens->ShowContainer(box, 1, 0, 0, 0);
    } else {
        m_step = 6;
        m_ports.screens->ShowContainer(box, 2, m_tagContainerId, 0, 0);
    }
    // The tag is used up, so the next entry reads again. m_containerTagRead stays set and lets
    // E_TEST_PERIPH leave the insertion screen.
    m_tagRead = false;
}

void ContainerMovements::StartTagRead() {
    // The timer may fire after the agent has left the state or after the tag has arrived, so both
    // are checked again here.
    if (State() != STATE_MAINTENANCE_CST_INSERTION || m_tagRead || !m_ports.bridge->Present()) return;
    m_ports.bridge->RecordHopperInsertion(HopperBox(tokens::kFirstTokenBox));
}

// Serves both the token hoppers and the trash box; the current state tells which one asked. In
// another state the answer is ignored.
MaintenanceStep ContainerMovements::OnTagRead() {
    const bool trashBox = State() == STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS;
    if ((State() != STATE_MAINTENANCE_CST_INSERTION && !trashBox) || !m_ports.bridge->Present())
        return MaintenanceStep::Stay();
    m_hopperEntry.fill(0);
    const MaintenanceBoxEntry bytes = m_ports.bridge->HopperEntry(m_hopperEntryIndex);
    m_hopperEntry = bytes;
    const ContainerTag tag = ContainerTag::FromBytes(bytes);
    m_tagContainerId = tag.ContainerId();
    if (trashBox) {
        Trace(CTrace::kInfo,
              AutomatonText("TreatAllMediaDispenserAll - trash box tag - container id %d", m_tagContainerId));
    } else {
        m_tagAmount = tag.Amount();
        Trace(CTrace::kInfo,
              AutomatonText("TreatAllMediaDispenserAll - hopper tag - box and coin type %d, equipment type %d, station "
                            "%d, logical id %d, amount %d, date %u, operator %d, container id %d, stamp %d",
                            tag.BoxAndCoinType(), tag.EquipmentType(), tag.StationId(), tag.EquipmentLogicalId(),
                            static_cast<int>(tag.Amount()), tag.DateTime(), tag.OperatorId(), tag.ContainerId(),
                            tag.SecurityStamp()));
    }
    // The entry has been copied by now, so the pending hopper actions can be cancelled without
    // losing the tag.
    m_ports.bridge->CancelHopperActions();
    if (trashBox) return MaintenanceStep::To(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT);
    m_tagRead = true;
    m_containerTagRead = true;
    return MaintenanceStep::To(STATE_MAINTENANCE_CST_INSERTION);
}

void ContainerMovements::PrintInsertion(const TokenInsertValues& values) {
    if (m_ports.receipts->Enabled()) m_ports.receipts->PrintInsertion(values);
}

// The final step of an insertion, reached when the dispenser answers the filling begun by
// EndInsertion. The hopper comes from the held event, because EndInsertion has already set
// m_hopperIndex to -1.
ContainerOutcome ContainerMovements::OnPutIntoService(const CKIVEvent& event) {
    std::int32_t serviceResult = 0;
    // A put into service without its result traces 0.
    (void)maintevent::ReadInt32(event, tokens::kPutIntoServiceTag, serviceResult);
    const tokens::HeldRecord record = tokens::ReadRecord(m_current.event);
    bool alarmed = false;
    // These alarms do not fail the insertion. They only send the agent to the peripheral state
    // instead of running the token actions.
    for (std::int16_t alarm : {48, 49}) {
        if (m_ports.alarms->Raised(CST_DISPENSER_COMP, alarm)) {
            Trace(CTrace::kInfo, AutomatonText("EndTokenInsertion() - alarm_state=%d", 1));
            alarmed = true;
        }
    }
    // Status 0 is a failure: the error is shown and the method returns before the counters, the
    // report, the receipt and the extracted flag are touched.
    if (event.GetStatus() == 0) {
        m_ports.screens->ShowError(kInsertionFunction, record.hopperIndex);
        m_ports.host->RunTokenActions();
        return {MaintenanceStep::Stay(), true};
    }
    ContainerOutcome outcome;
    if (m_reshowInsertionScreen) {
        ShowInsertion(6, m_containerId, m_quantity);
    } else if (!alarmed && m_ports.host->InTokenActions()) {
        m_ports.host->RunTokenActions();
    } else {
        outcome.step = MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
    }
    const bool first = record.hopperIndex == 0;
    IContainerCounters& counters = *m_ports.counters;
    std::int32_t hopperCounter = 0;
    int reference = 0;
    // Without the bridge the quantity is not added and nothing is reported, but the receipt is
    // still printed, with 0 for the reference and the hopper counter.
    if (m_ports.bridge->Present()) {
        hopperCounter = counters.Value(first ? 140 : 141);
        counters.Add(first ? 1016 : 1017, m_quantity);
        reference =
            m_ports.reports
                ->ReportInsertion(static_cast<std::uint16_t>(m_containerId), static_cast<std::uint16_t>(hopperCounter))
                .value_or(0);
    }
    TokenInsertValues values;
    values.actionReference = reference;
    values.hopperNumber = tokens::HopperNumber(record.hopperIndex);
    values.containerId = m_containerId;
    values.dispenserCounter = record.dispenserCounter;
    values.quantity = m_quantity;
    values.hopperCounter = hopperCounter;
    PrintInsertion(values);
    // The tag's identifier is stored for this hopper before the member is reset to -1 for the next
    // container.
    counters.Set(first ? 457 : 458, m_tagContainerId);
    m_tagContainerId = -1;
    const int box = first ? tokens::kFirstTokenBox : tokens::kFirstTokenBox + 1;
    m_ports.devices->SetHopperExtracted(box, false);
    m_ports.devices->RefreshHoppers();
    Trace(CTrace::kInfo, AutomatonText("EndTokenInsertion() - put into service %d", static_cast<int>(serviceResult)));
    return outcome;
}

void ContainerMovements::BeginExtraction() {
    m_ports.host->Settle(STATE_MAINTENANCE_CST_EXTRACTION);
    // The report is made first whatever the receipt setting. The receipt is cleared only if the
    // report gave a reference and receipts are enabled.
    if (m_ports.reports->ReportExtraction(m_current.event) && m_ports.receipts->Enabled()) m_ports.receipts->Clear();
    // The removal screen stays until the agent acknowledges it (back to the token actions).
    ShowRemoval(0);
}

// Starts the filling only; success is booked later by OnPutIntoService. Step 3 marks the wait and
// step 4 an error, and in both the keyboard handler ignores further keys.
void ContainerMovements::EndInsertion(std::int32_t serial, std::int32_t quantity, std::int32_t container) {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::EndTokenInsertion");
    m_containerId = serial;
    m_quantity = quantity;
    Trace(CTrace::kInfo,
          AutomatonText("CMaintenanceAutomaton::EndTokenInsertion() - PutIntoservice ! \n\t\t\t Hopper = "
                        "%d/2 \n\t\t\t SN     = %d \n\t\t\t Qty    = %d",
                        container + 1, serial, quantity));
    m_step = 3;
    // Without a hopper there is nothing to fill or report, so this returns before the stock status
    // and the resets below.
    if (container == -1) {
        Trace(CTrace::kInfo, "In EndTokenInsertion() - Error");
        m_step = 4;
        m_ports.screens->ShowError(kInsertionFunction, m_insertionHopperIndex);
        Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::EndTokenInsertion");
        return;
    }
    bool failed = false;
    // A quantity no container holds, or no dispenser to fill: the insertion fails.
    if (quantity < 0 || !m_ports.devices->FillTokenHopper(serial, quantity, container)) {
        Trace(CTrace::kError, AutomatonText("In EndTokenInsertion() - Error on call of FillTokenHopper cf Arg  - %d %d",
                                            serial, quantity));
        m_step = 4;
        m_ports.screens->ShowError(kInsertionFunction, container);
        failed = true;
    }
    m_tagAmount = -1;
    m_hopperIndex = -1;
    // A failed filling reports 1, the value also sent on removal; a filling that was started
    // reports 0.
    SendStockStatus(container, failed ? 1 : 0);
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::EndTokenInsertion");
}

void ContainerMovements::SendStockStatus(int container, std::int32_t value) {
    // Container 0 uses tag 94 and container 1 uses tag 100. Another index still sends a report,
    // with tag 0.
    const std::int32_t tag = container == 0 ? 94 : (container == 1 ? 100 : 0);
    if (!m_ports.central->ReportStatus(tag, value))
        Trace(CTrace::kError, AutomatonText("SendTokenStockStatusEvent - result %d", AUTOMATON_FAILED));
}

void ContainerMovements::AskIdAgain() {
    // Kind 1 sets the last screen value to 1 and returns to step 1, so the next entry is taken as
    // an identifier. The -1 also resets the stored quantity to 0.
    ShowInsertion(1, m_containerId, -1);
    m_ports.screens->ShowContainer(ContainerScreenCode(), 1, 0, 0, 0);
}

void ContainerMovements::AskQuantity(std::int32_t serial, std::int32_t quantity) {
    m_ports.central->AskQuantity(serial, quantity);
}

void ContainerMovements::OnQuantityAnswer(const CKIVEvent& event) {
    if (event.GetUserType() != tokens::kQuantityAnswer) return;
    std::uint16_t offset = 0;
    std::uint16_t length = 0;
    // The exact length is required because the fields are read at fixed offsets, 16 and 24, from
    // the start of the tag's data.
    if (event.FindTag(tokens::kQuantityTag, offset, length) != 0 || length != tokens::kQuantitySize) return;
    const auto data = event.UsedData();
    // The tag's declared end is compared with the bytes really held, so the two copies below
    // cannot read past the event's data.
    if (static_cast<std::size_t>(offset) + length > data.size()) return;
    std::int32_t serial = 0;
    std::int32_t quantity = 0;
    std::memcpy(&serial, data.data() + offset + tokens::kQuantityIdOffset, sizeof serial);
    std::memcpy(&quantity, data.data() + offset + tokens::kQuantityOffset, sizeof quantity);
    std::int32_t index = -1;
    // Without a held container record the index stays -1: the insertion fails.
    (void)tokens::ContainerIndex(m_current.event, index);
    // A quantity the central system does not know, or none at all, is refused like -1.
    const bool known = quantity >= 0 && quantity != tokens::kUnknownQuantity;
    // The answer must match the identifier last asked for. One for another container, or without a
    // usable quantity, leads back to the identifier question instead of filling the hopper.
    if (serial == m_containerId && known) {
        m_centralQuantityReceived = true;
        EndInsertion(serial, quantity, index);
        return;
    }
    if (!known)
        Trace(CTrace::kError,
              AutomatonText("In TreatAllCentralProxyAll() : Incorrect token container quantity - %d", quantity));
    else
        Trace(CTrace::kError, AutomatonText("In TreatAllCentralProxyAll() : Token container ID different from the one "
                                            "given by the agent - %d",
                                            serial));
    AskIdAgain();
}

void ContainerMovements::OnSupervisionNotice(const CKIVEvent& event) {
    Trace(CTrace::kDebug, "Begin of CMaintenanceAutomaton::TreatAllMsgComAll");
    std::int32_t tag = 0;
    if (State() == STATE_MAINTENANCE_CST_EXTRACTION && event.GetUserType() == tokens::kSupervisionTagHandled &&
        maintevent::ReadInt32(event, tokens::kSupervisionTagTag, tag) && tag == tokens::kStockOutTag) {
        std::int32_t index = -1;
        // Without a held container record the second container's alarm is raised.
        (void)tokens::ContainerIndex(m_current.event, index);
        const auto alarm = static_cast<std::int16_t>(index == 0 ? 36 : 37);
        // The alarm is raised, read back to choose the removal screen, then cleared at the end of
        // the block, so it does not stay up after this notice. One that was already raised gives
        // screen value 2 whatever the status.
        if (event.GetStatus() == 0) m_ports.alarms->Signal(m_ports.ownerId, alarm, 1);
        const bool raised = m_ports.alarms->Raised(m_ports.ownerId, alarm);
        ShowRemoval(raised ? 2 : 1);
        m_ports.host->RelaunchAgentTimer(kRemovalFunction);
        m_ports.alarms->Signal(m_ports.ownerId, alarm, 0);
    }
    Trace(CTrace::kDebug, "End of CMaintenanceAutomaton::TreatAllMsgComAll");
}

// Two ways of entry share m_step: E_NEW_HOPPER_VALUE brings identifier and quantity together,
// while keyboard events bring one number at a time.
ContainerOutcome ContainerMovements::OnInsertionScreen(const MMIScreenEvent& screen) {
    const int code = ContainerScreenCode();
    switch (screen.code) {
        case E_NEW_HOPPER_VALUE: {
            const std::int32_t serial = screen.record.number;
            const std::int32_t quantity = screen.record.quantity;
            const int step = m_step;
            if (step == 0 || step == 1 || step == 5) {
                const tokens::HeldRecord held = tokens::ReadRecord(m_current.event);
                m_containerId = serial;
                m_quantity = held.hopperCounter;
                m_insertionHopperIndex = held.hopperIndex;
                // -1 passes this test and means that no quantity was keyed. At step 1 a quantity
                // of 300 is shown again for confirmation, which sets step 5, and the repeated
                // entry then calls EndInsertion. At step 1 with -1, or at step 0, the central
                // system is asked.
                if (quantity < -1 || quantity > kMaxContainerQuantity) {
                    // No container holds a negative or larger quantity: the agent is asked again.
                    ShowInsertion(1, serial, -1);
                } else if (step == 1 && quantity != -1) {
                    ShowInsertion(2, serial, quantity);
                } else if (step == 5) {
                    EndInsertion(serial, quantity, held.hopperIndex);
                } else {
                    // The wait screen resets the stored quantity but not m_containerId, which
                    // OnQuantityAnswer needs to match the reply.
                    ShowInsertion(5, -1, -1);
                    m_ports.screens->ShowContainer(code, 4, 0, 0, 0);
                    AskQuantity(serial, held.hopperCounter);
                }
                m_keyedId = m_containerId;
            }
            return {MaintenanceStep::Stay(), true};
        }
        case MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD): {
            const int n = KeyedNumber(screen.typed);
            Trace(CTrace::kDebug,
                  AutomatonText("TreatAllMMIAll - STATE_MAINTENANCE_CST_INSERTION : key at step %d", m_step));
            // The keyed path runs through steps 1, 6 and 9. Keying 1234 at step 1 and 500 at step
            // 6 leads to a confirmation; 1 then ends the insertion with 1234 and 500, while 2
            // returns to step 6 to key the quantity again.
            switch (m_step) {
                case 0:
                    // The identifier is stored before the request, so that the central answer can
                    // be compared with it.
                    m_containerId = n;
                    ShowInsertion(5, -1, -1);
                    m_ports.screens->ShowContainer(code, 4, 0, 0, 0);
                    AskQuantity(n, 0);
                    break;
                case 1:
                    m_keyedId = n;
                    m_containerId = n;
                    m_ports.screens->ShowContainer(code, 2, n, 0, 0);
                    m_step = 6;
                    break;
                case 6:
                    // A quantity no container holds is refused: the quantity is asked again.
                    if (!ContainerHolds(n)) {
                        m_ports.screens->ShowContainer(code, 2, m_keyedId, 0, 0);
                        break;
                    }
                    m_keyedQuantity = n;
                    m_ports.screens->ShowContainer(code, 5, m_keyedId, n, 0);
                    m_step = 9;
                    break;
                case 9:
                    if (n == 1) {
                        // EndInsertion moves to step 3 or 4, so a second confirming key falls into
                        // the default case and does not fill the hopper twice.
                        EndInsertion(m_keyedId, m_keyedQuantity, m_hopperIndex);
                    } else if (n == 2) {
                        m_ports.screens->ShowContainer(code, 2, m_keyedId, 0, 0);
                        m_step = 6;
                    }
                    break;
                default:
                    break;
            }
            return {};
        }
        case E_INFO_ACTION_RETURN:
            return {MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE)};
        case E_TEST_PERIPH:
            // Leaving this way needs a tag read for the present container. A new insertion event
            // clears the flag until its own tag arrives.
            return {m_containerTagRead ? MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE) : MaintenanceStep::Stay()};
        default:
            return {};
    }
}

MaintenanceStep ContainerMovements::OnExtractionScreen(const MMIScreenEvent& screen) {
    // The agent's end or escape key acknowledges the removal screen; other screen events leave it
    // in place.
    if (screen.code != E_FUNCTION_END && screen.code != MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))
        return MaintenanceStep::Stay();
    Trace(CTrace::kDebug,
          "TreatAllMMIAll - current state STATE_MAINTENANCE_CST_EXTRACTION. E_INFO_ACTION_RETURN command");
    return MaintenanceStep::To(STATE_MAINTENANCE_TD_ACTION);
}

// Without an answer at step 2, the screen goes back to step 1 with the stored quantity at 0. If
// that times out as well, EndInsertion runs with the identifier and quantity 0. Steps without a
// case leave for the peripheral state.
MaintenanceStep ContainerMovements::OnInsertionTimeout() {
    switch (m_step) {
        case 2:
            ShowInsertion(3, m_containerId, -1);
            return MaintenanceStep::Stay();
        case 1:
        case 5:
            EndInsertion(m_containerId, m_quantity, m_insertionHopperIndex);
            return MaintenanceStep::Stay();
        default:
            return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
    }
}

MaintenanceStep ContainerMovements::OnStockPutIntoService(bool success) {
    if (success && m_ports.bridge->Present()) {
        const std::int32_t counter = m_ports.counters->Value(140);
        const int reference = m_ports.reports->ReportInsertion(1, 500).value_or(0);
        // The values are given by position and must follow the declaration order of
        // TokenInsertValues; reordering its fields would print them in the wrong places.
        PrintInsertion(TokenInsertValues{reference, 1, m_containerId, 0, m_quantity, counter});
    }
    // The menu returns on failure too, so the agent is not left on the filling screen.
    m_ports.screens->ShowManagementMenu();
    return MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION);
}

// ---- the trash box --------------------------------------------------------------------------

void ContainerMovements::BeginTrashBoxInsert() {
    m_ports.host->Settle(STATE_MAINTENANCE_TD_TRASHBOX_INSERT);
    m_ports.screens->ShowContainer(tokens::kTrashBox, 10, 0, 0, 0);
}

void ContainerMovements::BeginTrashBoxExtract() {
    m_ports.host->Settle(STATE_MAINTENANCE_TD_TRASHBOX_EXTRACT);
    m_ports.screens->ShowContainer(tokens::kTrashBox, 6, 0, 0, 0);
    m_ports.host->RelaunchAgentTimer(kTrashBoxFunction);
}

void ContainerMovements::BeginTrashBoxInsertProcess() {
    m_ports.host->Settle(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_PROCESS);
    // The tag comes back through OnTagRead, which recognises the trash box by the state settled
    // just above and moves on to the result state.
    if (m_ports.bridge->Present()) m_ports.bridge->RecordHopperInsertion(tokens::kTrashBox);
}

void ContainerMovements::BeginTrashBoxInsertResult() {
    m_ports.host->Settle(STATE_MAINTENANCE_TD_TRASHBOX_INSERT_RESULT);
    // An identifier of 0 means that the tag names no container: the agent sees screen 9, and the
    // extraction alarm, the stored identifier and the central reset are left as they were.
    if (m_tagContainerId != 0) {
        m_ports.screens->ShowContainer(tokens::kTrashBox, 8, m_tagContainerId, 0, 0);
        m_ports.devices->RaiseTrashBoxExtractionAlarm(0);
        m_ports.counters->Set(1037, m_tagContainerId);
        m_ports.central->CompleteTrashBoxReset();
    } else {
        m_ports.screens->ShowContainer(tokens::kTrashBox, 9, 0, 0, 0);
    }
    m_ports.host->RelaunchAgentTimer(kTrashBoxFunction);
}

// ---- the card dispenser's containers --------------------------------------------------------

ContainerOutcome ContainerMovements::OnCardDispenserEvent(const CKIVEvent& event) {
    // Insertions and removals are told apart from the tag answer here. Other events give an empty
    // outcome, which neither moves nor fails.
    if (event.GetSource() == CSC_DISPENSER_COMP && tokens::IsContainerEvent(event)) return OnCardContainerEvent(event);
    if (event.GetUserType() != tokens::kCardTagRead) return {};
    return {OnCardTagRead()};
}

ContainerOutcome ContainerMovements::OnCardContainerEvent(const CKIVEvent& event) {
    Trace(CTrace::kDebug, "TreatInsertionExtractionToKenDispensorEvent - START");
    std::int32_t index = 0;
    ContainerOutcome outcome;
    if (tokens::IsContainerEvent(event) && tokens::ContainerIndex(event, index)) {
        // The index is kept for removals as well, and OnCardTagRead later derives from it the box
        // whose action it cancels.
        m_hopperIndex = index;
        if (event.GetUserType() == tokens::kContainerExtracted) {
            // A removal only clears its alarm, 43 for index 0 and 44 for another index. It changes
            // no state and is not queued.
            ClearAlarmIfRaised(index == 0 ? 43 : 44);
        } else if (m_ports.host->Authorized(event)) {
            // Card insertions are taken at once from either of these two states. In another state
            // they wait in the same queue as the token containers.
            if (State() == STATE_MAINTENANCE_PERIPH_STATE || State() == STATE_MAINTENANCE_MENU_SELECTION) {
                m_current = DeferredTransition{STATE_MAINTENANCE_CSC_INSERTION, event};
                outcome.step = MaintenanceStep::To(STATE_MAINTENANCE_CSC_INSERTION);
            } else {
                Defer(STATE_MAINTENANCE_CSC_INSERTION, event);
            }
        }
    }
    Trace(CTrace::kDebug,
          AutomatonText("TreatInsertionExtractionToKenDispensorEvent - END - %d", tokens::ResultCode(outcome)));
    return outcome;
}

MaintenanceStep ContainerMovements::OnCardTagRead() {
    Trace(CTrace::kDebug, "debuging treat CSC Insertion begin");
    if (!m_ports.bridge->Present()) return MaintenanceStep::Stay();
    const MaintenanceBoxEntry bytes = m_ports.bridge->HopperEntry(m_cardHopperEntryTime);
    // Every multi-byte field of a tag is most significant byte first, its container identifier too.
    const ContainerTag tag = ContainerTag::FromBytes(bytes);
    m_cardTagId = tag.ContainerId();
    m_cardTagQuantity = tag.Amount();
    Trace(
        CTrace::kDebug,
        AutomatonText("TreatAllCscDispenserAll - card container tag - id %d, bytes %u %u, quantity %d, bytes %u %u %u "
                      "%u %u %u %u %u %u",
                      m_cardTagId, bytes[3], bytes[2], static_cast<int>(m_cardTagQuantity), bytes[0], bytes[7],
                      bytes[8], bytes[9], bytes[10], bytes[1], bytes[11], bytes[12], bytes[15]));
    // Cancels the action of this card box alone, 11 for index 0 or 12 for index 1, where the token
    // path cancels all hopper actions.
    m_ports.bridge->CancelHopperAction(HopperBox(tokens::kFirstCardBox));
    m_cardInsertionValue = 0;
    // The started flag and the zeroed value are set before the state is returned, so they are in
    // place when the card insertion state is entered.
    m_cardInsertionStarted = true;
    return MaintenanceStep::To(STATE_MAINTENANCE_CSC_INSERTION);
}
