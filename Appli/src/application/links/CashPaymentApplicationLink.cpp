/*
 * Builds the two cash payments, the plain one and the add-value one, and links them to the
 * application, the cash service, the screens and the claim receipt printer. Each factory makes an
 * adapter holder, points the payment's links at it and hands both to a LinkedPayment, which keeps
 * the adapters alive for as long as the payment. Peer components are not wrapped at that moment
 * but in the resolve callback, which reads the peers anew on every run. The application adapter is
 * the exception: it exists from the start, because the links point to it directly.
 */
#include "Appli/src/application/links/CashPaymentApplicationLink.h"

#include <array>

#include "Appli/src/application/CApplication.h"
#include "Appli/src/application/links/MmiScreens.h"
#include "Appli/src/application/links/SalesApplicationLink.h"
#include "Appli/src/application/links/SalesPeers.h"
#include "Appli/src/automaton/AutomatonTimers.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/payment/CAddValueRororoduzPayment.h"
#include "Appli/src/payment/CRororoduzPayment.h"
#include "Appli/src/sales/SalesLinks.h"
#include "Data/CHistories.h"
#include "Data/IParameters.h"
#include "KivCore/IModePeripherals.h"
#include "KivCore/ModeAccess.h"
#include "mmi/ISalesMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Utf16.h"
#include "Services/cash/IPaymentCash.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"
#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"
#include "Services/receiptprinter/IReceiptPage.h"

namespace {

constexpr std::size_t kUnavailabilityFlagCount = 15;
// Counted in UTF-16 units with the terminator included, so a name has at most 63 units.
constexpr std::size_t kStationNameChars = 64;

// The application as a cash payment sees it; its timers belong to `owner`.
class CashApplicationLink : public ICashPaymentApplication {
public:
    CashApplicationLink(CApplication& application, const SalesPeers& peers, EAutomatonTimerOwner owner)
        : m_app(application), m_peers(peers), m_owner(owner) {}

    void Post(const CKIVEvent& event) override { (void)m_app.OnEvent(event); }
    // The id is looked up under m_owner, which keeps the timers of the two cash payments apart
    // even where their ids are equal.
    void ArmTimer(std::uint16_t id, std::uint32_t delayMs) override {
        (void)m_app.AutomatonTimers().Get(m_owner, id).Arm(delayMs);
    }
    void DisarmTimer(std::uint16_t id) override { (void)m_app.AutomatonTimers().Get(m_owner, id).Disarm(); }
    std::int32_t GetMaxCoinInsertionPerTx() const override { return m_app.Settings().maxCoinInsertionPerTx; }
    std::int32_t GetMaxBanknoteInsertionPerTx() const override { return m_app.Settings().maxBanknoteInsertionPerTx; }
    std::int32_t GetErrorMsgTimeOut() const override { return m_app.GetErrorMsgTimeOut(); }
    std::int32_t GetAfterReceiptTimeout() const override { return m_app.Settings().afterReceiptTimeoutMs; }
    std::int32_t GetCancelTimeOut() const override { return m_app.GetCancelTimeOut(); }
    // Without a mode component the machine type falls back to 1.
    int GetMachineType() const override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr ? mode->GetMachineType() : 1;
    }
    bool IsTestMode() const override {
        IModeAccess* mode = GetModeAccess();
        return mode != nullptr && mode->IsTestMode();
    }
    // Only indexes 0 to 14 reach the array; any other value, such as -1 or 15, counts as not
    // unavailable.
    bool IsUnavailable(int flag) const override {
        return flag >= 0 && static_cast<std::size_t>(flag) < kUnavailabilityFlagCount &&
               m_app.GetUnavailabilityFlags()[flag] != 0;
    }
    // Both sale values are read from the current selection at each call, so they follow changes
    // made after the payment was built.
    std::int32_t GetSaleValue1() const override { return m_app.Selection().cleared[0]; }
    std::int32_t GetSaleValue2() const override { return m_app.Selection().cleared[1]; }
    // Reports a QR payment selection and consumes it: the mark is cleared on the cash service
    // before true is returned, so one selection does not start two payments. With no cash service
    // the answer is false.
    bool TakeQrPaymentSelected() override {
        IModeCashService* const cash = m_peers.cashService;
        if (cash == nullptr || !cash->IsQrCodePayment()) return false;
        cash->SetQrCodePayment(false);
        return true;
    }
    void StartIncidentAlarmWatch() override { m_app.Histories().Incidents().StartAlarmWatch(); }

private:
    CApplication& m_app;
    // Held as a reference so that the cash service is looked up at call time; a service registered
    // after construction is found.
    const SalesPeers& m_peers;
    const EAutomatonTimerOwner m_owner;
};

