/*
 * Prints three pairs of quantities, one row per hopper: the requested and dumped ones from the
 * values given at construction, the final ones from the counters.
 */
#include "Services/maintenancereceipt/CTokenDumpAction.h"

CTokenDumpAction::CTokenDumpAction(const TokenDumpValues& values)
    : CReceiptActionBase(MAINT_ACTION_TOKEN_DUMP, kReceipt | kApplication | kCounters), m_values(values) {}

void CTokenDumpAction::GenerateLines() {
    OperatorLine();
    DateAndTimeLine();
    BlankLine();
    // Read at generation, not worked out from the dump, so the counters must already reflect it.
    const std::int32_t final1 = Counter(140);
    const std::int32_t final2 = Counter(141);
    Line("InitialQty");
    Line("IntroducedQty", ::Values(1, m_values.requested[0]));
    Line("IntroducedQty", ::Values(2, m_values.requested[1]));
    BlankLine();
    Line("TokenDumpCount");
    Line("IntroducedQty", ::Values(1, m_values.dumped[0]));
    Line("IntroducedQty", ::Values(2, m_values.dumped[1]));
    BlankLine();
    Line("TokenFinalQtyTitle");
    Line("IntroducedQty", ::Values(1, final1));
    Line("IntroducedQty", ::Values(2, final2));
}
