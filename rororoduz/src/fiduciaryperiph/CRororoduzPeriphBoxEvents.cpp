// What the boxes report to the cash peripheral, and the events the
// peripheral raises on their behalf.
#include <algorithm>
#include <array>
#include <string>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzBoxTable.h"
#include "rororoduz/src/hopperbase/CHopperBase.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CPayloadBuilder.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// Turns what the boxes report into host events, money counters and out-of-service checks. A
// movement event carries the box's index, found by searching the fixed list of BoxPeripherals.
// Amounts and movement counts change under m_csCounters, and that lock is released before the
// alarms are re-evaluated. TreatInsertion also reads m_BoxesInPlace, which TreatHopperState fills
// for the time of a box's Insert. The component name of a box decides which device's alarm is
// looked at again.
std::string BoxName(CHopperBase* box) {
    std::string name;
    if (box) box->GetComponentName(&name);
    return name;
}

}  // namespace

// The order is part of what the host sees, since BoxListIndex derives the reported index from it:
// the bank notes box is 1, the till 2, the bill trash box 12. Moving an entry renumbers the boxes.
std::array<ICmdPeripheral*, CRororoduzPeriph::kBoxCount> CRororoduzPeriph::BoxPeripherals() {
    namespace boxes = rororoduzboxes;
    return {boxes::Peripheral(m_Boxes.BankNotes()),    boxes::Peripheral(m_Boxes.Till()),
            boxes::Peripheral(m_Boxes.Hopper(0)),      boxes::Peripheral(m_Boxes.Hopper(1)),
            boxes::Peripheral(m_Boxes.Vault(0)),       boxes::Peripheral(m_Boxes.Vault(1)),
            boxes::Peripheral(m_Boxes.BNDispenser(0)), boxes::Peripheral(m_Boxes.BNDispenser(1)),
            boxes::Peripheral(m_Boxes.Token(0)),       boxes::Peripheral(m_Boxes.Token(1)),
            boxes::Peripheral(m_Boxes.TokenTrash()),   boxes::Peripheral(m_Boxes.BillTrash())};
}

// The box's place in the instance's list of peripherals: 1 to 12 after the
// peripheral itself; 0 for a box that is not one of this peripheral's.
std::uint32_t CRororoduzPeriph::BoxListIndex(const CHopperBase* box) {
    if (!box) return 0;
    // The list holds ICmdPeripheral pointers, so the box is converted to that type before
    // comparing addresses. The step through ICmdHopper fixes the base class path the conversion
    // takes.
    const ICmdPeripheral* const wanted = static_cast<const ICmdHopper*>(box);
    const auto list = BoxPeripherals();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == wanted) return static_cast<std::uint32_t>(i + 1);
    }
    return 0;
}

std::uint32_t CRororoduzPeriph::SendHopperMovementEvent(std::int32_t event, const HopperMovementRecord* record) {
    // A null record is accepted quietly: no event goes out and the result is still OK.
    if (!record) return INTA_RESULT_OK;
    cash::RororoduzBoxReport report;
    report.serialNumber = static_cast<std::uint32_t>(record->hopperId);
    report.boxIndex = BoxListIndex(record->box);
    cash::CPayloadBuilder builder(report);
    builder.SetList(offsetof(cash::RororoduzBoxReport, content), record->content);
    // The size comes from the builder after the content list is set, not from the fixed report
    // structure.
    RaiseAutoEvent(event, cash::CMD_BOX_MOVEMENT, builder.Data(), static_cast<std::int32_t>(builder.Size()));
    return INTA_RESULT_OK;
}

std::uint32_t CRororoduzPeriph::SendHopperExtractionEvent(const HopperMovementRecord* record) {
    return SendHopperMovementEvent(cash::EVT_BOX_EXTRACTED, record);
}

std::uint32_t CRororoduzPeriph::SendHopperInsertionEvent(const HopperMovementRecord* record) {
    return SendHopperMovementEvent(cash::EVT_BOX_INSERTED, record);
}

