/*
 * Builds a basket line of tickets from one model and takes them through numbering, issue, card
 * encoding and the result read back. The per-ticket methods work on the ticket at m_current and
 * fail when there is none. Marking a ticket issued does not move that index, so
 * LocateFirstUnissued has to be called before the next ticket is handled. A return product keeps
 * its legs in pairs, outward at even positions and return at odd ones; journey counts and
 * identifiers rest on that order.
 */
#include "Appli/src/sales/CFareProduct.h"

#include <cstring>

#include "Appli/src/sales/TpRecordReader.h"
#include "KivCore/ModeAccess.h"

namespace {
constexpr std::int32_t kTokenSale = 31;
constexpr std::int32_t kTicketManagementReplacement = 28;

// Without a mode access the type is 0, which matches neither price rule below.
int MachineType() {
    IModeAccess* const mode = GetModeAccess();
    return mode ? mode->GetMachineType() : 0;
}
}  // namespace

CFareProduct::CFareProduct(const CFareTicket& model, std::uint32_t quantity)
    : m_return(model.GetProductCode() == kReturnProduct) {
    // The mask comes first: 0x10000 becomes 0 and gives one unit, 0x10003 gives three, or six
    // tickets for a return product.
    std::uint32_t units = quantity & 0xFFFFu;
    if (units < 2) units = 1;
    m_tickets.reserve(m_return ? units * 2 : units);
    for (std::uint32_t unit = 0; unit < units; ++unit) {
        m_tickets.push_back(model);
        if (!m_return) continue;
        CFareTicket back = model;
        back.SetProductCode(kReturnLegProduct);
        // Both stations are read from the model, so the swap needs no temporary.
        back.SetExitStation(model.GetEntryStation());
        back.SetEntryStation(model.GetExitStation());
        m_tickets.push_back(back);
    }
}

std::uint32_t CFareProduct::GetJourneyCount() const { return m_return ? GetTicketCount() / 2 : GetTicketCount(); }

// Each return leg is a copy of the model, price included: two returns at 500 make four tickets and
// a total of 2000.
std::int32_t CFareProduct::GetTotalPrice() const {
    std::int32_t total = 0;
    for (const CFareTicket& ticket : m_tickets) total += ticket.GetFinalPrice();
    return total;
}

CFareTicket* CFareProduct::Current() { return m_current < m_tickets.size() ? &m_tickets[m_current] : nullptr; }

IFareTicket* CFareProduct::GetTicket(std::uint32_t index) {
    return index < m_tickets.size() ? &m_tickets[index] : nullptr;
}

const IFareTicket* CFareProduct::GetTicket(std::uint32_t index) const {
    return index < m_tickets.size() ? &m_tickets[index] : nullptr;
}

bool CFareProduct::FillCurrentIssueRecord(std::uint32_t& issueSequence, IMaintenanceCounter* counters) {
    CFareTicket* const ticket = Current();
    if (ticket == nullptr) return false;
    (void)ticket->FillIssueRecord(counters);
    // Position 5 is where FillIssueRecord stores the counter value. With null counters the ticket
    // keeps its earlier record, and that record's number is returned.
    issueSequence = ticket->GetIssueRecord().value[5];
    return true;
}

bool CFareProduct::SetCurrentIssued(bool issued) {
    CFareTicket* const ticket = Current();
    if (ticket == nullptr) return false;
    ticket->SetIssuedFlag(issued);
    return true;
}

bool CFareProduct::SetCurrentDispenserReport(std::int32_t code) {
    CFareTicket* const ticket = Current();
    if (ticket == nullptr) return false;
    ticket->SetDispenserReportCode(code);
    return true;
}

bool CFareProduct::BuildTpInput(CardRequest* input) {
    CFareTicket* const ticket = Current();
    if (ticket == nullptr || input == nullptr) return false;
    input->reader = static_cast<std::int16_t>(ticket->GetDeviceComponent());
    return true;
}

bool CFareProduct::BuildTpInput(CreateCardRequest* input, std::int32_t transactionKind) {
    CFareTicket* const ticket = Current();
    // A ticket whose card contract flag is set gets no create request, and the input stays
    // untouched.
    if (ticket == nullptr || input == nullptr || ticket->GetCardContractFlag() != 0) return false;
    input->fareProduct = static_cast<std::uint16_t>(ticket->GetProductCode());
    // The two prices can differ only for a token sale on machine type 1; elsewhere both carry the
    // final price.
    input->salePrice =
        (MachineType() == 1 && transactionKind == kTokenSale) ? ticket->GetFarePrice() : ticket->GetFinalPrice();
    input->finalPrice = ticket->GetFinalPrice();
    input->testCard = CFareTicket::IsTestMode() ? 1 : 0;
    input->rejectCode = static_cast<std::uint8_t>(ticket->GetReplacementValue());
    return true;
}

