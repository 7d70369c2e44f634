/*
 * Works out from a journal image what an interrupted sale still owes and how many of its recovered
 * records are already logged. It only reads the image.
 */
#include "Appli/src/sales/journal/SaleRecovery.h"

#include <algorithm>

// An eject commanded but unconfirmed counts as a token given, so the escrow is then kept.
bool EscrowGoesBack(const SaleJournalImage& image) { return image.delivered <= 0 && image.ejecting == 0; }

SaleRecoveryPlan PlanSaleRecovery(const SaleJournalImage& image, std::int32_t escrowReturned) {
    SaleRecoveryPlan plan;
    if (image.sale == 0) return plan;
    plan.tokens = std::max(image.delivered, 0);
    const std::int32_t unit = image.requested > 0 ? image.price / image.requested : image.price;
    for (std::int32_t i = 0; i < plan.tokens; ++i) {
        // A token beyond the journal's places is worth the sale's unit price, counted.
        const bool kept = static_cast<std::size_t>(i) < SaleJournalImage::kMaxTokens;
        plan.tokensValue += kept ? image.tokens[i].finalPrice : unit;
        if (kept && image.tokens[i].counted == 0) ++plan.uncounted;
    }
    if (image.ejecting != 0 && static_cast<std::size_t>(plan.tokens) < SaleJournalImage::kMaxTokens)
        plan.unconfirmedValue = image.tokens[plan.tokens].finalPrice;
    // With 100 inserted, 20 returned, two tokens of 30 and an unconfirmed one of 10, 10 is owed;
    // if the escrow gave back 10, the claim is 0.
    const std::int32_t owed = image.inserted - std::max(image.returned, 0) - plan.tokensValue - plan.unconfirmedValue;
    plan.claim = std::max(owed - std::max(escrowReturned, 0), 0);
    return plan;
}

std::int32_t RecordedTokens(const SaleRecoveryPlan& plan) {
    return static_cast<std::int32_t>(
        std::min<std::size_t>(static_cast<std::size_t>(std::max(plan.tokens, 0)), SaleJournalImage::kMaxTokens));
}

std::int32_t RecoveredRecordsWritten(const SaleJournalImage& image, const SaleRecoveryPlan& plan,
                                     std::uint32_t lastRecord) {
    const SaleJournalRecovery& recovery = image.recovery;
    if (recovery.started == 0 || recovery.firstRecord == 0 || lastRecord < recovery.firstRecord) return 0;
    const std::int64_t kept = RecordedTokens(plan);
    // With firstRecord 101 and lastRecord 102, two are written. The cap leaves out later records:
    // lastRecord 110 with 3 stored tokens gives 3, not 10.
    const std::int64_t written = static_cast<std::int64_t>(lastRecord) - recovery.firstRecord + 1;
    return static_cast<std::int32_t>(std::min(written, kept));
}
