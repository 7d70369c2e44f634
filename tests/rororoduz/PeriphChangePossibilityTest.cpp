// The change alarms as the stock and the devices move them, and the host's
// money-return question.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace {

using namespace std::chrono_literals;

// Checks whether change can be given, from the stock of notes and coins and the state of their
// devices. The note check and the coin check return a verdict and also move their own alarm, and
// the overall check turns the coin side's state into ALARM_REFUND_IMPOSSIBLE. The first fixture
// calls these checks directly, with a new peripheral for each table row; MoneyReturn starts a
// peripheral and asks the host's question. Both use HoldRefundCheck() to occupy the refund lock
// from a second thread.
class ChangePossibility : public BoxFixture {
protected:
    // A fresh peripheral for each case.
    CRororoduzPeriph& Fresh() {
        m_periph.reset();
        return Periph();
    }
    bool Alarm(const char* name) { return Periph().GetAlarmState(name); }
};

// The minimums belong to the cassettes by position: minimum100 to cassette 1 and minimum500 to
// cassette 2, whatever value the cassettes hold.
struct NoteCase {
    const char* name;
    std::int32_t cassette1, cassette2, minimum100, minimum500;
    bool out1, out2, connected, pool, initFail, synthetic, trashFull, trashOut;
    bool possible;     // what the note check returns
    bool alarmRaised;  // ALARM_NO_BILL_CHANGE afterwards
};

TEST_F(ChangePossibility, NoteCheckTable) {
    // One cassette at or above its minimum is enough, so 9 against 9 passes and 8 fails. A
    // disconnected dispenser counts as empty, which a minimum of 0 still accepts. Notes in the
    // pool and a failed init raise the alarm although the check returns true, so verdict and alarm
    // are separate columns. One cassette out of service still counts; only both out block the
    // check.
    const NoteCase cases[] = {
        {"cassette 1 at its minimum", 9, 0, 9, 1, false, false, true, false, false, false, false, false, true, false},
        {"one below, cassette 2 below", 8, 0, 9, 1, false, false, true, false, false, false, false, false, false, true},
        {"cassette 2 at its minimum", 0, 3, 9, 3, false, false, true, false, false, false, false, false, true, false},
        {"minimum 0 passes when empty", 0, 0, 9, 0, false, false, true, false, false, false, false, false, true, false},
        {"minimum 0 passes disconnected", 9, 9, 9, 0, false, false, false, false, false, false, false, false, true,
         false},
        {"disconnected counts as empty", 9, 9, 9, 1, false, false, false, false, false, false, false, false, false,
         true},
        {"notes in the pool", 9, 0, 9, 1, false, false, true, true, false, false, false, false, true, true},
        {"init failure", 9, 0, 9, 1, false, false, true, false, true, false, false, false, true, true},
        {"one cassette out still counts", 9, 0, 9, 1, true, false, true, false, false, false, false, false, true,
         false},
        {"both cassettes out", 9, 9, 9, 0, true, true, true, false, false, false, false, false, false, true},
        {"synthetic disable", 9, 0, 9, 0, false, false, true, false, false, true, false, false, false, true},
        {"trash box full", 9, 0, 9, 0, false, false, true, false, false, false, true, false, false, true},
        {"trash box out", 9, 0, 9, 0, false, false, true, false, false, false, false, true, false, true},
    };
    for (const NoteCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRororoduzPeriph& periph = Fresh();
        // The minimums take effect through LoadConfig(), so they must be in the host's
        // configuration before it is called.
        m_host.SetConfig(kPeriph, "Cnf_No_BILL_Change_100", std::to_string(c.minimum100));
        m_host.SetConfig(kPeriph, "Cnf_No_BILL_Change_500", std::to_string(c.minimum500));
        periph.LoadConfig();
        periph.Boxes().BNDispenser(0)->SetNbItem(c.cassette1, false);
        periph.Boxes().BNDispenser(1)->SetNbItem(c.cassette2, false);
        for (CHopperFidiciary* cassette : periph.Boxes().BNDispensers()) cassette->SetContentValue(100);
        if (c.out1) periph.Boxes().BNDispenser(0)->RaiseAlarm("ALARM_OUTOFSERVICE");
        if (c.out2) periph.Boxes().BNDispenser(1)->RaiseAlarm("ALARM_OUTOFSERVICE");
        m_factory.BNA_F56()->SetConnected(c.connected);
        m_factory.BNA_F56()->SetMediaInPool(c.pool);
        if (c.initFail) periph.SetAlarm("ALARM_BNDISPENSER_INIT_FAIL");
        if (c.synthetic) periph.SetAlarm("ALARM_SYNTH_BILL_DISPENSER_DISABLE");
        if (c.trashFull) periph.SetAlarm("ALARM_BNDISPENSER_TRASHBOXFULL");
        if (c.trashOut) periph.Boxes().BillTrash()->RaiseTrashAlarm("ALARM_EXTRACTED");
        // The call is what moves the alarm, so it has to come before the alarm is read.
        EXPECT_EQ(periph.IsBillRefundIsPossible(), c.possible);
        EXPECT_EQ(Alarm("ALARM_NO_BILL_CHANGE"), c.alarmRaised);
    }
}