bool CFareProduct::ApplyCardSerialNumber(const CardInformationRecord* record) {
    CFareTicket* const ticket = Current();
    const auto read = ReadTpRecord(record);
    if (ticket == nullptr || !read) return false;
    ticket->SetSerialNumber(read->serialNumberLsb, read->serialNumberMsb);
    return true;
}

bool CFareProduct::ApplyContractResult(const ContractRecord* record, std::int32_t transactionKind) {
    CFareTicket* const ticket = Current();
    const auto read = ReadTpRecord(record);
    // Both checks come before the first setter, so a failed read leaves the ticket as it was.
    if (ticket == nullptr || !read) return false;
    const CardInformationRecord& card = read->card;
    std::uint32_t equipment = 0;
    std::memcpy(&equipment, card.equipmentNumber, sizeof equipment);
    const auto fareValue = static_cast<std::int32_t>(card.fareValue);

    ticket->SetSerialNumber(card.serialNumberLsb, card.serialNumberMsb);
    ticket->SetSequenceNumber(card.sequenceNumber);
    ticket->SetTransactionDate(static_cast<std::uint32_t>(card.transactionDate));
    ticket->SetExpiryDate(static_cast<std::uint32_t>(card.expiryDate));
    ticket->SetIssuingStatus(card.issuingStatus);
    ticket->SetBlockedFlag(card.blockedFlag != 0);

    // Type 1 takes fare and final price separately from the card. Type 2 uses the fare value for
    // both, except in a replacement, where the ticket keeps its prices, as it does on other
    // machine types.
    const int machineType = MachineType();
    if (machineType == 1) {
        ticket->SetPrices(fareValue, 0, static_cast<std::int32_t>(card.finalPrice), 0, 0);
    } else if (machineType == 2 && transactionKind != kTicketManagementReplacement) {
        ticket->SetPrices(fareValue, 0, fareValue, 0, 0);
    }

    // The card may change the code, but m_return was fixed at construction, so the pairing of legs
    // holds.
    ticket->SetProductCode(card.productType);
    ticket->SetServiceProviderId(card.operatorCode);
    ticket->SetExStation(card.stationZone);
    ticket->SetContractDate(static_cast<std::uint32_t>(card.transactionDate));
    ticket->SetEquipmentId(equipment);
    ticket->SetCardWord4(card.finalPrice16);
    ticket->SetValidityValue(card.duration);
    ticket->SetCardValueB(card.usedJourneys);
    // Six bytes of the first-use date are split into three words in the machine's byte order.
    std::uint16_t words[3];
    std::memcpy(words, card.firstUseDate, sizeof words);
    ticket->SetCardWord1(words[0]);
    ticket->SetCardWord2(words[1]);
    ticket->SetCardWord3(words[2]);
    ticket->SetCardByte1(card.entryStation);
    ticket->SetCardByte2(card.exitStation);
    return true;
}

// All tickets of one leg share an identifier. With 0, 1 and 3 taken, a return product gives 2 to
// its even positions and 4 to its odd ones; inserting 2 before the second search keeps the legs
// apart.
void CFareProduct::AssignTicketIds(TicketIdSet& ids) {
    if (m_tickets.empty()) return;
    const std::size_t step = m_return ? 2 : 1;
    for (std::size_t group = 0; group < step; ++group) {
        int id = 0;
        while (ids.count(id) != 0 && id < 0xFFFF) ++id;
        ids.insert(id);
        for (std::size_t position = group; position < m_tickets.size(); position += step) {
            m_tickets[position].SetTicketId(static_cast<std::uint16_t>(id));
        }
    }
}

void CFareProduct::ReleaseTicketIds(TicketIdSet& ids) {
    // Every ticket that shares a released identifier loses it, not only the first.
    TicketIdSet released;
    // Erasing succeeds only for the first holder of an identifier, hence the second pass: tickets
    // 2, 4, 2, 4 and a set of 2, 4, 7 leave 7. A ticket whose identifier was not in the set keeps
    // it.
    for (const CFareTicket& ticket : m_tickets) {
        if (ids.erase(ticket.GetTicketId()) != 0) released.insert(ticket.GetTicketId());
    }
    for (CFareTicket& ticket : m_tickets) {
        if (released.count(ticket.GetTicketId()) != 0) ticket.SetTicketId(kNoTicketId);
    }
}

// The search starts at 0, not at the current index, so an earlier ticket whose issued flag was
// cleared is found again.
bool CFareProduct::LocateFirstUnissued() {
    for (std::uint32_t index = 0; index < m_tickets.size(); ++index) {
        if (!m_tickets[index].GetIssuedFlag()) {
            m_current = index;
            return true;
        }
    }
    return false;
}
