// The journal of the sale in progress, and what a start makes of the sale it holds.
#include "Appli/src/sales/journal/SaleJournal.h"
#include "Appli/src/sales/journal/SaleJournalContextFile.h"
#include "Appli/src/sales/journal/SaleRecovery.h"
#include "kivtools/CContextFile.h"
#include "tests/support/TestRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

// The saved images in order; a save refused while `refuse` is set.
class RecordingJournalFile : public ISaleJournalFile {
public:
    // Hands back the newest saved image, so a second SaleJournal built on the same object sees
    // what a restarted program would. With nothing saved it returns false and leaves the argument
    // as it was.
    bool Load(SaleJournalImage& image) override {
        if (saved.empty()) return false;
        image = saved.back();
        return true;
    }
    // A refused save appends nothing, so saved.size() counts the successful saves alone and
    // saved.back() stays the last image that got through.
    bool Save(const SaleJournalImage& image) override {
        if (refuse) return false;
        saved.push_back(image);
        return true;
    }
    std::vector<SaleJournalImage> saved;
    bool refuse = false;
};

// Sets just the low part of the serial and the price, the two values the tests read back; the
// other fields stay as default construction leaves them.
SaleJournalToken Token(std::uint32_t serial, std::int32_t price) {
    SaleJournalToken token;
    token.serialLsb = serial;
    token.finalPrice = price;
    return token;
}

TEST(SaleJournalTest, EachStepIsSavedWholeBeforeItIsAnsweredAndTheClearEndsTheSale) {
    RecordingJournalFile file;
    SaleJournal journal(file);
    (void)journal.Open();
    // Begin has not run, so the coin has no sale to belong to: the answer is kNoSale and the file
    // is not touched.
    EXPECT_EQ(journal.Taken(10, true), JournalWrite::kNoSale);
    EXPECT_TRUE(file.saved.empty());

    ASSERT_EQ(journal.Begin(31, 40, 2), JournalWrite::kSaved);
    // The flag selects the counter: true counts a coin, false a note. 10 as a coin and 50 as a
    // note give inserted 60, coins 1 and notes 1.
    ASSERT_EQ(journal.Taken(10, true), JournalWrite::kSaved);
    ASSERT_EQ(journal.Taken(50, false), JournalWrite::kSaved);
    ASSERT_EQ(journal.Encashed(), JournalWrite::kSaved);
    ASSERT_EQ(journal.TokenDelivered(Token(7, 20)), JournalWrite::kSaved);
    ASSERT_EQ(journal.ChangeStarted(20), JournalWrite::kSaved);
    ASSERT_EQ(journal.Returned(20), JournalWrite::kSaved);
    // Begin, two Taken, Encashed, TokenDelivered, ChangeStarted and Returned make seven steps and
    // seven images. A step that skipped its save or saved twice would change the count.
    ASSERT_EQ(file.saved.size(), 7u);
    // This reference points into the vector. The Clear further down appends an image and may move
    // the elements, so last must not be read after that call.
    const SaleJournalImage& last = file.saved.back();
    EXPECT_NE(last.sale, 0u);
    EXPECT_EQ(last.price, 40);
    EXPECT_EQ(last.inserted, 60);
    EXPECT_EQ(last.coins, 1);
    EXPECT_EQ(last.notes, 1);
    EXPECT_EQ(last.encashed, 1);
    EXPECT_EQ(last.delivered, 1);
    EXPECT_EQ(last.tokens[0].serialLsb, 7u);
    EXPECT_EQ(last.change, 20);
    EXPECT_EQ(last.returned, 20);
    // The coin is in the image saved before the note came.
    EXPECT_EQ(file.saved[1].inserted, 10);

    // Clearing is itself a save, of an image whose sale number is 0; that 0 is how a later Open
    // tells that no sale is left. A second Clear finds nothing to end and answers kNoSale.
    ASSERT_EQ(journal.Clear(), JournalWrite::kSaved);
    EXPECT_EQ(file.saved.back().sale, 0u);
    EXPECT_FALSE(journal.InProgress());
    EXPECT_EQ(journal.Clear(), JournalWrite::kNoSale);
}

