// The items of the passenger's transaction receipt: their texts from the
// current transaction and whether each one is printed.
#include <cstring>
#include <optional>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Appli/src/sales/transaction/TransactionReportPeers.h"

namespace {

// A print rule: the controlling item of the receipt and the texts it is compared with.
struct PrintRule {
    // Is and IsNot look at the first text only; IsOneOf and IsNoneOf use both.
    enum class Test { Is, IsNot, IsOneOf, IsNoneOf };
    std::int32_t group;
    std::int32_t code;
    Test test;
    std::int32_t first;
    std::int32_t second;
};

// Finds the rule by item code alone, without its group. The ranges are inclusive and do not
// overlap, so their order has no effect; a code outside them has no rule, which IsPrinted takes as
// printed.
std::optional<PrintRule> RuleFor(std::int32_t code) {
    using T = PrintRule::Test;
    struct Range {
        std::int32_t from;
        std::int32_t to;
        PrintRule rule;
    };
    // Each row reads: codes from and to, then the controlling group and code, the test and its two
    // numbers. Item 530, for example, is printed unless item 522 of group 5 reads "10" or "9".
    static const Range kRules[] = {
        {605, 606, {6, 602, T::Is, 0, 0}},       {607, 608, {6, 602, T::IsNot, 0, 0}},
        {407, 408, {4, 406, T::Is, 9, 9}},       {409, 410, {4, 406, T::Is, 8, 8}},
        {411, 412, {4, 406, T::Is, 10, 10}},     {522, 524, {5, 522, T::IsNot, 0, 0}},
        {525, 528, {5, 525, T::IsNot, 0, 0}},    {529, 532, {5, 522, T::IsNoneOf, 10, 9}},
        {533, 536, {5, 522, T::IsOneOf, 10, 9}}, {537, 540, {5, 522, T::Is, 9, 9}},
        {541, 542, {5, 522, T::Is, 10, 10}},     {543, 556, {5, 544, T::IsNot, 0, 0}},
        {557, 563, {5, 557, T::IsNot, 0, 0}},    {564, 570, {5, 564, T::IsNot, 0, 0}},
        {571, 577, {5, 571, T::IsNot, 0, 0}},    {578, 584, {5, 578, T::IsNot, 0, 0}},
        {585, 591, {5, 585, T::IsNot, 0, 0}},
    };
    for (const Range& range : kRules)
        if (code >= range.from && code <= range.to) return range.rule;
    return std::nullopt;
}

// Decides from the controlling item's text as the layout holds it at this moment. When a rule
// exists but its controlling group or item is not in the layout, the item is hidden.
bool IsPrinted(const ReceiptLayout& layout, std::int32_t code) {
    const std::optional<PrintRule> rule = RuleFor(code);
    if (!rule) return true;
    const auto group = layout.find(rule->group);
    if (group == layout.end()) return false;
    const auto item = group->second.find(rule->code);
    if (item == group->second.end()) return false;
    const std::string& text = item->second.GetText();
    // The comparison is on exact text, so only "0" equals 0; an empty text does not, and passes an
    // IsNot 0 test.
    const bool first = text == std::to_string(rule->first);
    const bool second = text == std::to_string(rule->second);
    switch (rule->test) {
        case PrintRule::Test::Is:
            return first;
        case PrintRule::Test::IsNot:
            return !first;
        case PrintRule::Test::IsOneOf:
            return first || second;
        case PrintRule::Test::IsNoneOf:
            return !first && !second;
    }
    // Reached only if test holds a value outside the four handled above; the item is then hidden.
    return false;
}

template <class Value>
std::string Text(Value value) {
    return std::to_string(value);
}

}  // namespace

// The text must be set before the print decision, because some items control themselves: 522 is
// printed only if its own new text is not "0".
void CTransactionInfo::FillReceiptItems(ReceiptLayout& layout) {
    for (auto& [group, items] : layout) {
        for (auto& [code, item] : items) {
            item.SetText(ReceiptItemText(group, code));
            item.SetPrinted(IsPrinted(layout, code));
        }
    }
}

