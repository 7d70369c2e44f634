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

// The delivered tokens the journal holds in its places: those that get records.
[[nodiscard]] std::int32_t RecordedTokens(const SaleRecoveryPlan& plan);

// Of the sale's token records, how many the log already holds, from the number of the
// log's last transaction record: those numbered from the recovery's first record on.
[[nodiscard]] std::int32_t RecoveredRecordsWritten(const SaleJournalImage& image, const SaleRecoveryPlan& plan,
                                                   std::uint32_t lastRecord);
