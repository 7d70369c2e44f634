/*
 * Builds the sales automaton together with the adapters through which it reaches the application,
 * the cash service, the screens, the servitude and the receipt printer. Two callbacks do the later
 * work: one creates a sub-automaton for a given index, the other wraps the peers present at that
 * time into the automaton's components. The sub-automata share a cell holding the denial marks of
 * the cash payment, which is filled when the payment dispatcher is created. Application and peers
 * are kept by address and must outlive the automaton.
 */
#include "Appli/src/application/links/SalesApplicationLink.h"

#include "Appli/src/application/CApplication.h"
#include "Appli/src/application/links/AddValueSaleLink.h"
#include "Appli/src/application/links/CashPaymentApplicationLink.h"
#include "Appli/src/application/links/MmiScreens.h"
#include "Appli/src/application/links/PaymentApplicationLink.h"
#include "Appli/src/application/links/SalesPeers.h"
#include "Appli/src/application/links/TokenSaleApplicationLink.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/payment/CAddValueRororoduzPayment.h"
#include "Appli/src/payment/ICashPaymentDenial.h"
#include "Appli/src/sales/CSalesAutomaton.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "mmi/ISalesMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IPaymentCash.h"
#include "Services/cscreader/IApplicationReader.h"
#include "Services/framework/IDispenser.h"
#include "Services/receiptprinter/IApplicationReceiptPrinter.h"
#include "Services/receiptprinter/IReceiptLayoutPrinter.h"
#include "TicketProcessing/ITicketProcessing.h"

namespace {

constexpr std::size_t kUnavailabilityFlagCount = 15;

// The application as the sales automaton sees it. The token dispenser's
// prepare flags and the pre-sales stop request are kept here until the
// application follows the dispenser's answers itself.
class ApplicationLink : public ISalesApplication {
public:
    explicit ApplicationLink(CApplication& application) : m_app(application) {}

    void Post(const CKIVEvent& event) override { (void)m_app.OnEvent(event); }
    void ArmTimer(std::uint16_t id, std::uint32_t delayMs) override {
        (void)m_app.AutomatonTimers().Get(TIMER_OWNER_SALES, id).Arm(delayMs);
    }
    void DisarmTimer(std::uint16_t id) override { (void)m_app.AutomatonTimers().Get(TIMER_OWNER_SALES, id).Disarm(); }
    // Machine type 1 is the fallback when there is no mode component.
    int GetMachineType() const override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? mode->GetMachineType() : 1;
    }
    bool IsTestMode() const override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr && mode->IsTestMode();
    }
    bool IsPrePrepareToken() const override { return m_app.Settings().prePrepareToken; }
    bool IsPreSalesMode() const override { return m_app.IsPreSalesMode(); }
    void SetPreSalesMode(bool on) override { m_app.SetPreSalesMode(on); }
    bool IsPreSalesStopRequested() const override { return m_preSalesStop; }
    void ClearPreSalesStopRequest() override { m_preSalesStop = false; }
    bool IsCardPrepareInProgress() const override { return m_app.IsCardPrepareInProgress(); }
    void SetCardPrepareInProgress(bool on) override { m_app.SetCardPrepareInProgress(on); }
    bool IsCardPrepared() const override { return m_app.IsCardPrepared(); }
    void SetSelectionIncident(bool on) override { m_selectionIncident = on; }
    // An index outside 0 to 14 answers false and the array is not read.
    bool IsUnavailable(int flag) const override {
        return flag >= 0 && static_cast<std::size_t>(flag) < kUnavailabilityFlagCount &&
               m_app.GetUnavailabilityFlags()[flag] != 0;
    }
    // The quantity and both values come from the application's selection at the time of the call;
    // no copy is kept here.
    std::int32_t GetSelectionQuantity() const override { return m_app.Selection().quantity; }
    std::int32_t GetSelectionValue1() const override { return m_app.Selection().cleared[0]; }
    std::int32_t GetSelectionValue2() const override { return m_app.Selection().cleared[1]; }
    std::int32_t GetErrorMsgTimeOut() const override { return m_app.GetErrorMsgTimeOut(); }
    std::int32_t GetWarningMsgTimeOut() const override { return m_app.GetWarningMsgTimeOut(); }
    std::int32_t GetCancelTimeOut() const override { return m_app.GetCancelTimeOut(); }
    void IncrementTransactionsCount(std::int32_t amount) override { m_app.IncrementTransactionsCount(amount); }

