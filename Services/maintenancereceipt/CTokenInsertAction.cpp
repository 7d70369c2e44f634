/*
 * Prints the quantity put into one container, then the current totals of both from counters 140
 * and 141, which are read at generation and so must already include the insertion.
 */
#include "Services/maintenancereceipt/CTokenInsertAction.h"

CTokenInsertAction::CTokenInsertAction(const TokenInsertValues& values)
    : CReceiptActionBase(MAINT_ACTION_TOKEN_INSERTION, kReceipt | kApplication | kCounters), m_values(values) {}

void CTokenInsertAction::GenerateLines() {
    OperatorLine();
    DateAndTimeLine();
    BlankLine();
    Line("IntroducedQtyTitle");
    // The pair of containers, the filled one with its quantity, the other with none.
    const std::int32_t container = m_values.hopperNumber;
    // Container 1 gives the rows 1 with the quantity and 2 with 0; container 2 gives 1 with 0 and
    // 2 with the quantity.
    if (container % 2 != 0) {
        Line("IntroducedQty", ::Values(container, m_values.quantity));
        Line("IntroducedQty", ::Values(container + 1, 0));
    } else {
        Line("IntroducedQty", ::Values(container - 1, 0));
        Line("IntroducedQty", ::Values(container, m_values.quantity));
    }
    BlankLine();
    Line("TotalQtyTitle");
    if (HasText("TotalQty")) {
        Line("TotalQty", ::Values(1, Counter(140)));
        Line("TotalQty", ::Values(2, Counter(141)));
    }
}