TEST(SaleJournalTest, ATokenWhoseEjectIsCommandedTakesTheNextPlaceUntilItsDeliveryIsConfirmed) {
    RecordingJournalFile file;
    SaleJournal journal(file);
    (void)journal.Open();
    EXPECT_EQ(journal.TokenEjecting(Token(5, 20)), JournalWrite::kNoSale);
    ASSERT_EQ(journal.Begin(31, 40, 2), JournalWrite::kSaved);
    // The token goes to the place at index delivered, here 0, while delivered itself stays 0. Its
    // serial is therefore on file before anyone knows whether the token came out.
    ASSERT_EQ(journal.TokenEjecting(Token(5, 20)), JournalWrite::kSaved);
    EXPECT_EQ(file.saved.back().ejecting, 1);
    EXPECT_EQ(file.saved.back().delivered, 0);
    EXPECT_EQ(file.saved.back().tokens[0].serialLsb, 5u);
    // Not booked while unconfirmed.
    EXPECT_EQ(PlanSaleRecovery(file.saved.back(), 0).tokens, 0);
    // The confirmation turns the same place from ejecting into delivered: the count goes from 0 to
    // 1, and index 1 becomes the next free place.
    ASSERT_EQ(journal.TokenDelivered(Token(5, 20)), JournalWrite::kSaved);
    EXPECT_EQ(file.saved.back().ejecting, 0);
    EXPECT_EQ(file.saved.back().delivered, 1);
    // The second eject must not overwrite tokens[0], which now belongs to a delivered token with
    // serial 5; serial 6 lands at index 1.
    ASSERT_EQ(journal.TokenEjecting(Token(6, 20)), JournalWrite::kSaved);
    EXPECT_EQ(file.saved.back().tokens[0].serialLsb, 5u);
    EXPECT_EQ(file.saved.back().tokens[1].serialLsb, 6u);
}

TEST(SaleJournalTest, ARefusedSaveIsReportedAndTheNextSaleHasANewNumber) {
    RecordingJournalFile file;
    SaleJournal journal(file);
    (void)journal.Open();
    ASSERT_EQ(journal.Begin(31, 20, 1), JournalWrite::kSaved);
    // Copied by value, because the saves that follow may move the vector's elements.
    const std::uint32_t first = file.saved.back().sale;
    file.refuse = true;
    // kFailed tells the caller that the coin is not on file; the last good image is still the one
    // from Begin.
    EXPECT_EQ(journal.Taken(10, true), JournalWrite::kFailed);
    file.refuse = false;
    ASSERT_EQ(journal.Clear(), JournalWrite::kSaved);
    // The number has to move on although Clear wrote a 0 in between, so that two sales can be told
    // apart. The amount starts at 0 again, without the 10 from the failed step.
    ASSERT_EQ(journal.Begin(31, 20, 1), JournalWrite::kSaved);
    EXPECT_NE(file.saved.back().sale, first);
    EXPECT_EQ(file.saved.back().inserted, 0);
}

TEST(SaleJournalTest, TheContextFileKeepsTheSaleForTheNextRun) {
    testsupport::TestRoot root;
    std::filesystem::create_directories(root.Bin());
    // The normal path is relative, so Bin must exist and be the working directory before the
    // context file is used; "..\Data\Context" then falls inside the test root, where the file is
    // looked for below.
    std::filesystem::current_path(root.Bin());
    ASSERT_EQ(CContextFile::SetNormalPath("..\\Data\\Context"), 0);
    ASSERT_EQ(CContextFile::SetBackupPath("D:\\KIV\\Data"), 0);
    {
        // The inner scope destroys the journal and its file object, which stands for the end of
        // one run. The pair built afterwards starts with no memory of the sale and has to load it.
        SaleJournalContextFile file;
        SaleJournal journal(file);
        EXPECT_EQ(journal.Open().sale, 0u);
        ASSERT_EQ(journal.Begin(31, 20, 1), JournalWrite::kSaved);
        ASSERT_EQ(journal.Taken(10, true), JournalWrite::kSaved);
        ASSERT_EQ(journal.TokenDelivered(Token(0x1234, 20)), JournalWrite::kSaved);
    }
    EXPECT_TRUE(std::filesystem::exists(root.Path() / "Data/Context/SaleJournal.dat"));
    SaleJournalContextFile file;
    SaleJournal journal(file);
    const SaleJournalImage& left = journal.Open();
    EXPECT_NE(left.sale, 0u);
    EXPECT_EQ(left.inserted, 10);
    EXPECT_EQ(left.delivered, 1);
    EXPECT_EQ(left.tokens[0].serialLsb, 0x1234u);
    ASSERT_EQ(journal.Clear(), JournalWrite::kSaved);
    // The cleared state must reach the disk as well, or a later start would find the finished sale
    // again and try to recover it.
    SaleJournalContextFile again;
    SaleJournal reopened(again);
    EXPECT_EQ(reopened.Open().sale, 0u);
}

