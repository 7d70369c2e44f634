/*
 * Builds the add-value sale and ties it to the application, the cash service and the user
 * interface through thin adapters, so that the sale calls its own interfaces while the real
 * objects do the work. Events posted by the sale go into the application's event handling, and its
 * timer is one of the application's automaton timers. The cash and screen adapters are made when
 * the resolve callback runs, not when the sale is built, so peers that are filled in later are
 * still picked up.
 */
#include "Appli/src/application/links/AddValueSaleLink.h"

#include "Appli/src/application/CApplication.h"
#include "Appli/src/application/links/SalesPeers.h"
#include "Appli/src/sales/addvalue/CSalesOnAddValueMedia.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "KivCore/ModeAccess.h"
#include "mmi/ISalesMmi.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/addvalue/IApplicationAddValue.h"
#include "Services/cash/IPaymentCash.h"
#include "TicketProcessing/ITicketProcessing.h"

namespace {

constexpr std::size_t kUnavailabilityFlagCount = 15;

class AddValueSaleOwner : public IAddValueSaleOwner {
public:
    explicit AddValueSaleOwner(CApplication& application) : m_app(application) {}
    void Post(const CKIVEvent& event) override { (void)m_app.OnEvent(event); }
    void ArmTimer(std::uint32_t delayMs) override { (void)Timer().Arm(delayMs); }
    void DisarmTimer() override { (void)Timer().Disarm(); }
    // The range tests run first, so -1 or 15 gives false without touching the flag array.
    bool IsUnavailable(int flag) const override {
        return flag >= 0 && static_cast<std::size_t>(flag) < kUnavailabilityFlagCount &&
               m_app.GetUnavailabilityFlags()[flag] != 0;
    }
    std::int32_t GetErrorMsgTimeOut() const override { return m_app.GetErrorMsgTimeOut(); }
    std::int32_t GetCancelTimeOut() const override { return m_app.GetCancelTimeOut(); }

private:
    CAutomatonTimer& Timer() { return m_app.AutomatonTimers().Get(TIMER_OWNER_ADDVALUE_SALE, ADDVALUE_SALE_TIMER); }
    CApplication& m_app;
};

class AddValueSaleCash : public IAddValueSaleCash {
public:
    explicit AddValueSaleCash(IPaymentCash& cash) : m_cash(cash) {}
    int AcceptPaymentSelection(std::int32_t amount, std::uint32_t timeoutSeconds) override {
        // A negative amount becomes 0; cast directly to unsigned, -1 would turn into 4294967295.
        return m_cash.AcceptPaymentSelection(static_cast<std::uint32_t>(amount > 0 ? amount : 0), timeoutSeconds);
    }
    int DenyPayment(std::int32_t amount, std::uint32_t timeoutSeconds) override {
        return m_cash.DenyPayment(static_cast<std::uint32_t>(amount > 0 ? amount : 0), timeoutSeconds);
    }

private:
    IPaymentCash& m_cash;
};

class AddValueSaleScreens : public IAddValueSaleScreens {
public:
    explicit AddValueSaleScreens(ISalesMmi& mmi) : m_mmi(mmi) {}
    int DisplayAddValueCardInfo(const AddValueCardSummary& card) override {
        return m_mmi.DisplayAddValueCardInfo(&card);
    }
    int DisplayAddValueCardMessage(int code) override { return m_mmi.DisplayAddValueCardMessage(code); }
    int DisplayAddValueResult(int before, int added, int after) override {
        return m_mmi.DisplayAddValueResult(before, added, after);
    }

private:
    ISalesMmi& m_mmi;
};

// The adapters, ahead of the sale so that they outlive it.
struct AddValueSaleAdapters {
    std::unique_ptr<AddValueSaleOwner> owner;
    // The outer shared pointer lets the resolve callback and the sale hold the same slot, while
    // the inner one lets the callback swap the adapter in it.
    std::shared_ptr<std::unique_ptr<AddValueSaleCash>> cash = std::make_shared<std::unique_ptr<AddValueSaleCash>>();
    std::shared_ptr<std::unique_ptr<AddValueSaleScreens>> mmi =
        std::make_shared<std::unique_ptr<AddValueSaleScreens>>();
};

class LinkedAddValueSale : private AddValueSaleAdapters, public CSalesOnAddValueMedia {
public:
    // Bases are built in declaration order, so the adapters are already in place when WithOwner
    // reads owner to prepare the sale's links. Swapping the two bases would break that and would
    // also destroy the adapters before the sale.
    LinkedAddValueSale(AddValueSaleAdapters adapters, Links links)
        : AddValueSaleAdapters(std::move(adapters)), CSalesOnAddValueMedia(WithOwner(std::move(links))) {}

private:
    Links WithOwner(Links links) {
        links.owner = owner.get();
        return links;
    }
};

}  // namespace

std::unique_ptr<ISubAutomaton> MakeAddValueSale(CApplication& application, const SalesPeers& peers,
                                                std::function<void()> denyCashPayment) {
    AddValueSaleAdapters adapters;
    adapters.owner = std::make_unique<AddValueSaleOwner>(application);
    // The slots are copied here because adapters itself is moved into the sale at the end, and the
    // callback needs them too.
    auto cash = adapters.cash;
    auto mmi = adapters.mmi;
    CSalesOnAddValueMedia::Links links;
    links.sourceId = static_cast<std::uint16_t>(application.GetComponentId());
    links.trace = &application.SalesTrace();
    links.transaction = &application.Transaction();
    links.holdQueue = &application.HoldQueue();
    links.denyCashPayment = std::move(denyCashPayment);
    const SalesPeers* found = &peers;
    links.alarmManager = [found] { return found->alarmManager; };
    // Each run replaces the adapters of the peers that are present and so destroys those of the
    // previous run; pointers from an earlier result end there. A null peer leaves its component at
    // the default.
    links.resolve = [cash, mmi, found] {
        const SalesPeers& p = *found;
        AddValueSaleComponents c;
        c.ticketProcessing = p.ticketProcessing;
        if (p.mmi != nullptr) {
            *mmi = std::make_unique<AddValueSaleScreens>(*p.mmi);
            c.mmi = mmi->get();
        }
        if (p.cash != nullptr) {
            *cash = std::make_unique<AddValueSaleCash>(*p.cash);
            c.cash = cash->get();
        }
        c.parameters = p.parameters;
        c.addValue = p.addValueReader;
        c.counters = p.maintenanceCounter;
        return c;
    };
    return std::make_unique<LinkedAddValueSale>(std::move(adapters), std::move(links));
}
