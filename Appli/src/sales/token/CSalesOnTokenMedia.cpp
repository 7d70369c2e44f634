/*
 * Builds the token sale's state table and provides the look-up, timer, price and basket helpers
 * that its selection and distribution steps share. Activate fills the component pointers that the
 * entries and handlers later use, so it has to come before a start. A start resets what an earlier
 * sale left, calls its first entry directly and hands the result to RunEntries; after that, events
 * come in through ForwardEvent and the same table. Price and quantity travel through the
 * transaction: CalculatedPrice puts the selected quantity there, and FillBasketWithSelection reads
 * both back to make the basket.
 */
#include "Appli/src/sales/token/CSalesOnTokenMedia.h"

#include <limits>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/payment/ICashPaymentDenial.h"
#include "Appli/src/sales/CFareProduct.h"
#include "Appli/src/sales/CFareTicket.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/EventHoldQueue.h"
#include "Appli/src/sales/token/SelectionRecord.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Data/IParameters.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "TicketProcessing/ITicketProcessing.h"

// The order of initialisation matters here. The core takes its pointers from the parameter before
// the move empties it, and m_app is bound from m_links, so m_links must stay declared ahead of
// m_app. The application pointer is dereferenced at once and must not be null.
CSalesOnTokenMedia::CSalesOnTokenMedia(Links links)
    : SaleCore(links.transaction, links.holdQueue, links.trace,
               {STATE_IDLE, STATE_ABORT_TRANSACTION, STATE_CANCEL_TRANSACTION, CTrace::kPrintf}),
      m_links(std::move(links)),
      m_app(*m_links.application) {
    BuildTable();
    if (m_links.cashPayment != nullptr) Line(CTrace::kPrintf, "CSalesOnTokenMedia Pointer OK");
    Line(CTrace::kPrintf, "CSalesOnTokenMedia constructor end");
}

// The timers belong to the owner, which may be gone already.
CSalesOnTokenMedia::~CSalesOnTokenMedia() { Line(CTrace::kPrintf, "CSalesOnTokenMedia destructor end"); }

void CSalesOnTokenMedia::BuildTable() {
    using S = CSalesOnTokenMedia;
    FillSharedCells(m_table);
    m_table.SetSource(CST_DISPENSER_COMP, &S::TreatAllMediaDispenserAll);
    // These are the states particular to the token sale. The selection states and the common end
    // and error exit of the distribution belong to the core and are reached through the overridden
    // entries, so a new state of this class needs a row here.
    const std::pair<int, Table::Entry> entries[] = {
        {STATE_SELECTION_DESTINATION_START, &S::BeginSelection_DestinationStart},
        {STATE_PRESALES_START, &S::BeginPreSales_Start},
        {STATE_PRESALES_ESTABLISH_CONTRACT, &S::BeginPreSales_EstablishContract},
        {STATE_PRESALES_REPORT, &S::BeginPreSales_Report},
        {STATE_PRESALES_TOKEN_END, &S::BeginPreSales_End},
        {STATE_DISTRIBUTION_START, &S::BeginDistribution_Start},
        {STATE_DISTRIBUTION_CARD_INFO, &S::BeginDistribution_CardInfo},
        {STATE_DISTRIBUTION_CREATE_CARD, &S::BeginDistribution_CreateCard},
        {STATE_DISTRIBUTION_ADD_CONTRACT, &S::BeginDistribution_AddContract},
        {STATE_DISTRIBUTION_KEEP_CARD, &S::BeginDistribution_KeepCard},
        {STATE_DISTRIBUTION_EJECT, &S::BeginDistribution_Eject},
    };
    for (const auto& [state, entry] : entries) m_table.SetEntry(state, entry);
}

void CSalesOnTokenMedia::BothLines(int level, const std::string& text) {
    Line(level, text);
    if (m_links.salesTrace != nullptr) m_links.salesTrace->Line(level, text);
}

int CSalesOnTokenMedia::RunEntries(int result) {
    return m_table.RunEntries(*this, result, m_states, kSaleDispatch, m_links.trace, CKIVEvent(SELF_COMP, AUTO_EVENT));
}

bool CSalesOnTokenMedia::RunEntry(int state, int& result) { return RunTableEntry(*this, m_table, state, result); }

