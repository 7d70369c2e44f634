#pragma once
// One line of a sale's basket: identical fare tickets bought together.
// Operations in their slot order; a "current" operation acts on the ticket
// at the current index and returns false, changing nothing, when there is
// none or a record is null. The transaction kind that the requests and the
// prices depend on is passed in by the transaction information.
#include <cstdint>

#include "TicketProcessing/TpRecords.h"

class IFareTicket;
class IMaintenanceCounter;

class IFareProduct {
public:
    virtual ~IFareProduct() = default;
    virtual std::uint32_t GetJourneyCount() const = 0;
    virtual std::uint32_t GetTicketCount() const = 0;
    virtual std::int32_t GetTotalPrice() const = 0;
    virtual bool IsReturnProduct() const = 0;
    virtual IFareTicket* GetCurrentTicket() = 0;
    virtual IFareTicket* GetTicket(std::uint32_t index) = 0;
    // Draws the current ticket's issue record from `counters` (may be null) and gives its sequence number.
    [[nodiscard]] virtual bool FillCurrentIssueRecord(std::uint32_t& issueSequence, IMaintenanceCounter* counters) = 0;
    [[nodiscard]] virtual bool SetCurrentIssued(bool issued) = 0;
    [[nodiscard]] virtual bool SetCurrentDispenserReport(std::int32_t code) = 0;
    // Add-contract input: the current ticket's device as reader.
    [[nodiscard]] virtual bool BuildTpInput(CardRequest* input) = 0;
    // Create-card input; false for a card contract.
    [[nodiscard]] virtual bool BuildTpInput(CreateCardRequest* input, std::int32_t transactionKind) = 0;
    [[nodiscard]] virtual bool ApplyCardSerialNumber(const CardInformationRecord* record) = 0;
    [[nodiscard]] virtual bool ApplyContractResult(const ContractRecord* record, std::int32_t transactionKind) = 0;
};
