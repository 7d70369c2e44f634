/*
 * Declares the abstract interface through which a sale drives the passenger's screens, from the
 * price choice through payment and distribution to the end of the transaction, with the add-value
 * screens beside them. Callers depend on this class alone and pass plain amounts, counts and
 * lists, while the concrete bridge decides how they are shown.
 */
#pragma once
// What the sales and the cash payments ask of the user-interface bridge: the
// passenger's sale, payment and add-value screens.
#include <list>
#include <vector>

#include "mmi/AddValueMessages.h"
#include "mmi/SelectionLists.h"
#include "mmi/VoiceGuidance.h"

// Every member but the destructor is pure, so a concrete bridge must define them all, where
// IApplicationMmi gives some of the same signatures a default body. In a class deriving from both,
// one override serves both interfaces, so a shared signature has to change in both together.
class ISalesMmi {
public:
    virtual ~ISalesMmi() = default;
    virtual int DisplayAction(const std::list<int>& actions, bool transparentArea) = 0;
    virtual int DisplayHelpMessage(int screen, const std::list<int>& helpMessages) = 0;
    virtual int DisplayInformation(int screen, int message, int help, int otherScreen) = 0;
    virtual int DisplayTicketManageAction(int action) = 0;
    virtual int DisplayTicketManagePayment(int a, int b, int c, int d, int message) = 0;
    // Returns nothing, so unlike with the display calls the caller cannot learn the outcome.
    virtual void PlayVoiceGuidance(const std::vector<VoiceGuidanceItem>& items) = 0;
    virtual int StartDisplayScrollingMessage(int message) = 0;
    virtual int DisplayPriceSelection(const std::vector<SelectionList>& lists) = 0;
    virtual int DisplayStationPrice(int line, int unitPrice, int totalPrice, int unused4, int selectedStation,
                                    int unused6) = 0;
    // The total price comes before the quantity here, while the pre-sales calls below take the
    // quantity first; both are int, so the compiler will not notice a swap.
    virtual int DisplayDistributionStatus(int status, int totalPrice, int quantity, int change) = 0;
    virtual int DisplayPreSalesDistribution(int quantity, int amount) = 0;
    virtual int DisplayPreSalesDistributionEnd(int quantity, int amount) = 0;
    virtual int DisplayPreSalesDistributionError(int quantity, int amount) = 0;
    // The payment screens take the amount due and the amount paid.
    virtual int DisplayPaymentScreen(int toPay, int paid) = 0;
    virtual int DisplayPaymentScreenKind27(int toPay, int paid) = 0;
    virtual int DisplayPaymentScreenKind28(int toPay, int paid) = 0;
    virtual int DisplayPaymentScreenKind32(int toPay, int paid) = 0;
    virtual int DisplayPaidAmount(int paid) = 0;
    virtual int DisplayTransactionEnd(int ignored1, int change, int unitPrice, int ignored4, int quantity,
                                      int failed) = 0;
    virtual int DisplayTransactionEndKind27(int a, int b, int c, int d, int e) = 0;
    virtual int DisplayTransactionEndKind28(int a, int b, int c, int d, int e) = 0;
    // Takes six values, where kinds 27 and 28 take five.
    virtual int DisplayTransactionEndKind32(int a, int b, int c, int d, int e, int f) = 0;
    // The add-value screens.
    virtual int DisplayAddValueCardInfo(const AddValueCardSummary* card) = 0;
    virtual int DisplayAddValueCardMessage(int index) = 0;
    virtual int DisplayAddValueInserted(int remaining, int inserted, int banknotesLeft) = 0;
    virtual int DisplayAddValueResult(int before, int added, int current) = 0;
};
