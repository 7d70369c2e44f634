/*
 * Translates the screen calls of the sales and of the cash payments into calls on the
 * user-interface bridge. Most methods forward their arguments and return the bridge's result as it
 * is. The others adapt the shape of a call: they flatten lists, fill in zeros or drop values that
 * the bridge's method does not take.
 */
#include "Appli/src/application/links/MmiScreens.h"

#include "mmi/ISalesMmi.h"
#include "mmi/VoiceGuidance.h"

// Flattens the code and its pairs into one list with the code first. Code 5 with the pairs (1, 10)
// and (2, 20) is sent as 5, 1, 10, 2, 20; without pairs the list holds just the code.
int MmiScreens::DisplayHelpMessage(int code, const std::vector<std::pair<int, int>>& pairs) {
    std::list<int> group{code};
    for (const auto& [kind, value] : pairs) {
        group.push_back(kind);
        group.push_back(value);
    }
    return m_mmi.DisplayHelpMessage(0, group);
}
int MmiScreens::DisplayAction(const std::list<int>& actions, bool flag) { return m_mmi.DisplayAction(actions, flag); }
// The bridge takes a list of voice items, so the sequence is sent as a list of one, with the
// item's other settings left at their defaults.
void MmiScreens::PlayVoice(int sequence) {
    VoiceGuidanceItem item;
    item.sequence = sequence;
    m_mmi.PlayVoiceGuidance({item});
}
int MmiScreens::DisplayTransactionEnd(int paid, int second, int unit, int quantity, int count, int code) {
    return m_mmi.DisplayTransactionEnd(paid, second, unit, quantity, count, code);
}
int MmiScreens::DisplayTransactionEndKind32(int paid, int second, int unit, int line, int count, int code) {
    return m_mmi.DisplayTransactionEndKind32(paid, second, unit, line, count, code);
}
int MmiScreens::DisplayTransactionEndKind27(int paid, int second, int v1, int v2, int code) {
    return m_mmi.DisplayTransactionEndKind27(paid, second, v1, v2, code);
}
int MmiScreens::DisplayTransactionEndKind28(int paid, int second, int v1, int v2, int code) {
    return m_mmi.DisplayTransactionEndKind28(paid, second, v1, v2, code);
}

int MmiScreens::DisplayInformation(int a, int b, int c, int d) { return m_mmi.DisplayInformation(a, b, c, d); }
int MmiScreens::DisplayTicketManagePayment(int change, int line, int a, int b, int c) {
    return m_mmi.DisplayTicketManagePayment(change, line, a, b, c);
}
int MmiScreens::DisplayPreSalesDistribution(int count, int quantity) {
    return m_mmi.DisplayPreSalesDistribution(count, quantity);
}
int MmiScreens::DisplayPreSalesDistributionEnd(int count, int quantity) {
    return m_mmi.DisplayPreSalesDistributionEnd(count, quantity);
}
int MmiScreens::DisplayPreSalesDistributionError(int count, int quantity) {
    return m_mmi.DisplayPreSalesDistributionError(count, quantity);
}
int MmiScreens::DisplayAddValueCardMessage(int index) { return m_mmi.DisplayAddValueCardMessage(index); }

// The short form used by the cash payment: the three values that the sales' form passes along are
// sent as 0.
int MmiScreens::DisplayInformation(int message) { return m_mmi.DisplayInformation(message, 0, 0, 0); }
// The bridge shows a single action, so only the first of the list is sent and the rest are
// ignored. An empty list is sent as 0, which also avoids calling front on it.
int MmiScreens::DisplayTicketManageAction(const std::list<int>& actions) {
    return m_mmi.DisplayTicketManageAction(actions.empty() ? 0 : actions.front());
}
// Unit price, count, icons and voice are left unnamed because the bridge's call has no place for
// them; the three Kind variants below do the same.
int MmiScreens::DisplayPaymentScreen(int remaining, int paid, int, int, const PaymentMeanIcons&, int) {
    return m_mmi.DisplayPaymentScreen(remaining, paid);
}
int MmiScreens::DisplayPaymentScreenKind32(int remaining, int paid, int, int, const PaymentMeanIcons&, int) {
    return m_mmi.DisplayPaymentScreenKind32(remaining, paid);
}
int MmiScreens::DisplayPaymentScreenKind27(int remaining, int paid, int, int, const PaymentMeanIcons&, int) {
    return m_mmi.DisplayPaymentScreenKind27(remaining, paid);
}
int MmiScreens::DisplayPaymentScreenKind28(int remaining, int paid, int, int, const PaymentMeanIcons&, int) {
    return m_mmi.DisplayPaymentScreenKind28(remaining, paid);
}
int MmiScreens::DisplayPaidAmount(int paid) { return m_mmi.DisplayPaidAmount(paid); }

int MmiScreens::DisplayAddValueInserted(int balance, int inserted, int banknotesLeft) {
    return m_mmi.DisplayAddValueInserted(balance, inserted, banknotesLeft);
}
