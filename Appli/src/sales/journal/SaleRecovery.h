#pragma once
// What a start does with the sale a power cut left in the journal: the
// delivered tokens get their records, and what the passenger is still owed
// once the cash service gave the escrow back becomes a claim.
#include <cstdint>

#include "Appli/src/sales/journal/SaleJournal.h"

struct SaleRecoveryPlan {
    // Tokens delivered, to be recorded from the journal, and their value.
    std::int32_t tokens = 0;
    std::int32_t tokensValue = 0;
    // Of them, those the sale counters have not counted yet.
    std::int32_t uncounted = 0;
    // What the passenger is still owed: the claim.
    std::int32_t claim = 0;
};

// `escrowReturned`: what the cash service gave back at start from the escrow.
[[nodiscard]] SaleRecoveryPlan PlanSaleRecovery(const SaleJournalImage& image, std::int32_t escrowReturned);