// Pointers are cleared first, so a failed look-up leaves the components after the missing one null
// instead of keeping those of an earlier activation. The alarm manager and the add-value reader
// are copied outside the chain and may be null without a trace. Ticket processing, screen, cash
// and parameters are required.
int CSalesOnTokenMedia::Activate() {
    const TokenSaleComponents found = m_links.resolve ? m_links.resolve() : TokenSaleComponents{};
    m_c = TokenSaleComponents{};
    m_c.alarmManager = found.alarmManager;
    m_c.addValueReader = found.addValueReader;
    int result = AUTOMATON_OK;
    // Taken in this order; the first one missing stops the look-up.
    if ((m_c.ticketProcessing = found.ticketProcessing) == nullptr) {
        Line(CTrace::kError, "Activate() - TT_COMP Not Present");
        result = AUTOMATON_FAILED;
    } else if ((m_c.mmi = found.mmi) == nullptr) {
        Line(CTrace::kError, "Activate() - KIVMMI_COMP Not Present");
        result = AUTOMATON_FAILED;
    } else if ((m_c.cash = found.cash) == nullptr) {
        Line(CTrace::kError, "Activate() - RORORODUZ_COMP Not Present");
        result = AUTOMATON_FAILED;
    } else if ((m_c.parameters = found.parameters) == nullptr) {
        Line(CTrace::kError, "Activate() - PARAM_COMP Not Present");
        result = AUTOMATON_FAILED;
    } else if ((m_c.tokenDispenser = found.tokenDispenser) == nullptr) {
        // A missing dispenser does not fail the activation: the result stays AUTOMATON_OK, and the
        // distribution steps test the pointer before they use it. The chain stops here too, so the
        // maintenance counter is then left null.
        Line(CTrace::kWarning, "Activate() - CST_DISPENSER_COMP Not Present");
    } else if ((m_c.maintenanceCounter = found.maintenanceCounter) == nullptr) {
        Line(CTrace::kWarning, "Activate() - MAINTENANCE_COUNTER_COMP Not Present");
    }
    Line(CTrace::kPrintf, "End of Activate()");
    return result;
}

void CSalesOnTokenMedia::StopAddValuePolling() {
    if (m_c.addValueReader != nullptr) m_c.addValueReader->StopPollingAddValue();
}

int CSalesOnTokenMedia::StartSelection() {
    StopAddValuePolling();
    m_announcedUnitPrice = m_announcedQuantity = 0;
    // The rate is set to -1 before the query, so a rate from the previous sale cannot survive when
    // ticket processing is absent.
    m_discountRate = -1.0F;
    if (m_c.ticketProcessing != nullptr) m_c.ticketProcessing->GetSingleJourneyDiscountRate(&m_discountRate);
    // An earlier QR-code choice never pays for or marks this sale.
    EndQrWait(nullptr);
    if (m_links.qrFlags != nullptr) {
        m_links.qrFlags->ClearSelected();
        m_links.qrFlags->ClearAnswers();
    }
    if (m_c.cash != nullptr) m_c.cash->SetQrCodePaymentDone(false);
    m_hold.Clear();
    const int result = RunEntries(BeginSelection_Start());
    // The denial is lifted after the start's entries have run, so it still holds while they
    // execute.
    if (m_links.cashPayment != nullptr) m_links.cashPayment->SetDenyPaymentBySalesOnTokenMedia(false);
    Line(CTrace::kPrintf, "End of StartSelection() DenyPaymentBySalesOnTokenMedia = false");
    Line(CTrace::kPrintf, "End of StartSelection()");
    return result;
}

// Unlike StartSelection, this leaves the discount rate, the QR-code flags, the held events and the
// payment denial as they are: the pre-sales selection takes no payment.
int CSalesOnTokenMedia::StartPreSalesSelection() {
    m_announcedUnitPrice = m_announcedQuantity = 0;
    const int result = RunEntries(BeginPreSales_Start());
    Line(CTrace::kPrintf, "End of StartSelection()");
    return result;
}

int CSalesOnTokenMedia::ForwardEvent(const CKIVEvent& event) {
    return m_table.Dispatch(*this, event, m_states, kSaleDispatch, m_links.trace);
}

