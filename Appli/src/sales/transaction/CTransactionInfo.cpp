/*
 * Holds the state of one sale: its lines of fare products and tickets, the amounts, the money
 * counted in and out, and the card data. Ticket operations go through a located position, which
 * LocateNextFareProduct sets and the current-product methods read, so it has to be called before
 * the requests and results of a ticket are handled. Totals and ticket counts are worked out from
 * the lines on each call. Reset returns the ticket ids to their shared pool and prepares for the
 * next sale.
 */
#include "Appli/src/sales/transaction/CTransactionInfo.h"

#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/transaction/AddValueReportPeers.h"
#include "Appli/src/sales/transaction/TransactionReportPeers.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "Services/cash/IReceiptCash.h"

namespace {

constexpr int kPaymentsAcceptedCounter = 39;
constexpr int kPaymentsAcceptedTotalCounter = 38;

}  // namespace

CTransactionInfo::CTransactionInfo(IReceiptCash* cash, ITransactionApplication* application)
    : m_cash(cash),
      m_application(application),
      m_lines(1),
      m_ticketIds{62, 63, 61},
      m_currentSlot(FRONT_READER_COMP, 62),
      m_secondSlot(BACK_READER_COMP, 63),
      m_tokenSlot(CST_DISPENSER_COMP, 0),
      m_addValueRecord(std::make_unique<AddValueCardRecord>()) {
    std::memset(m_addValueRecord.get(), 0, sizeof(AddValueCardRecord));
    Reset();
    // The labels are read once here; Reset does not touch them, so they serve later sales too.
    m_receiptLabels.Load();
}

CTransactionInfo::~CTransactionInfo() = default;

void CTransactionInfo::SetComponents(const TransactionComponents& components) {
    m_components = components;
    // The cash service given to the constructor is replaced even when the new one is null;
    // RecordMoneyCounts then finds no face values.
    m_cash = components.cash;
}

void CTransactionInfo::Reset() {
    // The ids must go back to the pool while the products still exist; the assignment below
    // destroys the products that hold them.
    for (TransactionLine& line : m_lines) {
        for (CFareProduct& product : line.products) product.ReleaseTicketIds(m_ticketIds);
    }
    m_lines.assign(1, TransactionLine{});
    m_currentLine = 0;
    m_reportSent = false;
    m_selectionList.clear();
    m_coinsIn.fill(0);
    m_banknotesIn.fill(0);
    m_coinsOut.fill(0);
    m_banknotesOut.fill(0);
    m_currentSlot.Reset();
    m_secondSlot.Reset();
    std::memset(m_addValueRecord.get(), 0, sizeof(AddValueCardRecord));
    m_locatedLine = 0;
    m_locatedProduct = 0;
    m_quantity = 0;
    m_changeAmount = 0;
    m_paidAmount = 0;
    m_overpayment = 0;
    m_claimAmount = 0;
    m_remainingAmount = 0;
    m_reportedInsertedAmount = 0;
    m_paymentPrice = 0;
    m_refundToPrepare = 0;
    m_addValueResult = 0;
    m_addValueBalanceBefore.reset();
    m_prepareRefundAnswered = false;
    m_prepareRefundSucceeded = false;
    m_paymentTimedOut = false;
    m_cancelled = false;
    m_claimPrinted = false;
    // A presale left set would judge every later sale as a presale.
    m_presale = false;
}

void CTransactionInfo::SetTrace(CTrace* trace) {
    if (trace == nullptr) return;
    // The wrapper is owned here, but the CTrace it writes to is taken by reference. A null
    // argument keeps the trace in use.
    m_ownTrace = std::make_unique<CTraceLines>(*trace);
    m_trace = m_ownTrace.get();
}

void CTransactionInfo::SetTrace(IAutomatonTrace* trace) {
    // Only the pointer is kept, so the trace object has to outlive its use here.
    if (trace != nullptr) m_trace = trace;
}

void CTransactionInfo::Trace(int level, const std::string& text) const {
    if (m_trace != nullptr) m_trace->Line(level, text);
}

bool CTransactionInfo::GetSelectionList(std::vector<std::int32_t>& list) const {
    // An empty list counts as no list: the caller's vector is left as it was.
    if (m_selectionList.empty()) return false;
    list = m_selectionList;
    return true;
}

namespace {
// Lines of kinds 2, 4, 5 and 6 take no ticket ids from the pool.
bool NumbersTickets(std::int32_t kind) { return kind != 2 && kind != 4 && kind != 5 && kind != 6; }
}  // namespace

// The basket replaces the products of the current line rather than being added to them. The old
// products give back their ids before they are overwritten, and the new ones then draw theirs from
// the same pool.
void CTransactionInfo::AddFareProduct(const std::vector<CFareProduct>& basket) {
    TransactionLine& line = CurrentLine();
    const bool numbered = NumbersTickets(line.kind);
    if (numbered) {
        for (CFareProduct& product : line.products) product.ReleaseTicketIds(m_ticketIds);
    }
    line.products = basket;
    if (numbered) {
        for (CFareProduct& product : line.products) product.AssignTicketIds(m_ticketIds);
    }
}

