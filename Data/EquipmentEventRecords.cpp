/*
 * Builds the transaction reports for equipment events such as agent logon, coin store dumps,
 * replenishment and box changes. Each builder starts from Cleared, which sets the data type, time
 * and transaction kind, then fills a zeroed body and stores it in the member that matches the
 * kind. Values that do not apply stay zero. The builders share no state and take the time from the
 * caller, so equal input gives equal field values.
 */
#include "Data/EquipmentEventRecords.h"

#include <cstring>

namespace equipmentevent {

namespace {

// The kind stored here tells a reader which body is filled, so each builder must pair it with the
// right Body member.
STransactionReport Cleared(std::uint8_t kind, std::uint32_t now) {
    STransactionReport report;
    // Clears the whole report, so fields and body parts that a builder leaves alone hold zero
    // instead of stack contents.
    std::memset(&report, 0, sizeof report);
    report.DataType = kDataTypeTransaction;
    report.Tx.DateTime = now;
    report.Tx.Body.TransactionType = kind;
    return report;
}

// The agent's identifier and type, as most bodies start.
ProductCode AgentCode(const EquipmentEventAgent& agent) {
    ProductCode code{};
    code.Code = agent.agentId;
    code.Field2 = agent.agentType;
    return code;
}

}  // namespace

STransactionReport TokenContainerRecord(std::uint8_t kind, std::uint16_t serialNumber, std::uint16_t quantity,
                                        const EquipmentEventAgent& agent, bool withAgent, std::uint32_t now) {
    STransactionReport report = Cleared(kind, now);
    TxType30 body{};
    body.Field1 = serialNumber;
    body.Field2 = quantity;
    body.Field3 = agent.serviceProvider;
    body.Field4 = agent.station;
    // Without the agent the product code stays zero, but the service provider and station above
    // are still reported.
    if (withAgent) body.Product = AgentCode(agent);
    report.Tx.Body.Type30 = body;
    return report;
}

STransactionReport LogonRecord(std::uint32_t cardHigh, std::uint32_t cardLow, const EquipmentEventAgent& agent,
                               std::uint32_t now) {
    STransactionReport report = Cleared(kAgentLogon, now);
    TxType32 body{};
    body.Physical.High = cardHigh;
    body.Physical.Low = cardLow;
    body.Field2 = agent.station;
    body.Product = AgentCode(agent);
    report.Tx.Body.Type32 = body;
    return report;
}

STransactionReport LogoutRecord(const EquipmentEventAgent& agent, std::uint32_t now) {
    STransactionReport report = Cleared(kAgentLogout, now);
    TxType33 body{};
    body.Field1 = agent.station;
    body.Product = AgentCode(agent);
    report.Tx.Body.Type33 = body;
    return report;
}

STransactionReport CoinStoreDumpRecord(std::int32_t storeIndex, std::uint16_t coins, const EquipmentEventAgent& agent,
                                       std::uint32_t now) {
    STransactionReport report = Cleared(kCoinStoreDumped, now);
    TxType111 body{};
    body.Product = AgentCode(agent);
    // Stores are indexed from 0 by the caller and numbered from 1 in the record: index 0 is
    // reported as 1.
    body.Field2 = static_cast<std::uint32_t>(storeIndex + 1);
    body.Field3 = coins;
    report.Tx.Body.Type111 = body;
    return report;
}

STransactionReport ReplenishmentRecord(std::span<const std::uint8_t> block, const EquipmentEventAgent& agent,
                                       std::uint32_t now) {
    STransactionReport report = Cleared(kRecyclerReplenished, now);
    TxType112 body{};
    body.Product = AgentCode(agent);
    // A block of another size is not read at all; the record then carries the agent code with a
    // zero total and zero items.
    if (block.size() == kReplenishmentBlockBytes) {
        struct Item {
            std::int32_t unused, denomination, unitValue, before, after;
        };
        // Four items of five 32-bit integers make 80 bytes, which the block size constant must
        // cover. Copying them out avoids reading integers from a byte span that may not be aligned
        // for them.
        Item items[4];
        std::memcpy(items, block.data(), sizeof items);
        std::int64_t total = 0;
        // Widening before the multiplication keeps each product in 64 bits. Items with unit value
        // 500 and 20 pieces after, and 1000 and 5 after, add 10000 and 5000, giving 15000.
        for (const Item& item : items) total += static_cast<std::int64_t>(item.unitValue) * item.after;
        body.Field2 = static_cast<std::int32_t>(total);
        // Regroups the items by denomination 0 to 4, the index in both item arrays. Items of the
        // same denomination are added up, so before counts of 10 and 7 give 17. A denomination
        // outside this range appears in neither array, though it is still part of the total above.
        for (int j = 0; j < 5; ++j) {
            TxItem before{};
            TxItem after{};
            for (const Item& item : items) {
                if (item.denomination != j) continue;
                before.Field1 = static_cast<std::uint16_t>(before.Field1 + item.unitValue);
                before.Field2 = static_cast<std::uint16_t>(before.Field2 + item.before);
                after.Field1 = static_cast<std::uint16_t>(after.Field1 + item.unitValue);
                after.Field2 = static_cast<std::uint16_t>(after.Field2 + item.after);
            }
            body.Items1[j] = before;
            body.Items2[j] = after;
        }
    }
    report.Tx.Body.Type112 = body;
    return report;
}

STransactionReport BoxChangeRecord(std::uint8_t kind, const EquipmentEventAgent& agent, std::uint32_t serialNumber,
                                   std::int32_t amount, std::span<const TxItem> pairs,
                                   std::span<const std::uint8_t, 16> tag, std::uint32_t now) {
    STransactionReport report = Cleared(kind, now);
    // At most five pairs are copied, which keeps the index within the body's items. With three
    // pairs the last two items stay zero.
    const std::size_t count = pairs.size() < 5 ? pairs.size() : 5;
    // These two kinds use a body of their own, with the amount in Field2. The serial number and
    // the tag are not part of it, so those arguments have no effect here.
    if (kind == 104 || kind == 105) {
        TxType104 body{};
        body.Product = AgentCode(agent);
        body.Field2 = static_cast<std::uint32_t>(amount);
        for (std::size_t k = 0; k < count; ++k) body.Items[k] = pairs[k];
        report.Tx.Body.Type104 = body;
        return report;
    }
    TxType100 body{};
    body.Product = AgentCode(agent);
    body.Field2 = serialNumber;
    body.Field3 = amount;
    for (std::size_t k = 0; k < count; ++k) body.Items[k] = pairs[k];
    // The copy length follows the destination, so Block must not grow beyond the 16 bytes that the
    // tag supplies.
    std::memcpy(&body.Block, tag.data(), sizeof body.Block);
    report.Tx.Body.Type100 = body;
    return report;
}

STransactionReport EncashmentRecord(std::uint8_t kind, std::int32_t amount, const EquipmentEventAgent& agent,
                                    std::uint32_t now) {
    // The kind is stored as given and the Type113 body is used for whatever kind is passed, so the
    // caller must choose one that goes with this body.
    STransactionReport report = Cleared(kind, now);
    TxType113 body{};
    body.Product = AgentCode(agent);
    body.Field2 = amount;
    report.Tx.Body.Type113 = body;
    return report;
}

STransactionReport HopperReportRecord(std::int32_t value, std::span<const DispensedSlot, 2> pairs,
                                      std::span<const std::uint16_t, 5> unitValues, const EquipmentEventAgent& agent,
                                      std::uint32_t now) {
    STransactionReport report = Cleared(kHopperReport, now);
    TxType115 body{};
    body.Product = AgentCode(agent);
    body.Field2 = value;
    for (const DispensedSlot& pair : pairs) {
        // The slot indexes both the unit values and the body items, so slots from 5 up are
        // skipped. A pair with slot 2 and quantity 3, where unitValues[2] is 100, sets Items[2] to
        // 100 and 3. Slots that no pair names stay zero, including their unit value.
        if (pair.slot >= unitValues.size()) continue;
        body.Items[pair.slot].Field1 = unitValues[pair.slot];
        body.Items[pair.slot].Field2 = static_cast<std::uint16_t>(pair.quantity);
    }
    report.Tx.Body.Type115 = body;
    return report;
}

}  // namespace equipmentevent
