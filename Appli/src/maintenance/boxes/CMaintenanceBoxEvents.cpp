// The cash service's box events in the maintenance bridge: whether an
// insertion is allowed, the tag check or the putting into service that
// follows, the extractions, the box counters and alarms, the doors, and the
// history of the last operations of five boxes.
#include <algorithm>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/boxes/CMaintenanceAutomaton_specific.h"
#include "Appli/src/maintenance/MaintenanceEventData.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTrace.h"
#include "Services/cash/IMaintenanceBoxCash.h"

namespace {

// Size of the buffer handed to GetDoorsState; only its first byte is used here.
constexpr std::size_t kDoorBytes = 12;
// Limits the registry comparison, the tag alarms and the five-element mark arrays, whose size must
// grow with it.
constexpr int kLastCashBox = 4;
// Seconds after the door closed in which a bank-note insertion still counts as part of the
// intervention. The limit itself is outside: 29 qualifies, 30 does not.
constexpr std::int64_t kSupplementaryWindow = 30;
constexpr std::int16_t kInsertion = RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION;
constexpr std::int16_t kExtraction = RORORODUZ_EVT_USERTYPE_HOPPER_EXTRACTION;
// Its value at the time of the operation is stored with each history entry as the transaction
// number.
constexpr int kTransactionCounter = 53;

// The box-change counters: insertion and extraction during an intervention, then outside one.
struct BoxCounters {
    int box;
    int counters[4];
};
// Boxes 4 and 9 to 14 have no row, so their changes are reported but not counted.
constexpr BoxCounters kBoxCounters[] = {
    {0, {962, 963, 978, 979}}, {1, {960, 961, 976, 977}}, {2, {964, 965, 980, 981}}, {3, {966, 967, 982, 983}},
    {5, {968, 969, 984, 985}}, {6, {970, 971, 986, 987}}, {7, {972, 973, 988, 989}}, {8, {974, 975, 990, 991}},
};

const char* YesNo(bool value) { return value ? "Y" : "N"; }

}  // namespace

bool CMaintenanceAutomaton_specific::CheckDoorCompletelyClosedStatus() {
    if (m_pCash == nullptr) {
        Line(CTrace::kError,
             "CheckDoorCompletelyClosedStatus - m_pServitude is NULL! So assume the door is not "
             "completely closed.");
        return false;
    }
    // Zeroed bytes read as a closed door, so the result code has to be tested as well; otherwise a
    // failed call would pass for closed. Failure counts as not closed.
    std::uint8_t doors[kDoorBytes] = {};
    return m_pCash->GetDoorsState(doors, kDoorBytes) == 0 && doors[0] == 0;
}

void CMaintenanceAutomaton_specific::CountBoxChange(int box, bool insertion) {
    if (m_pMaintenanceCounter == nullptr) return;
    for (const BoxCounters& row : kBoxCounters) {
        if (row.box != box) continue;
        // The flag picks the pair and the direction picks the place in it. Box 2 extracted outside
        // an intervention gives 2 + 1 = 3, counter 981; inserted during one it gives 0, counter
        // 964.
        const int counter = row.counters[(m_duringMaintenance ? 0 : 2) + (insertion ? 0 : 1)];
        (void)m_pMaintenanceCounter->Add(counter, 1, true);
    }
}

void CMaintenanceAutomaton_specific::setLastBoxCheck(int box, bool same) {
    // Ignored silently for other boxes, which have no place in the array.
    if (box < 0 || box > kLastCashBox) return;
    m_lastBoxCheck[static_cast<std::size_t>(box)] = same ? 1 : 0;
    Line(CTrace::kInfo, AutomatonText("setLastBoxCheck - Type[%d] [%s]", box, same ? "Same Box" : "Different Box"));
}

