#pragma once
// The one record of the sale in progress: selection, basket, money counted,
// the payment automatons' flags, the add-value card record and the three
// fare-ticket slots. Used only on the application component's thread.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Appli/src/sales/CFareProduct.h"
#include "Appli/src/sales/FareTicketSlot.h"
#include "Appli/src/sales/transaction/AddValueReceiptLabels.h"
#include "Data/XdrLogRecords.h"
#include "Services/Inta/ICmdAddValue.h"
#include "Services/maintenancereceipt/IReceiptTransaction.h"
#include "Services/receiptprinter/CReceiptLayouts.h"

class CKIVEvent;
class CTrace;
struct SaleJournalImage;
struct SaleRecoveryPlan;
class IAddValueReportPeers;
class IApplicationAddValue;
class IAutomatonTrace;
class ICentralProxyKIV;
class IMaintenanceCounter;
class IModeCashService;
class IReceiptCash;
class ITransactionApplication;
class ITransactionReportPeers;

// Transaction kinds of the current line.
enum ETransactionKind : std::int32_t {
    TRANSACTION_KIND_NONE = 0,
    TRANSACTION_KIND_REPLACEMENT = 27,
    TRANSACTION_KIND_REPLACEMENT_28 = 28,
    TRANSACTION_KIND_TOKENS = 31,
    TRANSACTION_KIND_32 = 32,
    TRANSACTION_KIND_ADD_VALUE = 33,
    TRANSACTION_KIND_34 = 34,
};

// Outcomes of the add-value write (CTransactionInfo::SetAddValueResult).
inline constexpr std::int32_t kAddValueWriteRefused = 2;
inline constexpr std::int32_t kAddValueCardStateUnknown = 3;

// The components the records reach, given once, when the application is activated; a null one is absent.
struct TransactionComponents {
    // The denominations' face values.
    IReceiptCash* cash = nullptr;
    IMaintenanceCounter* counters = nullptr;
    ICentralProxyKIV* centralProxy = nullptr;
    // The cash service's QR-code payment flag.
    IModeCashService* cashService = nullptr;
    IApplicationAddValue* addValueReader = nullptr;
};

struct TransactionLine {
    std::int32_t kind = TRANSACTION_KIND_NONE;
    std::int32_t value = 0;  // nothing sets it
    std::vector<CFareProduct> products;
};

class CTransactionInfo {
public:
    static constexpr std::size_t kDenominations = 16;
    using MoneyCounts = std::array<std::int32_t, kDenominations>;

    // `cash` (not owned, may be null) gives the denominations' face values; `application` (not owned, may be
    // null) the selection, the agent and the histories the records take.
    explicit CTransactionInfo(IReceiptCash* cash, ITransactionApplication* application = nullptr);
    // The components the records and the running program's peers reach (not owned); its cash replaces the one
    // given at construction. None before: no cash, no counters, no central proxy, no add-value device.
    void SetComponents(const TransactionComponents& components);
    ~CTransactionInfo();
    CTransactionInfo(const CTransactionInfo&) = delete;
    CTransactionInfo& operator=(const CTransactionInfo&) = delete;

    // Starts a new transaction; the unit price, the dispenser report and the token slot stay.
    void Reset();
    // A null trace keeps the one set before.
    void SetTrace(CTrace* trace);
    void SetTrace(IAutomatonTrace* trace);

