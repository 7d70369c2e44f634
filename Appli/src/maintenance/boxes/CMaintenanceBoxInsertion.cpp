// The end of a box insertion and the putting into service of a box: the
// cash service is told what the box holds, then its contents are booked,
// its usage logged for the central system and its receipt action added.
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/boxes/CMaintenanceAutomaton_specific.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "Services/cash/IMaintenanceBoxCash.h"
#include "Services/maintenancereceipt/CassetteFaceValues.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"

namespace {

// Finishes the insertion of a cash box and registers the box with the cash service. EndInsertion
// works from a stored action found by box number and action time: it corrects a copy of the
// recorded box, offers it to the service, books it unless it was refused, then erases the action
// and starts the next one. PutIntoService does a shorter job from a record passed in, with no
// stored action and no correction. Both hand their record to PrintHopperInsertion for the receipt.
// GetCoinType looks the action up again, so it has to run before the action is erased.
constexpr int kRefusedOffset = 15;
constexpr int kFailureOffset = 10;
// Base index of the facial value counters: the content type is added to it, so type 3 reads
// counter 672.
constexpr int kFacialValues = 669;
constexpr std::int16_t kInsertion = RORORODUZ_EVT_USERTYPE_HOPPER_INSERTION;

// Boxes 5 to 10 and 13 fall outside, so EndInsertion can book them without the cash service having
// accepted them.
bool PutsIntoService(int box) { return (box >= 0 && box <= 4) || box == 11 || box == 12 || box == 14; }

// The content type of a cassette's facial value; `current` for another value.
std::int32_t CassetteContentType(std::int32_t facialValue, std::int32_t current) {
    static const std::pair<std::int32_t, std::int32_t> kTypes[] = {{10, 1},  {50, 2},  {100, 3},
                                                                   {200, 4}, {500, 5}, {1000, 6}};
    // For example 200 gives 4, while 20 matches no pair and leaves the caller's type as it was.
    for (const auto& [value, type] : kTypes)
        if (value == facialValue) return type;
    return current;
}

}  // namespace

// The tag decides only while an action is stored for this box and time and the box's entry has
// coinTypeFromTag set. Otherwise the type comes from a counter chosen by box number, and a box
// with no counter here, such as 13 or 14, gives 0.
std::int32_t CMaintenanceAutomaton_specific::GetCoinType(int box, std::int64_t actionTime) {
    const HopperManagementEntry* entry = FindEntry(box);
    if (m_actions.Find({box, actionTime}) != nullptr && entry != nullptr && entry->coinTypeFromTag && box >= 0 &&
        box < kMaintenanceBoxCount)
        return TagImage(box).CoinType();
    std::int32_t type = 0;
    if (box == 0 || box == 1) {
        // Boxes 0 and 1 share this counter; only the trace text tells them apart.
        type = Counter(370);
        Line(CTrace::kInfo, AutomatonText(box == 0 ? "GetCoinType - Rororoduz Hopper[%d] : BankNoteTill - CoinType: %d"
                                                   : "GetCoinType - Rororoduz Hopper[%d] : CoinTill - CoinType: %d",
                                          box, static_cast<int>(type)));
    } else if (box >= 2 && box <= 4) {
        // Boxes 2 to 4 read counters 604 to 606. The trace shows box - 2, so box 2 appears as 0.
        type = Counter(602 + box);
        Line(CTrace::kInfo,
             AutomatonText("GetCoinType - Rororoduz Hopper %d Coin Type: %d", box - 2, static_cast<int>(type)));
    } else if (box >= 5 && box <= 10) {
        // Boxes 5 to 10 read counters 613 to 618.
        type = Counter(608 + box);
        Line(CTrace::kInfo,
             AutomatonText("GetCoinType - Rororoduz Hopper %d Vault Type: %d", box - 2, static_cast<int>(type)));
    } else if (box == 11 || box == 12) {
        // Box 11 reads counter 1000 and box 12 reads counter 1001.
        type = Counter(989 + box);
    }
    return type;
}

