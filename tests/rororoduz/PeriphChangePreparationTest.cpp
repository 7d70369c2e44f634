// Change prepared and released through the started peripheral: its main
// thread, the real payment, coin and banknote automatons and the fake drivers.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/CPayloadReader.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/F56Answer.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace {

using namespace periphtest;
using Event = testsupport::CRecordingHost::Event;

// Drives a started peripheral through preparing and releasing change and checks what reached the
// fake drivers, the boxes, the host's variables and the host's events. A test stocks cassettes or
// the coin recycler, scripts the driver answers, then calls the prepare and release helpers, which
// block until the matching completion event has come from the peripheral's own thread. Scripting
// has to precede the call it is meant for, since the answers are read while the command runs. What
// a release paid is judged from the report event sent with it, decoded into a head and its money
// entries.
constexpr const char* kPeriph = "Rororoduz";
// They start at 0 in the host, so what a test reads there was booked by its own prepare.
constexpr const char* kTrashVariables[] = {"TRASH_BILLS_0",
                                           "TRASH_BILLS_1",
                                           "TOTAL_TRASH_BILLS",
                                           "CURRENT_TRASH_BILLS",
                                           "TOTAL_TRASH_BILLS_0_VALUE",
                                           "TOTAL_TRASH_BILLS_1_VALUE"};

// One refund report taken apart: the fixed head and the entries its money field refers to.
struct Report {
    cash::RororoduzRefundReport head;
    std::vector<cash::RororoduzMoneyEntry> money;
};

// Works on a peripheral of its own, started in SetUp and stopped in TearDown. A scripted answer
// stays in force until the test replaces it, so one dispenser answer can serve both the count of a
// prepare and the eject of the release.
class ChangePreparation : public PeriphFixture {
protected:
    void SetUp() override {
        RororoduzTimings timings = ShortTimings();
        timings.poll = 3600s;        // no poll rewrites the boxes' counts
        timings.refundLock = 100ms;  // a money-return question gives up soon on a plan under way
        m_periph = Make(timings);
        // The dispenser's answer until a test sets its own: positive, with present set in both
        // statuses.
        F56CommandResult ready;
        ready.positive = 1;
        ready.status1.present = ready.status2.present = 1;
        Dispenser().SetCommandResult(ready);
        // Declared before Start, so the variables already exist when the peripheral's thread
        // begins to run.
        for (const char* name : kTrashVariables) m_host.DeclareVariable(kPeriph, name, 0);
        // Starting values for the two cassettes. Cassette() sets the value of a box itself, so a
        // test may also put tens into cassette 0.
        m_host.DeclareVariable("Rororoduz_BNDispenserHopper0", "CoinValue", 50);
        m_host.DeclareVariable("Rororoduz_BNDispenserHopper1", "CoinValue", 10);
        // A fatal failure here ends SetUp; the test body is then skipped, while TearDown still
        // runs.
        ASSERT_EQ(m_periph->Start(&m_host, &m_host), INTA_RESULT_OK);
        // The index is the coin's item type: type 0 is worth 5 and type 1 is worth 10, which is
        // why Coins() uses type 1.
        m_periph->GetCurrency()->m_Coins = {5, 10};
    }
    void TearDown() override {
        // The pointer may be null, because TearDown also runs when SetUp stopped early.
        if (m_periph) m_periph->Stop();
    }

    CFakeBNA_F56& Dispenser() { return *m_factory.BNA_F56(); }
    CFakeESM2500& Module() { return *m_factory.ESM2500(); }
    CRororoduzPeriph& Periph() { return *m_periph; }

