// The sale's transaction records for the central system, its transaction
// history entry, and the incident record and event of a sale that went wrong.
#include <algorithm>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/journal/SaleRecovery.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Appli/src/sales/transaction/TransactionRecords.h"
#include "Appli/src/sales/transaction/TransactionReportPeers.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/CHistories.h"
#include "Data/LogEventRecords.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"

namespace {

constexpr std::int32_t kTokenIncidentEvent = 92;
constexpr std::int32_t kSaleTokensKind = 31;
constexpr std::int32_t kAddValueKind = 33;
constexpr std::int32_t kHistoryRecorded = 1;
constexpr std::int32_t kIncidentTokenType = 20;

// Serves the report code from the live mode access, application, central proxy and cash service.
// Where one of them is absent it answers 0, false or no value, so callers need no null checks of
// their own.
class ProcessTransactionReportPeers : public ITransactionReportPeers {
public:
    ProcessTransactionReportPeers(ITransactionApplication* application, const TransactionComponents& components)
        : m_application(application), m_components(components) {}
    std::uint32_t Now() override { return static_cast<std::uint32_t>(platform::NowSeconds()); }
    // An empty result means there is no proxy to send to, which differs from a non-zero result,
    // the proxy's refusal. The report is passed by address, and callers read its RecordNumber
    // after this call.
    std::optional<int> SendTransaction(STransactionReport& report) override {
        ICentralProxyKIV* proxy = m_components.centralProxy;
        if (proxy == nullptr) return std::nullopt;
        return proxy->setTransactionEvent(&report);
    }
    // True says only that a proxy was there to take the event; the proxy's own result is dropped.
    bool SendStatusEvent(std::int32_t code, RStatusEvent& event) override {
        ICentralProxyKIV* proxy = m_components.centralProxy;
        if (proxy == nullptr) return false;
        (void)proxy->setStatusChangeEvent(code, &event);
        return true;
    }
    bool IsTestMode() override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr && mode->IsTestMode();
    }
    std::uint16_t GetServiceProviderId() override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? mode->GetServiceProviderID() : 0;
    }
    std::int32_t GetStationId() override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? mode->GetStationId() : 0;
    }
    int GetMachineType() override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? mode->GetMachineType() : 0;
    }
    std::int32_t GetMachineId() override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? mode->GetMachineId() : 0;
    }
    std::int32_t GetSelectedUnitPrice() override {
        return m_application != nullptr ? m_application->GetSelectedUnitPrice() : 0;
    }
    std::int32_t GetSelectedQuantity() override {
        return m_application != nullptr ? m_application->GetSelectedQuantity() : 0;
    }
    std::int32_t GetAgentId() override { return m_application != nullptr ? m_application->GetAgentId() : 0; }
    bool IsQrCodePaymentDone() override {
        const IModeCashService* cash = m_components.cashService;
        return cash != nullptr && cash->IsQrCodePaymentDone();
    }
    // The application's histories; without an application nothing is recorded.
    void AddTransactionHistory(const TransactionHistoryRecord& record) override {
        if (m_application != nullptr) m_application->GetHistories().Transactions().AddTransaction(record, nullptr);
    }
    void AddIncident(const IncidentRecord& record, CTrace* trace) override {
        if (m_application != nullptr) m_application->GetHistories().Incidents().AddIncident(record, trace);
    }
    // Without an application the answer is false and both outputs keep the caller's values, so
    // they may be used only after true.
    bool GetIncidentAlarm(std::int16_t& component, std::int16_t& alarm) override {
        return m_application != nullptr && m_application->GetHistories().Incidents().GetIncidentAlarm(component, alarm);
    }

private:
    ITransactionApplication* const m_application;
    // A reference, so a component that is set or cleared later is seen at the next call. The
    // application pointer, in contrast, is fixed at construction.
    const TransactionComponents& m_components;
};

// Clears the whole record first, so a field that no caller sets, or the space behind a short body,
// goes out as 0.
STransactionReport NewRecord(std::uint32_t now) {
    STransactionReport report;
    std::memset(&report, 0, sizeof report);
    report.DataType = kDataTypeTransaction;
    report.Tx.DateTime = now;
    return report;
}