TEST(SaleRecoveryTest, WhatThePassengerIsStillOwedIsClaimedAndEachDeliveredTokenRecorded) {
    struct Case {
        const char* name;
        std::int32_t inserted;
        std::int32_t delivered;
        // Number of delivered tokens, taken from the front, that carry the counted mark; it must
        // not exceed delivered.
        std::int32_t counted;
        std::int32_t returned;
        std::int32_t escrowReturned;
        // The four values in each row are tokens, tokensValue, uncounted and claim, in that order.
        SaleRecoveryPlan expected;
    };
    // A sale of two tokens of 20.
    const Case cases[] = {
        {"the coin in the escrow went back", 10, 0, 0, 0, 10, {0, 0, 0, 0}},
        {"an escrow that did not go back is claimed", 10, 0, 0, 0, 0, {0, 0, 0, 10}},
        {"one token of two delivered: the rest claimed", 50, 1, 1, 0, 0, {1, 20, 0, 30}},
        {"both delivered, the change half paid", 50, 2, 1, 5, 0, {2, 40, 1, 5}},
        {"both delivered, the change paid", 50, 2, 2, 10, 0, {2, 40, 0, 0}},
        {"a token delivered, then the escrow went back", 40, 1, 0, 0, 40, {1, 20, 1, 0}},
        {"a token delivered and its change not paid", 50, 1, 0, 0, 0, {1, 20, 1, 30}},
    };
    // The claim is the money inserted less the delivered tokens, the change returned and the
    // escrow returned: 50 - 40 - 5 = 5 in the half-paid row. Where a token was delivered and the
    // escrow went back, 40 - 20 - 40 would be -20, and the claim is held at 0.
    for (const Case& c : cases) {
        SaleJournalImage image;
        image.sale = 3;
        image.price = 40;
        image.requested = 2;
        image.inserted = c.inserted;
        image.delivered = c.delivered;
        image.returned = c.returned;
        // With delivered 2 and counted 1, tokens[0] gets the mark and tokens[1] does not, which is
        // the one uncounted token the plan has to report.
        for (std::int32_t i = 0; i < c.delivered; ++i) {
            image.tokens[i] = Token(static_cast<std::uint32_t>(i + 1), 20);
            image.tokens[i].counted = i < c.counted ? 1 : 0;
        }
        const SaleRecoveryPlan plan = PlanSaleRecovery(image, c.escrowReturned);
        EXPECT_EQ(plan.tokens, c.expected.tokens) << c.name;
        EXPECT_EQ(plan.tokensValue, c.expected.tokensValue) << c.name;
        EXPECT_EQ(plan.uncounted, c.expected.uncounted) << c.name;
        EXPECT_EQ(plan.claim, c.expected.claim) << c.name;
    }
    // A default image holds no sale and no money, so 10 back from the escrow must give 0 and not a
    // negative claim.
    EXPECT_EQ(PlanSaleRecovery(SaleJournalImage{}, 10).claim, 0);
}