    // Cassette i holds `count` notes of the type index (1: 10, 2: 50).
    void Cassette(int i, std::int32_t type, std::int32_t count) {
        CHopperFidiciary* cassette = Periph().Boxes().BNDispenser(i);
        // Value and type have to agree: type 2 goes with 50, another type with 10.
        cassette->SetContentValue(type == 2 ? 50 : 10);
        cassette->SetItemType(type);
        cassette->SetNbItem(count, false);
    }
    // Coin recycler 0 holds `count` coins of 10.
    void Coins(std::int32_t count) {
        Periph().Boxes().Vault(0)->SetItemType(1);
        Periph().Boxes().Vault(0)->SetNbItem(count, false);
    }
    // The arguments are the notes delivered and rejected, first for cassette 0, then for cassette
    // 1: (1, 0, 1, 3) is one note from each and three more rejected from the second.
    static F56CommandResult Counted(int d1, int r1, int d2, int r2, bool positive = true) {
        return periphtest::F56Answer(positive, d1, r1, d2, r2);
    }
    // The module's prepare answer: `out` coins of recycler 0 put aside, `left` in it.
    void CoinAnswer(std::int16_t out, std::int32_t left, std::uint32_t result = E_RESULT_SUCCESS) {
        CHSEvent answer;
        answer.type = CHS_EVENT_PREPARE_REFUND;
        answer.result = result;
        answer.hopper[0].coinCount = left;
        // Stores 2 and 3 are marked as removed, so this answer gives no usable count for the
        // change hoppers.
        answer.hopper[2].removed = answer.hopper[3].removed = 1;
        answer.errorReport[2] = 0x21;
        Module().SetAnswer(answer);
        // What was put out travels apart from the answer: the answer tells how many coins remain,
        // this record how many left the recycler. With (2, 1) two coins are aside and one remains.
        CHSCoinOutputInfo output;
        output.count[0] = out;
        Module().SetCoinOutputInfo(output);
    }

    // Works on the events recorded so far, in their order, and returns copies, so the result does
    // not change while the peripheral's thread goes on.
    std::vector<Event> Completions(std::uint32_t command) const {
        std::vector<Event> found;
        for (const auto& event : m_host.Events()) {
            if (event.isReturn && event.xfsCommand == command) found.push_back(event);
        }
        return found;
    }
    // The command's n-th completion event (1 or 2), once it came.
    std::uint32_t Completion(std::uint32_t command, std::size_t n = 1) const {
        // Completions come from the peripheral's thread, so this waits until the n-th is there,
        // for up to 60 seconds.
        EXPECT_TRUE(testsupport::WaitFor([&] { return Completions(command).size() >= n; }, 60s));
        const auto found = Completions(command);
        // After a timeout the result is 0 instead of an access past the end; the failure itself
        // was recorded by the wait above.
        return found.size() >= n ? found[n - 1].eventType : 0;
    }
    // The call's own result tells that the command was taken, the returned completion event how it
    // ended. INTA_RESULT_OK can therefore go together with EVT_COMPLETION_FAILED.
    std::uint32_t Prepare(std::uint32_t amount) {
        // Taken before the call: with one completion already recorded the wait is for the second,
        // so an old completion is not mistaken for the new one.
        const std::size_t done = Completions(cash::CMD_PREPARE_REFUND).size();
        EXPECT_EQ(Periph().PrepareRefund(amount), INTA_RESULT_OK);
        return Completion(cash::CMD_PREPARE_REFUND, done + 1);
    }
    // Same scheme as Prepare(). The report precedes the completion, so Reports() can be read as
    // soon as this returns.
    std::uint32_t Release() {
        const std::size_t done = Completions(cash::CMD_RELEASE_REFUND).size();
        EXPECT_EQ(Periph().ReleaseRefundMoney(), INTA_RESULT_OK);
        return Completion(cash::CMD_RELEASE_REFUND, done + 1);
    }
    std::vector<Report> Reports() const {
        std::vector<Report> reports;
        for (const auto& event : m_host.Events()) {
            // Reports carry the release command too, so isReturn and the event type are what tells
            // them from the completion.
            if (event.isReturn || event.eventType != cash::EVT_REFUND_REPORT) continue;
            EXPECT_EQ(event.xfsCommand, static_cast<std::uint32_t>(cash::CMD_RELEASE_REFUND));
            const cash::CPayloadReader reader(event.data.data(), event.data.size());
            Report report;
            // Read and List may come back without a value; head and money then stay empty, and the
            // checks of the test decide.
            report.head = reader.Read<cash::RororoduzRefundReport>().value_or(cash::RororoduzRefundReport{});
            report.money = reader.List<cash::RororoduzMoneyEntry>(report.head.money).value_or(report.money);
            reports.push_back(report);
        }
        return reports;
    }
    // Joins the entries as count, value and kind with a space after each: two tens of kind 1 give
    // "2x10/1 ". The order of the entries is part of the comparison.
    static std::string Money(const Report& report) {
        std::string text;
        for (const auto& entry : report.money) {
            text += std::to_string(entry.count) + "x" + std::to_string(entry.value) + "/" + std::to_string(entry.kind) +
                    " ";
        }
        return text;
    }
    std::int32_t Variable(const char* name) const { return m_host.Variable(kPeriph, name); }
    bool OutOfService(int cassette) { return Periph().Boxes().BNDispenser(cassette)->IsAlarmSet("ALARM_OUTOFSERVICE"); }

