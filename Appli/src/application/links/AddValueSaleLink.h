#pragma once
// The add-value sale of the running program, linked to its application component.
#include <functional>
#include <memory>

class CApplication;
class ISubAutomaton;

// `denyCashPayment` tells the cash payment that its payment was denied; may be empty.
std::unique_ptr<ISubAutomaton> MakeAddValueSale(CApplication& application, std::function<void()> denyCashPayment = {});
