// Items delivered through the hopper dispenser board. The board takes the
// count as one byte, so a larger count goes out in commands of at most 255,
// each counted from its reply.
#include <algorithm>

#include "platform/Format.h"
#include "rororoduz/include/STagEvent.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"

namespace {

constexpr std::uint32_t kMaxBoardCount = 255;
constexpr const char* kFunction = "DistribItemsFromFidHoppers";

}  // namespace

void CRororoduzPeriph::ReportDistributeItem(std::uint32_t asked, std::uint32_t dispensed) {
    // Only an exact match is a success: 10 asked and 9 dispensed raises the failed completion. The
    // completion goes out first, then the event with both numbers.
    const std::int32_t event = asked == dispensed ? cash::EVT_COMPLETION_OK : cash::EVT_COMPLETION_FAILED;
    CStaticCommonBase::RaiseReturnEvent(event, cash::CMD_DISTRIBUTE_ITEM, nullptr, 0);
    const std::uint32_t report[2] = {asked, dispensed};
    RaiseAutoEvent(cash::EVT_DISTRIBUTED, cash::CMD_DISTRIBUTE_ITEM, report, sizeof(report));
}

// The result is false only when a command got no answer. A fault or a short delivery still returns
// true, so the caller has to compare the pieces or the amount with the request. The amount
// restarts at 0, while pieces is added to and never cleared.
bool CRororoduzPeriph::DistribItemsFromFidHoppers(const std::uint32_t (&counts)[2], std::uint32_t* amount,
                                                  std::map<std::uint32_t, std::uint32_t>* pieces) {
    bool result = true;
    if (amount) *amount = 0;
    for (int i = 0; i < 2; ++i) {
        CHopperFidiciary* const hopper = m_Boxes.Hopper(i);
        if (!hopper) continue;
        std::uint32_t left = counts[i];
        while (left > 0) {
            // A request for 600 goes out as 255, 255 and 90.
            const std::uint32_t chunk = std::min(left, kMaxBoardCount);
            const std::optional<STagEvent> answer =
                m_pHopperDispenser
                    ? m_pHopperDispenser->SendDistributeItem(i + 1, static_cast<std::uint8_t>(chunk)).answer
                    : std::nullopt;
            // A missing dispenser takes the same path as a missing answer. The break leaves only
            // this hopper's loop, so the other hopper is still served.
            if (!answer) {
                hopper->RaiseAlarm("ALARM_OUTOFSERVICE");
                Log(kFunction, "FAILURE", __FILE__, __LINE__);
                result = false;
                break;
            }
            const STagEvent& record = *answer;
            Log(kFunction, platform::Format("Send %d to dispense from Hopper_%d", chunk, i), __FILE__, __LINE__);
            std::uint32_t dispensed = record.Data[1];
            // The stored count is raised to at least 0 before the cast, because -1 would become
            // 4294967295 and defeat the comparison below.
            const auto held = static_cast<std::uint32_t>(std::max(hopper->GetNbItem(), 0));
            if (dispensed > held) {
                Log(kFunction, platform::Format("Board reports %d dispensed, the hopper held %d", dispensed, held),
                    __FILE__, __LINE__);
                // Capping at the held count keeps the later subtraction from wrapping below 0.
                dispensed = held;
            }
            const bool fault = record.Result == TAG_RESULT_HOPPER_FAULT;
            // The items dispensed before the fault are still counted below; the fault only stops
            // further commands.
            if (fault) {
                hopper->RaiseAlarm("ALARM_OUTOFSERVICE");
                hopper->RaiseAlarm("ALARM_JAM");
            }
            const std::int32_t value = hopper->ItemValue(hopper->GetItemType());
            Log(kFunction, platform::Format("Success to dispense %d * %d", dispensed, value), __FILE__, __LINE__);
            // Pieces are keyed by value, so two hoppers holding items of equal value share one
            // entry.
            if (pieces && dispensed > 0) (*pieces)[static_cast<std::uint32_t>(value)] += dispensed;
            if (amount) *amount += dispensed * static_cast<std::uint32_t>(value);
            hopper->SetNbItem(static_cast<std::int32_t>(held - dispensed), false);
            // A fault or a short delivery ends this hopper's dispensing.
            if (fault || dispensed < chunk) break;
            left -= chunk;
        }
        hopper->UpdateAlarms();
    }
    return result;
}

bool CRororoduzPeriph::RealModeCardDeliverFromHopper(std::uint32_t boardHopper, std::uint32_t count) {
    Log("RealModeCardDeliverFromHopper", "Begin", __FILE__, __LINE__);
    bool result = false;
    if (m_pHopperDispenser) {
        result = true;
        std::uint32_t left = count;
        // The loop tests at its end, so a count of 0 still sends one command for 0 items. A count
        // of 300 sends 255 and then 45.
        do {
            const std::uint32_t chunk = std::min(left, kMaxBoardCount);
            // The hopper number goes to the board unchanged. Any answer counts as success: neither
            // its result nor its dispensed count is read, and no stock is updated here.
            if (!m_pHopperDispenser->SendDistributeItem(static_cast<int>(boardHopper), static_cast<std::uint8_t>(chunk))
                     .answer) {
                result = false;
                break;
            }
            left -= chunk;
        } while (left > 0);
    }
    Log("RealModeCardDeliverFromHopper", "End", __FILE__, __LINE__);
    return result;
}
