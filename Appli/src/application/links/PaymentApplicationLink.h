#pragma once
// The payment dispatcher of the application component, with its cash
// payment, and the cash payment's denial marks that the sales set.
#include <memory>

class CApplication;
class ICashPaymentDenial;
class ISubAutomaton;
struct SalesPeers;

struct PaymentDispatcherLink {
    std::unique_ptr<ISubAutomaton> dispatcher;
    // The cash payment's marks, owned by the dispatcher; null without a cash payment.
    ICashPaymentDenial* denial = nullptr;
};

// `peers` outlives the dispatcher.
PaymentDispatcherLink MakePaymentDispatcher(CApplication& application, const SalesPeers& peers);