void CSalesOnTokenMedia::Send(std::int16_t userType, std::int16_t status) {
    CKIVEvent event(static_cast<EComponentId>(m_links.sourceId), AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    m_app.Post(event);
}

void CSalesOnTokenMedia::ClearSaleFlags() {
    m_isAcceptPaymentCommandDone = false;
    m_cancelRequested = false;
    m_acceptedPaymentReceived = false;
    m_cancelInProgress = false;
}

// The cancel is posted to the application first, then the payment and cancel flags are dropped so
// that they do not leak into the next sale.
void CSalesOnTokenMedia::SendCancel() {
    Send(AUTOMATON_EVT_USERTYPE_CANCEL, 0);
    ClearSaleFlags();
}

// Disarming first makes a second call restart the wait. A negative delay becomes 0, because the
// cast would otherwise turn -1 into 4294967295 ms, about 49 days.
void CSalesOnTokenMedia::ArmSelectionTimer(std::int32_t delayMs) {
    m_app.DisarmTimer(TOKEN_SALE_TIMER_SELECTION);
    m_app.ArmTimer(TOKEN_SALE_TIMER_SELECTION, static_cast<std::uint32_t>(delayMs > 0 ? delayMs : 0));
}

void CSalesOnTokenMedia::DisarmSelectionTimer() { m_app.DisarmTimer(TOKEN_SALE_TIMER_SELECTION); }

// The division drops the remainder: a time-out of 1999 ms gives 1 second.
std::int32_t CSalesOnTokenMedia::CancelTimeOutSeconds() const { return m_app.GetCancelTimeOut() / 1000; }

// For callers that take 32-bit amounts. The total is limited to the range instead of wrapping:
// 3000000000 comes back as 2147483647.
std::int32_t CSalesOnTokenMedia::Total32() const {
    if (m_totalPrice > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (m_totalPrice < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(m_totalPrice);
}

bool CSalesOnTokenMedia::TokensUnavailable() const { return m_app.IsUnavailable(kTokensUnavailable); }

void CSalesOnTokenMedia::CalculatedPrice() {
    Line(CTrace::kPrintf, "Start CalculatedPrice()");
    m_tx.SetQuantity(m_app.Selection().quantity);
    // One factor is widened before the multiplication, so the product is computed in 64 bits:
    // 50000 x 50000 gives 2500000000, which would not fit in 32.
    m_totalPrice = static_cast<std::int64_t>(m_tx.GetUnitPrice()) * m_tx.GetQuantity();
    m_tx.SetUnitPrice(m_tx.GetUnitPrice());
    Line(CTrace::kError, AutomatonText("The Select Total Price %lld", static_cast<long long>(m_totalPrice)));
}

// Needs the transaction's quantity and unit price to be set beforehand, the quantity by
// CalculatedPrice. A quantity of zero or less adds nothing to the basket.
void CSalesOnTokenMedia::FillBasketWithSelection() {
    const std::int32_t quantity = m_tx.GetQuantity();
    if (quantity > 0) {
        CFareTicket ticket(kMediaKindSaleToken, CST_DISPENSER_COMP);
        if (m_c.parameters != nullptr) {
            ticket.SetOperatorCode(static_cast<std::uint16_t>(m_c.parameters->GetOperatorCode()));
            ticket.SetServiceProviderId(static_cast<std::uint32_t>(m_c.parameters->GetServiceProviderID()));
        }
        const std::uint16_t station = m_app.GetStationId();
        ticket.SetExStation(station);
        ticket.SetEquipmentType(m_app.GetEquipmentType());
        ticket.SetEquipmentId(m_app.GetMachineId());
        ticket.SetProductCode(kSaleTokenProduct);
        const std::int32_t unit = m_tx.GetUnitPrice();
        ticket.SetPrices(unit, 0, unit, 0, 0);
        ticket.SetEntryStation(station);
        ticket.SetExitStation(station);
        ticket.SetTestFlag(m_app.IsTestMode());
        Line(CTrace::kInfo, AutomatonText("In fillBasketWithSelection() - (Adult) Price = %d $ x %d", unit, quantity));
        // One ticket stands for the whole selection: three tokens make a single product with
        // quantity 3, not three products.
        const std::vector<CFareProduct> basket{CFareProduct(ticket, static_cast<std::uint32_t>(quantity))};
        m_tx.AddFareProduct(basket);
    }
    Line(CTrace::kPrintf, "FillBasketWithSelection - end");
}