// Forwards the payment's commands and returns the service's result codes unchanged, so their
// meaning is set by the cash service alone.
class CashLink : public ICashPaymentCash {
public:
    explicit CashLink(IPaymentCash& cash) : m_cash(cash) {}
    int DenyPayment(std::uint32_t amount, std::uint32_t timeoutSeconds) override {
        return m_cash.DenyPayment(amount, timeoutSeconds);
    }
    int Encash() override { return m_cash.Encash(); }
    int Payback() override { return m_cash.Payback(); }
    int Refund(std::uint32_t amount) override { return m_cash.Refund(amount); }
    // The service writes its answer through a pointer to the caller's variable; the return value
    // is the command's result, not the answer.
    int IsRefundPossible(std::uint32_t amount, bool& possible) override {
        return m_cash.isRefundPossible(amount, &possible);
    }
    int CHSTxnFinish() override { return m_cash.CHSTxnFinish(); }
    int StartDIOSignal(std::uint32_t output, bool on) override { return m_cash.StartDIOSignal(output, on); }
    int TestFunction(std::uint32_t code, std::uint32_t second, std::uint32_t third) override {
        return m_cash.TestFunction(code, second, third);
    }
    bool IsQrCodePaymentDone() const override { return m_cash.IsQrCodePaymentDone(); }

private:
    IPaymentCash& m_cash;
};

// The claim receipt on the maintenance receipt printer.
class ClaimReceipt : public ICashClaimReceipt {
public:
    // Each receipt has a printer object of its own, attached to the shared page and reset before
    // any action is added. The parameters may be null, in which case the station name stays empty.
    ClaimReceipt(IReceiptPage& page, CHistories& histories, IParameters* parameters)
        : m_printer(&histories), m_parameters(parameters) {
        m_printer.Activate(&page);
        m_printer.Reset();
    }
    void AddEventAction(const CKIVEvent& event) override { (void)m_printer.AddEventAction(event); }
    void AddClaimAction() override { (void)m_printer.AddAction(MAINT_ACTION_CLAIM); }
    // Events and the claim are added beforehand through the two Add methods; this step completes
    // the header and then starts the print. The header has to be set before the print call that
    // uses it.
    bool Print() override {
        MaintenanceReceiptHeader header;
        IModeAccess* mode = GetModeAccess();
        const int station = mode != nullptr ? mode->GetStationId() : 0;
        // Starts filled with zeros, so the name is an empty string if the lookup below is skipped.
        std::array<char16_t, kStationNameChars> name{};
        // The mode component is needed as well as the parameters, because it supplies the language
        // of the text.
        if (m_parameters != nullptr && mode != nullptr) {
            // The buffer size is given in bytes: 64 units of two bytes make 128. A nonzero result
            // means failure, and the buffer is then wiped so that no partly written name is
            // printed.
            if (m_parameters->GetProductText(0, station, name.data(), static_cast<int>(name.size() * 2),
                                             mode->GetLanguage()) != 0)
                name.fill(0);
        }
        // The view on the next line is made from a bare pointer and searches for a terminator. A
        // text that fills all 64 units would send that search past the end of the array, so the
        // last unit is given up.
        name.back() = 0;
        header.SetStationName(platform::ToUtf8(std::u16string_view(name.data())));
        // Without a mode component both the equipment id and the station id are 0.
        header.SetEquipmentId(mode != nullptr ? mode->GetMachineId() : 0);
        header.SetStationId(station);
        header.SetKind(MAINT_ACTION_CLAIM);
        m_printer.SetHeader(header);
        return m_printer.Print();
    }

private:
    CMaintenanceReceiptPrinter m_printer;
    IParameters* const m_parameters;
};

// Makes a fresh ClaimReceipt on each call, so actions gathered for one claim do not carry over to
// the next; the page and the histories are shared by them all.
class ClaimReceipts : public ICashClaimReceipts {
public:
    ClaimReceipts(IReceiptPage& page, CHistories& histories, IParameters* parameters)
        : m_page(page), m_histories(histories), m_parameters(parameters) {}
    std::unique_ptr<ICashClaimReceipt> Create() override {
        return std::make_unique<ClaimReceipt>(m_page, m_histories, m_parameters);
    }

private:
    IReceiptPage& m_page;
    CHistories& m_histories;
    IParameters* const m_parameters;
};

// Owns whatever the payment's links and components point to. The application adapter is set at
// construction and the ticket lines only for the plain payment; the others are filled by the
// resolve callback, the servitude only for the add-value payment.
struct Adapters {
    std::unique_ptr<CashApplicationLink> application;
    std::unique_ptr<MmiScreens> mmi;
    std::unique_ptr<ICashPaymentCash> cash;
    std::unique_ptr<ClaimReceipts> receipts;
    std::unique_ptr<CTraceLines> ticketLines;
    std::unique_ptr<ISalesServitude> servitude;
};

// Holds the adapters; a base ahead of the payment, so they outlive it.
struct AdapterHolder {
    // Shared with the resolve callback, which fills and replaces the adapters while the payment is
    // running.
    std::shared_ptr<Adapters> adapters;
};

// Works for either payment class, since it only needs a Links type and a constructor taking it.
// The holder is initialised first and destroyed last, so the raw pointers in the links stay valid
// even in the payment's destructor.
template <class Payment>
class LinkedPayment : private AdapterHolder, public Payment {
public:
    LinkedPayment(AdapterHolder holder, const typename Payment::Links& links)
        : AdapterHolder(std::move(holder)), Payment(links) {}
};

