// The banknote operations over the fake recycler and bill dispenser drivers:
// the recycler's cash-in commands and the note refund from the cassettes.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "tests/rororoduz/BoxFixture.h"
#include "tests/rororoduz/F56Answer.h"

namespace {

using Pieces = std::map<std::uint32_t, std::uint32_t>;
using Calls = std::vector<std::string>;

// Prepare declares these for every test, and the expected counts below rely on their starting at
// 0.
constexpr const char* kTrashVariables[] = {
    "CURRENT_TRASH_BILLS",      "TRASH_BILLS_0", "TRASH_BILLS_1", "TOTAL_TRASH_BILLS", "TOTAL_TRASH_BILLS_0_VALUE",
    "TOTAL_TRASH_BILLS_1_VALUE"};

// LightOn and LightOff are plain functions with no fixture to write to, so their counts live at
// namespace scope. They survive from one test to the next, which is why a test that reads them
// sets them to 0 first.
std::atomic<int> g_lightsOn{0};
std::atomic<int> g_lightsOff{0};
bool LightOn() { return ++g_lightsOn, true; }
bool LightOff() { return ++g_lightsOff, true; }

// A test first scripts the fake drivers' answers, then calls the peripheral, and last compares the
// outputs with the driver calls, host variables, alarms and traces. The accessors reach the
// drivers through the factory that the peripheral was built with.
class BanknoteOperations : public BoxFixture {
protected:
    void SetUp() override { Prepare(); }
    // A fresh peripheral (without its recycler driver when the factory omits it) whose
    // cassettes of note types 3 (100) and 5 (500) hold 20 and 30 notes.
    void Prepare() {
        // Dropping the old peripheral makes the next Periph() build a new one, so a driver omitted
        // from the factory in the meantime is really absent.
        m_periph.reset();
        CRororoduzPeriph& periph = Periph();
        const std::int32_t values[2] = {100, 500};
        const std::int32_t types[2] = {3, 5};
        for (int i = 0; i < 2; ++i) {
            CHopperFidiciary* box = periph.Boxes().BNDispenser(i);
            box->SetContentValue(values[i]);
            box->SetItemType(types[i]);
            box->SetNbItem(i == 0 ? 20 : 30, false);
            m_host.DeclareVariable(Box("_BNDispenserHopper" + std::to_string(i)), "CoinValue", values[i]);
        }
        for (const char* name : kTrashVariables) m_host.DeclareVariable(kPeriph, name);
        // A start value other than 0 lets the tests tell a count that was cleared from one that
        // was left alone.
        periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.txNoteCount = 3; });
        periph.SetDioEntry(&DioEntryPoints::SendOnBnaLight, LightOn);
        periph.SetDioEntry(&DioEntryPoints::SendOffBnaLight, LightOff);
    }

    // Dereferences the factory's driver, so it is called only in cases that did not omit it.
    CFakeBNA6& Recycler() { return *m_factory.BNA6(); }
    CFakeBNA_F56& Dispenser() { return *m_factory.BNA_F56(); }
    std::int32_t Var(const char* name) const { return m_host.Variable(kPeriph, name); }
    bool OutOfService(int cassette) { return Periph().Boxes().BNDispenser(cassette)->IsAlarmSet("ALARM_OUTOFSERVICE"); }
    std::int32_t Count(int cassette) { return Periph().Boxes().BNDispenser(cassette)->GetNbItem(); }
    // The arguments run delivered then rejected, first for cassette 0 and then for cassette 1:
    // Record(true, 1, 1, 1, 2) is one note out of each, with one and two rejected.
    static F56CommandResult Record(bool positive, int d1 = 0, int r1 = 0, int d2 = 0, int r2 = 0) {
        return periphtest::F56Answer(positive, d1, r1, d2, r2, false);
    }
    // The eject-back leaves `eject` instead of the dispense's record.
    void EjectAnswers(const F56CommandResult& eject) {
        // The hook swaps the record only when the eject is called, so the dispense before it still
        // leaves its own. The lambda copies `eject`, because it is called long after the caller's
        // temporary is gone.
        Dispenser().Script().SetHook([this, eject](const std::string& call) {
            if (call.rfind("SendEjectBack", 0) == 0) Dispenser().SetCommandResult(eject);
        });
    }
    // Takes the number of notes asked of each cassette. Tests that do not need the amount or the
    // pieces pass null for them.
    bool Refund(std::uint32_t c1, std::uint32_t c2, std::uint32_t* amount, Pieces* pieces) {
        const std::uint32_t notes[2] = {c1, c2};
        return Periph().RealModebanknoteRefund(notes, amount, pieces);
    }
};