private:
    CApplication& m_app;
    bool m_preSalesStop = false;
    bool m_selectionIncident = false;
};

class CashLink : public ISalesCash {
public:
    explicit CashLink(IPaymentCash& cash) : m_cash(cash) {}
    // Negative amounts are sent as 0, since -5 cast to unsigned would ask for a refund of
    // 4294967291.
    int PrepareRefund(std::int32_t amount) override {
        return m_cash.PrepareRefund(static_cast<std::uint32_t>(amount > 0 ? amount : 0));
    }
    int StartDIOSignal(std::uint32_t output, bool on) override { return m_cash.StartDIOSignal(output, on); }
    int RefreshHopperInformation() override { return m_cash.RefreshHopperInformation(); }

private:
    IPaymentCash& m_cash;
};

class ServitudeLink : public ISalesServitude {
public:
    explicit ServitudeLink(IModeServitude& servitude) : m_servitude(servitude) {}
    int IndicStartSoundSignal(int indicator, std::int32_t duration, std::int32_t signal, std::int32_t sound) override {
        return m_servitude.IndicStartSoundSignal(indicator, duration, signal, sound);
    }

private:
    IModeServitude& m_servitude;
};

// The pre-sales receipt: layout 7 of the receipt printer, its items filled by the transaction.
class PreSalesReceipts : public ISalesReceipts {
public:
    static constexpr std::int32_t kPreSalesLayout = 7;
    // Returned when no receipt was attempted: no printer, no transaction, or a layout lookup that
    // did not return 0.
    static constexpr int kNoLayout = 5;
    // Set once when the automaton is built, whereas printer is set again on each resolve.
    CTransactionInfo* transaction = nullptr;
    IReceiptLayoutPrinter* printer = nullptr;
    // Fetches the layout, lets the transaction fill in its items, then prints it. The null tests
    // stand to the left of the lookup, so the printer is not called unless both pointers are set.
    int PrintPreSalesReceipt() override {
        ReceiptLayout layout;
        if (printer == nullptr || transaction == nullptr || printer->GetReceiptLayout(kPreSalesLayout, layout) != 0)
            return kNoLayout;
        transaction->FillReceiptItems(layout);
        return printer->PrintReceipt(layout);
    }
};

// Owns the adapters for the automaton's life.
struct Adapters {
    std::unique_ptr<MmiScreens> mmi;
    std::unique_ptr<CashLink> cash;
    std::unique_ptr<ISalesServitude> servitude;
    PreSalesReceipts receipts;
};

// Holds the links; a base ahead of the automaton, so they outlive it.
struct LinkHolder {
    std::unique_ptr<ApplicationLink> link;
    std::shared_ptr<Adapters> adapters;
    std::unique_ptr<CTraceLines> ticketLines;
};

// Member functions of the holder base can be used while the automaton base is being prepared,
// because the holder is complete by then. On destruction the automaton goes first and can still
// reach its links.
class LinkedSalesAutomaton : private LinkHolder, public CSalesAutomaton {
public:
    LinkedSalesAutomaton(LinkHolder holder, const Links& links)
        : LinkHolder(std::move(holder)), CSalesAutomaton(WithLinks(links)) {}

private:
    // Takes the links by value, because the caller's set is const and two pointers have to be
    // added to it.
    Links WithLinks(Links links) {
        links.application = link.get();
        links.ticketTrace = ticketLines.get();
        return links;
    }
};

}  // namespace

