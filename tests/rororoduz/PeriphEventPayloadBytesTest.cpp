// The payment events' data blocks byte for byte, as the host's decoder finds
// them; the expected bytes are written out, not built from the records.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/Event.h"
#include "rororoduz/src/fiduciaryautomaton/FidAutoNotification.h"
#include "Services/Inta/CashCodes.h"
#include "tests/rororoduz/BoxFixture.h"
#include "tests/support/CashPayloadBytes.h"

namespace {

using namespace cashbytes;

// Hand-made automaton notifications go into the peripheral, and the data block of the event it
// raises is compared with fixed bytes. Make builds the notification, a test adds piece lists where
// it needs them, and LastData reads the newest event of a code straight after the call, without
// waiting. The last test works the other way round: it gives a block the peripheral produced, and
// then damaged copies of it, to the payload reader.
class PeriphEventPayloadBytes : public BoxFixture {
protected:
    // Sets the four numbers and nothing else. Piece lists keep their default state, and a test
    // that needs them assigns them afterwards.
    static FidAutoNotification Make(std::uint32_t code, std::uint32_t result, std::uint32_t amount,
                                    std::uint32_t extra = 0) {
        FidAutoNotification n;
        n.Code = code;
        n.Result = result;
        n.Amount = amount;
        n.Extra = extra;
        return n;
    }
    // The data of the last automatic event of that code.
    Bytes LastData(std::uint32_t eventType) const {
        const auto events = AutoEvents(eventType);
        // EXPECT, since ASSERT cannot be used in a function that returns a value. The next line
        // therefore has to cope with an empty list itself, as back() on an empty vector is
        // undefined.
        EXPECT_FALSE(events.empty()) << eventType;
        return events.empty() ? Bytes{} : events.back().data;
    }
};

TEST_F(PeriphEventPayloadBytes, MoneyInsertedOverpaidByFifty) {
    // 100 due, a note of 150: still due 2^32 - 50.
    FidAutoNotification note = Make(FidAutoN_MoneyInserted, 1, 150, static_cast<std::uint32_t>(100 - 150));
    Periph().OnFidAutoNotification(&note);
    EXPECT_EQ(LastData(cash::EVT_MONEY_INSERTED), OverpaidNote());

    // LastData takes the newest event, so the second check reads this payment and not the note
    // above. The result 2 does not appear in the block as such: the field after the remaining
    // amount holds 3.
    FidAutoNotification qr = Make(FidAutoN_MoneyInserted, 2, 30, 0);
    Periph().OnFidAutoNotification(&qr);
    EXPECT_EQ(LastData(cash::EVT_MONEY_INSERTED), Cat({Words({0}), {3, 0, 0, 0}, Words({30}), {1, 0, 0, 0}}));
}

TEST_F(PeriphEventPayloadBytes, TransactionEndWithoutAndWithMoney) {
    // Nothing inserted, no map at all: an empty list whose offset is the end of the record.
    FidAutoNotification nothing = Make(FidAutoN_TransactionEnd, 70, 0);
    Periph().OnFidAutoNotification(&nothing);
    EXPECT_EQ(LastData(cash::EVT_TRANSACTION_END), EndWithNothing());

    // An exact payment of two coins of 10 and a note of 50, coins first.
    const RororoduzInsertedPieceMap money{{{1, 50}, 1}, {{0, 10}, 2}};
    FidAutoNotification paid = Make(FidAutoN_TransactionEnd, 70, 70);
    paid.InsertedMoney = money;
    Periph().OnFidAutoNotification(&paid);
    EXPECT_EQ(LastData(cash::EVT_TRANSACTION_END), EndPaidExactly());
}

TEST_F(PeriphEventPayloadBytes, PaybackListsCoinsBeforeNotes) {
    const RororoduzPieceMap coins{{10, 2}, {5, 1}};
    const RororoduzPieceMap notes{{100, 1}, {50, 1}};
    // The two lists add up to the amount: 2 x 10 + 5 = 25 in coins and 100 + 50 = 150 in notes,
    // 175 together.
    FidAutoNotification payback = Make(FidAutoN_PaybackResult, 1, 175, 175);
    payback.CoinsPaidBack = coins;
    payback.NotesPaidBack = notes;
    Periph().OnFidAutoNotification(&payback);
    EXPECT_EQ(LastData(cash::EVT_PAYBACK_REPORT), PaybackCoinsThenNotes());
}

TEST_F(PeriphEventPayloadBytes, PaymentMeansHoldThreeEmptyLists) {
    Periph().SendPaymentMeansAutoEvent(7, 8, 9);
    EXPECT_EQ(LastData(cash::EVT_PAYMENT_MEANS), NoPaymentMeans());
}

TEST_F(PeriphEventPayloadBytes, TheReaderRefusesTruncatedAndOverflowingBlocks) {
    const RororoduzInsertedPieceMap money{{{0, 10}, 2}, {{1, 50}, 1}};
    FidAutoNotification paid = Make(FidAutoN_TransactionEnd, 70, 70);
    paid.InsertedMoney = money;
    Periph().OnFidAutoNotification(&paid);
    const Bytes whole = LastData(cash::EVT_TRANSACTION_END);
    // The cuts and patches below index into this block up to byte 52, so a shorter one must end
    // the test here. 28 bytes of fixed part and two entries of 12 make 52.
    ASSERT_EQ(whole.size(), 52u);

    // Gives the number of entries, or nothing if either the fixed part or the list is refused.
    // Read accepts a block longer than the record, which it must, as the entries follow the
    // record.
    const auto entries = [](const Bytes& block) -> std::optional<std::size_t> {
        const cash::CPayloadReader reader(block.data(), block.size());
        const auto report = reader.Read<cash::RororoduzPaymentReport>();
        if (!report) return std::nullopt;
        const auto list = reader.List<cash::RororoduzMoneyEntry>(report->money);
        if (!list) return std::nullopt;
        return list->size();
    };
    // The intact block has to be readable first, or the refusals below would prove nothing.
    EXPECT_EQ(entries(whole), 2u);

    // The words at 8, 12 and 16 are the list's count, offset and element size. Three entries need
    // 28 + 36 = 64 bytes of 52. An entry at 48 would end at 60. The offset 2^32 - 8 plus 24 bytes
    // of entries wraps to 16 in 32 bits, which would look as if it fitted. Two elements of 8 would
    // fit as well, so the size itself has to be compared.
    struct Case {
        const char* name;
        std::size_t length;   // the block cut to this length
        std::size_t patchAt;  // a word of the slot rewritten; 0: none
        std::uint32_t patch;
    } const cases[] = {
        {"shorter than the fixed part", 27, 0, 0},
        {"last entry cut", 51, 0, 0},
        {"one entry more than the block holds", 52, 8, 3},
        {"first element past the end", 52, 12, 48},
        {"offset wrapping past 32 bits", 52, 12, 0xFFFFFFF8u},
        {"another element size", 52, 16, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that one case's patch does not reach the next.
        Bytes block(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(c.length));
        if (c.patchAt != 0) {
            const Bytes word = Words({c.patch});
            std::copy(word.begin(), word.end(), block.begin() + static_cast<std::ptrdiff_t>(c.patchAt));
        }
        EXPECT_FALSE(entries(block).has_value());
    }
}

}  // namespace