// The escrow goes back only when no token of the sale went out or may have: a token delivered, or
// one whose eject was commanded, makes it the sale's money, and the unconfirmed token is neither
// recorded nor claimed.
TEST(SaleRecoveryTest, TheEscrowGoesBackOnlyWhenNoTokenOfTheSaleMayHaveGoneOut) {
    RecordingJournalFile file;
    SaleJournal journal(file);
    (void)journal.Open();
    ASSERT_EQ(journal.Begin(31, 40, 2), JournalWrite::kSaved);
    // One note of 40 pays for both tokens. No eject has been commanded yet, so the escrow may
    // still go back.
    ASSERT_EQ(journal.Taken(40, false), JournalWrite::kSaved);
    EXPECT_TRUE(EscrowGoesBack(journal.Image()));
    ASSERT_EQ(journal.TokenEjecting(Token(1, 20)), JournalWrite::kSaved);
    EXPECT_FALSE(EscrowGoesBack(journal.Image()));
    // The unconfirmed 20 is taken off the 40 inserted even though no token is recorded, leaving a
    // claim of 20. Claiming all 40 could pay back a token the passenger already holds.
    SaleRecoveryPlan plan = PlanSaleRecovery(journal.Image(), 0);
    EXPECT_EQ(plan.tokens, 0);
    EXPECT_EQ(plan.unconfirmedValue, 20);
    EXPECT_EQ(plan.claim, 20) << "the second token's price";
    ASSERT_EQ(journal.TokenDelivered(Token(1, 20)), JournalWrite::kSaved);
    EXPECT_FALSE(EscrowGoesBack(journal.Image()));
    // The confirmation moves the 20 from unconfirmedValue to the delivered tokens. It is deducted
    // once either way, so the claim stays at 20.
    plan = PlanSaleRecovery(journal.Image(), 0);
    EXPECT_EQ(plan.unconfirmedValue, 0);
    EXPECT_EQ(plan.claim, 20);
}

// The escrow's move is in the journal before it is asked, and its answer books it once: a start
// after a cut between the two finds the move pending.
TEST(SaleRecoveryTest, TheEscrowsMoveIsJournalledBeforeItIsAskedAndBookedOnceAnswered) {
    RecordingJournalFile file;
    SaleJournal journal(file);
    (void)journal.Open();
    EXPECT_EQ(journal.EscrowSettling(10, true), JournalWrite::kNoSale);
    // A move of the escrow needs a sale to be booked on, so the 15 found is first made into one;
    // without it the call above answered kNoSale.
    ASSERT_EQ(journal.BeginUnjournalled(15), JournalWrite::kSaved);
    ASSERT_EQ(journal.RecoveryBegin(701, 5000), JournalWrite::kSaved);
    // The amount and its direction go into the pending fields, while escrowReturned stays 0 until
    // the answer is known.
    ASSERT_EQ(journal.EscrowSettling(15, true), JournalWrite::kSaved);
    EXPECT_EQ(file.saved.back().recovery.escrowPending, 15);
    EXPECT_EQ(file.saved.back().recovery.pendingPayBack, 1);
    EXPECT_EQ(file.saved.back().recovery.escrowReturned, 0);

    // A second journal on the same file object plays the restart: it loads the last image, with
    // the 15 still pending.
    SaleJournal next(file);
    EXPECT_EQ(next.Open().recovery.escrowPending, 15);
    // The answer splits the 15 into 10 returned and 5 encashed and clears both pending fields, so
    // a further start has no move left to book a second time.
    ASSERT_EQ(next.EscrowSettled(10, 5), JournalWrite::kSaved);
    const SaleJournalRecovery& recovery = file.saved.back().recovery;
    EXPECT_EQ(recovery.escrowPending, 0);
    EXPECT_EQ(recovery.pendingPayBack, 0);
    EXPECT_EQ(recovery.escrowReturned, 10);
    EXPECT_EQ(recovery.escrowEncashed, 5);
    // The returned part lowers the claim and the encashed part does not: 15 - 10 = 5 is still
    // owed.
    EXPECT_EQ(PlanSaleRecovery(file.saved.back(), recovery.escrowReturned).claim, 5);
}

