#pragma once
// The token sale of the application component: its links to the application
// and to the components the program runs.
#include <memory>

class CApplication;
class ICashPaymentDenial;
class ISubAutomaton;
struct SalesPeers;

// `cashPayment` (may be null) gets the sale's denial marks; `peers` outlives the sale.
std::unique_ptr<ISubAutomaton> MakeTokenSale(CApplication& application, const SalesPeers& peers,
                                             ICashPaymentDenial* cashPayment);
