/*
 * Collects black-list entries in six vectors and keeps a record pointing at them, so a test can
 * hand over a list without encoding and decoding one. An adding call appends to its vector, then
 * Relink() refreshes the pointers, lengths and Fields counts and returns the builder for chaining.
 * The vectors own the memory and the record borrows it, so the builder must outlive whatever uses
 * List(). A test that wants a wrong count sets it after the last add, because another add
 * overwrites it.
 */
#pragma once
// A decoded black list built in memory: the six arrays of the record, each
// holding what the test adds, with counts set to the array lengths unless a
// test sets them otherwise.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Data/XdrParameterRecords.h"

namespace tptest {

class BlackListBuilder {
public:
    // Zeroing gives null array pointers and zero counts, so the record reads as an empty list
    // before the first add.
    BlackListBuilder() { std::memset(static_cast<void*>(&m_list), 0, sizeof m_list); }
    // A member-wise copy would keep pointers into the source's vectors and dangle once the source
    // is gone.
    BlackListBuilder(const BlackListBuilder&) = delete;
    BlackListBuilder& operator=(const BlackListBuilder&) = delete;

    // Contactless cards: the serial is the last word of the identifier.
    BlackListBuilder& Card(std::uint32_t serial, std::uint16_t code) {
        BlackListEntryA e{};
        e.Id.Field4 = serial;
        e.Value = code;
        m_cards.push_back(e);
        return Relink();
    }
    BlackListBuilder& CardRange(std::uint32_t first, std::uint32_t last, std::uint16_t code) {
        BlackListRangeA r{};
        r.First.Field4 = first;
        r.Last.Field4 = last;
        r.Value = code;
        m_cardRanges.push_back(r);
        return Relink();
    }
    BlackListBuilder& Ticket(std::uint32_t high, std::uint32_t low, std::uint16_t code) {
        m_tickets.push_back(BlackListEntryB{{high, low}, code});
        return Relink();
    }
    BlackListBuilder& TicketRange(std::uint32_t lowHigh, std::uint32_t lowLow, std::uint32_t highHigh,
                                  std::uint32_t highLow, std::uint16_t code) {
        m_ticketRanges.push_back(BlackListRangeB{{lowHigh, lowLow}, {highHigh, highLow}, code});
        return Relink();
    }
    BlackListBuilder& Token(std::uint32_t high, std::uint32_t low, std::uint16_t code) {
        m_tokens.push_back(BlackListEntryC{{high, low}, code});
        return Relink();
    }
    BlackListBuilder& TokenRange(std::uint32_t lowHigh, std::uint32_t lowLow, std::uint32_t highHigh,
                                 std::uint32_t highLow, std::uint16_t code) {
        m_tokenRanges.push_back(BlackListRangeC{{lowHigh, lowLow}, {highHigh, highLow}, code});
        return Relink();
    }

    // The record; its counts may be changed afterwards (Fields[0..5]).
    BlackList& List() { return m_list; }

private:
    template <class T>
    static void Link(XdrArray<T>& array, std::vector<T>& items, std::uint16_t& count) {
        // The array length has 32 bits and the Fields count 16, so 65,536 items would leave 0 in
        // Fields.
        array.count = static_cast<std::uint32_t>(items.size());
        array.items = items.empty() ? nullptr : items.data();
        count = static_cast<std::uint16_t>(items.size());
    }
    // push_back may move a vector's storage, which is why the pointers are taken again after an
    // add.
    BlackListBuilder& Relink() {
        Link(m_list.EntriesA, m_cards, m_list.Fields[0]);
        Link(m_list.RangesA, m_cardRanges, m_list.Fields[1]);
        Link(m_list.EntriesB, m_tickets, m_list.Fields[2]);
        Link(m_list.RangesB, m_ticketRanges, m_list.Fields[3]);
        Link(m_list.EntriesC, m_tokens, m_list.Fields[4]);
        Link(m_list.RangesC, m_tokenRanges, m_list.Fields[5]);
        return *this;
    }

    BlackList m_list;
    std::vector<BlackListEntryA> m_cards;
    std::vector<BlackListRangeA> m_cardRanges;
    std::vector<BlackListEntryB> m_tickets;
    std::vector<BlackListRangeB> m_ticketRanges;
    std::vector<BlackListEntryC> m_tokens;
    std::vector<BlackListRangeC> m_tokenRanges;
};

}  // namespace tptest