// Copies the body to a fixed byte offset inside the record. The static_assert stops the build if a
// body type outgrows the record, which would otherwise write past its end.
template <class Body>
void PutBody(STransactionReport& report, std::uint8_t type, const Body& body) {
    static_assert(kTransactionBodyOffset + sizeof(Body) <= sizeof(STransactionReport));
    report.Tx.Body.TransactionType = type;
    std::memcpy(reinterpret_cast<std::uint8_t*>(&report) + kTransactionBodyOffset, &body, sizeof body);
}

// These helpers cut values to the width of the record fields without any range check: Low8 turns
// 300 into 44. The signed Low16 goes through unsigned, so -1 becomes 65535.
std::uint8_t Low8(std::uint32_t value) { return static_cast<std::uint8_t>(value & 0xFFu); }
std::uint16_t Low16(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFFu); }
std::uint16_t Low16(std::int32_t value) { return Low16(static_cast<std::uint32_t>(value)); }

struct Serial {
    std::uint32_t lsb = 0;
    std::uint32_t msb = 0;
};

Serial SerialOf(const IFareTicket& ticket) {
    Serial serial;
    ticket.GetSerialNumber(serial.lsb, serial.msb);
    return serial;
}

}  // namespace

// The caller owns the result and must keep components alive as long as it, since only a reference
// is held.
std::unique_ptr<ITransactionReportPeers> MakeProcessTransactionReportPeers(ITransactionApplication* application,
                                                                           const TransactionComponents& components) {
    return std::make_unique<ProcessTransactionReportPeers>(application, components);
}

// The pointer is not owned and must stay valid while it is set; null brings back the process
// peers.
void CTransactionInfo::SetTransactionReportPeers(ITransactionReportPeers* peers) { m_transactionPeers = peers; }

// Peers that were set take precedence. Otherwise the process peers are built at first use and
// kept, so they go on using the application pointer that was current at that moment.
ITransactionReportPeers& CTransactionInfo::TransactionPeers() {
    if (m_transactionPeers != nullptr) return *m_transactionPeers;
    if (!m_processTransactionPeers)
        m_processTransactionPeers = MakeProcessTransactionReportPeers(m_application, m_components);
    return *m_processTransactionPeers;
}

// One flag is shared by BuildTransactionReport, ReportEachToken and SendEmptyReport: whichever
// runs first reports the sale and the others then return at once. The flag is set before anything
// is sent, so a refused record does not open a second turn.
bool CTransactionInfo::TakeReportTurn() {
    if (m_reportSent) return false;
    m_reportSent = true;
    return true;
}

// A refusal is traced and not returned, so callers carry on with the next ticket. A missing proxy
// leaves no trace here.
void CTransactionInfo::SendRecord(STransactionReport& report) {
    const std::optional<int> result = TransactionPeers().SendTransaction(report);
    // The log refuses the types it cannot code; the record is then not stored.
    if (result && *result != 0)
        Trace(CTrace::kError, AutomatonText("Transaction Report - type %d not stored by the log [%d]",
                                            report.Tx.Body.TransactionType, *result));
}

