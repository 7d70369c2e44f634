/*
 * Lays out hopper and recycler counts three times, before the dump, dumped and left, then the coin
 * box content. The first two sets come from the values given at construction, the last set and the
 * coin box from live counters read during generation. The sources order their positions
 * differently, so the calls to the block lambda map them to one printed order.
 */
#include "Services/maintenancereceipt/CDumpMoreStatus.h"

#include <cstring>

CDumpMoreStatus::CDumpMoreStatus(const DumpMoreValues& values)
    : CReceiptActionBase(MAINT_ACTION_DUMP_MORE_REPORT, kReceipt | kApplication | kCounters), m_values(values) {}

void CDumpMoreStatus::GenerateLines() {
    OperatorLine();
    DateAndTimeLine();
    BlankLine();
    std::array<std::int32_t, 8> dumped{};
    static_assert(sizeof dumped == sizeof m_values.report);
    // The report is held as raw bytes, so it is copied into real integers; the assertion above
    // keeps both sizes equal.
    std::memcpy(dumped.data(), m_values.report.data(), sizeof dumped);
    const std::int32_t hopper1 = Counter(601);
    const std::int32_t hopper2 = Counter(602);
    const std::int32_t recycler1 = Counter(607);
    const std::int32_t recycler2 = Counter(608);
    const std::int32_t halves = Counter(370);
    const std::int32_t ones = Counter(371);
    // Hopper 1 and recycler 1 hold coins of 1.0, hopper 2 and recycler 2 of 0.5.
    const auto block = [this](std::int32_t h1, std::int32_t h2, std::int32_t r1, std::int32_t r2) {
        // The member function Values() hides the free one here, hence the leading colons.
        Pair("HopperCountLabel", ::Values(1, 1.0), "HopperCountValue", ::Values(h1));
        Pair("HopperCountLabel", ::Values(2, 0.5), "HopperCountValue", ::Values(h2));
        Pair("RecyclerCountLabel", ::Values(1, 1.0), "HopperCountValue", ::Values(r1));
        Pair("RecyclerCountLabel", ::Values(2, 0.5), "HopperCountValue", ::Values(r2));
        BlankLine();
    };
    const auto& initial = m_values.dumpList;
    Line("CoinDumpInitialQty");
    block(initial[3], initial[4], initial[1], initial[2]);
    Line("CoinDumpCount");
    block(dumped[1], dumped[3], dumped[0], dumped[2]);
    Line("CoinDumpFinalQty");
    block(hopper1, hopper2, recycler1, recycler2);
    Line("CoinBoxFinalQty");
    Pair("CoinBoxItemLabel", ::Values(1.0), "CoinBoxItemValue", ::Values(ones));
    Pair("CoinBoxItemLabel", ::Values(0.5), "CoinBoxItemValue", ::Values(halves));
    // Three ones and four halves print 7 coins and 5.0.
    if (HasText("CoinBoxCount")) LargeLine("CoinBoxCount", ::Values(halves + ones, ones * 1.0 + halves * 0.5));
}