bool CMaintenanceAutomaton_specific::getLastBoxCheck(int box) const {
    // The marks start at zero and are held in memory only, so a box reads as different until an
    // insertion after start has been compared. Boxes outside 0 to 4 also read as different.
    const bool same = box >= 0 && box <= kLastCashBox && m_lastBoxCheck[static_cast<std::size_t>(box)] != 0;
    Line(CTrace::kInfo, AutomatonText("getLastBoxCheck - Type[%d] [%s]", box, same ? "Same Box" : "Different Box"));
    return same;
}

int CMaintenanceAutomaton_specific::DoorClosedHopperExHouseKeeping() {
    Line(CTrace::kInfo, "DoorClosedHopperExHouseKeeping - START");
    // The flag is forced on so that CountBoxChange uses the intervention counters (963 for box 0),
    // then put back so that the last event's setting is not lost.
    const bool during = m_duringMaintenance;
    m_duringMaintenance = true;
    for (int box = 0; box <= kLastCashBox; ++box) {
        std::uint8_t& mark = m_doorClosedExtraction[static_cast<std::size_t>(box)];
        if (mark == 0) continue;
        // Cleared as it is handled, so a second call does not report the same extraction again.
        mark = 0;
        m_reports.LogEV_OnRororoduzChange(box, false);
        CountBoxChange(box, false);
    }
    m_duringMaintenance = during;
    Line(CTrace::kInfo, "DoorClosedHopperExHouseKeeping - END");
    return 0;
}