// Success is told through result, which may be null; the return value is 0 on each path. A refusal
// by the cash service skips the booking but still erases the action and lets the next one start.
int CMaintenanceAutomaton_specific::EndInsertion(int box, std::int64_t actionTime, CMaintenanceReceiptPrinter* printer,
                                                 bool* result) {
    const HopperActionKey key{box, actionTime};
    // The box number is checked first, so an invalid one is treated like an action that is not
    // there.
    const HopperAction* action = ValidBox(box) ? m_actions.Find(key) : nullptr;
    if (action == nullptr) {
        // Ended or cancelled already: the box is not booked twice.
        Line(CTrace::kError, AutomatonText("EndInsertion - no hopper action [%d][%lld], nothing done", box,
                                           static_cast<long long>(actionTime)));
        // This early exit leaves before StartNextHopperAction, so a repeated call does not move on
        // to another action.
        if (result != nullptr) *result = false;
        return 0;
    }
    // A copy, because the corrections below must not depend on the stored action, which is erased
    // in step 5 while r is still being used up to step 4.
    RororoduzHopperInfo r = action->box;
    // Stays true when there is no cash service or the box is not one that PutsIntoService names;
    // only a refusal clears it.
    bool ok = true;
    // Read once, so that steps 3, 4 and 6 follow the same door state even if a door moves
    // meanwhile.
    const bool door = CheckDoorCompletelyClosedStatus();
    const HopperManagementEntry* entry = FindEntry(box);

    // 1. The box record is corrected from the tag where they disagree.
    if (m_pCash != nullptr && entry != nullptr && entry->managed && (box <= 4 || box == 11 || box == 12)) {
        const std::int32_t coinType = GetCoinType(box, actionTime);
        // The tag's value where the record differs, traced.
        const auto take = [&](std::int32_t& field, std::int32_t value, const char* name) {
            // Equal values return here, so the warning appears only for a real difference.
            if (field == value) return;
            Line(CTrace::kWarning, AutomatonText("EndInsertion - Protection : Different[%s] : fiduciary $%d != TAG $%d "
                                                 "=> Use TAG : %s",
                                                 name, static_cast<int>(field), static_cast<int>(value), name));
            field = value;
        };
        const auto takeValue = [&](std::int32_t value) { take(r.unitValue, value, "CoinValue"); };
        const auto takeQuantity = [&](std::int32_t quantity) { take(r.itemNumber, quantity, "CoinQty"); };
        // Comes before the branches because the cassette branch falls back on this type when the
        // face value is not in its table.
        take(r.itemType, coinType, "CoinType");
        if (box <= 1) {
            // Boxes 0 and 1 are passed on with no content type and no amount; their unit value and
            // quantity stay as recorded.
            r.itemType = 0;
            r.reportAmount = 0;
        } else if (box == 11 || box == 12) {
            // Box 11 asks for cassette 1 and box 12 for cassette 2. A face value of 500 then gives
            // content type 5.
            const std::int32_t value = CassetteFaceValue(box - 10);
            r.itemType = CassetteContentType(value, r.itemType);
            takeValue(value);
            takeQuantity(r.reportAmount);
        } else {
            const std::int32_t value = Counter(kFacialValues + coinType);
            takeValue(value);
            // The quantity is the record's reportAmount, but it becomes 0 when the facial value
            // counter is 0: with reportAmount 400 and value 0, the quantity is 0.
            takeQuantity(r.reportAmount != 0 && value != 0 ? r.reportAmount : 0);
        }
    }

    // 2.
    if (m_pCash != nullptr) {
        m_pCash->UpdateFacialValuesAuditRegister();
        // Runs after the correction, so in simulation these fixed contents win over both the
        // record and the tag, and they are also what gets booked.
        if (m_pCash->IsSimulationMode() && (box == 2 || box == 3)) {
            r.itemType = box == 2 ? 2 : 1;
            r.unitValue = box == 2 ? 10 : 5;
            r.itemNumber = 50;
        }
    }

    // 3. Into service.
    if (m_pCash != nullptr && PutsIntoService(box)) {
        Line(CTrace::kInfo, AutomatonText("EndInsertion - PutIntoService PASSED - %s \n\tBox %d\n\tSerial number %u\n\t"
                                          "Tag amount %d\n\tContent type %d\n\tCoin value %d\n\tQuantity %d",
                                          GetBoxName(box).c_str(), box, r.serialNumber,
                                          static_cast<int>(r.reportAmount), static_cast<int>(r.itemType),
                                          static_cast<int>(r.unitValue), static_cast<int>(r.itemNumber)));
        // The service receives only the serial number, the type and the quantity, so those three
        // have to be final by now. Any answer other than 0 is a refusal.
        const int answer =
            m_pCash->PutIntoService(box, static_cast<std::int32_t>(r.serialNumber),
                                    static_cast<std::uint32_t>(r.itemType), static_cast<std::uint32_t>(r.itemNumber));
        if (answer != 0) {
            ok = false;
            // Boxes 0 to 4 raise alarms 15 to 19; the other boxes have no alarm here.
            if (box <= 4) SetAlarm(box + kRefusedOffset, true);
            Line(CTrace::kError,
                 AutomatonText("EndInsertion - PutIntoService FAILED - %s \n\tBox %d\n\tSerial number %u",
                               GetBoxName(box).c_str(), box, r.serialNumber));
        } else if (door) {
            // With the doors closed the extraction state is changed only for a box marked
            // autoExtraction.
            if (BoxInformation(box).autoExtraction != 0) m_pCash->SetHopperExtractionState(box, false, false);
        } else {
            m_pCash->SetHopperExtractionState(box, false, false);
            (void)m_pCash->RefreshHopperInformation();
            // Only box 2 is followed by this reinitialisation, and the pause after it is skipped
            // when no pause port is set.
            if (box == 2) {
                Line(CTrace::kInfo, "Call CHS_SingleFunc_ReInit");
                (void)m_pCash->CHS_SingleFunc_ReInit();
                if (m_ports.pause) m_ports.pause(1000);
            }
        }
    }

    // 4. Booked once: contents, usage log, then the receipt action.
    if (ok) {
        // With the doors closed nothing is booked, except for box 0 when m_supplementaryEvent is
        // set.
        if (!door || (m_supplementaryEvent && box == 0)) {
            Line(CTrace::kInfo, "EndInsertion - Housekeeping after insertion - START");
            // One image serves the usage log, the receipt and the dump, so all three show the same
            // tag contents.
            const ContainerTag image = TagImage(box);
            if (m_pCash != nullptr) m_pCash->UpdateBoxExchangeCounters(r, kInsertion);
            m_reports.LogUD_OnRororoduzChange(r, true, image.bytes);
            PrintHopperInsertion(r, printer, &image);
            DumpTag(CTrace::kInfo, "EndInsertion - InsertionTime", box, image);
            Line(CTrace::kInfo, "EndInsertion - Housekeeping after insertion - END");
        }
        // Clears alarms 10 to 14 for boxes 0 to 4, whether or not the booking block above ran.
        if (box <= 4) SetAlarm(box + kFailureOffset, false);
    }

    // 5.
    EraseAction(key);

    // 6. A box put back with the doors closed gets its tag rewritten with what the cash service counted.
    if (door && m_pCash != nullptr && BoxInformation(box).autoInsertion != 0) {
        (void)RecordHopperAction(box, ACTION_AUTOMATIC_UPDATE, nullptr);
        Line(CTrace::kDebug, " for debuging record ACTION_AUTOMATIC_UPDATE when the hopper is auto insertion");
        // The flag is lowered after the tag update has been requested, and the refresh follows the
        // change.
        m_pCash->SetHopperAutoInsertion(box, false);
        (void)m_pCash->RefreshHopperInformation();
    }

    // 7.
    StartNextHopperAction();
    if (result != nullptr) *result = ok;
    return 0;
}