// ---- The recycler's cash-in ----

enum class Op { Open, Close, Encash, PayBack, GiveBack };

struct RecyclerCase {
    const char* name;
    Op op;
    // Used both to script the driver's answer and as the single call expected from it.
    const char* command;
    bool answer;  // the recycler's result; ignored without a driver
    bool driver;
    bool result;
    // The output starts at 77, so 0 here means that the operation wrote it. Open, Close and
    // GiveBack have no amount to return, and the test sets it to 0 for them.
    std::uint32_t amount;
    // It starts at 3. A refused PayBack still clears it, whereas a refused GiveBack keeps it,
    // although both send BNA_Return.
    std::uint32_t txCount;  // m_ulTxNoteCount afterwards
    // The light goes on only if the recycler accepted the opening, but it goes off on closing even
    // when the command was refused or there is no driver.
    int lightsOn, lightsOff;
};

void PrintTo(const RecyclerCase& c, std::ostream* out) { *out << c.name; }

class RecyclerCommands : public BanknoteOperations, public ::testing::WithParamInterface<RecyclerCase> {};

// One body serves all operations, so the row has to state every effect, including the ones that
// must not happen.
TEST_P(RecyclerCommands, ResultAmountAndCount) {
    const RecyclerCase& c = GetParam();
    if (!c.driver) {
        // SetUp has already built a peripheral with the driver, so after the omission it must be
        // built again.
        m_factory.Omit(FakeDriver::BNA6);
        Prepare();
    }
    CRororoduzPeriph& periph = Periph();
    if (c.driver) {
        Recycler().Script().SetResult(c.command, c.answer);
        // Set in every case with a driver, so an operation that wrongly reported the returned
        // amount would show 1234.
        Recycler().SetPaybackAmount(1234);
    }
    g_lightsOn = g_lightsOff = 0;
    std::uint32_t amount = 77;
    bool result = false;
    switch (c.op) {
        case Op::Open:
            result = periph.RealModebanknoteOpen(false);
            amount = 0;
            break;
        case Op::Close:
            result = periph.RealModebanknoteClose();
            amount = 0;
            break;
        case Op::Encash:
            result = periph.RealModebanknoteEncash(&amount);
            break;
        case Op::PayBack:
            result = periph.RealModebanknotePayBack(&amount, 0);
            break;
        case Op::GiveBack:
            result = periph.RealModebanknoteSequestreGiveBack();
            amount = 0;
            break;
    }
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(amount, c.amount);
    EXPECT_EQ(periph.PaymentState().txNoteCount, c.txCount);
    EXPECT_EQ(g_lightsOn.load(), c.lightsOn);
    EXPECT_EQ(g_lightsOff.load(), c.lightsOff);
    // Comparing the whole list proves that exactly one command was sent, with no retry and no
    // extra query.
    if (c.driver) {
        EXPECT_EQ(Recycler().Script().Calls(), Calls{std::string(c.command) + "()"});
    }
    if (c.op == Op::Encash) {
        // The encash refreshes the out-of-service alarm whatever its outcome, even without a
        // driver; the command's own result is traced only when there is one.
        EXPECT_FALSE(Traces("UpdateBnaOOSAlarm").empty());
        if (c.driver) {
            EXPECT_TRUE(Traced("BNA_StopPayment", c.result ? "Success" : "Failure"));
        }
    }
    // Comparing for equality also demands that these lines are absent from the other operations
    // and from failed ones.
    EXPECT_EQ(Traced("RealModebanknotePayBack", "PaybackAmount[1234]"), c.op == Op::PayBack && c.result);
    EXPECT_EQ(Traced("RealModebanknoteOpen", "l_result = true"), c.op == Op::Open && c.result);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Banknote, RecyclerCommands, ::testing::Values(
    //           name                op            command             answer driver result amount tx on off
    RecyclerCase{"open",             Op::Open,     "BNA_StartPayment", true,  true,  true,  0,     3, 1, 0},
    RecyclerCase{"open_refused",     Op::Open,     "BNA_StartPayment", false, true,  false, 0,     3, 0, 0},
    RecyclerCase{"open_no_driver",   Op::Open,     "BNA_StartPayment", true,  false, false, 0,     3, 0, 0},
    RecyclerCase{"close",            Op::Close,    "BNA_Cancel",       true,  true,  true,  0,     3, 0, 1},
    RecyclerCase{"close_refused",    Op::Close,    "BNA_Cancel",       false, true,  false, 0,     3, 0, 1},
    RecyclerCase{"close_no_driver",  Op::Close,    "BNA_Cancel",       true,  false, false, 0,     3, 0, 1},
    // The encash never reports an amount: the box reports count the notes.
    RecyclerCase{"encash",           Op::Encash,   "BNA_StopPayment",  true,  true,  true,  0,     0, 0, 0},
    RecyclerCase{"encash_refused",   Op::Encash,   "BNA_StopPayment",  false, true,  false, 0,     3, 0, 0},
    RecyclerCase{"encash_no_driver", Op::Encash,   "BNA_StopPayment",  true,  false, false, 0,     3, 0, 0},
    RecyclerCase{"payback",          Op::PayBack,  "BNA_Return",       true,  true,  true,  1234,  0, 0, 0},
    RecyclerCase{"payback_refused",  Op::PayBack,  "BNA_Return",       false, true,  false, 0,     0, 0, 0},
    RecyclerCase{"payback_no_driver",Op::PayBack,  "BNA_Return",       true,  false, false, 0,     3, 0, 0},
    RecyclerCase{"giveback",         Op::GiveBack, "BNA_Return",       true,  true,  true,  0,     0, 0, 0},
    RecyclerCase{"giveback_refused", Op::GiveBack, "BNA_Return",       false, true,  false, 0,     3, 0, 0},
    RecyclerCase{"giveback_no_driver",Op::GiveBack,"BNA_Return",       true,  false, false, 0,     3, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// ---- The note refund ----

TEST_F(BanknoteOperations, ARefundOfNothingEjectsThePreparedNotes) {
    CRororoduzPeriph& periph = Periph();
    // Stands for three notes of 100 already prepared before the refund; amount and pieces are
    // separate fields and must be set to match.
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.notePreparedAmount = 300; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.noteRefundPieces = {{100, 3}}; });
    // The eject's own counts are not read: the notes are those of the dispense (none).
    Dispenser().SetCommandResult(Record(true, 5, 0, 1, 0));
    std::uint32_t amount = 0;
    Pieces pieces;
    EXPECT_TRUE(Refund(0, 0, &amount, &pieces));
    // With nothing asked of either cassette no SendBillCount goes out, only the eject that hands
    // over the prepared notes.
    EXPECT_EQ(Dispenser().Script().Calls(), Calls{"SendEjectBack()"});
    EXPECT_EQ(amount, 300u);
    EXPECT_EQ(pieces, (Pieces{{100, 3}}));
    // The scripted record claims 5 and 1 notes, yet the cassettes stay at 20 and 30 because it
    // belongs to the eject.
    EXPECT_EQ(Count(0), 20);
    EXPECT_EQ(Count(1), 30);
    EXPECT_FALSE(OutOfService(0));
    EXPECT_FALSE(OutOfService(1));
    EXPECT_TRUE(Traced("RealModebanknoteRefund", "RefundAmount[300]"));
}

TEST_F(BanknoteOperations, ACassetteThatGaveLessThanAskedIsOutOfService) {
    CRororoduzPeriph& periph = Periph();
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.notePreparedAmount = 50; });
    // Two and one notes are asked for, but the second cassette answers with none.
    Dispenser().SetCommandResult(Record(true, 2, 0, 0, 0));
    std::uint32_t amount = 0;
    Pieces pieces;
    EXPECT_TRUE(Refund(2, 1, &amount, &pieces));
    // The first two arguments are the asked counts, and the eject follows the dispense even though
    // it fell short.
    EXPECT_EQ(Dispenser().Script().Calls(), (Calls{"SendBillCount(2, 1, 3, 3, 2, 2)", "SendEjectBack()"}));
    // Two delivered notes plus the 50 prepared. The pieces below hold only the delivered notes,
    // since no prepared pieces were set.
    EXPECT_EQ(amount, 2u * 100 + 50);
    EXPECT_EQ(pieces, (Pieces{{100, 2}}));
    EXPECT_EQ(Count(0), 18);
    EXPECT_EQ(Count(1), 30);
    EXPECT_FALSE(OutOfService(0));
    EXPECT_TRUE(OutOfService(1));
    // A short delivery puts the cassette out of service but raises no device error event, because
    // the dispenser's answer was positive.
    EXPECT_TRUE(AutoEvents(cash::EVT_DEVICE_ERROR).empty());
}