// Tag results continue the queued action and return; insertions and extractions run the box logic,
// and other user types do nothing. The return value is 0 on all paths, so the outcome is carried
// by out, which may be null.
int CMaintenanceAutomaton_specific::TreatRororoduzEvt(const CKIVEvent& event, bool allowed,
                                                      CMaintenanceReceiptPrinter* printer, bool* out) {
    bool result = false;
    const std::int16_t userType = event.GetUserType();
    if (userType == RORORODUZ_EVT_USERTYPE_READ_TAG || userType == RORORODUZ_EVT_USERTYPE_TD_READ_TAG ||
        userType == RORORODUZ_EVT_USERTYPE_CSC_READ_TAG || userType == RORORODUZ_EVT_USERTYPE_WRITE_TAG) {
        Line(CTrace::kInfo, userType == RORORODUZ_EVT_USERTYPE_WRITE_TAG ? "TreatRororoduzEvt: WRITE_TAG"
                                                                         : "TreatRororoduzEvt: READ_TAG");
        // The second half of a tagged insertion: the event that recorded it has long returned, and
        // its result is produced here when the tag answer arrives.
        ContinueHopperAction(event, printer, result);
        if (out != nullptr) *out = result;
        return 0;
    }
    // Set before the early returns below, so the caller never reads an undefined value.
    if (out != nullptr) *out = false;
    if (userType != kInsertion && userType != kExtraction) return 0;
    MaintenanceBoxRecord bytes{};
    if (!maintevent::ReadExact(event, RORORODUZ_EVT_TAG_HOPPER_INFO, bytes)) {
        // Without its record the event names no box: it is not taken for box 0.
        Line(CTrace::kError, "TreatRororoduzEvt - box event without its box record, ignored");
        return 0;
    }
    const RororoduzHopperInfo r = Record(bytes);
    const int box = r.boxId;
    const bool insertion = userType == kInsertion;
    m_supplementaryEvent = false;
    // Must be set before the first CountBoxChange call, which chooses its counters by it.
    m_duringMaintenance = allowed;
    // Read once, so that all decisions for this event rest on the same door state.
    const bool door = CheckDoorCompletelyClosedStatus();
    const std::int64_t now = Now();
    IModeAccess* const mode = GetModeAccess();
    Line(CTrace::kInfo, "TreatRororoduzEvt - HOPPER ACTION - START");

    if (box >= 0 && box <= kLastCashBox && mode != nullptr) {
        // An extraction stores its serial number and the next insertion in that place is compared
        // with it: 1234 taken out and 1234 put back gives "Same Box". A serial of 0 is not stored,
        // so the last known one remains.
        if (!insertion && r.serialNumber > 0) {
            mode->WriteExBoxInRegistry(box, r.serialNumber);
            Line(CTrace::kInfo, AutomatonText("MASpecific: TreatRororoduzEvt - regSetBoxEx --- ID=%u", r.serialNumber));
        } else if (insertion) {
            setLastBoxCheck(box, r.serialNumber == mode->GetExBoxFromRegistry(box));
        }
    }
    // Past this point the box is within 0 to 14, which TagImage relies on when it indexes the
    // images.
    if (box < 0 || box >= kMaintenanceBoxCount) {
        Line(CTrace::kError, AutomatonText("TreatRororoduzEvt - Bad hopper number! - %d", box));
        Line(CTrace::kInfo, "TreatRororoduzEvt - HOPPER ACTION - ENDED");
        return 0;
    }

    // With the door not closed the change is reported and counted at once. With it closed, only a
    // bank-note insertion may be, under the rule that follows.
    if (!door) {
        m_reports.LogEV_OnRororoduzChange(box, insertion);
        CountBoxChange(box, insertion);
    } else if (insertion && box == 0) {
        const std::int64_t closed = m_pCash != nullptr ? static_cast<std::int64_t>(m_pCash->GetDoorClosedTime()) : 0;
        const std::int64_t lastExtraction = m_lastBankNoteDoorClosedExtraction;
        // The door must have closed after the last bank-note extraction made behind a closed door;
        // otherwise this insertion belongs to that later exchange and not to the intervention.
        const bool basic = closed > lastExtraction;
        // On the programs' clock; a closing time in the future is outside the window.
        const std::int64_t elapsed = now - closed;
        // Closed at 1000 and inserted at 1012 gives 12 and is reported; inserted at 1030 gives 30
        // and is not.
        const bool window = elapsed >= 0 && elapsed < kSupplementaryWindow;
        if (basic && window) {
            m_supplementaryEvent = true;
            m_reports.LogEV_OnRororoduzChange(box, insertion);
            CountBoxChange(box, insertion);
            Line(CTrace::kInfo, AutomatonText("TreatRororoduzEvt - BankNoteTill[SupplimentaryEventSent] - CTm[%lld] "
                                              "LDCTm[%lld] LDCBNAEx[%lld] TmDiff[%lld < 30s]",
                                              static_cast<long long>(now), static_cast<long long>(closed),
                                              static_cast<long long>(lastExtraction), static_cast<long long>(elapsed)));
        } else {
            Line(CTrace::kInfo, AutomatonText("TreatRororoduzEvt - BankNoteTill[DoorClosedInsertion] - "
                                              "SatisfiedBasicRule[%s] TmDiff[<30s][%s]",
                                              basic ? "T" : "F", window ? "T" : "F"));
        }
    }

    (void)m_specificContext->Save();
    Line(CTrace::kInfo,
         AutomatonText("TreatRororoduzEvt - HOPPER %s Door[%s] %s : %s[%u] MntMode[%s] Allowed[%s]",
                       insertion ? "Insertion" : "Extraction", door ? "CLOSED" : "OPENED", "[NO RefusedTag]",
                       GetBoxName(box).c_str(), r.serialNumber, YesNo(IsSessionOpen()), YesNo(allowed)));

    if (insertion) {
        // An insertion is refused only when it is neither allowed nor made behind a completely
        // closed door.
        if (allowed || door) {
            Line(CTrace::kInfo, "TreatRororoduzEvt - Authorized insertion : START");
            if (box <= kLastCashBox) {
                SetAlarm(box + 25, false);
                Line(CTrace::kInfo, "TreatRororoduzEvt - Clear unauthorized change tag alarm");
            }
            // A nonzero state sends the box through the tag check: the action is queued, out stays
            // false and a later tag event finishes it. Otherwise the box is put into service
            // within this call, which may set the result.
            if (GetHopperActionState(box) != 0) {
                Line(CTrace::kInfo, "TreatRororoduzEvt - This is a HOPPER with TAG : RecordHopperAction");
                (void)RecordHopperAction(box, ACTION_INSERTION, &r);
                Line(CTrace::kInfo, "TreatRororoduzEvt - RecordHopperAction : FINISHED");
                StartNextHopperAction();
            } else {
                Line(CTrace::kInfo, "TreatRororoduzEvt - This is a HOPPER without TAG, simple EndInsertion");
                (void)PutIntoService(bytes, printer, &result);
                Line(CTrace::kInfo, "TreatRororoduzEvt - EndInsertion : FINISHED");
            }
            Line(CTrace::kInfo, "TreatRororoduzEvt - Authorized insertion : END");
        } else {
            Line(CTrace::kError,
                 "TreatRororoduzEvt - Unauthorized INSERTION => Log TX won't be managed and "
                 "ALARM_REFUSED_TAG raised !");
            // Box 3 raises alarm 18. Boxes from 5 up have no tag alarm, so for them the refusal
            // leaves only the trace.
            if (box <= kLastCashBox) SetAlarm(box + 15, true);
        }
        Line(CTrace::kInfo,
             AutomatonText("TreatRororoduzEvt - INSERTION : l_hopperMngt INFO : Hopper[%d] - %u", box, r.serialNumber));
    } else {
        // An insertion still queued means the box left before its tag check was done. That
        // insertion is cancelled, and out stays false because the extraction is not processed as a
        // normal one.
        if (m_actions.HasType(box, ACTION_INSERTION)) {
            (void)CancelHopperActionsOfType(box, ACTION_INSERTION);
            Line(CTrace::kInfo, AutomatonText("TreatRororoduzEvt - Extraction during insertion in progress, therefore, "
                                              "cancel insertion, on hopper %s",
                                              GetBoxName(box).c_str()));
            // The queue goes on with what the cancelled insertion held up.
            if (!m_actions.InProgress()) StartNextHopperAction();
        } else {
            Line(CTrace::kInfo, "TreatRororoduzEvt - Extraction - NOT refused tag");
            result = true;
            if (m_pCash != nullptr) m_pCash->UpdateFacialValuesAuditRegister();
            // The exchange counters and the detailed report, which includes the stored tag image,
            // are for an open door only. Behind a closed door just the bank-note box leaves a
            // trace, its time.
            if (!door) {
                if (m_pCash != nullptr) m_pCash->UpdateBoxExchangeCounters(r, kExtraction);
                m_reports.LogUD_OnRororoduzChange(r, false, TagImage(box).bytes);
            } else if (box == 0) {
                // Read by the next closed-door insertion of box 0: until the door closes again
                // after this moment, that insertion is not reported as a supplementary event.
                m_lastBankNoteDoorClosedExtraction = now;
                Line(CTrace::kInfo, AutomatonText("TreatRororoduzEvt - BankNoteTill-LastDoorClosedEx=> TIME: %lld",
                                                  static_cast<long long>(now)));
            }
        }
        if (box <= kLastCashBox) {
            Line(CTrace::kInfo, "TreatRororoduzEvt - Lastly, clear alarms for tag equipped hopper");
            // Done for cancelled and normal extractions alike, since the box the alarms were about
            // is gone. Box 2 clears 22, 12, 17 and 33; alarm 27 is decided separately below.
            for (int offset : {20, 10, 15, 31}) SetAlarm(box + offset, false);
            // Missing mode access is treated like mode 0, so the alarm is raised when the mode is
            // unknown.
            const bool init = mode == nullptr || mode->GetCurrentMode() == 0;
            SetAlarm(box + 25, init);
            Line(CTrace::kInfo, init ? "TreatRororoduzEvt - Raise unauthorized change tag alarm as it is INIT"
                                     : "TreatRororoduzEvt - Clear unauthorized change tag alarm as it is not INIT");
        }
        Line(CTrace::kInfo, AutomatonText("TreatRororoduzEvt - EXTRACTION : l_hopperMngt INFO : Hopper[%d] - %u", box,
                                          r.serialNumber));
    }
    Line(CTrace::kInfo, "TreatRororoduzEvt - HOPPER ACTION - ENDED");
    if (out != nullptr) *out = result;
    return 0;
}

