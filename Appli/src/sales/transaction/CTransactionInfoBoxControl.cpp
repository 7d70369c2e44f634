/*
 * Cross-checks the machine's money by adding the value of the coin vaults, the cash box and the
 * coin box, then tracing that sum beside the separately kept global amount. The figures come from
 * the maintenance counters through a read-only pointer, and the result goes only to the debug
 * trace, where a reader has to compare the two totals. A negative reading is traced as a warning
 * and left out of the sum.
 */
#include <cinttypes>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/sales/transaction/CTransactionInfo.h"
#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"

namespace {
constexpr int kCoinVaultCountCounter = 607;
constexpr int kCoinVaultIndexCounter = 613;
constexpr int kCoinFaceValueCounter = 669;
constexpr int kCoinBoxAmountCounter = 367;
constexpr int kCashBoxAmountCounter = 369;
constexpr int kGlobalAmountCounter = 557;
constexpr int kCoinVaults = 4;

// A counter that cannot be read yields 0, so in the totals a failed read looks the same as an
// empty vault or box.
std::int64_t Counter(const IMaintenanceCounter& counters, int index) {
    std::int64_t value = 0;
    if (counters.GetValue64(index, value) != IMaintenanceCounter::kOk) return 0;
    return value;
}
}  // namespace

void CTransactionInfo::BoxAmountCtrl(int end) {
    const IMaintenanceCounter* const counters = m_components.counters;
    if (counters == nullptr) {
        Trace(CTrace::kDebug, "BoxAmountCtrl - MaintenanceCounter is unavailable => cannot do any counter checking!");
        return;
    }
    std::int64_t recyclers = 0;
    std::int64_t control = 0;
    // Each vault's counters lie side by side: vault 2 takes its count from 609 and its index from
    // 615. If that index is 3, the face value comes from counter 672.
    for (int vault = 0; vault < kCoinVaults; ++vault) {
        const std::int64_t count = Counter(*counters, kCoinVaultCountCounter + vault);
        const std::int64_t index = Counter(*counters, kCoinVaultIndexCounter + vault);
        // An index outside the counters reads as face value 0.
        const std::int64_t face = (index >= 0 && index < 2000 - kCoinFaceValueCounter)
                                      ? Counter(*counters, kCoinFaceValueCounter + static_cast<int>(index))
                                      : 0;
        if (count < 0) {
            Trace(CTrace::kDebug, AutomatonText("BoxAmountCtrl - WARNING - CoinVault[%d] FaceVal[%" PRId64
                                                "] Nb[%" PRId64 "] < 0 => SHOULD RESET TO 0",
                                                vault, face, count));
            continue;
        }
        // 12 coins of face value 5 add 60 to both sums; recyclers stays vault-only, while control
        // also takes the boxes below.
        const std::int64_t sub = face * count;
        recyclers += sub;
        control += sub;
        Trace(CTrace::kDebug, AutomatonText("BoxAmountCtrl - CoinVault[%d] FaceVal[%" PRId64 "] Nb[%" PRId64
                                            "] RecyclersSub[%" PRId64 "]",
                                            vault, face, count, sub));
    }
    const std::int64_t cashBox = Counter(*counters, kCashBoxAmountCounter);
    if (cashBox < 0) {
        Trace(CTrace::kDebug,
              AutomatonText("BoxAmountCtrl - WARNING - CashBoxAmount[%" PRId64 "] < 0 => SHOULD RESET TO 0", cashBox));
    } else {
        control += cashBox;
    }
    const std::int64_t coinBox = Counter(*counters, kCoinBoxAmountCounter);
    if (coinBox < 0) {
        Trace(CTrace::kDebug,
              AutomatonText("BoxAmountCtrl - WARNING - CoinBoxAmount[%" PRId64 "] < 0 => SHOULD RESET TO 0", coinBox));
    } else {
        control += coinBox;
    }
    const std::int64_t global = Counter(*counters, kGlobalAmountCounter);
    // The box readings are printed raw, so when one is negative the parts shown do not add up to
    // CONTROL.
    Trace(CTrace::kDebug,
          AutomatonText("BoxAmountCtrl - %s - Global[%" PRId64 "] vs CONTROL[%" PRId64
                        "] --- TOTAL --- Recyclers[%" PRId64 "] CoinBox[%" PRId64 "] CashBox[%" PRId64 "]",
                        end == 0 ? "START" : " END ", global, control, recyclers, coinBox, cashBox));
}