bool CTransactionInfo::LocateNextFareProduct() {
    for (std::size_t line = 0; line < m_lines.size(); ++line) {
        auto& products = m_lines[line].products;
        for (std::size_t product = 0; product < products.size(); ++product) {
            if (products[product].LocateFirstUnissued()) {
                m_locatedLine = static_cast<std::int32_t>(line);
                m_locatedProduct = static_cast<std::int32_t>(product);
                return true;
            }
        }
    }
    return false;
}

const CFareProduct* CTransactionInfo::GetCurrentFareProduct() const {
    // The position is checked on each call because the lines can change under it: Reset and
    // AddFareProduct replace products without searching again. A position that no longer exists
    // gives null.
    if (m_locatedLine < 0 || static_cast<std::size_t>(m_locatedLine) >= m_lines.size()) return nullptr;
    const auto& products = m_lines[static_cast<std::size_t>(m_locatedLine)].products;
    if (m_locatedProduct < 0 || static_cast<std::size_t>(m_locatedProduct) >= products.size()) return nullptr;
    return &products[static_cast<std::size_t>(m_locatedProduct)];
}

CFareProduct* CTransactionInfo::GetCurrentFareProduct() {
    // Casting the const away is allowed because this overload runs on a non-const object; the
    // bounds checks are thus written once.
    return const_cast<CFareProduct*>(static_cast<const CTransactionInfo*>(this)->GetCurrentFareProduct());
}

IFareTicket* CTransactionInfo::GetCurrentFareTicket() {
    CFareProduct* const product = GetCurrentFareProduct();
    return product ? product->GetCurrentTicket() : nullptr;
}

bool CTransactionInfo::FillCreateCardRequest(std::uint32_t& issueSequence) {
    // This method and the three below act on the located product and return false when there is
    // none.
    CFareProduct* const product = GetCurrentFareProduct();
    return product != nullptr && product->FillCurrentIssueRecord(issueSequence, m_components.counters);
}

bool CTransactionInfo::SetCurrentTicketIssued(bool issued) {
    CFareProduct* const product = GetCurrentFareProduct();
    return product != nullptr && product->SetCurrentIssued(issued);
}

bool CTransactionInfo::ApplyCardInformationResult(const CardInformationRecord* record) {
    CFareProduct* const product = GetCurrentFareProduct();
    return product != nullptr && product->ApplyCardSerialNumber(record);
}

bool CTransactionInfo::ApplyAddContractResult(const ContractRecord* record) {
    CFareProduct* const product = GetCurrentFareProduct();
    return product != nullptr && product->ApplyContractResult(record, GetTransactionKind());
}

void CTransactionInfo::SetDispenserReport(std::int32_t code) {
    // The code is kept for the transaction even when no product is located; otherwise the current
    // ticket receives it as well.
    m_dispenserReport = code;
    if (CFareProduct* const product = GetCurrentFareProduct()) (void)product->SetCurrentDispenserReport(code);
}

std::uint32_t CTransactionInfo::GetRequestedTicketCount() const {
    std::uint32_t count = 0;
    for (const TransactionLine& line : m_lines) {
        for (const CFareProduct& product : line.products) count += product.GetTicketCount();
    }
    return count;
}

// Tickets are visited line by line, product by product. GetTicket has to return a ticket for every
// index below GetTicketCount, since the result is dereferenced unchecked.
template <class Visit>
void CTransactionInfo::ForEachTicket(const Visit& visit) const {
    for (const TransactionLine& line : m_lines) {
        for (const CFareProduct& product : line.products) {
            for (std::uint32_t i = 0; i < product.GetTicketCount(); ++i) visit(*product.GetTicket(i));
        }
    }
}

std::uint32_t CTransactionInfo::GetIssuedTicketCount() const {
    std::uint32_t count = 0;
    ForEachTicket([&](const IFareTicket& ticket) { count += ticket.GetIssuedFlag() ? 1 : 0; });
    return count;
}

// The claim is a copy taken at this moment: the total and the issued count are worked out now,
// while the other amounts are the stored ones. A later change to the sale does not reach it.
ReceiptClaimTransaction CTransactionInfo::GetClaimTransaction() const {
    ReceiptClaimTransaction claim;
    claim.unitPrice = m_unitPrice;
    claim.quantity = m_quantity;
    claim.totalPrice = GetTotalPrice();
    claim.paidAmount = m_paidAmount;
    claim.claimAmount = m_claimAmount;
    claim.changeAmount = m_changeAmount;
    claim.issuedCount = static_cast<std::int32_t>(GetIssuedTicketCount());
    return claim;
}

bool CTransactionInfo::GetLineTotal(std::int32_t& total, int line) const {
    // Here -1 stands for the current line. Any other index outside the lines gives false and
    // leaves the caller's total untouched.
    if (line == -1) line = m_currentLine;
    if (line < 0 || static_cast<std::size_t>(line) >= m_lines.size()) return false;
    std::int32_t sum = 0;
    for (const CFareProduct& product : m_lines[static_cast<std::size_t>(line)].products) sum += product.GetTotalPrice();
    total = sum;
    return true;
}