    // Selection and lines.
    void SetUnitPrice(std::int32_t price) { m_unitPrice = price; }
    std::int32_t GetUnitPrice() const { return m_unitPrice; }
    void SetQuantity(std::int32_t quantity) { m_quantity = quantity; }
    std::int32_t GetQuantity() const { return m_quantity; }
    std::int32_t GetExtraQuantity() const { return 0; }
    std::int64_t GetUnitTotal() const { return static_cast<std::int64_t>(m_unitPrice) * m_quantity; }
    void SetTransactionKind(std::int32_t kind) { CurrentLine().kind = kind; }
    std::int32_t GetTransactionKind() const { return CurrentLine().kind; }
    std::int32_t GetLineValue() const { return CurrentLine().value; }
    // Copies the selection list; false, `list` untouched, while it is empty (nothing fills it).
    [[nodiscard]] bool GetSelectionList(std::vector<std::int32_t>& list) const;
    void AddFareProduct(const std::vector<CFareProduct>& basket);
    [[nodiscard]] bool LocateNextFareProduct();
    CFareProduct* GetCurrentFareProduct();
    const CFareProduct* GetCurrentFareProduct() const;
    IFareTicket* GetCurrentFareTicket();
    [[nodiscard]] bool FillCreateCardRequest(std::uint32_t& issueSequence);
    [[nodiscard]] bool SetCurrentTicketIssued(bool issued);
    [[nodiscard]] bool ApplyCardInformationResult(const CardInformationRecord* record);
    [[nodiscard]] bool ApplyAddContractResult(const ContractRecord* record);
    void SetDispenserReport(std::int32_t code);
    std::int32_t GetDispenserReport() const { return m_dispenserReport; }
    std::uint32_t GetRequestedTicketCount() const;
    std::uint32_t GetIssuedTicketCount() const;
    // What the claim receipt prints of this transaction.
    ReceiptClaimTransaction GetClaimTransaction() const;
    // -1 is the current line; false, total untouched, for a line that does not exist.
    [[nodiscard]] bool GetLineTotal(std::int32_t& total, int line = -1) const;
    std::int32_t GetTotalPrice() const;
    std::int32_t ComputeRemainingAmount();
    std::int32_t GetRemainingAmount() const { return m_remainingAmount; }
    std::int32_t GetLocatedLine() const { return m_locatedLine; }
    std::int32_t GetLocatedProduct() const { return m_locatedProduct; }
    const TicketIdSet& GetTicketIds() const { return m_ticketIds; }

    // Fare-ticket slots.
    FareTicketSlot& GetCurrentFareTicketSlot() { return m_currentSlot; }
    void SetCurrentFareTicketSlot(const FareTicketSlot& slot) { m_currentSlot = slot; }
    FareTicketSlot& GetSecondFareTicketSlot() { return m_secondSlot; }
    FareTicketSlot& GetTokenFareTicketSlot() { return m_tokenSlot; }
    void SetTokenFareTicketSlot(const FareTicketSlot& slot) { m_tokenSlot = slot; }
    void ResetTokenFareTicketSlot() { m_tokenSlot.Reset(); }

    // Money and payment.
    void SetPaidAmount(std::int32_t amount) { m_paidAmount = amount; }
    std::int32_t GetPaidAmount() const { return m_paidAmount; }
    void SetChangeAmount(std::int32_t amount) { m_changeAmount = amount; }
    std::int32_t GetChangeAmount() const { return m_changeAmount; }
    void SetOverpayment(std::int32_t amount) { m_overpayment = amount; }
    std::int32_t GetOverpayment() const { return m_overpayment; }
    void SetClaimAmount(std::int32_t amount) { m_claimAmount = amount; }
    std::int32_t GetClaimAmount() const { return m_claimAmount; }
    void SetPaymentPrice(std::int32_t price) { m_paymentPrice = price; }
    std::int32_t GetPaymentPrice() const { return m_paymentPrice; }
    void SetReportedInsertedAmount(std::int32_t amount) { m_reportedInsertedAmount = amount; }
    std::int32_t GetReportedInsertedAmount() const { return m_reportedInsertedAmount; }
    void SetRefundToPrepare(std::int32_t amount) { m_refundToPrepare = amount; }
    std::int32_t GetRefundToPrepare() const { return m_refundToPrepare; }
    void SetPrepareRefundAnswered(bool on) { m_prepareRefundAnswered = on; }
    bool IsPrepareRefundAnswered() const { return m_prepareRefundAnswered; }
    void SetPrepareRefundSucceeded(bool on) { m_prepareRefundSucceeded = on; }
    bool IsPrepareRefundSucceeded() const { return m_prepareRefundSucceeded; }
    void SetPaymentTimedOut(bool on) { m_paymentTimedOut = on; }
    bool IsPaymentTimedOut() const { return m_paymentTimedOut; }
    void SetCancelled(bool on) { m_cancelled = on; }
    bool IsCancelled() const { return m_cancelled; }
    void SetClaimPrinted(bool on) { m_claimPrinted = on; }
    bool IsClaimPrinted() const { return m_claimPrinted; }
    // Cleared by Reset: the pre-sales set it after their own reset.
    void SetPresale(bool on) { m_presale = on; }
    bool IsPresale() const { return m_presale; }
    bool IsReportSent() const { return m_reportSent; }
    // Counts of the money entries of a payment report, a refund or a cancelled payment.
    void RecordMoneyCounts(const CKIVEvent& event);
    const MoneyCounts& GetCoinsIn() const { return m_coinsIn; }
    const MoneyCounts& GetBanknotesIn() const { return m_banknotesIn; }
    const MoneyCounts& GetCoinsOut() const { return m_coinsOut; }
    const MoneyCounts& GetBanknotesOut() const { return m_banknotesOut; }
    void RegisterPaymentAcceptance();
    AddValueCardRecord& GetAddValueRecord() { return *m_addValueRecord; }
    // The labels of the add-value receipt, read at construction.
    const AddValueReceiptLabels& GetReceiptLabels() const { return m_receiptLabels; }
    // The source of the type-40 records' body: 31 bytes, zero, filled by no part.
    static constexpr std::size_t kKind40ReportSize = 31;
    const std::array<std::uint8_t, kKind40ReportSize>& GetKind40ReportData() const { return m_kind40Report; }
    // Null changes nothing.
    void SetAddValueRecord(const AddValueCardRecord* record);
    // The add-value write's outcome: 0 as asked, 2 refused by the network, 3 never answered (the
    // card may or may not hold the value).
    void SetAddValueResult(std::int32_t result) { m_addValueResult = result; }
    std::int32_t GetAddValueResult() const { return m_addValueResult; }
    // The card's balance when its write was asked: the record the reader returns may already hold
    // the new one. Without it the record's own balance is taken.
    void SetAddValueBalanceBefore(std::int32_t balance) { m_addValueBalanceBefore = balance; }
    std::int32_t GetAddValueBalanceBefore() const;

