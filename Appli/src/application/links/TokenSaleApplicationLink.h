#pragma once
// The token sale of the application component: its links to the application
// and to the components the program runs.
#include <memory>

class CApplication;
class ICashPaymentDenial;
class ISubAutomaton;

// `cashPayment` (may be null) gets the sale's denial marks.
std::unique_ptr<ISubAutomaton> MakeTokenSale(CApplication& application, ICashPaymentDenial* cashPayment);