std::int32_t CTransactionInfo::GetTotalPrice() const {
    std::int32_t total = 0;
    for (std::size_t line = 0; line < m_lines.size(); ++line) {
        std::int32_t lineTotal = 0;
        if (GetLineTotal(lineTotal, static_cast<int>(line))) total += lineTotal;
    }
    return total;
}

// Adds up the final prices of the tickets not yet issued: of three tickets at 20 with one issued,
// 40 remains. The sum is also stored, and the stored value does not follow later issues until this
// is called again.
std::int32_t CTransactionInfo::ComputeRemainingAmount() {
    std::int32_t remaining = 0;
    ForEachTicket([&](const IFareTicket& ticket) {
        if (!ticket.GetIssuedFlag()) remaining += ticket.GetFinalPrice();
    });
    m_remainingAmount = remaining;
    return remaining;
}

void CTransactionInfo::RecordMoneyCounts(const CKIVEvent& event) {
    std::uint16_t tag = 0;
    MoneyCounts* coins = nullptr;
    MoneyCounts* banknotes = nullptr;
    // The event's type selects both the tag to read and the counts to fill. Refunds and cancelled
    // payments both fill the outgoing counts; any other type changes nothing.
    switch (event.GetUserType()) {
        case RORORODUZ_EVT_USERTYPE_PAYMENT_REPORT:
            tag = RORORODUZ_EVT_TAG_PAYMENT_ITEMS;
            coins = &m_coinsIn;
            banknotes = &m_banknotesIn;
            break;
        case RORORODUZ_EVT_USERTYPE_REFUNDING_DONE:
            tag = RORORODUZ_EVT_TAG_REFUND_ITEMS;
            coins = &m_coinsOut;
            banknotes = &m_banknotesOut;
            break;
        case RORORODUZ_EVT_USERTYPE_CANCELED_PAYMENT:
            tag = RORORODUZ_EVT_TAG_PAYBACK_ITEMS;
            coins = &m_coinsOut;
            banknotes = &m_banknotesOut;
            break;
        default:
            return;
    }
    RororoduzEventMoneyList list;
    if (event.GetData(tag, &list, sizeof list) != CKIVEvent::kOk) return;

    std::array<std::uint32_t, kDenominations> coinValues{};
    std::array<std::uint32_t, kDenominations> banknoteValues{};
    std::array<bool, kDenominations> coinKnown{};
    std::array<bool, kDenominations> banknoteKnown{};
    if (m_cash != nullptr) {
        for (std::uint32_t index = 0; index < kDenominations; ++index) {
            // The known flags tell a face value that was read from the initial 0; without them an
            // entry of value 0 would match each denomination that could not be read. With no cash
            // service nothing is known, so no count is recorded.
            coinKnown[index] = m_cash->GetReceiptFacialValue(IReceiptCash::kCoin, index, coinValues[index]) == 0;
            banknoteKnown[index] =
                m_cash->GetReceiptFacialValue(IReceiptCash::kBill, index, banknoteValues[index]) == 0;
        }
    }
    for (const RororoduzEventMoneyEntry& entry : list.entries) {
        // Only the low byte of the kind counts: 0x0101 is taken as 1, a coin. Kinds other than 1
        // and 2 are skipped.
        const std::uint8_t kind = static_cast<std::uint8_t>(entry.kind & 0xFFu);
        MoneyCounts* const counts = kind == 1 ? coins : kind == 2 ? banknotes : nullptr;
        if (counts == nullptr) continue;
        const auto& values = kind == 1 ? coinValues : banknoteValues;
        const auto& known = kind == 1 ? coinKnown : banknoteKnown;
        for (std::size_t index = 0; index < kDenominations; ++index) {
            // The count replaces the earlier one instead of adding to it: 2 followed by a report
            // of 3 gives 3. A denomination that the list does not mention keeps its earlier count.
            if (known[index] && values[index] == entry.value) (*counts)[index] = static_cast<std::int32_t>(entry.count);
        }
    }
}

void CTransactionInfo::RegisterPaymentAcceptance() {
    IMaintenanceCounter* const counters = m_components.counters;
    if (counters == nullptr) return;
    (void)counters->Add(kPaymentsAcceptedCounter, 1, true);
    (void)counters->Add(kPaymentsAcceptedTotalCounter, 1, true);
}

void CTransactionInfo::SetAddValueRecord(const AddValueCardRecord* record) {
    // The bytes are copied into the record owned here, so the caller may drop its own afterwards.
    // Null keeps the present content.
    if (record != nullptr) std::memcpy(m_addValueRecord.get(), record, sizeof(AddValueCardRecord));
}

std::int32_t CTransactionInfo::GetAddValueBalanceBefore() const {
    const std::int32_t balance = m_addValueRecord->balance;  // by value: the packed field is misaligned
    // A balance set separately wins over the record's, even when it is 0; the record's balance
    // serves only when none was set, as after Reset.
    return m_addValueBalanceBefore.value_or(balance);
}