// Sends one record for each sale token or slot ticket the walk reaches, and adds the sale's
// history entry and any incident at the last token. Counts and amounts are taken before the walk
// so that all records agree.
void CTransactionInfo::BuildTransactionReport(CTrace* trace) {
    if (!TakeReportTurn()) return;
    ITransactionReportPeers& peers = TransactionPeers();
    const std::int32_t requested = static_cast<std::int32_t>(GetRequestedTicketCount());
    const std::int32_t issued = static_cast<std::int32_t>(GetIssuedTicketCount());
    const std::int32_t change = m_changeAmount;
    const std::int32_t total = GetTotalPrice();
    std::int32_t paid = m_paidAmount;
    // Computed before the walk, because paid can be replaced by the total further down.
    const std::int32_t expectedOverpayment = paid - total;
    bool incident = requested != issued;
    // In a normal sale the change must equal the overpayment: 1000 paid for 700 calls for 300. In
    // test mode or a presale the whole 1000 must have gone back, and any other change is an
    // incident.
    if (!peers.IsTestMode() && !m_presale)
        incident = incident || change != expectedOverpayment;
    else
        incident = incident || change != paid;
    const std::uint8_t serviceProvider = Low8(peers.GetServiceProviderId());
    const std::uint8_t station = Low8(static_cast<std::uint32_t>(peers.GetStationId()));
    // Picks the price shown in the history: the fare price for this machine type and sale kind,
    // the final price otherwise.
    const bool fareOfMachineOne = peers.GetMachineType() == 1 && GetTransactionKind() == kSaleTokensKind;
    const std::int32_t kind = GetTransactionKind();

    ForEachReportedTicket([&](const IFareTicket& ticket, bool lastPosition) {
        Trace(CTrace::kDebug, AutomatonText("Transaction Report %d", ticket.GetMediaKind()));
        if (ticket.GetMediaKind() == kMediaKindSaleToken) {
            STransactionReport report = NewRecord(peers.Now());
            TransactionHistoryRecord history;
            history.recorded = kHistoryRecorded;
            const Serial serial = SerialOf(ticket);
            TokenIssueBody body{};
            body.serialNumberMsb = serial.msb;
            body.serialNumberLsb = serial.lsb;
            body.testFlag = ticket.GetTestFlag() ? 1 : 0;
            body.sequenceNumber = ticket.GetSequenceNumber();
            body.serviceProviderId = serviceProvider;
            body.productCode = Low16(ticket.GetProductCode());
            body.transactionDate = ticket.GetTransactionDate();
            body.expiryDate = ticket.GetExpiryDate();
            body.exitStation = Low8(ticket.GetExitStation());
            body.entryStation = Low8(ticket.GetEntryStation());
            body.finalPrice = ticket.GetFinalPrice();
            body.stationId = station;
            body.dispenserReportCode = Low16(ticket.GetDispenserReportCode());
            body.paymentMean = peers.IsQrCodePaymentDone() ? kPaymentMeanQrCode : kPaymentMeanCash;
            body.issued = ticket.GetIssuedFlag() ? 1 : 0;
            // A token that was not issued ends the walk after its own record and counts as the
            // last one. If the second of three tokens failed, two records go out, the second with
            // issued 0 and the sale's totals, and the third token gets none.
            const bool more = ticket.GetIssuedFlag();
            const bool last = lastPosition || !more;
            // Only the last record carries the sale's amounts; the earlier ones leave them at 0,
            // so adding up the records does not count the sale several times.
            if (last) {
                body.totalPrice = total;
                if (body.paymentMean == kPaymentMeanQrCode) {
                    // A QR code payment is reported as exactly the price. The member changes too,
                    // so the incident record and event built below use the same paid amount.
                    m_paidAmount = paid = total;
                    body.paidAmount = total;
                    body.changeAmount = 0;
                } else {
                    body.paidAmount = paid;
                    body.changeAmount = change;
                }
                history.transactionValue = total;
                history.insertedAmount = paid;
                // changeAmount is the change due and returnFare the change given. With 1000 paid,
                // a price of 700 and 200 returned, they hold 300 and 200.
                history.changeAmount = paid - total;
                history.returnFare = body.changeAmount;
                history.ticketsIssued = issued;
                history.ticketsRequested = requested;
            }
            PutBody(report, SALE_TX_TOKEN_ISSUE, body);
            // Must come before the history and incident steps, which read the record number from
            // the report after sending.
            SendRecord(report);
            history.ticketValues[0] = static_cast<std::int32_t>(serial.lsb);
            history.ticketValues[1] = static_cast<std::int32_t>(serial.msb);
            history.transactionNumber = static_cast<std::int32_t>(report.Tx.RecordNumber);
            history.transactionTime = static_cast<std::int32_t>(report.Tx.DateTime);
            history.ticketAttributes[0] = kMediaKindSaleToken;
            history.ticketAttributes[1] = ticket.GetTestFlag() ? 1 : 0;
            history.ticketAttributes[2] = ticket.GetEntryStation();
            history.selectedFare = fareOfMachineOne ? ticket.GetFarePrice() : ticket.GetFinalPrice();
            history.ticketAttribute4 = ticket.GetZoneWord();
            history.ticketAttribute5 = ticket.GetIssuedFlag() ? 1 : 0;
            // The value is set only for the last token, so a sale of several tokens gives one
            // history entry; a sale with a total of 0 gives none.
            if (history.transactionValue != 0) peers.AddTransactionHistory(history);
            // Waits for the last token because the incident and its event refer to that token's
            // record number.
            if (last && incident) {
                Trace(CTrace::kDebug, "Transaction Report l_incident");
                Trace(CTrace::kDebug, "Transaction Report l_lastTicket");
                RecordIncident(false, report.Tx.RecordNumber, trace);
                (void)SendIncidentEvent(report.Tx.RecordNumber);
            }
            return more;
        }
        if (ticket.GetMediaKind() == kMediaKindSlot) {
            STransactionReport report = NewRecord(peers.Now());
            bool more = true;
            if (kind == kAddValueKind) {
                AddValueTicketBody body{};
                static_assert(sizeof body == kKind40ReportSize);
                // The body was prepared elsewhere and is copied whole. Type and time are written
                // after the copy, which would otherwise overwrite them; the time then matches the
                // record's own.
                std::memcpy(&body, m_kind40Report.data(), sizeof body);
                body.type = SALE_TX_ADD_VALUE;
                body.dateTime = report.Tx.DateTime;
                PutBody(report, SALE_TX_ADD_VALUE, body);
            } else {
                const Serial serial = SerialOf(ticket);
                CardTicketBody body{};
                body.type = SALE_TX_CARD_TICKET;
                body.one = 1;
                body.productCode = Low16(ticket.GetProductCode());
                body.dateTime = report.Tx.DateTime;
                body.serialNumberMsb = serial.msb;
                body.serialNumberLsb = serial.lsb;
                body.serviceProviderId = serviceProvider;
                body.sequenceNumber = Low16(ticket.GetSequenceNumber());
                body.finalPrice = Low16(ticket.GetFinalPrice());
                body.cardByte1 = ticket.GetCardByte1();
                body.cardByte2 = ticket.GetCardByte2();
                body.cardValueB = Low8(ticket.GetCardValueB());
                body.validityValue = Low16(ticket.GetValidityValue());
                body.cardWord1 = ticket.GetCardWord1();
                body.cardWord2 = ticket.GetCardWord2();
                body.cardWord3 = ticket.GetCardWord3();
                // Keeps the low byte of the difference: 50 less 20 gives 30, while 10 less 20
                // wraps to 246.
                body.priceLessCardWord4 =
                    Low8(static_cast<std::uint32_t>(ticket.GetFinalPrice() - ticket.GetCardWord4()));
                body.cardWord4 = ticket.GetCardWord4();
                body.testFlag = ticket.GetTestFlag() ? 1 : 0;
                PutBody(report, SALE_TX_CARD_TICKET, body);
                // As with tokens, a ticket that was not issued is still recorded but ends the
                // walk. An add-value record leaves more at true.
                more = ticket.GetIssuedFlag();
            }
            SendRecord(report);
            return more;
        }
        // Other media kinds get no record, and the walk goes on.
        return true;
    });
}