    // The sale's records for the central system, one builder per transaction:
    // kinds 34 and 27 have their own; `trace` (may be null) traces the incident history.
    void BuildTransactionReport(CTrace* trace = nullptr);
    void BuildTransactionReportKind34(CTrace* trace = nullptr);
    void BuildTransactionReportKind27(CTrace* trace = nullptr);
    // The records of a sale a power cut interrupted, from its journal: one token record (and
    // history entry) per delivered token, and its incident with what the start paid back and
    // what is claimed. Leaves the sale in progress untouched.
    void RecordRecoveredSale(const SaleJournalImage& journal, const SaleRecoveryPlan& plan, std::int32_t escrowReturned,
                             CTrace* trace = nullptr);
    // Its steps, for a recovery that a cut may interrupt: the record of the delivered token
    // `index` (the number and time the log gave it; 0 when not stored), its history entry under
    // the record's number, and the incident under the number of the last token's record.
    struct RecoveredRecord {
        std::uint32_t number = 0;
        std::uint32_t time = 0;
    };
    [[nodiscard]] RecoveredRecord SendRecoveredTokenRecord(const SaleJournalImage& journal,
                                                           const SaleRecoveryPlan& plan, std::int32_t index,
                                                           std::int32_t escrowReturned);
    void AddRecoveredTokenHistory(const SaleJournalImage& journal, const SaleRecoveryPlan& plan, std::int32_t index,
                                  std::int32_t escrowReturned, std::uint32_t recordNumber, std::uint32_t recordTime);
    void RecordRecoveredIncident(const SaleJournalImage& journal, const SaleRecoveryPlan& plan,
                                 std::int32_t escrowReturned, std::uint32_t lastRecord, std::uint32_t time,
                                 CTrace* trace = nullptr);
    // A record with no body, for a card sale that ended in a card error.
    void SendEmptyReport();
    // The incident history's record of this transaction; the whole paid amount when `wholeAmountOwed`.
    void RecordIncident(bool wholeAmountOwed, std::uint32_t serialNumber, CTrace* trace);
    // Event 92 to the central proxy; false when there is none.
    bool SendIncidentEvent(std::uint32_t serialNumber);
    // What the report and the receipt items reach (not owned); null: the mode manager's values, the clock and the
    // components given.
    void SetTransactionReportPeers(ITransactionReportPeers* peers);
    // The add-value sale's report: a usage-data file for card profile 6, else a
    // type-40 record; handed on only when `send` (the sale's success).
    void BuildTransaction_AddValueReport(bool send);
    // Writes, archives and moves the usage-data file; `name` its short name. 0 or EUsageDataResult.
    [[nodiscard]] int XDR_UD_WriteFile(std::string& name);
    // Counters 1038 to 1041 after a successful sale.
    void UpdateAddValueCounters(bool success);
    void PrintAddValueReceipt();
    // The lines PrintAddValueReceipt hands over: label and value alternately.
    std::vector<std::string> AddValueReceiptLines();
    int NoteAddValueFailure() { return 0; }
    // What the add-value report reaches (not owned); null: the mode manager's values, the clock and the components
    // given.
    void SetAddValueReportPeers(IAddValueReportPeers* peers);
    // Writes the text and the printed flag of every item of a transaction receipt's layout.
    void FillReceiptItems(ReceiptLayout& layout);