TEST_F(BanknoteOperations, RejectedNotesGoToTheTrashCounters) {
    Dispenser().SetCommandResult(Record(true, 1, 1, 1, 2));
    std::uint32_t amount = 0;
    EXPECT_TRUE(Refund(1, 1, &amount, nullptr));
    // Only delivered notes are refunded; the three rejected ones do not add to the amount.
    EXPECT_EQ(amount, 100u + 500u);
    EXPECT_EQ(Var("TRASH_BILLS_0"), 1);
    EXPECT_EQ(Var("TRASH_BILLS_1"), 2);
    // The TRASH_BILLS counters and CURRENT_TRASH_BILLS count notes, while the TOTAL ones hold
    // money: 100 + 1000 = 1100.
    EXPECT_EQ(Var("TOTAL_TRASH_BILLS"), 1 * 100 + 2 * 500);
    EXPECT_EQ(Var("CURRENT_TRASH_BILLS"), 3);
    EXPECT_EQ(Var("TOTAL_TRASH_BILLS_0_VALUE"), 100);
    EXPECT_EQ(Var("TOTAL_TRASH_BILLS_1_VALUE"), 1000);
    // Delivered and rejected notes both left the cassettes.
    EXPECT_EQ(Count(0), 18);
    // 30 less one delivered and two rejected.
    EXPECT_EQ(Count(1), 27);
    EXPECT_FALSE(Periph().GetAlarmState("ALARM_BNDISPENSER_TRASHBOXFULL"));
}