namespace {

// The change is what went back: the change paid, then the escrow the start gave back.
std::int32_t RecoveredChange(const SaleJournalImage& journal, std::int32_t escrowReturned) {
    // A negative amount counts as 0 instead of reducing the other: returned -1 and escrow 200 give
    // 200.
    return std::max(journal.returned, 0) + std::max(escrowReturned, 0);
}

}  // namespace

// Rebuilds the records of an interrupted sale from its journal instead of from live tickets. Each
// token is sent first, because its history entry needs the resulting number and time, and the
// incident comes last to refer to the final token's record. The shared report turn is neither
// checked nor taken here.
void CTransactionInfo::RecordRecoveredSale(const SaleJournalImage& journal, const SaleRecoveryPlan& plan,
                                           std::int32_t escrowReturned, CTrace* trace) {
    RecoveredRecord last;
    for (std::int32_t i = 0; i < RecordedTokens(plan); ++i) {
        last = SendRecoveredTokenRecord(journal, plan, i, escrowReturned);
        AddRecoveredTokenHistory(journal, plan, i, escrowReturned, last.number, last.time);
    }
    // Runs even when no token was recorded; the number then comes from a default RecoveredRecord.
    RecordRecoveredIncident(journal, plan, escrowReturned, last.number, TransactionPeers().Now(), trace);
}