std::uint32_t CRororoduzPeriph::RaiseReturnEvent(std::string boxComponentName, std::int32_t event) {
    // Loaded once into a local, so that the null test and the call below use the same pointer even
    // if the member changes in between.
    IReturnEvent* const sink = m_pReturnEvent.load();
    const std::int32_t command = cash::CMD_PUT_INTO_SERVICE;
    if (!sink) {
        Log("RaiseReturnEvent",
            platform::FormatN(1023, "XfsCommand = %i / Event = %i : message not sent", command, event), __FILE__,
            __LINE__);
        return INTA_RESULT_NOT_STARTED;
    }
    Log("RaiseReturnEvent", platform::FormatN(1023, "XfsCommand = %i / Event = %i", command, event), __FILE__,
        __LINE__);
    return sink->OnReturnEvent(m_PackageName, std::move(boxComponentName), m_PeripheralName,
                               static_cast<std::uint32_t>(command), 0, CHopperBase::kTypeCode,
                               static_cast<std::uint32_t>(event), nullptr, 0);
}

// The out-of-service alarms of the device the box belongs to, then all of them.
void CRororoduzPeriph::ReevaluateBoxDevice(CHopperBase* box) {
    const std::string name = BoxName(box);
    // The bank notes name must match exactly, while the vault name is a prefix test: any suffix
    // after "_VaultHopper" matches. A null box has an empty name and matches neither, so just the
    // general alarm is updated.
    if (IsBankNotesBox(name)) {
        UpdateBnaOOSAlarm();
    } else if (name.rfind(GetComponentName() + "_VaultHopper", 0) == 0) {
        UpdateChsOOSAlarm();
    }
    UpdateOutOfServiceAlarm();
}

bool CRororoduzPeriph::IsBankNotesBox(const std::string& boxName) const {
    return boxName == GetComponentName() + "_BankNotesHopper";
}

void CRororoduzPeriph::ReevaluateBankNotesBox(CHopperBase* box) {
    if (IsBankNotesBox(BoxName(box))) UpdateBnaOOSAlarm();
}

void CRororoduzPeriph::TreatExtraction(std::int32_t amount, CHopperBase* box) {
    {
        // The two amounts and the count change under one lock: extracting 5000 takes 5000 off
        // GLOBAL_AMOUNT and adds 5000 to AGENT_REMOVED_AMOUNT.
        platform::RecursiveGuard lock(m_csCounters);
        DecrementVariable("GLOBAL_AMOUNT", amount);
        IncrementVariable("AGENT_REMOVED_AMOUNT", amount);
        // The exchange counts are host counters: the host books them and their total in one step.
        IncrementCounter("NUMBER_EXTRACTION");
    }
    ReevaluateBoxDevice(box);
}

void CRororoduzPeriph::TreatInsertion(CHopperBase* box, std::int32_t amount) {
    bool inPlace = false;
    {
        // The lock covers the search alone and is released before m_csCounters is taken, so the
        // two are not held together here.
        const std::lock_guard lock(m_csBoxReports);
        inPlace = std::find(m_BoxesInPlace.begin(), m_BoxesInPlace.end(), box) != m_BoxesInPlace.end();
    }
    // A box that was there since the start is not a new insertion, so it is not counted. Its
    // amount is still booked below if it is not 0.
    if (!inPlace) {
        platform::RecursiveGuard lock(m_csCounters);
        IncrementCounter("NUMBER_INSERTION");
    }
    if (amount != 0) TreatAgentAddition(box, amount);
    ReevaluateBoxDevice(box);
}

void CRororoduzPeriph::TreatAgentAddition(CHopperBase* box, std::int32_t amount) {
    {
        platform::RecursiveGuard lock(m_csCounters);
        IncrementVariable("GLOBAL_AMOUNT", amount);
        IncrementVariable("AGENT_ADDED_AMOUNT", amount);
    }
    ReevaluateBankNotesBox(box);
}

// This report and the two below change no counter; they matter for the bank notes box and have no
// effect for other boxes.
void CRororoduzPeriph::TreatBoxReserved1(CHopperBase* box) { ReevaluateBankNotesBox(box); }

void CRororoduzPeriph::TreatBoxReserved2(CHopperBase* box) { ReevaluateBankNotesBox(box); }

void CRororoduzPeriph::TreatBoxFull(CHopperBase* box) { ReevaluateBankNotesBox(box); }