TEST_F(BanknoteOperations, TheTrashBoxIsFullAtItsMaximum) {
    CRororoduzPeriph& periph = Periph();
    EXPECT_EQ(periph.Settings().bdMaxTrash, 30u);
    // Starts two notes short of the maximum, and each refund below rejects one. At 29 the alarm
    // must stay off; at 30 it must be on, so reaching the maximum is enough.
    m_host.DeclareVariable(kPeriph, "CURRENT_TRASH_BILLS", 28);
    Dispenser().SetCommandResult(Record(true, 1, 1));
    EXPECT_TRUE(Refund(1, 0, nullptr, nullptr));
    EXPECT_EQ(Var("CURRENT_TRASH_BILLS"), 29);
    EXPECT_FALSE(periph.GetAlarmState("ALARM_BNDISPENSER_TRASHBOXFULL"));
    EXPECT_TRUE(Refund(1, 0, nullptr, nullptr));
    EXPECT_EQ(Var("CURRENT_TRASH_BILLS"), 30);
    EXPECT_TRUE(periph.GetAlarmState("ALARM_BNDISPENSER_TRASHBOXFULL"));
}

TEST_F(BanknoteOperations, AFailedEjectSetsTheDriversFlagAndLeavesTheResult) {
    Dispenser().SetCommandResult(Record(true, 2, 0, 1, 0));
    // The dispense is positive and only the eject fails, which separates the two failures.
    EjectAnswers(Record(false));
    std::uint32_t amount = 9;
    Pieces pieces;
    EXPECT_TRUE(Refund(2, 1, &amount, &pieces));
    EXPECT_TRUE(Dispenser().IsEjectBackFailed());
    // The notes were not handed over, so the amount is overwritten with 0 and no pieces are
    // reported, though the call still returns true.
    EXPECT_EQ(amount, 0u);
    EXPECT_TRUE(pieces.empty());
    EXPECT_TRUE(OutOfService(0));
    EXPECT_TRUE(OutOfService(1));
    // This line carries the dispense's counts, so they have to be kept from before the eject
    // replaced the record.
    EXPECT_TRUE(Traced("RealModebanknoteRefund SendEjectBack Resulte Error",
                       "Error NB_1[2] NB_2[1] NB1_Reject[0] NB2_Reject[0]"));
    // The eject's own record goes to the device error report.
    EXPECT_TRUE(Traced("RaiseF56ErrorCode", "F56Event[5]CmdResult[0]ErrorList[0]Error[00][00]"));
    EXPECT_EQ(AutoEvents(cash::EVT_DEVICE_ERROR).size(), 1u);
    // The notes left the cassettes even though the customer did not get them: 20 - 2 = 18 and 30 -
    // 1 = 29.
    EXPECT_EQ(Count(0), 18);
    EXPECT_EQ(Count(1), 29);
}