CTransactionInfo::RecoveredRecord CTransactionInfo::SendRecoveredTokenRecord(const SaleJournalImage& journal,
                                                                             const SaleRecoveryPlan& plan,
                                                                             std::int32_t index,
                                                                             std::int32_t escrowReturned) {
    // Guards the access to journal.tokens. An index out of range sends nothing and returns a
    // default record.
    if (index < 0 || index >= RecordedTokens(plan)) return {};
    ITransactionReportPeers& peers = TransactionPeers();
    const SaleJournalToken& token = journal.tokens[index];
    STransactionReport report = NewRecord(peers.Now());
    TokenIssueBody body{};
    body.serialNumberMsb = token.serialMsb;
    body.serialNumberLsb = token.serialLsb;
    body.testFlag = token.testFlag;
    body.sequenceNumber = token.sequenceNumber;
    body.serviceProviderId = Low8(peers.GetServiceProviderId());
    body.productCode = Low16(token.productCode);
    body.transactionDate = token.transactionDate;
    body.expiryDate = token.expiryDate;
    body.exitStation = token.exitStation;
    body.entryStation = token.entryStation;
    body.finalPrice = token.finalPrice;
    body.stationId = Low8(static_cast<std::uint32_t>(peers.GetStationId()));
    body.dispenserReportCode = Low16(token.dispenserReportCode);
    // The live report asks the peers about the payment and the ticket about its issue; here each
    // recorded token is stated as paid in cash and issued.
    body.paymentMean = kPaymentMeanCash;
    body.issued = 1;
    // As in the live report, only the last token carries the amounts: with three recorded tokens
    // that is index 2.
    if (index + 1 == RecordedTokens(plan)) {
        body.totalPrice = journal.price;
        body.paidAmount = journal.inserted;
        body.changeAmount = RecoveredChange(journal, escrowReturned);
    }
    PutBody(report, SALE_TX_TOKEN_ISSUE, body);
    SendRecord(report);
    // Read after sending, so that the history entry gets the number the report holds by then.
    return {report.Tx.RecordNumber, report.Tx.DateTime};
}

// Takes the number and time returned by SendRecoveredTokenRecord for the same index. Its entry
// mirrors the live one, and an index out of range adds nothing.
void CTransactionInfo::AddRecoveredTokenHistory(const SaleJournalImage& journal, const SaleRecoveryPlan& plan,
                                                std::int32_t index, std::int32_t escrowReturned,
                                                std::uint32_t recordNumber, std::uint32_t recordTime) {
    if (index < 0 || index >= RecordedTokens(plan)) return;
    ITransactionReportPeers& peers = TransactionPeers();
    const bool fareOfMachineOne = peers.GetMachineType() == 1 && journal.kind == kSaleTokensKind;
    const SaleJournalToken& token = journal.tokens[index];
    TransactionHistoryRecord history;
    history.recorded = kHistoryRecorded;
    if (index + 1 == RecordedTokens(plan)) {
        history.transactionValue = journal.price;
        history.insertedAmount = journal.inserted;
        history.changeAmount = journal.inserted - journal.price;
        history.returnFare = RecoveredChange(journal, escrowReturned);
        // Uses plan.tokens, not RecordedTokens(plan), which only bounds the tokens that get a
        // record.
        history.ticketsIssued = plan.tokens;
        history.ticketsRequested = journal.requested;
    }
    history.ticketValues[0] = static_cast<std::int32_t>(token.serialLsb);
    history.ticketValues[1] = static_cast<std::int32_t>(token.serialMsb);
    history.transactionNumber = static_cast<std::int32_t>(recordNumber);
    history.transactionTime = static_cast<std::int32_t>(recordTime);
    history.ticketAttributes[0] = kMediaKindSaleToken;
    history.ticketAttributes[1] = token.testFlag;
    history.ticketAttributes[2] = token.entryStation;
    history.selectedFare = fareOfMachineOne ? token.farePrice : token.finalPrice;
    history.ticketAttribute4 = static_cast<std::int32_t>(token.zoneWord);
    history.ticketAttribute5 = 1;
    // Only the last token has a value, so a recovered sale adds at most one entry, and none when
    // its price is 0.
    if (history.transactionValue != 0) peers.AddTransactionHistory(history);
}