// The switch key joins group and code, so group 5 with code 522 becomes 5522. This keeps groups
// apart only while codes stay below 1000. Group 7 gets an empty text, and a key without a case
// gets "0".
std::string CTransactionInfo::ReceiptItemText(std::int32_t group, std::int32_t code) {
    if (group == 7) return {};
    ITransactionReportPeers& peers = TransactionPeers();
    const IFareTicket* lastCard = nullptr;
    const IFareTicket* lastTicket = nullptr;
    // Returning true keeps the walk going to the end, so each pointer finishes on the last match:
    // lastTicket of any media kind, lastCard of the slot kind only. Both are used after the walk,
    // so the tickets must outlive it.
    ForEachReportedTicket([&](const IFareTicket& ticket, bool) {
        lastTicket = &ticket;
        if (ticket.GetMediaKind() == kMediaKindSlot) lastCard = &ticket;
        return true;
    });
    const FareCardInformation& card = *m_currentSlot.GetCardInformation();
    const auto reserved = m_currentSlot.GetReservedArea();
    // Reads two bytes at a byte offset in the machine's own byte order; word(2) covers bytes 2 and
    // 3. The copy avoids a misaligned read.
    const auto word = [&](std::size_t offset) {
        std::uint16_t value = 0;
        std::memcpy(&value, reserved.data() + offset, sizeof value);
        return value;
    };
    const auto slotTicket = [&]() -> const IFareTicket* { return m_currentSlot.GetTicket(); };
    // ofCard reads the last slot ticket among the reported ones, while ofSlot reads the ticket the
    // current slot holds now. Both give "0" without a ticket, so the getters passed in need no
    // null check.
    const auto ofCard = [&](auto get) { return lastCard != nullptr ? Text(get(*lastCard)) : std::string("0"); };
    const auto ofSlot = [&](auto get) { return slotTicket() != nullptr ? Text(get(*slotTicket())) : std::string("0"); };
    switch (group * 1000 + code) {
        case 2:
            return Text(peers.GetStationId());
        case 5:
            return AutomatonText("%06x", static_cast<unsigned>(peers.GetMachineId()));
        case 7:
            return lastTicket != nullptr ? Text(lastTicket->GetSequenceNumber()) : "0";
        case 1103:
        case 2203:
        case 5503:
            return Text(card.CardSerialNumberLSB);
        case 1104:
            return ofCard([](const IFareTicket& t) { return t.GetProductCode(); });
        case 1106:
            return ofCard([](const IFareTicket& t) { return t.GetFarePrice(); });
        case 1108:
            return ofCard([](const IFareTicket& t) { return t.GetPriceExtraC(); });
        case 1110:
            return ofCard([](const IFareTicket& t) { return t.GetFinalPrice(); });
        // The loops run to the end on purpose: the product that counts is the last one of the last
        // line that has any.
        case 1112: {
            const CFareProduct* product = nullptr;
            for (const TransactionLine& line : m_lines)
                for (const CFareProduct& each : line.products) product = &each;
            return product != nullptr ? Text(product->GetTicketCount()) : "0";
        }
        case 1114:
        case 2211:
            return Text(GetTotalPrice());
        case 2205:
            return Text(word(2));
        case 2207:
            return ofCard([](const IFareTicket& t) { return t.GetFareValue(); });
        case 2209:
            // Adds the first reserved word to the ticket's fare value, so 500 and 150 print "650".
            // Without a slot ticket the result is "0", whatever the reserved word holds.
            return ofCard([&](const IFareTicket& t) { return word(0) + t.GetFareValue(); });
        case 4406:
            // With this fixed text the rules on item 406 print 411 and 412 and hide 407 to 410.
            return "10";
        case 5505:
            return Text(card.OwnerProfile);
        case 5507:
            return Text(card.OwnerProfileExpiryDate);
        case 5509:
            return Text(card.CardDeposit);
        case 5511:
            return Text(card.CardPrice);
        case 5515:
            return Text(word(0));
        case 5517: {
            // Four bytes, 8 to 11, copied for the same alignment reason as in word.
            std::uint32_t value = 0;
            std::memcpy(&value, reserved.data() + 8, sizeof value);
            return Text(value);
        }
        case 5519:
            return Text(reserved[17]);
        case 5521:
            return Text(word(12));
        case 5522:
            // This text drives the rules for 522 to 524 and 529 to 542. With no ticket in the slot
            // it is "0", which hides 522 to 524 and 533 to 542 but prints 529 to 532.
            return ofSlot([](const IFareTicket& t) { return t.GetProductCode(); });
        case 5524: {
            const IFareTicket* ticket = slotTicket();
            // A transaction date of 0 counts as unset; adding the validity to it would print a
            // meaningless date.
            if (ticket == nullptr || ticket->GetTransactionDate() == 0) return "0";
            return Text(ticket->GetTransactionDate() + ticket->GetValidityValue());
        }
        case 5526:
            return ofSlot([](const IFareTicket& t) { return t.GetFarePrice(); });
        case 5528:
            return ofSlot([](const IFareTicket& t) { return t.GetPriceExtraC(); });
        case 5530:
        case 5534:
            return ofSlot([](const IFareTicket& t) { return t.GetExitStation(); });
        case 5532:
        case 5536:
            return ofSlot([](const IFareTicket& t) { return t.GetEntryStation(); });
        case 5538:
            return ofSlot([](const IFareTicket& t) { return t.GetCardValueA(); });
        case 5540:
            return ofSlot([](const IFareTicket& t) { return t.GetCardValueB(); });
        case 5542:
            return ofSlot([](const IFareTicket& t) { return t.GetValidityValue(); });
        case 6602:
            // Chooses between two pairs of items: "0" prints 605 and 606, any other text prints
            // 607 and 608.
            return ofCard([](const IFareTicket& t) { return t.GetZoneWord(); });
        case 6604:
            return Text(m_paidAmount);
        case 6606:
            return Text(m_changeAmount);
        case 8802:
            return Text(m_claimAmount);
        case 9902:
            return Text(peers.GetAgentId());
        case 9904: {
            // The application keeps the quantity at 1 or more; 0 would divide by zero.
            const auto quantity = static_cast<std::uint32_t>(peers.GetSelectedQuantity());
            std::int32_t total = 0;
            if (quantity == 0 || !GetLineTotal(total, 0)) return "0";
            // Whole division drops the remainder: a total of 1000 for a quantity of 3 prints
            // "333".
            return Text(static_cast<std::uint32_t>(total) / quantity);
        }
        case 9906:
            return Text(peers.GetSelectedQuantity());
        case 9908:
            return Text(GetIssuedTicketCount());
        default:
            // The text is "0" rather than empty, so an IsNot 0 rule whose controlling code has no
            // case, such as 557, hides its items.
            return "0";
    }
}