TEST_F(BanknoteOperations, DispenseFailures) {
    // Not answered: both cassettes out of service, the dispenser disconnected, the eject still tried.
    Dispenser().Script().SetResult("SendBillCount", false);
    Dispenser().SetCommandResult(Record(true));
    std::uint32_t amount = 0;
    EXPECT_TRUE(Refund(1, 1, &amount, nullptr));
    EXPECT_TRUE(OutOfService(0));
    EXPECT_TRUE(OutOfService(1));
    EXPECT_TRUE(Periph().GetAlarmState("ALARM_HOPPERDISPENSER_DISCONNECTED"));
    EXPECT_EQ(Dispenser().Script().Count("SendEjectBack"), 1);
    // Without an answer no notes are known to have moved, so the stock is left as it was.
    EXPECT_EQ(Count(0), 20);
    EXPECT_TRUE(AutoEvents(cash::EVT_DEVICE_ERROR).empty());

    // Answered negative after moving notes: false, out of service, a device error.
    m_periph.reset();
    // Builds a new peripheral, so the alarms and stock of the first half do not carry over into
    // the second.
    SetUp();
    Dispenser().Script().SetResult("SendBillCount", true);
    Dispenser().SetCommandResult(Record(false, 1, 0, 0, 0));
    EjectAnswers(Record(true));
    EXPECT_FALSE(Refund(1, 1, &amount, nullptr));
    EXPECT_TRUE(OutOfService(0));
    EXPECT_TRUE(OutOfService(1));
    EXPECT_TRUE(Traced("RealModebanknoteRefund", "Error NB_1[1] NB_2[0] NB1_Reject[0] NB2_Reject[0]"));
    EXPECT_EQ(AutoEvents(cash::EVT_DEVICE_ERROR).size(), 1u);
    // Despite the false result the one note that was delivered and ejected is still reported, and
    // cassette 0 drops from 20 to 19.
    EXPECT_EQ(amount, 100u);
    EXPECT_EQ(Count(0), 19);
}

TEST_F(BanknoteOperations, ACassetteNeverCountsBelowZero) {
    // 15 delivered and 10 rejected make 25 notes out of a cassette that held 20, which gives the
    // -5 in the trace. The trace counts cassettes from 1, so "Cassette 1" is index 0 here.
    Dispenser().SetCommandResult(Record(true, 15, 10));
    std::uint32_t amount = 0;
    EXPECT_TRUE(Refund(15, 0, &amount, nullptr));
    EXPECT_EQ(Count(0), 0);
    EXPECT_TRUE(Traced("RealModebanknoteRefund", "Cassette 1 counted -5 notes: kept at 0"));
}

TEST_F(BanknoteOperations, CassettesOfOneValueTakeThePreparedNotesOnce) {
    CRororoduzPeriph& periph = Periph();
    // Both cassettes now hold notes of 100, so their deliveries fall under the same key of the
    // pieces map.
    periph.Boxes().BNDispenser(1)->SetItemType(3);
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.noteRefundPieces = {{100, 4}}; });
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.notePreparedAmount = 400; });
    Dispenser().SetCommandResult(Record(true, 1, 0, 2, 0));
    std::uint32_t amount = 0;
    Pieces pieces;
    EXPECT_TRUE(Refund(1, 2, &amount, &pieces));
    EXPECT_EQ(amount, 3u * 100 + 400);
    // 1 + 2 delivered and 4 prepared make 7. Adding the prepared notes once for each cassette of
    // that value would give 11.
    EXPECT_EQ(pieces, (Pieces{{100, 7}}));
}

}  // namespace