int CMaintenanceAutomaton_specific::TreatBoxData(int historyBox, const MaintenanceBoxRecord& record,
                                                 std::int64_t previousTime, std::int64_t currentTime) {
    // The number is a history box (0 to 4), not a cash box, and the operation is stored as an
    // extraction. An unknown number is only traced; the caller still gets 0.
    AddBoxHistory(historyBox, Record(record), false, currentTime, previousTime);
    return 0;
}

void CMaintenanceAutomaton_specific::AddBoxHistory(int historyBox, const RororoduzHopperInfo& r, bool insertion,
                                                   std::int64_t time, std::int64_t previousTime) {
    if (historyBox < 0 || historyBox >= kBoxHistoryBoxes) {
        Line(CTrace::kError, AutomatonText("TreatBoxData - no history box %d", historyBox));
        return;
    }
    BoxHistoryBlock& block = m_boxHistory->blocks[historyBox];
    // A stored index outside the ring starts it again at entry 0.
    const int latest = block.latest >= 0 && block.latest < BoxHistoryBlock::kEntries
                           ? (block.latest + 1) % BoxHistoryBlock::kEntries
                           : 0;
    // The index moves before the entry is filled, so it names the newest entry. A stored 0 puts
    // the next operation in entry 1, and the last index wraps to 0, overwriting the oldest.
    block.latest = latest;
    BoxHistoryEntry& entry = block.entries[latest];
    entry.serialNumber = r.serialNumber;
    // The block holds times as unsigned 32-bit seconds, so the upper half of the 64-bit value is
    // dropped.
    entry.operationTime = static_cast<std::uint32_t>(time);
    entry.insertion = insertion ? 1 : 0;
    entry.totalCount = r.itemNumber;
    entry.transactionNumber = static_cast<std::uint32_t>(Counter(kTransactionCounter));
    entry.agentId = static_cast<std::uint32_t>(m_source.AgentId());
    entry.previousTime = static_cast<std::uint32_t>(previousTime);
    // The count comes from the event's record; clamping keeps a negative or oversized number from
    // driving the loop past the end of contents.
    const int listed = std::clamp<int>(r.contentCount, 0, static_cast<int>(RororoduzHopperInfo::kContents));
    const int kept = std::min(listed, static_cast<int>(BoxHistoryEntry::kDenominations));
    if (listed > static_cast<int>(BoxHistoryEntry::kDenominations))
        Line(CTrace::kWarning, AutomatonText("TreatBoxData - %d denominations listed, the first %d kept", listed,
                                             static_cast<int>(BoxHistoryEntry::kDenominations)));
    // Slots are reused and not wiped, so places beyond the kept denominations may still hold an
    // older operation's values.
    entry.denominationCount = kept;
    for (int i = 0; i < kept; ++i) {
        const RororoduzContent& content = r.contents[i];
        entry.types[i] = content.type;
        entry.counts[i] = content.count;
        if (m_pCash != nullptr) {
            std::uint32_t value = 0;
            // History box 1 asks for values of kind 1 and the other boxes for kind 2; box 4 has
            // none looked up. The value is stored only when the call succeeds.
            if (historyBox != 4 && m_pCash->GetMoneyFacialValue(historyBox == 1 ? 1 : 2,
                                                                static_cast<std::uint32_t>(content.type), &value) == 0)
                entry.facialValues[i] = static_cast<std::int32_t>(value);
            // For boxes 0 and 1 the counts are added to the record's item number: 0 with contents
            // of 40 and 15 ends at 55. Boxes 2 and 3 keep the item number alone.
            if (historyBox <= 1) entry.totalCount += content.count;
        }
        // When the record lists contents, history box 4 takes its total from counter 1006 and its
        // denomination count from counter 1004 instead of from the record.
        if (historyBox == 4) {
            entry.totalCount = Counter(1006);
            entry.denominationCount = Counter(1004);
        }
        if ((historyBox == 2 || historyBox == 3) && insertion) ++entry.transactionNumber;
    }
    (void)m_boxHistoryContext->Save();
}