// Stores the incident unconditionally: unlike the live report, a recovered sale is not first
// tested for a mismatch.
void CTransactionInfo::RecordRecoveredIncident(const SaleJournalImage& journal, const SaleRecoveryPlan& plan,
                                               std::int32_t escrowReturned, std::uint32_t lastRecord,
                                               std::uint32_t time, CTrace* trace) {
    const std::int32_t change = RecoveredChange(journal, escrowReturned);
    IncidentRecord record;
    record.m_transacSN = static_cast<std::int32_t>(lastRecord);
    record.m_transacType = kIncidentTokenType;
    record.m_reportTime = static_cast<std::int32_t>(time);
    record.m_mediaType = kMediaKindSaleToken;
    record.m_nbTicketRequested = journal.requested;
    record.m_nbTicketIssued = plan.tokens;
    // The unit price is worked out from the total, 900 for 3 requested giving 300. With nothing
    // requested the full price is used, which also avoids dividing by zero.
    record.m_transacValue = journal.requested > 0 ? journal.price / journal.requested : journal.price;
    record.m_totalTxValue = journal.price;
    record.m_insertedAmount = journal.inserted;
    record.m_changeAmount = change;
    // Both fields hold the claim here, whereas RecordIncident puts the overpayment in the first
    // and the claim in the second.
    record.m_amountToRefund = plan.claim;
    record.m_extra = plan.claim;
    TransactionPeers().AddIncident(record, trace);
    Trace(CTrace::kInfo,
          AutomatonText("Sale recovered: %d token(s) recorded, inserted $%d, given back $%d, claim amount set to $%d",
                        plan.tokens, journal.inserted, change, plan.claim));
}

// Shared frame for the token-only reports: it takes the report turn, builds a dated record per
// sale token, lets fill write the body and sends it. Tokens that were not issued do not stop this
// walk, as they do in BuildTransactionReport.
template <class Fill>
void CTransactionInfo::ReportEachToken(const Fill& fill) {
    if (!TakeReportTurn()) return;
    ITransactionReportPeers& peers = TransactionPeers();
    const std::uint8_t serviceProvider = Low8(peers.GetServiceProviderId());
    ForEachReportedTicket([&](const IFareTicket& ticket, bool) {
        if (ticket.GetMediaKind() != kMediaKindSaleToken) return true;
        STransactionReport report = NewRecord(peers.Now());
        // The record already has its time, so fill can copy DateTime into the body and the two
        // agree.
        fill(ticket, SerialOf(ticket), serviceProvider, report);
        SendRecord(report);
        return true;
    });
}

void CTransactionInfo::BuildTransactionReportKind34(CTrace*) {
    ReportEachToken(
        [this](const IFareTicket& ticket, const Serial& serial, std::uint8_t provider, STransactionReport& report) {
            TicketManagementTokenBody body{};
            body.type = SALE_TX_TICKET_MANAGEMENT_TOKEN;
            body.productCode = Low16(ticket.GetProductCode());
            body.dateTime = report.Tx.DateTime;
            body.serialNumberMsb = serial.msb;
            body.serialNumberLsb = serial.lsb;
            body.serviceProviderId = provider;
            body.sequenceNumber = Low16(ticket.GetSequenceNumber());
            body.finalPrice = Low16(ticket.GetFinalPrice());
            body.cardWord4 = ticket.GetCardWord4();
            // The sale's change is repeated in each token's record, not kept for the last one as
            // in BuildTransactionReport.
            body.changeAmount = Low16(m_changeAmount);
            body.testFlag = ticket.GetTestFlag() ? 1 : 0;
            PutBody(report, SALE_TX_TICKET_MANAGEMENT_TOKEN, body);
        });
}

void CTransactionInfo::BuildTransactionReportKind27(CTrace*) {
    // Read once before the walk, so all tokens of the sale carry the same unit price.
    const std::uint16_t unitPrice = Low16(TransactionPeers().GetSelectedUnitPrice());
    ReportEachToken([unitPrice](const IFareTicket& ticket, const Serial& serial, std::uint8_t provider,
                                STransactionReport& report) {
        ReplacementTokenBody body{};
        body.type = SALE_TX_REPLACEMENT_TOKEN;
        body.replacementValue = Low8(ticket.GetReplacementValue());
        body.productCode = Low16(ticket.GetProductCode());
        body.dateTime = report.Tx.DateTime;
        body.serialNumberMsb = serial.msb;
        body.serialNumberLsb = serial.lsb;
        body.serviceProviderId = provider;
        body.sequenceNumber = Low16(ticket.GetSequenceNumber());
        body.unitPrice = unitPrice;
        body.testFlag = ticket.GetTestFlag() ? 1 : 0;
        PutBody(report, SALE_TX_REPLACEMENT_TOKEN, body);
    });
}