// Works from the caller's record without looking for a stored action, so nothing is erased at the
// end. As in EndInsertion, the outcome is in result and the return value is 0.
int CMaintenanceAutomaton_specific::PutIntoService(const MaintenanceBoxRecord& bytes,
                                                   CMaintenanceReceiptPrinter* printer, bool* result) {
    const RororoduzHopperInfo r = Record(bytes);
    const int box = r.boxId;
    bool ok = true;
    Line(CTrace::kInfo, AutomatonText("PutIntoService - %s", GetBoxName(box).c_str()));
    if (m_pCash != nullptr) m_pCash->UpdateFacialValuesAuditRegister();
    // Other boxes skip the cash service and go straight to the booking below with ok still true.
    if (box >= 0 && box <= 4) {
        Line(CTrace::kInfo,
             AutomatonText("In PUT INTO SERVICE - WITHOUT TAG PROCESS ! - %s \n\tBox %d\n\tSerial number %u\n\t"
                           "Amount %d\n\tContent type %d\n\tFacial value %d\n\tQuantity %d",
                           GetBoxName(box).c_str(), box, r.serialNumber, static_cast<int>(r.reportAmount),
                           static_cast<int>(r.itemType), static_cast<int>(Counter(kFacialValues + r.itemType)),
                           static_cast<int>(r.itemNumber)));
        if (m_pCash != nullptr) {
            if (m_pCash->PutIntoService(box, static_cast<std::int32_t>(r.serialNumber),
                                        static_cast<std::uint32_t>(r.itemType),
                                        static_cast<std::uint32_t>(r.itemNumber)) != 0) {
                ok = false;
                Line(CTrace::kError, AutomatonText("PutIntoService() failed !!! ! - %s \n\tBox %d\n\tSerial number %u",
                                                   GetBoxName(box).c_str(), box, r.serialNumber));
            } else {
                m_pCash->SetHopperExtractionState(box, false, false);
                (void)m_pCash->RefreshHopperInformation();
            }
        }
    }
    if (ok) {
        if (m_pCash != nullptr) m_pCash->UpdateBoxExchangeCounters(r, kInsertion);
        // A box number outside the range gets an empty tag, so TagImage is never asked for a box
        // that does not exist.
        const ContainerTag image = box >= 0 && box < kMaintenanceBoxCount ? TagImage(box) : ContainerTag{};
        m_reports.LogUD_OnRororoduzChange(r, true, image.bytes);
        // Counters and usage log are updated whatever the doors' state; only the receipt action
        // needs them not completely closed. The null tag leaves the tag data out of the event.
        if (!CheckDoorCompletelyClosedStatus()) PrintHopperInsertion(r, printer, nullptr);
    }
    StartNextHopperAction();
    if (result != nullptr) *result = ok;
    return 0;
}

