/*
 * Builds the payment dispatcher and gives it a way to create its cash payment on demand. The sales
 * set denial marks through a small relay that the dispatcher owns, so they can hold a pointer to
 * the relay before any cash payment exists. When the dispatcher creates the cash payment, the
 * relay is pointed at it, and later marks reach it.
 */
#include "Appli/src/application/links/PaymentApplicationLink.h"

#include "Appli/src/application/CApplication.h"
#include "Appli/src/application/links/CashPaymentApplicationLink.h"
#include "Appli/src/application/links/SalesPeers.h"
#include "Appli/src/payment/CPayment.h"
#include "Appli/src/payment/CRororoduzPayment.h"
#include "Appli/src/payment/ICashPaymentDenial.h"

namespace {

class PaymentOwner : public IPaymentOwner {
public:
    explicit PaymentOwner(CApplication& application) : m_app(application) {}
    void Post(const CKIVEvent& event) override { (void)m_app.OnEvent(event); }
    void DisarmTimer(std::uint16_t id) override { (void)m_app.AutomatonTimers().Get(TIMER_OWNER_PAYMENT, id).Disarm(); }

private:
    CApplication& m_app;
};

// The sales' marks on the cash payment.
class CashPaymentDenial : public ICashPaymentDenial {
public:
    // A mark set before the cash payment has been created is dropped, not stored for later.
    void SetPayDenied(bool denied) override {
        if (m_payment != nullptr) m_payment->SetPayDenied(denied);
    }
    void SetDenyPaymentBySalesOnTokenMedia(bool denied) override {
        if (m_payment != nullptr) m_payment->SetDenyPaymentBySalesOnTokenMedia(denied);
    }
    // Not owned; set by the creation callback in WithLinks.
    CRororoduzPayment* m_payment = nullptr;
};

// Holds the links; a base ahead of the dispatcher, so they outlive it.
struct LinkHolder {
    std::unique_ptr<PaymentOwner> owner;
    CashPaymentDenial denial;
};

class LinkedPayment : private LinkHolder, public CPayment {
public:
    // The holder is moved into its base first, so WithLinks can take the addresses of owner and
    // denial at their final place.
    LinkedPayment(LinkHolder holder, CApplication& application, const SalesPeers& peers)
        : LinkHolder(std::move(holder)), CPayment(WithLinks(application, peers)) {}
    ICashPaymentDenial* Denial() { return &denial; }

private:
    Links WithLinks(CApplication& application, const SalesPeers& peers) {
        Links links;
        links.owner = owner.get();
        links.trace = &application.SalesTrace();
        links.transaction = &application.Transaction();
        links.sourceId = static_cast<std::uint16_t>(application.GetComponentId());
        const SalesPeers* found = &peers;
        // Evaluated at each call, so it reflects whether the user interface is present at that
        // moment.
        links.userInterfacePresent = [found] { return found->userInterface; };
        CashPaymentDenial* marks = &denial;
        // The raw pointer is noted in the relay before ownership passes to the caller, while the
        // concrete type is still known.
        links.cashPayment = [marks, found, &application]() -> std::unique_ptr<ISubAutomaton> {
            std::unique_ptr<CRororoduzPayment> payment = MakeRororoduzPayment(application, *found);
            marks->m_payment = payment.get();
            return payment;
        };
        return links;
    }
};

}  // namespace

PaymentDispatcherLink MakePaymentDispatcher(CApplication& application, const SalesPeers& peers) {
    LinkHolder holder;
    holder.owner = std::make_unique<PaymentOwner>(application);
    auto payment = std::make_unique<LinkedPayment>(std::move(holder), application, peers);
    PaymentDispatcherLink link;
    // Read before the move below, which leaves payment empty. The relay lives inside the
    // dispatcher, so this pointer is valid only while the dispatcher exists.
    link.denial = payment->Denial();
    link.dispatcher = std::move(payment);
    return link;
}