    // Owned by this class, so it is destroyed before the members of the base fixture.
    std::unique_ptr<CRororoduzPeriph> m_periph;
};

TEST_F(ChangePreparation, AmountZeroAsksNoDeviceAndSucceeds) {
    // Taken before the prepare, so the wait at the end needs a refresh made since then.
    const int checks = m_steps.Count(RororoduzStep::CoinChangeChecked);
    EXPECT_EQ(Prepare(0), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    EXPECT_EQ(Dispenser().Script().Count("SendBillCount"), 0);
    EXPECT_EQ(Module().Script().Count("SendPrepareRefund"), 0);
    // The change alarms are refreshed, also after the completion has reached the host.
    EXPECT_TRUE(testsupport::WaitFor([&] { return m_steps.Count(RororoduzStep::CoinChangeChecked) > checks; }, 60s));
}

TEST_F(ChangePreparation, WithoutAPlanEachAttemptEndsAtOnce) {
    // Nothing to give change from: every attempt finds no plan and waits for nothing.
    for (const std::uint16_t retries : {std::uint16_t{0}, std::uint16_t{3}}) {
        SCOPED_TRACE(retries);
        // Rewritten in each round; the running peripheral takes over the changed file through
        // ReadConstructorSettings().
        m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                         "[Rororoduz]\nRefund_RetryTimes=" + std::to_string(retries) + "\n");
        Periph().ReadConstructorSettings();
        const int before = m_steps.Count(RororoduzStep::RefundPlanned, 30);
        EXPECT_EQ(Prepare(30), static_cast<std::uint32_t>(cash::EVT_COMPLETION_FAILED));
        // A setting of 0 still gives one attempt, and 3 gives three in total, not one and three
        // repeats.
        const int attempts = retries == 0 ? 1 : retries;
        EXPECT_EQ(m_steps.Count(RororoduzStep::RefundPlanned, 30) - before, attempts);
        // The counter belongs to the last prepare: 3 after the second round, not 4.
        EXPECT_EQ(Periph().PaymentState().refundAttempts, attempts);
    }
    EXPECT_FALSE(Traced("ERROR - the result has not been return on time: special timeout refund 120s"));
}