std::unique_ptr<ISubAutomaton> MakeSalesAutomaton(CApplication& application, const SalesPeers& peers) {
    LinkHolder holder;
    holder.link = std::make_unique<ApplicationLink>(application);
    holder.adapters = std::make_shared<Adapters>();
    holder.ticketLines = std::make_unique<CTraceLines>(application.TicketTrace());
    // Keeps a reference for the code below, since holder is moved away at the end of the function.
    auto adapters = holder.adapters;
    CSalesAutomaton::Links links;
    links.sourceId = static_cast<std::uint16_t>(application.GetComponentId());
    links.trace = &application.SalesTrace();
    links.transaction = &application.Transaction();
    // The receipt adapter works on the same transaction object as the automaton, so the receipt
    // shows what the automaton recorded.
    adapters->receipts.transaction = &application.Transaction();
    links.holdQueue = &application.HoldQueue();
    links.histories = &application.Histories();
    links.journal = &application.Journal();
    CApplication* owner = &application;
    const SalesPeers* found = &peers;
    // The dispatcher comes first: the token sale gets its cash payment's marks.
    auto denial = std::make_shared<ICashPaymentDenial*>(nullptr);
    // Creates the sub-automaton for an index of CSalesAutomaton and passes ownership to the
    // caller. An index not listed here gives null.
    links.subAutomaton = [owner, found, denial](int index) -> std::unique_ptr<ISubAutomaton> {
        if (index == CSalesAutomaton::kPaymentDispatcher) {
            PaymentDispatcherLink payment = MakePaymentDispatcher(*owner, *found);
            *denial = payment.denial;
            // A member of a local object is not moved implicitly on return, and a unique_ptr
            // cannot be copied, so the move is spelled out.
            return std::move(payment.dispatcher);
        }
        // The token sale receives the value of the cell as it is now. If the dispatcher has not
        // been created before, that value is null and the token sale has no marks to set.
        if (index == CSalesAutomaton::kTokenSale) return MakeTokenSale(*owner, *found, *denial);
        if (index == CSalesAutomaton::kAddValueCashPayment) return MakeAddValueRororoduzPayment(*owner, *found);
        if (index == CSalesAutomaton::kAddValueSale)
            return MakeAddValueSale(*owner, *found, [denial] {
                // Reads the cell when the payment is denied, not when the sale is created, so the
                // add-value sale does not depend on the order of creation. Without marks the call
                // does nothing.
                if (ICashPaymentDenial* cash = *denial) {
                    cash->SetPayDenied(true);
                    cash->SetDenyPaymentBySalesOnTokenMedia(true);
                }
            });
        return nullptr;
    };
    // Can run more than once. Each run wraps the peers again and destroys the earlier wrappers, so
    // the automaton has to replace all its components with the new result.
    links.resolve = [adapters, found] {
        const SalesPeers& p = *found;
        SalesComponents c;
        // The peers that need no adapter are handed over as they are and may be null; only the
        // screens, the servitude and the cash service are wrapped.
        c.ticketProcessing = p.ticketProcessing;
        if (p.mmi != nullptr) {
            adapters->mmi = std::make_unique<MmiScreens>(*p.mmi);
            c.mmi = adapters->mmi.get();
        }
        c.frontReader = p.frontReader;
        c.alarmManager = p.alarmManager;
        c.centralProxy = p.centralProxy;
        if (p.servitude != nullptr) {
            // Shares the factory below with the add-value cash payment, but each of them holds a
            // wrapper of its own.
            adapters->servitude = MakeSalesServitude(*p.servitude);
            c.servitude = adapters->servitude.get();
        }
        c.maintenanceCounter = p.maintenanceCounter;
        if (p.cash != nullptr) {
            adapters->cash = std::make_unique<CashLink>(*p.cash);
            c.cash = adapters->cash.get();
        }
        // Assigned even when null, so a layout printer that has gone away is forgotten; printing
        // then returns kNoLayout.
        adapters->receipts.printer = p.receiptLayouts;
        // Whether receipts are offered depends on the receipt printer component, while the
        // printing itself goes through the layout printer set above.
        if (p.receiptPrinter != nullptr) c.receipts = &adapters->receipts;
        c.tokenDispenser = p.tokenDispenser;
        c.addValueReader = p.addValueReader;
        return c;
    };
    return std::make_unique<LinkedSalesAutomaton>(std::move(holder), links);
}

// The wrapper refers to the servitude without owning it, so the servitude must outlive it.
std::unique_ptr<ISalesServitude> MakeSalesServitude(IModeServitude& servitude) {
    return std::make_unique<ServitudeLink>(servitude);
}
