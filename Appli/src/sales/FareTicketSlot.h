#pragma once
// What the sale keeps for one device on which a medium can lie: the decoded
// card information and the medium's fare ticket.
#include <cstdint>
#include <span>

#include "Appli/src/sales/CFareTicket.h"
#include "TicketProcessing/TpRecords.h"

// The decoded card information of a medium.
struct FareCardInformation {
    std::uint32_t CardSerialNumberLSB = 0;
    std::uint32_t CardSerialNumberMSB = 0;
    std::uint16_t CardMediaType = 0;
    std::uint32_t CardProductionDate = 0;
    std::uint16_t CardServiceProviderId = 0;
    std::uint8_t CardIssuingEqpType = 0;
    std::uint16_t CardIssuingEqpSN = 0;
    std::uint32_t CardIssuingDate = 0;
    std::uint8_t CardIssuingStatus = 0;
    std::uint32_t CardExpiryDate = 0;
    std::uint8_t CardSpecificationVersion = 0;
    std::uint8_t CardPrice = 0;
    std::uint16_t CardDeposit = 0;
    std::uint8_t IsAgentCard = 0;
    std::uint16_t CardCodedAgentId = 0;
    std::uint8_t CardCodedAgentType = 0;
    std::uint16_t CardCodedPINCode = 0;
    std::uint8_t OwnerProfile = 0;
    std::uint32_t OwnerProfileExpiryDate = 0;
    std::uint16_t OwnerCityCode = 0;
    std::uint16_t OwnerBankCode = 0;
    std::uint8_t TestFlag = 0;
    std::uint8_t BlockingFlag = 0;
};

// Product type of an agent card.
inline constexpr std::uint32_t kAgentCardProduct = 430;

// The media kind of the tickets that slots build; 4 from the program's start.
std::uint16_t GetDefaultSlotMediaKind();
void SetDefaultSlotMediaKind(std::uint16_t kind);

class FareTicketSlot {
public:
    FareTicketSlot();
    FareTicketSlot(std::uint16_t device, std::uint16_t code);
    FareTicketSlot(const FareTicketSlot&) = default;
    FareTicketSlot& operator=(const FareTicketSlot&) = default;

    // Clears the card information and the reserved areas, invalidates the
    // ticket and gives it the slot's code as identifier.
    void Reset();
    // Null, short or absent records change nothing.
    void FillFromCardInformation(const CardInformationRecord* record);
    void FillFromCardInformation(std::span<const std::uint8_t> record);

    // The ticket while it holds a product, else null.
    IFareTicket* GetTicket() { return m_valid ? &m_ticket : nullptr; }
    const IFareTicket* GetTicket() const { return m_valid ? &m_ticket : nullptr; }
    FareCardInformation* GetCardInformation() { return &m_card; }
    const FareCardInformation* GetCardInformation() const { return &m_card; }
    std::uint16_t GetDevice() const { return m_device; }
    // The 20-byte reserved area that follows the card information.
    std::span<const std::uint8_t, 20> GetReservedArea() const {
        return std::span<const std::uint8_t, 20>(m_reserved20);
    }
    std::uint16_t GetCode() const { return m_code; }

private:
    void Fill(const CardInformationRecord& record);

    std::uint16_t m_device = 0;
    std::uint16_t m_code = 0;
    FareCardInformation m_card;
    std::uint8_t m_reserved20[20] = {};
    std::uint8_t m_reserved16[16] = {};
    std::uint8_t m_reserved12[12] = {};
    bool m_valid = false;
    CFareTicket m_ticket;
};