// The components both cash payments use, with their adapters.
struct SharedComponents {
    // Kept as the concrete class because each payment converts it to a screen interface of its
    // own.
    MmiScreens* mmi = nullptr;
    ICashPaymentCash* cash = nullptr;
    ICashClaimReceipts* receipts = nullptr;
    IAlarmManager* alarmManager = nullptr;
};

// Wraps the peers present now and returns raw pointers that stay owned by adapters. A second run
// replaces the wrappers and destroys the former ones, so the caller has to take over the new
// result as a whole. An absent peer gives a null component, even if a wrapper from an earlier run
// is still held.
SharedComponents ResolveShared(Adapters& adapters, const SalesPeers& peers, CHistories& histories) {
    SharedComponents c;
    if (peers.mmi != nullptr) {
        adapters.mmi = std::make_unique<MmiScreens>(*peers.mmi);
        c.mmi = adapters.mmi.get();
    }
    if (peers.cash != nullptr) {
        adapters.cash = MakeCashPaymentCash(*peers.cash);
        c.cash = adapters.cash.get();
    }
    if (peers.receiptPage != nullptr) {
        // The claim receipts are offered whenever a receipt page exists; missing parameters do not
        // prevent them.
        adapters.receipts = std::make_unique<ClaimReceipts>(*peers.receiptPage, histories, peers.parameters);
        c.receipts = adapters.receipts.get();
    }
    c.alarmManager = peers.alarmManager;
    return c;
}

// The adapters of a payment whose timers belong to `owner`.
AdapterHolder NewAdapters(CApplication& application, const SalesPeers& peers, EAutomatonTimerOwner owner) {
    AdapterHolder holder;
    holder.adapters = std::make_shared<Adapters>();
    holder.adapters->application = std::make_unique<CashApplicationLink>(application, peers, owner);
    return holder;
}

}  // namespace

std::unique_ptr<CRororoduzPayment> MakeRororoduzPayment(CApplication& application, const SalesPeers& peers) {
    AdapterHolder holder = NewAdapters(application, peers, TIMER_OWNER_CASH_PAYMENT);
    // A second reference taken before the holder is moved into the payment; the links and the
    // callback below go through it.
    auto adapters = holder.adapters;
    // Has to exist before links.ticketTrace takes its address a few lines below.
    adapters->ticketLines = std::make_unique<CTraceLines>(application.TicketTrace());
    CRororoduzPayment::Links links;
    links.application = adapters->application.get();
    links.trace = &application.SalesTrace();
    links.transaction = &application.Transaction();
    links.holdQueue = &application.HoldQueue();
    links.ticketTrace = adapters->ticketLines.get();
    links.journal = &application.Journal();
    // Narrowed to 16 bits, so the component id must not exceed 65535.
    links.sourceId = static_cast<std::uint16_t>(application.GetComponentId());
    // Captures the adapters by shared ownership, but the peers and histories as plain pointers;
    // those two must therefore outlive the payment.
    links.resolve = [adapters, found = &peers, histories = &application.Histories()] {
        const SharedComponents shared = ResolveShared(*adapters, *found, *histories);
        // Filled by position, so the order must match the members of CashPaymentComponents.
        return CashPaymentComponents{shared.mmi, shared.cash, shared.receipts, shared.alarmManager};
    };
    return std::make_unique<LinkedPayment<CRororoduzPayment>>(std::move(holder), links);
}

// Differs from the plain payment in its timer owner, in having no ticket trace or journal, and in
// resolving a servitude and the presence of parameters as well.
std::unique_ptr<CAddValueRororoduzPayment> MakeAddValueRororoduzPayment(CApplication& application,
                                                                        const SalesPeers& peers) {
    AdapterHolder holder = NewAdapters(application, peers, TIMER_OWNER_ADDVALUE_CASH_PAYMENT);
    auto adapters = holder.adapters;
    CAddValueRororoduzPayment::Links links;
    links.application = adapters->application.get();
    links.trace = &application.SalesTrace();
    links.transaction = &application.Transaction();
    links.holdQueue = &application.HoldQueue();
    links.sourceId = static_cast<std::uint16_t>(application.GetComponentId());
    links.resolve = [adapters, found = &peers, histories = &application.Histories()] {
        const SharedComponents shared = ResolveShared(*adapters, *found, *histories);
        AddValuePaymentComponents c{shared.mmi, shared.cash, shared.receipts, shared.alarmManager};
        // The servitude is wrapped here and not in ResolveShared because only this payment uses
        // it.
        if (found->servitude != nullptr) {
            adapters->servitude = MakeSalesServitude(*found->servitude);
            c.servitude = adapters->servitude.get();
        }
        // Passes on only whether parameters exist, not the component itself.
        c.parameters = found->parameters != nullptr;
        return c;
    };
    return std::make_unique<LinkedPayment<CAddValueRororoduzPayment>>(std::move(holder), links);
}

// The returned adapter refers to the cash service without owning it, so the service must outlive
// it.
std::unique_ptr<ICashPaymentCash> MakeCashPaymentCash(IPaymentCash& cash) { return std::make_unique<CashLink>(cash); }
