#pragma once
// A basket line held by value: the product owns copies of its tickets, and
// the ticket pointers it hands out stay valid while it is left unchanged.
#include <cstdint>
#include <set>
#include <vector>

#include "Appli/src/sales/CFareTicket.h"
#include "Appli/src/sales/IFareProduct.h"

// Product codes of a return product and of its return leg.
inline constexpr std::uint32_t kReturnProduct = 2;
inline constexpr std::uint32_t kReturnLegProduct = 3;

using TicketIdSet = std::set<int>;

class CFareProduct : public IFareProduct {
public:
    CFareProduct() = default;
    // Quantity 0 and 1 both give one unit; only the low 16 bits count.
    CFareProduct(const CFareTicket& model, std::uint32_t quantity);
    CFareProduct(const CFareProduct&) = default;
    CFareProduct& operator=(const CFareProduct&) = default;
    ~CFareProduct() override = default;

    std::uint32_t GetJourneyCount() const override;
    std::uint32_t GetTicketCount() const override { return static_cast<std::uint32_t>(m_tickets.size()); }
    std::int32_t GetTotalPrice() const override;
    bool IsReturnProduct() const override { return m_return; }
    IFareTicket* GetCurrentTicket() override { return Current(); }
    IFareTicket* GetTicket(std::uint32_t index) override;
    const IFareTicket* GetTicket(std::uint32_t index) const;
    [[nodiscard]] bool FillCurrentIssueRecord(std::uint32_t& issueSequence, IMaintenanceCounter* counters) override;
    [[nodiscard]] bool SetCurrentIssued(bool issued) override;
    [[nodiscard]] bool SetCurrentDispenserReport(std::int32_t code) override;
    [[nodiscard]] bool BuildTpInput(CardRequest* input) override;
    [[nodiscard]] bool BuildTpInput(CreateCardRequest* input, std::int32_t transactionKind) override;
    [[nodiscard]] bool ApplyCardSerialNumber(const CardInformationRecord* record) override;
    [[nodiscard]] bool ApplyContractResult(const ContractRecord* record, std::int32_t transactionKind) override;

    // Takes the smallest free identifiers: one, or two for a return product.
    void AssignTicketIds(TicketIdSet& ids);
    // Gives the tickets' identifiers back; they become 999.
    void ReleaseTicketIds(TicketIdSet& ids);
    // Points the current index at the first undelivered ticket; false, index kept, when none.
    [[nodiscard]] bool LocateFirstUnissued();
    std::uint32_t GetCurrentIndex() const { return m_current; }

private:
    CFareTicket* Current();

    bool m_return = false;
    std::vector<CFareTicket> m_tickets;
    std::uint32_t m_current = 0;
};
