#pragma once
// The cash payment of the sales' payment dispatcher, linked to the
// application and to the components the program runs.
#include <memory>

class CAddValueRororoduzPayment;
class CApplication;
class IPaymentCash;
class CRororoduzPayment;
class ICashPaymentCash;
struct SalesPeers;

// `peers` outlives the payment.
std::unique_ptr<CRororoduzPayment> MakeRororoduzPayment(CApplication& application, const SalesPeers& peers);
std::unique_ptr<CAddValueRororoduzPayment> MakeAddValueRororoduzPayment(CApplication& application,
                                                                        const SalesPeers& peers);
// The cash payment's commands on the cash service.
std::unique_ptr<ICashPaymentCash> MakeCashPaymentCash(IPaymentCash& cash);
