/*
 * Gives the sales, the cash payment and the add-value payment one common implementation of their
 * three screen interfaces. A caller holds it through its own interface, and the calls all end at
 * the same user-interface bridge. The class keeps no state besides the reference to that bridge,
 * so calls do not depend on earlier ones here.
 */
#pragma once
// The sales' and the cash payments' screens on the user-interface bridge.
#include "Appli/src/payment/AddValuePaymentScreens.h"
#include "Appli/src/payment/CashPaymentLinks.h"
#include "Appli/src/sales/SalesLinks.h"

class ISalesMmi;

class MmiScreens : public ISalesScreens, public ICashPaymentScreens, public IAddValuePaymentScreens {
public:
    explicit MmiScreens(ISalesMmi& mmi) : m_mmi(mmi) {}

    // Both.
    int DisplayHelpMessage(int code, const std::vector<std::pair<int, int>>& pairs) override;
    int DisplayAction(const std::list<int>& actions, bool flag) override;
    void PlayVoice(int sequence) override;
    int DisplayTransactionEnd(int paid, int second, int unit, int quantity, int count, int code) override;
    int DisplayTransactionEndKind32(int paid, int second, int unit, int line, int count, int code) override;
    int DisplayTransactionEndKind27(int paid, int second, int v1, int v2, int code) override;
    int DisplayTransactionEndKind28(int paid, int second, int v1, int v2, int code) override;

    // The sales.
    int DisplayInformation(int a, int b, int c, int d) override;
    int DisplayTicketManagePayment(int change, int line, int a, int b, int c) override;
    int DisplayPreSalesDistribution(int count, int quantity) override;
    int DisplayPreSalesDistributionEnd(int count, int quantity) override;
    int DisplayPreSalesDistributionError(int count, int quantity) override;
    int DisplayAddValueCardMessage(int index) override;

    // The cash payment. The bridge's payment screens take the amount due and the amount paid.
    int DisplayInformation(int message) override;
    // Takes a list, but only its first entry reaches the screen.
    int DisplayTicketManageAction(const std::list<int>& actions) override;
    int DisplayPaymentScreen(int remaining, int paid, int unitPrice, int count, const PaymentMeanIcons& icons,
                             int voice) override;
    int DisplayPaymentScreenKind32(int remaining, int paid, int unitPrice, int lineValue, const PaymentMeanIcons& icons,
                                   int voice) override;
    int DisplayPaymentScreenKind27(int remaining, int paid, int value1, int value2, const PaymentMeanIcons& icons,
                                   int voice) override;
    int DisplayPaymentScreenKind28(int remaining, int paid, int value1, int value2, const PaymentMeanIcons& icons,
                                   int voice) override;
    int DisplayPaidAmount(int paid) override;

    // The add-value payment.
    int DisplayAddValueInserted(int balance, int inserted, int banknotesLeft) override;

private:
    // Not owned: the bridge must outlive this object.
    ISalesMmi& m_mmi;
};