// Wraps the record in an insertion event and adds it to the printer as an action. The tag is
// optional: EndInsertion passes one, PutIntoService passes null.
void CMaintenanceAutomaton_specific::PrintHopperInsertion(const RororoduzHopperInfo& record,
                                                          CMaintenanceReceiptPrinter* printer,
                                                          const ContainerTag* tag) {
    // Without a printer the box history entry for boxes 11 and 12 is skipped too.
    if (printer == nullptr) return;
    Line(CTrace::kInfo, tag != nullptr ? "PrintHopperInsertionTag - PutIntoService [OK] => print receipt - START"
                                       : AutomatonText("The put into service was done so print receipt ! - %d \n",
                                                       static_cast<int>(record.boxId)));
    CKIVEvent event(RORORODUZ_COMP, STATUS_EVENT);
    event.SetUserType(kInsertion);
    (void)event.AddData(RORORODUZ_EVT_TAG_HOPPER_INFO, &record, sizeof record);
    if (tag != nullptr) (void)event.AddData(RORORODUZ_EVT_TAG_TAG_DATA, tag->bytes.data(), ContainerTag::kSize);
    // Must come before AddEventAction, or the reset would follow the action just added.
    printer->Reset();
    const int added = printer->AddEventAction(event);
    // Box 11 is entered in the history as 2 and box 12 as 3.
    if (record.boxId == 11 || record.boxId == 12) AddBoxHistory(record.boxId == 11 ? 2 : 3, record, true, Now(), 0);
    Line(CTrace::kInfo, tag != nullptr ? "PrintHopperInsertionTag - PutIntoService [OK] => print receipt - END"
                                       : AutomatonText("PrintHopperInsertion - Endprint receipt ! - %d", added));
}