    // Trace-only cross-check of the money in the machine; end 0 at a sale's start, 1 at its end.
    void BoxAmountCtrl(int end);
    void BoxAmountCtrlStart() { BoxAmountCtrl(0); }
    void BoxAmountCtrlEnd() { BoxAmountCtrl(1); }

private:
    TransactionLine& CurrentLine() { return m_lines[static_cast<std::size_t>(m_currentLine)]; }
    const TransactionLine& CurrentLine() const { return m_lines[static_cast<std::size_t>(m_currentLine)]; }
    template <class Visit>
    void ForEachTicket(const Visit& visit) const;
    void Trace(int level, const std::string& text) const;

    IAddValueReportPeers& ReportPeers();
    ITransactionReportPeers& TransactionPeers();
    [[nodiscard]] bool TakeReportTurn();
    // Kinds 34 and 27: one record per token, each filled by `fill` and sent at once.
    template <class Fill>
    void ReportEachToken(const Fill& fill);
    void SendRecord(STransactionReport& report);
    // Visits every ticket of every product of every line in order, with whether it is the
    // last one's position, while the visit returns true.
    template <class Visit>
    void ForEachReportedTicket(const Visit& visit) const {
        for (std::size_t line = 0; line < m_lines.size(); ++line) {
            const auto& products = m_lines[line].products;
            for (std::size_t product = 0; product < products.size(); ++product) {
                const std::uint32_t count = products[product].GetTicketCount();
                for (std::uint32_t i = 0; i < count; ++i) {
                    const IFareTicket* ticket = products[product].GetTicket(i);
                    if (ticket == nullptr) continue;
                    const bool last = line + 1 == m_lines.size() && product + 1 == products.size() && i + 1 == count;
                    if (!visit(*ticket, last)) return;
                }
            }
        }
    }
    std::string ReceiptItemText(std::int32_t group, std::int32_t code);

    IReceiptCash* m_cash;
    ITransactionApplication* const m_application;
    TransactionComponents m_components;
    std::unique_ptr<IAddValueReportPeers> m_processPeers;
    IAddValueReportPeers* m_reportPeers = nullptr;
    std::unique_ptr<ITransactionReportPeers> m_processTransactionPeers;
    ITransactionReportPeers* m_transactionPeers = nullptr;
    std::int32_t m_unitPrice = 0;
    std::int32_t m_quantity = 0;
    std::vector<TransactionLine> m_lines;
    std::unique_ptr<IAutomatonTrace> m_ownTrace;
    IAutomatonTrace* m_trace = nullptr;
    bool m_reportSent = false;
    TicketIdSet m_ticketIds;
    FareTicketSlot m_currentSlot;
    FareTicketSlot m_secondSlot;
    FareTicketSlot m_tokenSlot;
    std::int32_t m_locatedLine = 0;
    std::int32_t m_locatedProduct = 0;
    std::int32_t m_currentLine = 0;
    std::int32_t m_changeAmount = 0;
    std::int32_t m_paidAmount = 0;
    std::int32_t m_remainingAmount = 0;
    std::int32_t m_overpayment = 0;
    std::int32_t m_claimAmount = 0;
    MoneyCounts m_coinsIn{};
    MoneyCounts m_banknotesIn{};
    MoneyCounts m_coinsOut{};
    MoneyCounts m_banknotesOut{};
    std::int32_t m_reportedInsertedAmount = 0;
    bool m_prepareRefundAnswered = false;
    bool m_prepareRefundSucceeded = false;
    std::int32_t m_refundToPrepare = 0;
    std::int32_t m_paymentPrice = 0;
    std::int32_t m_dispenserReport = 0;
    bool m_paymentTimedOut = false;
    bool m_claimPrinted = false;
    bool m_cancelled = false;
    std::unique_ptr<AddValueCardRecord> m_addValueRecord;
    AddValueReceiptLabels m_receiptLabels;
    std::array<std::uint8_t, kKind40ReportSize> m_kind40Report{};
    // Values offered on the selection screens: emptied by the reset, filled by no part.
    std::vector<std::int32_t> m_selectionList;
    bool m_presale = false;
    std::int32_t m_addValueResult = 0;
    std::optional<std::int32_t> m_addValueBalanceBefore;
};