// Follows 70 = 1x50 + 2x10 through a dispenser that delivers 60: the booking, the trash counters,
// the alarms and the release of what did come out.
TEST_F(ChangePreparation, APartialCountWithRejectsIsPreparedBookedAndReleased) {
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[Rororoduz]\nBDMaxTrash=3\n");
    Periph().ReadConstructorSettings();
    Cassette(0, 2, 5);                                                                // 50s
    Cassette(1, 1, 5);                                                                // 10s
    Dispenser().SetCommandResult(Counted(1, 0, 1, 3));                                // one 10 missing, three rejected
    EXPECT_EQ(Prepare(70), static_cast<std::uint32_t>(cash::EVT_COMPLETION_FAILED));  // 10 still to prepare
    // The first two numbers are the notes asked of cassettes 0 and 1: one 50 and two 10s.
    EXPECT_EQ(Dispenser().Script().Calls().back(), "SendBillCount(1, 2, 3, 3, 2, 2)");
    EXPECT_FALSE(OutOfService(0));
    // Cassette 1 delivered one note of two, so it is the one taken out of service.
    EXPECT_TRUE(OutOfService(1));
    EXPECT_EQ(Periph().Boxes().BNDispenser(0)->GetNbItem(), 4);
    // Rejected notes have left the cassette as well: 5 - 1 delivered - 3 rejected = 1.
    EXPECT_EQ(Periph().Boxes().BNDispenser(1)->GetNbItem(), 1);
    EXPECT_EQ(Variable("TRASH_BILLS_0"), 0);
    EXPECT_EQ(Variable("TRASH_BILLS_1"), 3);
    // This counter holds money, 3 x 10, while CURRENT_TRASH_BILLS holds the number of notes.
    EXPECT_EQ(Variable("TOTAL_TRASH_BILLS"), 30);
    EXPECT_EQ(Variable("CURRENT_TRASH_BILLS"), 3);
    EXPECT_EQ(Variable("TOTAL_TRASH_BILLS_0_VALUE"), 0);
    EXPECT_EQ(Variable("TOTAL_TRASH_BILLS_1_VALUE"), 30);
    // The trash count reached "BDMaxTrash".
    EXPECT_TRUE(Periph().GetAlarmState("ALARM_BNDISPENSER_TRASHBOXFULL"));

    // A failed prepare keeps what it did put aside; the release pays it out and succeeds.
    EXPECT_EQ(Release(), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    // The amount asked stays the full 70, the amount refunded is the 50 + 10 delivered.
    EXPECT_EQ(reports[0].head.asked, 70u);
    EXPECT_EQ(reports[0].head.refunded, 60u);
    EXPECT_EQ(Money(reports[0]), "1x10/1 1x50/1 ");
}

TEST_F(ChangePreparation, AMoneyReturnQuestionBetweenPlanAndDispatchLeavesThePlanAlone) {
    Cassette(0, 2, 5);  // 50s
    Cassette(1, 1, 5);  // 10s
    Dispenser().SetCommandResult(Counted(1, 0, 1, 0));
    // The host asks about 20 (two 10s) once the prepare's plan for 60 is made, before it is dispatched.
    std::atomic<int> questions{0};
    // Written on the asking thread and read by the test, hence atomic.
    std::atomic<std::uint32_t> answer{0};
    m_host.SetLogObserver([&](const testsupport::CRecordingHost::LogLine& line) {
        // The condition is evaluated from left to right, so the counter goes up just for the
        // dispatch line, and the question is asked at the first of them.
        if (line.key != "DispatchRefund" || line.text != "In" || questions++ != 0) return;
        // Asked on a thread of its own while the join holds the dispatching thread, so the plan
        // stays under way for the whole question. The question gives up after the short refundLock
        // from SetUp, which lets the join return.
        std::thread host([&] {
            bool possible = false;
            answer = Periph().IsMoneyReturnPossible(20, &possible);
        });
        host.join();
    });
    EXPECT_EQ(Prepare(60), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    // The observer refers to locals of this test, so it is removed before they go out of scope.
    m_host.SetLogObserver(nullptr);
    ASSERT_EQ(questions, 1);
    // The question found the plan under way; the notes counted are those of 60.
    EXPECT_EQ(answer, INTA_RESULT_PERIPHERAL_FAILURE);
    // 60 is one 50 and one 10. A plan replaced by the question's 20 would show 0 and 2 notes
    // instead.
    EXPECT_EQ(Dispenser().Script().Calls().back(), "SendBillCount(1, 1, 3, 3, 2, 2)");
}

TEST_F(ChangePreparation, TrashBelowItsMaximumRaisesNothing) {
    // Three rejected notes stay one below this maximum.
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[Rororoduz]\nBDMaxTrash=4\n");
    Periph().ReadConstructorSettings();
    Cassette(1, 1, 5);
    // The five notes of the cassette are used up, two delivered and three rejected. Since the two
    // asked for did arrive, the prepare succeeds.
    Dispenser().SetCommandResult(Counted(0, 0, 2, 3));
    EXPECT_EQ(Prepare(20), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    EXPECT_EQ(Variable("CURRENT_TRASH_BILLS"), 3);
    EXPECT_FALSE(Periph().GetAlarmState("ALARM_BNDISPENSER_TRASHBOXFULL"));
}

TEST_F(ChangePreparation, ACoinErrorReportsItsCoinsButPreparesNothingToRelease) {
    Coins(3);
    // The module refuses, yet reports two coins put out and one left.
    CoinAnswer(2, 1, E_RESULT_REFUSED);
    EXPECT_EQ(Prepare(20), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));  // the coins were put out
    EXPECT_EQ(Module().Script().Calls().back(), "SendPrepareRefund(2, 0)");
    EXPECT_TRUE(Traced("Prepare coin failed"));
    // The count left is taken over from the refused answer too.
    EXPECT_EQ(Periph().Boxes().Vault(0)->GetNbItem(), 1);
    bool errorRaised = false;
    for (const auto& event : m_host.Events())
        errorRaised |= !event.isReturn && event.eventType == cash::EVT_DEVICE_ERROR;
    EXPECT_TRUE(errorRaised);

    // After the refusal no coins count as prepared, so the release succeeds without a command to
    // the module and its report shows 0 of 20.
    EXPECT_EQ(Release(), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    EXPECT_EQ(Module().Script().Count("SendReleaseRefund"), 0);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].head.asked, 20u);
    EXPECT_EQ(reports[0].head.refunded, 0u);
    EXPECT_TRUE(reports[0].money.empty());
}

TEST_F(ChangePreparation, AReleaseWithNothingPreparedAsksNoDevice) {
    // No box is stocked, so nothing is put aside, yet the amount asked is kept for the report.
    EXPECT_EQ(Prepare(30), static_cast<std::uint32_t>(cash::EVT_COMPLETION_FAILED));
    EXPECT_EQ(Release(), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    EXPECT_EQ(Dispenser().Script().Count("SendEjectBack"), 0);
    EXPECT_EQ(Module().Script().Count("SendReleaseRefund"), 0);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].head.asked, 30u);
    EXPECT_EQ(reports[0].head.refunded, 0u);
    EXPECT_TRUE(reports[0].money.empty());
}