// Sends a record with only its data type and time set; the transaction type and body stay 0. It
// uses up the report turn, so a later build call sends nothing.
void CTransactionInfo::SendEmptyReport() {
    if (!TakeReportTurn()) return;
    STransactionReport report = NewRecord(TransactionPeers().Now());
    SendRecord(report);
}

// wholeAmountOwed treats the sale as if nothing was delivered: issued tickets are stored as 0 and
// the refund is the full paid amount. With 1000 paid for 700, the refund is 1000 when it is true
// and 300 when it is false.
void CTransactionInfo::RecordIncident(bool wholeAmountOwed, std::uint32_t serialNumber, CTrace* trace) {
    ITransactionReportPeers& peers = TransactionPeers();
    IncidentRecord record;
    record.m_transacSN = static_cast<std::int32_t>(serialNumber);
    record.m_transacType = kIncidentTokenType;
    record.m_reportTime = static_cast<std::int32_t>(peers.Now());
    record.m_mediaType = kMediaKindSaleToken;
    record.m_ticketType = 0;
    record.m_nbTicketRequested = static_cast<std::int32_t>(GetRequestedTicketCount());
    record.m_nbTicketIssued = wholeAmountOwed ? 0 : static_cast<std::int32_t>(GetIssuedTicketCount());
    record.m_transacValue = m_unitPrice;
    record.m_totalTxValue = GetTotalPrice();
    record.m_paymentMean = 0;
    record.m_insertedAmount = m_paidAmount;
    record.m_changeAmount = m_changeAmount;
    // The sizes come from the record's arrays, so the sale's own arrays must be at least as large
    // and use the same element layout.
    std::memcpy(record.m_insertedCoins, m_coinsIn.data(), sizeof record.m_insertedCoins);
    std::memcpy(record.m_insertedBills, m_banknotesIn.data(), sizeof record.m_insertedBills);
    std::memcpy(record.m_returnedCoins, m_coinsOut.data(), sizeof record.m_returnedCoins);
    std::memcpy(record.m_returnedBills, m_banknotesOut.data(), sizeof record.m_returnedBills);
    // Byte 312 holds the overpayment, byte 320 the claim.
    record.m_amountToRefund = wholeAmountOwed ? m_paidAmount : m_paidAmount - GetTotalPrice();
    std::int16_t component = 0;
    std::int16_t alarm = 0;
    // The alarm fields are filled only when the peers report one; otherwise they keep the record's
    // initial values.
    if (peers.GetIncidentAlarm(component, alarm)) {
        record.m_faultyAlarmSrc = component;
        record.m_faultyAlarmId = alarm;
    }
    record.m_extra = m_claimAmount;
    peers.AddIncident(record, trace);
}

// Sends the short form of the incident to the central system, with the amounts as they stand at
// the call. The result tells whether the peers could pass it on.
bool CTransactionInfo::SendIncidentEvent(std::uint32_t serialNumber) {
    std::int32_t tokenPrice = 0;
    ForEachReportedTicket([&](const IFareTicket& ticket, bool) {
        if (ticket.GetMediaKind() != kMediaKindSaleToken) return true;
        tokenPrice = ticket.GetFinalPrice();
        // Stops at the first sale token, whose final price stands for them all; without a token
        // the price stays 0.
        return false;
    });
    auto event = std::make_unique<RStatusEvent>();
    event->tagIndex = kTokenIncidentEvent;
    EvtCounters& fields = event->tokenIncident;
    fields.RecordNumber = serialNumber;
    // One byte per count, so 260 requested tickets would be sent as 4.
    fields.Field2 = Low8(GetRequestedTicketCount());
    fields.Field3 = Low8(GetIssuedTicketCount());
    fields.Counters[0] = static_cast<std::uint32_t>(tokenPrice);
    fields.Counters[1] = static_cast<std::uint32_t>(GetTotalPrice());
    fields.Counters[2] = static_cast<std::uint32_t>(m_paidAmount);
    fields.Counters[3] = static_cast<std::uint32_t>(m_changeAmount);
    return TransactionPeers().SendStatusEvent(kTokenIncidentEvent, *event);
}
