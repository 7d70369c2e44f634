#pragma once
// The equipment event records that report an agent's operations on the
// money and token containers to the central system: transaction reports
// cleared, then filled by kind. The log sets the record number, the
// equipment and the station when it stores them.
#include <cstdint>
#include <span>

#include "Data/XdrLogRecords.h"

// What the bodies carry of the agent and the machine.
struct EquipmentEventAgent {
    std::uint16_t agentId = 0;   // the low 16 bits of the agent's identifier
    std::uint8_t agentType = 0;  // the low byte of the agent type
    std::uint8_t station = 0;
    std::uint8_t serviceProvider = 0;
};

namespace equipmentevent {

inline constexpr std::uint8_t kTokenContainerInserted = 30;
inline constexpr std::uint8_t kTokenContainerExtracted = 31;
inline constexpr std::uint8_t kAgentLogon = 32;
inline constexpr std::uint8_t kAgentLogout = 33;
inline constexpr std::uint8_t kTokenEvent = 110;
inline constexpr std::uint8_t kCoinStoreDumped = 111;
inline constexpr std::uint8_t kRecyclerReplenished = 112;
inline constexpr std::uint8_t kBanknoteEncashment = 113;
inline constexpr std::uint8_t kCoinEncashment = 114;
inline constexpr std::uint8_t kHopperReport = 115;
// The replenishment block of the cash service: four items of five 32-bit fields.
inline constexpr std::size_t kReplenishmentBlockBytes = 80;

// Kinds 30, 31 and 110: the container's serial number and quantity; the agent
// fields only when `withAgent`.
STransactionReport TokenContainerRecord(std::uint8_t kind, std::uint16_t serialNumber, std::uint16_t quantity,
                                        const EquipmentEventAgent& agent, bool withAgent, std::uint32_t now);
// Kind 32: the agent card's serial number, most significant half first.
STransactionReport LogonRecord(std::uint32_t cardHigh, std::uint32_t cardLow, const EquipmentEventAgent& agent,
                               std::uint32_t now);
// Kind 33.
STransactionReport LogoutRecord(const EquipmentEventAgent& agent, std::uint32_t now);
// Kind 111: store number = store index + 1.
STransactionReport CoinStoreDumpRecord(std::int32_t storeIndex, std::uint16_t coins, const EquipmentEventAgent& agent,
                                       std::uint32_t now);
// Kind 112 from the replenishment block; a block of another size counts zeros.
STransactionReport ReplenishmentRecord(std::span<const std::uint8_t> block, const EquipmentEventAgent& agent,
                                       std::uint32_t now);

// Kinds 100 to 107, 116 and 117: a box taken out or put in. At most the
// first five pairs (face value, count) are kept; kinds 104 and 105 (recycler
// vaults) carry the amount and the pairs only, the others also the serial
// number and the box's 16-byte tag image.
STransactionReport BoxChangeRecord(std::uint8_t kind, const EquipmentEventAgent& agent, std::uint32_t serialNumber,
                                   std::int32_t amount, std::span<const TxItem> pairs,
                                   std::span<const std::uint8_t, 16> tag, std::uint32_t now);

// Kinds 113 and 114: the encashed amount as the cash service reports it.
STransactionReport EncashmentRecord(std::uint8_t kind, std::int32_t amount, const EquipmentEventAgent& agent,
                                    std::uint32_t now);
// One (quantity, slot) pair of the cash service's dispense report.
struct DispensedSlot {
    std::uint32_t quantity = 0;
    std::uint32_t slot = 0;
};
// Kind 115: the report's value and, for each of the five slots a pair names
// (the second pair wins for a slot named twice), the slot's unit value and
// quantity; the other slots stay zero.
STransactionReport HopperReportRecord(std::int32_t value, std::span<const DispensedSlot, 2> pairs,
                                      std::span<const std::uint16_t, 5> unitValues, const EquipmentEventAgent& agent,
                                      std::uint32_t now);

}  // namespace equipmentevent
