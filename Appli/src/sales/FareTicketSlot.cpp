/*
 * Turns a card information record into the two things a slot offers: decoded card fields and a
 * fare ticket. Both public fill methods read the record through ReadTpRecord and, if that
 * succeeds, pass it to Fill, which resets the slot before writing. m_valid decides whether
 * GetTicket hands out the ticket, and Fill sets it only for a card that is not an agent card. The
 * default media kind is shared by the whole program.
 */
#include "Appli/src/sales/FareTicketSlot.h"

#include <atomic>
#include <cstring>

#include "Appli/src/sales/TpRecordReader.h"

namespace {
std::atomic<std::uint16_t> g_defaultMediaKind{kMediaKindSlot};

std::uint32_t EquipmentIdentifier(const CardInformationRecord& record) {
    std::uint32_t value = 0;
    // Takes four bytes in the machine's own byte order; memcpy needs no alignment of the source.
    std::memcpy(&value, record.equipmentNumber, sizeof value);
    return value;
}
}  // namespace

std::uint16_t GetDefaultSlotMediaKind() { return g_defaultMediaKind.load(); }
void SetDefaultSlotMediaKind(std::uint16_t kind) { g_defaultMediaKind.store(kind); }

FareTicketSlot::FareTicketSlot() : m_ticket(0, 0) { Reset(); }

// The media kind is read once, here, so changing the default later does not alter slots already
// built.
FareTicketSlot::FareTicketSlot(std::uint16_t device, std::uint16_t code)
    : m_device(device), m_code(code), m_ticket(GetDefaultSlotMediaKind(), device) {
    Reset();
}

// Of the ticket only the identifier is rewritten; clearing m_valid is what makes GetTicket return
// null until a fill succeeds.
void FareTicketSlot::Reset() {
    m_card = FareCardInformation{};
    std::memset(m_reserved20, 0, sizeof m_reserved20);
    std::memset(m_reserved16, 0, sizeof m_reserved16);
    std::memset(m_reserved12, 0, sizeof m_reserved12);
    m_valid = false;
    m_ticket.SetTicketId(m_code);
}

void FareTicketSlot::FillFromCardInformation(const CardInformationRecord* record) {
    if (const auto read = ReadTpRecord(record)) Fill(*read);
}

void FareTicketSlot::FillFromCardInformation(std::span<const std::uint8_t> record) {
    if (const auto read = ReadTpRecord<CardInformationRecord>(record)) Fill(*read);
}

void FareTicketSlot::Fill(const CardInformationRecord& record) {
    Reset();
    const std::uint32_t equipment = EquipmentIdentifier(record);
    const bool agent = record.productType == kAgentCardProduct;
    m_card.CardSerialNumberLSB = record.serialNumberLsb;
    m_card.CardSerialNumberMSB = record.serialNumberMsb;
    m_card.CardMediaType = record.cardType;
    m_card.CardProductionDate = static_cast<std::uint32_t>(record.issuingDate);
    m_card.CardServiceProviderId = record.operatorCode;
    // Keeps only the low byte: 0x12345678 is stored as 0x78. The ticket receives the full value
    // further down.
    m_card.CardIssuingEqpType = static_cast<std::uint8_t>(equipment & 0xFFu);
    m_card.CardIssuingDate = static_cast<std::uint32_t>(record.issuingDate);
    m_card.CardIssuingStatus = record.issuingStatus;
    m_card.CardExpiryDate = static_cast<std::uint32_t>(record.expiryDate);
    m_card.IsAgentCard = agent ? 1 : 0;
    m_card.CardCodedAgentId = record.agentNumber;
    m_card.CardCodedAgentType = record.agentType;
    m_card.CardCodedPINCode = record.pinCode;
    m_card.TestFlag = record.testFlag != 0 ? 1 : 0;
    m_card.BlockingFlag = record.blockedFlag != 0 ? 1 : 0;
    m_valid = false;
    std::memset(m_reserved16, 0, sizeof m_reserved16);
    // An agent card leaves its card information readable, but the slot has no ticket to give.
    if (agent) return;

    m_valid = true;
    const auto fareValue = static_cast<std::int32_t>(record.fareValue);
    m_ticket.SetSerialNumber(record.serialNumberLsb, record.serialNumberMsb);
    m_ticket.SetIssuingStatus(record.issuingStatus);
    m_ticket.SetExpiryDate(static_cast<std::uint32_t>(record.expiryDate));
    m_ticket.SetTestFlag(record.testFlag != 0);
    m_ticket.SetBlockedFlag(record.blockedFlag != 0);
    m_ticket.SetFareValue(fareValue);
    // Fare price and final price both start as the fare value, with no extras: 500 gives 500, 0,
    // 500, 0, 0.
    m_ticket.SetPrices(fareValue, 0, fareValue, 0, 0);
    m_ticket.SetProductCode(record.productType);
    m_ticket.SetServiceProviderId(record.operatorCode);
    m_ticket.SetSequenceNumber(record.sequenceNumber);
    m_ticket.SetExStation(record.stationZone);
    m_ticket.SetContractDate(static_cast<std::uint32_t>(record.transactionDate));
    m_ticket.SetEquipmentId(equipment);
}
