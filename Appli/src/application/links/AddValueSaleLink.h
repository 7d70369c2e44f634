#pragma once
// The add-value sale of the running program, linked to its application component.
#include <functional>
#include <memory>

class CApplication;
class ISubAutomaton;
struct SalesPeers;

// `denyCashPayment` tells the cash payment that its payment was denied; may be empty. `peers` outlives the sale.
std::unique_ptr<ISubAutomaton> MakeAddValueSale(CApplication& application, const SalesPeers& peers,
                                                std::function<void()> denyCashPayment = {});