TEST_F(ChangePossibility, BlockedNoteCheckTakesNoLockAndNamesItsFirstCause) {
    CRororoduzPeriph& periph = Periph();
    periph.SetAlarm("ALARM_BNDISPENSER_TRASHBOXFULL");
    for (CHopperFidiciary* cassette : periph.Boxes().BNDispensers()) {
        cassette->SetContentValue(100);
        // Two blocking causes are up at once, the full trash box and both cassettes out of
        // service, so that the trace shows which is named.
        cassette->RaiseAlarm("ALARM_OUTOFSERVICE");
    }
    // `held` tells the test that the lock is taken, and `release` keeps it taken until the check
    // has returned. Without the first, the check could run before the lock was occupied and prove
    // nothing.
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    std::thread holder([&] {
        const auto lock = periph.HoldRefundCheck();
        held = true;
        while (!release) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(testsupport::WaitFor([&] { return held.load(); }, 20s));
    // Comes back while the other thread still owns the refund lock: a blocking alarm decides
    // before the lock is needed.
    EXPECT_FALSE(periph.IsBillRefundIsPossible());
    release = true;
    holder.join();
    EXPECT_TRUE(Traced("IsBillRefundIsPossible", "ALARM_BNDISPENSER_TRASHBOXFULL is on so we return false"));
    // The second cause applies as well but must not be traced, since the check stops at the first.
    EXPECT_FALSE(Traced("IsBillRefundIsPossible", "Hopper ALARM_OUTOFSERVICE is on so we return false"));
    EXPECT_TRUE(Alarm("ALARM_NO_BILL_CHANGE"));
}

// The same stock is judged twice, by the plain coin rule and by the rule that also respects
// ALARM_NO_COIN_CHANGE.
struct CoinCase {
    const char* name;
    std::int32_t recycler0, hopper0, recycler1, hopper1, hopperType;
    bool hopperOut, connected, machineOk, noCoinChange;
    std::uint32_t amount;
    bool covered;    // the rule without the alarm
    bool withAlarm;  // the rule with ALARM_NO_COIN_CHANGE
};

TEST_F(ChangePossibility, CoinRuleTable) {
    // Only recycler 0 and hopper 0 count, at 10 each: 5 and 3 pieces cover 80 but not 81. Without
    // the hopper the recycler alone covers 50. Amount 0 needs no stock, but still needs the module
    // connected and OK.
    const CoinCase cases[] = {
        {"80 covered", 5, 3, 0, 0, 1, false, true, true, false, 80, true, true},
        {"81 not covered", 5, 3, 0, 0, 1, false, true, true, false, 81, false, false},
        {"hopper type -1 adds nothing", 5, 3, 0, 0, -1, false, true, true, false, 80, false, false},
        {"hopper type -1, recycler alone", 5, 3, 0, 0, -1, false, true, true, false, 50, true, true},
        {"hopper out of service adds nothing", 5, 3, 0, 0, 1, true, true, true, false, 80, false, false},
        {"recycler 1 and hopper 1 never count", 0, 0, 9, 9, 1, false, true, true, false, 10, false, false},
        {"amount 0 with no stock", 0, 0, 0, 0, 1, false, true, true, false, 0, true, true},
        {"amount 0, module disconnected", 5, 3, 0, 0, 1, false, false, true, false, 0, false, false},
        {"amount 0, module not OK", 5, 3, 0, 0, 1, false, true, false, false, 0, false, false},
        {"no coin change raised", 5, 3, 0, 0, 1, false, true, true, true, 0, true, false},
    };
    for (const CoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRororoduzPeriph& periph = Fresh();
        periph.Boxes().Vault(0)->SetNbItem(c.recycler0, false);
        periph.Boxes().Vault(1)->SetNbItem(c.recycler1, false);
        periph.Boxes().Hopper(0)->SetItemType(c.hopperType);
        periph.Boxes().Hopper(0)->SetNbItem(c.hopper0, false);
        // Hopper 1 gets a valid type, so in the row with nine pieces its type is not what keeps it
        // from counting.
        periph.Boxes().Hopper(1)->SetItemType(1);
        periph.Boxes().Hopper(1)->SetNbItem(c.hopper1, false);
        periph.Boxes().Hopper(0)->SetContentValue(10);
        if (c.hopperOut) periph.Boxes().Hopper(0)->RaiseAlarm("ALARM_OUTOFSERVICE");
        m_factory.ESM2500()->SetDisconnected(!c.connected);
        m_factory.ESM2500()->SetMachineOk(c.machineOk);
        if (c.noCoinChange) periph.SetAlarm("ALARM_NO_COIN_CHANGE");
        // Only the last row separates the two calls: with the alarm raised the first still says
        // yes and the second says no.
        EXPECT_EQ(periph.IsBrenlogCoinRefundPosible(c.amount), c.covered);
        EXPECT_EQ(periph.IsBrenlogRefundPosible(c.amount), c.withAlarm);
    }
}

// The verdict is mirrored in ALARM_NO_COIN_CHANGE in both directions: a refusal raises it, and the
// next check that succeeds clears it.
TEST_F(ChangePossibility, CoinCheckFollowsTheModuleAndItsSyntheticAlarm) {
    CRororoduzPeriph& periph = Periph();
    m_factory.ESM2500()->SetDisconnected(true);
    EXPECT_FALSE(periph.IsCoinRefundIsPossible());
    EXPECT_TRUE(Alarm("ALARM_NO_COIN_CHANGE"));
    m_factory.ESM2500()->SetDisconnected(false);
    EXPECT_TRUE(periph.IsCoinRefundIsPossible());
    EXPECT_FALSE(Alarm("ALARM_NO_COIN_CHANGE"));

    periph.SetAlarm("ALARM_SYNTH_COIN_CHANGE_DISABLE");
    // The module is connected again at this point, so the synthetic alarm alone causes the
    // refusal.
    EXPECT_FALSE(periph.IsCoinRefundIsPossible());
    EXPECT_TRUE(Alarm("ALARM_NO_COIN_CHANGE"));
    EXPECT_TRUE(Traced("IsCoinRefundIsPossible", "ALARM_SYNTH_COIN_CHANGE_DISABLE is on so we return false"));
    periph.ClearAlarm("ALARM_SYNTH_COIN_CHANGE_DISABLE");
    EXPECT_TRUE(periph.IsCoinRefundIsPossible());
    EXPECT_FALSE(Alarm("ALARM_NO_COIN_CHANGE"));
}

TEST_F(ChangePossibility, RefundImpossibleClearsOnceItsSyntheticCauseIsGone) {
    CRororoduzPeriph& periph = Periph();
    // Run first so that the coin alarm is settled before the overall check, which takes it into
    // account.
    periph.IsCoinRefundIsPossible();
    periph.IsRefundPossible();
    EXPECT_FALSE(Alarm("ALARM_REFUND_IMPOSSIBLE"));

    periph.SetAlarm("ALARM_SYNTH_CHANGE_DISABLE");
    // Taken after the synthetic alarm is set, so the one change counted below is the overall
    // check's own.
    const auto before = m_host.AlarmChanges().size();
    periph.IsRefundPossible();
    EXPECT_TRUE(Alarm("ALARM_REFUND_IMPOSSIBLE"));
    const auto changes = m_host.AlarmChanges();
    ASSERT_EQ(changes.size(), before + 1);  // that alarm and nothing else
    EXPECT_EQ(changes.back().name, "ALARM_REFUND_IMPOSSIBLE");

    // The synthetic cause gone, a coin side that cannot give change keeps it raised ...
    periph.ClearAlarm("ALARM_SYNTH_CHANGE_DISABLE");
    // Replaces the synthetic cause by a real one before the next check, so the alarm has no moment
    // at which it could be cleared.
    m_factory.ESM2500()->SetMachineOk(false);
    periph.IsRefundPossible();
    EXPECT_TRUE(Alarm("ALARM_REFUND_IMPOSSIBLE"));
    // ... and the next check that finds it able clears it.
    m_factory.ESM2500()->SetMachineOk(true);
    periph.IsRefundPossible();
    EXPECT_FALSE(Alarm("ALARM_REFUND_IMPOSSIBLE"));
    EXPECT_TRUE(Traced("IsRefundPossible", "ALARM_REFUND_IMPOSSIBLE : FALSE"));

    // The coin check's verdict feeds the overall one.
    periph.SetAlarm("ALARM_REFUND_IMPOSSIBLE");
    // The coin module is OK here, so this alarm is the only reason left for the overall alarm to
    // stay up.
    periph.SetAlarm("ALARM_NO_COIN_CHANGE");
    periph.IsRefundPossible();
    EXPECT_TRUE(Alarm("ALARM_REFUND_IMPOSSIBLE"));
}

// Works on a peripheral that is started and stopped, because the host's question is refused before
// Start().
class MoneyReturn : public periphtest::PeriphFixture {
protected:
    static RororoduzTimings Timings() {
        RororoduzTimings timings = periphtest::ShortTimings();
        timings.poll = 3600s;  // no poll rewrites the boxes' counts
        // The time the question waits for the refund lock; kept short because one test lets it run
        // out.
        timings.refundLock = 50ms;
        return timings;
    }
    static void Stock(CRororoduzPeriph& periph, std::int32_t tens) {
        periph.GetCurrency()->m_Coins = {5, 10};
        // Type 1 is the second entry of the coin list, counted from zero, so each piece is worth
        // 10 and three of them cover 30 but not 40.
        periph.Boxes().Vault(0)->SetItemType(1);
        periph.Boxes().Vault(0)->SetNbItem(tens, false);
    }
};

TEST_F(MoneyReturn, NotStartedLeavesTheAnswerUntouched) {
    const auto periph = Make(Timings());
    bool possible = true;
    EXPECT_EQ(periph->IsMoneyReturnPossible(10, &possible), INTA_RESULT_NOT_STARTED);
    EXPECT_TRUE(possible);
}

TEST_F(MoneyReturn, AnswersFromTheStockWhileRefundIsInService) {
    const auto periph = Make(Timings());
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);

    bool possible = true;
    // With no money in the boxes the question fails as a whole, which is not the same as the
    // answer no: `possible` keeps its value.
    EXPECT_EQ(periph->IsMoneyReturnPossible(10, &possible), INTA_RESULT_PERIPHERAL_FAILURE);  // no box holds money
    EXPECT_TRUE(possible);

    Stock(*periph, 3);
    EXPECT_EQ(periph->IsMoneyReturnPossible(30, &possible), INTA_RESULT_OK);
    EXPECT_TRUE(possible);
    EXPECT_TRUE(Traced("uiAmountGiven: 30"));
    // Too little stock is a valid answer: the call returns OK and writes false.
    EXPECT_EQ(periph->IsMoneyReturnPossible(40, &possible), INTA_RESULT_OK);
    EXPECT_FALSE(possible);
    EXPECT_TRUE(Traced("No possible"));
    // The amount is covered, so the missing place for the answer is what makes this call fail.
    EXPECT_EQ(periph->IsMoneyReturnPossible(30, nullptr), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(periph->Stop(), INTA_RESULT_OK);
}

TEST_F(MoneyReturn, ALockHeldElsewhereIsAMutexError) {
    const auto periph = Make(Timings());
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    Stock(*periph, 3);
    std::atomic<bool> held{false};
    std::atomic<bool> release{false};
    // The lock has to be held by another thread than the one asking. It is given back when the
    // lambda ends, so join() also guarantees that it is free for the second question.
    std::thread holder([&] {
        const auto lock = periph->HoldRefundCheck();
        held = true;
        while (!release) std::this_thread::sleep_for(1ms);
    });
    ASSERT_TRUE(testsupport::WaitFor([&] { return held.load(); }, 20s));
    // Starts as false although the stock covers 10, so an answer written despite the failed lock
    // would show as true.
    bool possible = false;
    EXPECT_EQ(periph->IsMoneyReturnPossible(10, &possible), INTA_RESULT_PERIPHERAL_FAILURE);
    release = true;
    holder.join();
    EXPECT_TRUE(Traced("Mutex ERROR"));
    EXPECT_FALSE(possible);
    // The same question with the same stock now succeeds, so the failed attempt left nothing
    // locked.
    EXPECT_EQ(periph->IsMoneyReturnPossible(10, &possible), INTA_RESULT_OK);
    EXPECT_TRUE(possible);
    EXPECT_EQ(periph->Stop(), INTA_RESULT_OK);
}

}  // namespace