TEST(SaleRecoveryTest, AStartAfterACutDuringTheRecoveryKeepsItsFirstRecordAndTheEscrowTheEarlierStartSettled) {
    RecordingJournalFile file;
    SaleJournal journal(file);
    (void)journal.Open();
    ASSERT_EQ(journal.Begin(31, 40, 2), JournalWrite::kSaved);
    ASSERT_EQ(journal.Taken(50, false), JournalWrite::kSaved);
    ASSERT_EQ(journal.TokenDelivered(Token(1, 20)), JournalWrite::kSaved);
    ASSERT_EQ(journal.TokenDelivered(Token(2, 20)), JournalWrite::kSaved);
    ASSERT_EQ(journal.RecoveryBegin(701, 5000), JournalWrite::kSaved);
    ASSERT_EQ(journal.EscrowSettled(10, 0), JournalWrite::kSaved);

    // The next start: the escrow is empty now, the mark stays as the first start left it.
    SaleJournal next(file);
    EXPECT_EQ(next.Open().recovery.started, 1);
    // The second start offers 702 and 6000, but a recovery already begun keeps 701 and 5000.
    // Replacing the mark would lose the point from which records already written are counted.
    ASSERT_EQ(next.RecoveryBegin(702, 6000), JournalWrite::kSaved);
    const SaleJournalRecovery& recovery = next.Image().recovery;
    EXPECT_EQ(recovery.firstRecord, 701u);
    EXPECT_EQ(recovery.time, 5000u);
    EXPECT_EQ(recovery.escrowReturned, 10);
    // The argument is an index, not a count: 1 marks the second token and leaves tokens[0]
    // unmarked. Index 2 is past the two delivered tokens, so it is answered with kNoSale.
    ASSERT_EQ(next.TokenCountedAt(1), JournalWrite::kSaved);
    EXPECT_EQ(next.TokenCountedAt(2), JournalWrite::kNoSale);
    ASSERT_EQ(next.RecoveryIncidentWritten(), JournalWrite::kSaved);
    EXPECT_EQ(file.saved.back().tokens[0].counted, 0);
    EXPECT_EQ(file.saved.back().tokens[1].counted, 1);
    EXPECT_EQ(file.saved.back().recovery.incident, 1);

    // 50 inserted less two tokens of 20 and the 10 the earlier start returned leaves no claim, so
    // the plan consists of two token records.
    const SaleRecoveryPlan plan = PlanSaleRecovery(next.Image(), recovery.escrowReturned);
    EXPECT_EQ(plan.claim, 0);
    struct Case {
        std::uint32_t lastRecord;
        std::int32_t written;
    };
    // The result is lastRecord - 701 + 1, held between 0 and the number of planned records. 700
    // gives 0, 701 gives 1 and 702 gives 2; 750 still gives 2, because later records belong to
    // something else.
    for (const Case c : {Case{0, 0}, Case{699, 0}, Case{700, 0}, Case{701, 1}, Case{702, 2}, Case{750, 2}})
        EXPECT_EQ(RecoveredRecordsWritten(next.Image(), plan, c.lastRecord), c.written) << c.lastRecord;
    // Without the recovery mark there is no first record to count from, so even 702 yields 0.
    SaleJournalImage unmarked = next.Image();
    unmarked.recovery = {};
    EXPECT_EQ(RecoveredRecordsWritten(unmarked, plan, 702), 0);
}

TEST(SaleRecoveryTest, MoneyInTheEscrowOfNoJournalledSaleBecomesASaleOfThatMoney) {
    RecordingJournalFile file;
    SaleJournal journal(file);
    (void)journal.Open();
    // The money found becomes the inserted amount of a new sale, and the recovery is not yet
    // marked as started; that takes a separate RecoveryBegin.
    ASSERT_EQ(journal.BeginUnjournalled(15), JournalWrite::kSaved);
    const SaleJournalImage& image = file.saved.back();
    EXPECT_NE(image.sale, 0u);
    EXPECT_EQ(image.inserted, 15);
    EXPECT_EQ(image.recovery.started, 0);
    EXPECT_TRUE(EscrowGoesBack(image));
    // Nothing was delivered or ejected, so the whole 15 is owed; with 10 given back by the escrow,
    // 5 remains to be claimed.
    EXPECT_EQ(PlanSaleRecovery(image, 10).claim, 5);
}

}  // namespace
