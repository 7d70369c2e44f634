#pragma once
// What a start does with the sale a power cut left in the journal: the
// escrow goes back or into the box, the delivered tokens get their records,
// and what the passenger is still owed once the escrow is settled becomes a claim.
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
    // The value of the token whose eject was commanded and not confirmed: neither recorded nor claimed.
    std::int32_t unconfirmedValue = 0;
};

// The escrow goes back to the passenger unless a token of the sale went out or may have: then
// it is the sale's money and goes into the box.
[[nodiscard]] bool EscrowGoesBack(const SaleJournalImage& image);

// `escrowReturned`: what the starts' settlements gave back from the escrow.
[[nodiscard]] SaleRecoveryPlan PlanSaleRecovery(const SaleJournalImage& image, std::int32_t escrowReturned);

// The delivered tokens the journal holds in its places: those that get records.
[[nodiscard]] std::int32_t RecordedTokens(const SaleRecoveryPlan& plan);

// Of the sale's token records, how many the log already holds, from the number of the
// log's last transaction record: those numbered from the recovery's first record on.
[[nodiscard]] std::int32_t RecoveredRecordsWritten(const SaleJournalImage& image, const SaleRecoveryPlan& plan,
                                                   std::uint32_t lastRecord);
