#include "Appli/src/application/links/PaymentApplicationLink.h"

#include "Appli/src/application/CApplication.h"
#include "Appli/src/application/links/CashPaymentApplicationLink.h"
#include "Appli/src/payment/CPayment.h"
#include "Appli/src/payment/CRororoduzPayment.h"
#include "Appli/src/payment/ICashPaymentDenial.h"
#include "KivCore/ModeAccess.h"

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
    void SetPayDenied(bool denied) override {
        if (m_payment != nullptr) m_payment->SetPayDenied(denied);
    }
    void SetDenyPaymentBySalesOnTokenMedia(bool denied) override {
        if (m_payment != nullptr) m_payment->SetDenyPaymentBySalesOnTokenMedia(denied);
    }
    CRororoduzPayment* m_payment = nullptr;
};

// Holds the links; a base ahead of the dispatcher, so they outlive it.
struct LinkHolder {
    std::unique_ptr<PaymentOwner> owner;
    CashPaymentDenial denial;
};

class LinkedPayment : private LinkHolder, public CPayment {
public:
    LinkedPayment(LinkHolder holder, CApplication& application)
        : LinkHolder(std::move(holder)), CPayment(WithLinks(application)) {}
    ICashPaymentDenial* Denial() { return &denial; }

private:
    Links WithLinks(CApplication& application) {
        Links links;
        links.owner = owner.get();
        links.trace = &application.SalesTrace();
        links.transaction = &application.Transaction();
        links.sourceId = static_cast<std::uint16_t>(application.GetComponentId());
        links.userInterfacePresent = [] {
            IModeAccess* mode = GetModeAccess();
            return mode != nullptr && mode->GetComponent(KIVMMI_COMP) != nullptr;
        };
        CashPaymentDenial* marks = &denial;
        links.cashPayment = [marks, &application]() -> std::unique_ptr<ISubAutomaton> {
            std::unique_ptr<CRororoduzPayment> payment = MakeRororoduzPayment(application);
            marks->m_payment = payment.get();
            return payment;
        };
        return links;
    }
};

}  // namespace

PaymentDispatcherLink MakePaymentDispatcher(CApplication& application) {
    LinkHolder holder;
    holder.owner = std::make_unique<PaymentOwner>(application);
    auto payment = std::make_unique<LinkedPayment>(std::move(holder), application);
    PaymentDispatcherLink link;
    link.denial = payment->Denial();
    link.dispatcher = std::move(payment);
    return link;
}