TEST_F(ChangePreparation, EachCycleReleasesItsOwnMoneyOnly) {
    // A note and a coin of 10 in the first cycle: one entry of two.
    Cassette(0, 1, 1);
    // The single note covers half of the 20, so the other ten has to come from the coins.
    Coins(5);
    Dispenser().SetCommandResult(Counted(1, 0, 0, 0));
    CoinAnswer(1, 4);
    EXPECT_EQ(Prepare(20), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    EXPECT_EQ(Release(), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));

    // The second cycle gives one coin: no eject, and only that coin reported.
    CoinAnswer(1, 3);
    // Cassette 0 is empty by now, so this 10 is a coin.
    EXPECT_EQ(Prepare(10), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    EXPECT_EQ(Release(), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));

    // These counts run over both cycles: one for the notes, two for the coins.
    EXPECT_EQ(Dispenser().Script().Count("SendBillCount"), 1);
    EXPECT_EQ(Dispenser().Script().Count("SendEjectBack"), 1);
    EXPECT_EQ(Module().Script().Count("SendPrepareRefund"), 2);
    EXPECT_EQ(Module().Script().Count("SendReleaseRefund"), 2);
    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].head.asked, 20u);
    EXPECT_EQ(reports[0].head.refunded, 20u);
    // Note and coin share value and kind, so the report merges them into one entry.
    EXPECT_EQ(Money(reports[0]), "2x10/1 ");
    EXPECT_EQ(reports[1].head.asked, 10u);
    EXPECT_EQ(reports[1].head.refunded, 10u);
    EXPECT_EQ(Money(reports[1]), "1x10/1 ");
}

