#include "Appli/src/sales/journal/SaleRecovery.h"

#include <algorithm>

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
    const std::int32_t owed = image.inserted - std::max(image.returned, 0) - plan.tokensValue;
    plan.claim = std::max(owed - std::max(escrowReturned, 0), 0);
    return plan;
}