TEST_F(ChangePreparation, NotesLeftInThePoolStopNoteChangeUntilTheirRelease) {
    Cassette(0, 1, 20);
    Dispenser().SetCommandResult(Counted(1, 0, 0, 0));
    // Nineteen notes remain after the prepare, so the alarm comes from the pool and not from an
    // empty cassette.
    Dispenser().SetMediaInPool(true);
    EXPECT_EQ(Prepare(10), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    EXPECT_TRUE(Periph().GetAlarmState("ALARM_NO_BILL_CHANGE"));
    // The eject empties the pool; the alarm is cleared before the release completes.
    Dispenser().SetMediaInPool(false);
    // Release() returns after the completion, so the alarm can be checked without a further wait.
    EXPECT_EQ(Release(), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    EXPECT_FALSE(Periph().GetAlarmState("ALARM_NO_BILL_CHANGE"));
}

TEST_F(ChangePreparation, AnUnansweredEjectOrReleaseFailsAfterItsReport) {
    Cassette(0, 1, 2);
    Dispenser().SetCommandResult(Counted(2, 0, 0, 0));
    EXPECT_EQ(Prepare(20), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    // From here on the driver call reports failure, as when the device does not answer.
    Dispenser().Script().SetResult("SendEjectBack", false);
    EXPECT_EQ(Release(), static_cast<std::uint32_t>(cash::EVT_COMPLETION_FAILED));

    // The first cycle used both notes, so the next 10 comes from the coins and its release goes to
    // the module.
    Coins(2);
    CoinAnswer(1, 1);
    EXPECT_EQ(Prepare(10), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    Module().Script().SetResult("SendReleaseRefund", false);
    EXPECT_EQ(Release(), static_cast<std::uint32_t>(cash::EVT_COMPLETION_FAILED));

    const auto reports = Reports();
    ASSERT_EQ(reports.size(), 2u);
    for (const Report& report : reports) {
        // Notes and coins had been put aside, but money whose release failed is not reported as
        // refunded.
        EXPECT_EQ(report.head.refunded, 0u);
        EXPECT_TRUE(report.money.empty());
    }
    // Each report comes before its completion.
    const auto events = m_host.Events();
    // Both searches run on one copy of the events, so their positions can be compared.
    const auto report = std::find_if(events.begin(), events.end(), [](const Event& e) {
        return !e.isReturn && e.eventType == cash::EVT_REFUND_REPORT;
    });
    const auto completion = std::find_if(events.begin(), events.end(), [](const Event& e) {
        return e.isReturn && e.xfsCommand == static_cast<std::uint32_t>(cash::CMD_RELEASE_REFUND);
    });
    EXPECT_LT(report - events.begin(), completion - events.begin());
}

TEST_F(ChangePreparation, AnEjectRefusedPutsTheCassettesOutOfService) {
    Cassette(0, 1, 2);
    Cassette(1, 2, 2);
    Dispenser().SetCommandResult(Counted(2, 0, 0, 0));
    EXPECT_EQ(Prepare(20), static_cast<std::uint32_t>(cash::EVT_COMPLETION_OK));
    // Set after the prepare, so it is the eject that gets the refusal.
    Dispenser().SetCommandResult(Counted(0, 0, 0, 0, false));
    EXPECT_EQ(Release(), static_cast<std::uint32_t>(cash::EVT_COMPLETION_FAILED));
    EXPECT_TRUE(OutOfService(0));
    // Cassette 1 gave no note to this prepare and is taken out as well: a refused eject concerns
    // both cassettes.
    EXPECT_TRUE(OutOfService(1));
    EXPECT_TRUE(Dispenser().IsEjectBackFailed());
    EXPECT_TRUE(Traced("ERROR Eject banknote"));
}

}  // namespace
