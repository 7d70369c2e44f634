// The banknote recycler's reports and the banknote automaton's results.
#include <string>
#include <vector>

#include "rororoduz/src/bnaautomaton/CBNAAutomaton.h"
#include "rororoduz/src/rororoduz_bnahopper/CHopperBNA.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CPayloadReader.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

// Feeds the peripheral what the recycler and the banknote automaton would report, and reads the
// outcome from its alarms, the host's variables and events, and the posts to the payment
// automaton. Notes() comes first in each test, because it puts a CBNAAutomaton into the
// peripheral; after that Recycler() gives the same object as its response interface. The recording
// host keeps what earlier steps sent, so the tests either count cumulatively or compare with a
// number taken before the step. The case tables run on one peripheral, so the order of their rows
// matters.
class PeriphBanknoteTest : public BoxFixture {
protected:
    CRororoduzPeriph& Notes() {
        CRororoduzPeriph& periph = Periph();
        // Installed only when none is there, so a second call within a test keeps the automaton
        // and its state. After m_periph.reset() the next call fits out the new peripheral.
        if (!periph.BanknoteAutomaton()) {
            periph.ReplaceBanknoteAutomaton(
                rororoduzautomatons::Owned<CBNAAutomaton>(new CBNAAutomaton(&periph, &periph)));
        }
        return periph;
    }
    IBnaResp& Recycler() { return Periph(); }
    void SetAlarm(const char* name, bool set) {
        if (set) {
            Periph().SetAlarm(name);
        } else {
            Periph().ClearAlarm(name);
        }
    }
    // Reads the peripheral's own state, while AlarmChanges() reads what was sent to the host; a
    // repeated report shows only in the second.
    bool Alarm(const char* name) { return Periph().GetAlarmState(name); }
    // SetAlarm and ClearAlarm of `name` as they reached the host.
    std::vector<testsupport::CRecordingHost::AlarmCall> AlarmChanges(const std::string& name) const {
        std::vector<testsupport::CRecordingHost::AlarmCall> out;
        for (const auto& call : m_host.AlarmChanges()) {
            if (call.name == name) out.push_back(call);
        }
        return out;
    }
};

TEST_F(PeriphBanknoteTest, NoteLimitStopsInsertion) {
    // With 15 the first fourteen notes must pass without a cancel; with 1 the very first note is
    // already the last.
    for (const std::uint32_t limit : {15u, 1u}) {
        SCOPED_TRACE(limit);
        // The note count has to restart at zero for the second limit, and the fake recycler's
        // script is expected to hold no cancel again.
        m_periph.reset();
        CRororoduzPeriph& periph = Notes();
        m_root.WriteFile("Data/Parameters/Application.ini",
                         "[COMP_APPLICATION]\nMaxBanknoteInsertionPerTx=" + std::to_string(limit) + "\n");
        // The ini file is written after the peripheral was made, so the limits have to be read
        // explicitly here.
        periph.ReadTransactionLimits();
        for (std::uint32_t note = 1; note <= limit; ++note) {
            // Checked before each note goes in, so a cancel that came one note early would fail
            // here and not only in the total below.
            EXPECT_EQ(m_factory.BNA6()->Script().Count("CancelIfEscrowOpen"), 0) << note;
            Recycler().OnBnaEscrowResp(100);
        }
        EXPECT_EQ(m_factory.BNA6()->Script().Count("CancelIfEscrowOpen"), 1);
        EXPECT_EQ(periph.PaymentState().txNoteCount, limit);
    }
}

TEST_F(PeriphBanknoteTest, EncashBooksTenthsAndFailsOnlyWithNotes) {
    CRororoduzPeriph& periph = Notes();
    // Starting from 0, the values read back below are exactly what the single box report booked.
    for (const char* name : {"GLOBAL_AMOUNT", "TOTAL_VALUE_INSERTION", "BANKNOTES_ENCASHED", "BANKNOTE_TILL_AMOUNT",
                             "AMOUNT_BANKNOTES_INSERTION"}) {
        m_host.DeclareVariable(kPeriph, name, 0);
    }
    // The two ones match the item count of 2 passed with the report.
    const std::uint32_t counts[7] = {0, 1, 0, 1, 0, 0, 0};
    Recycler().OnBnaBoxResp(110, 2, counts);
    EXPECT_EQ(m_host.Variable(kPeriph, "BANKNOTES_ENCASHED"), 110);
    // BANKNOTES_ENCASHED keeps the reported figure, while the other amounts are booked times ten:
    // 110 becomes 1100.
    EXPECT_EQ(m_host.Variable(kPeriph, "BANKNOTE_TILL_AMOUNT"), 1100);
    EXPECT_EQ(m_host.Variable(kPeriph, "GLOBAL_AMOUNT"), 1100);
    EXPECT_EQ(m_host.Variable(kPeriph, "TOTAL_VALUE_INSERTION"), 1100);
    EXPECT_EQ(m_host.Variable(kPeriph, "AMOUNT_BANKNOTES_INSERTION"), 1100);
    EXPECT_EQ(periph.Boxes().BankNotes()->GetNbItem(), 2);
    EXPECT_EQ(Traces("OnBnaBoxResp"), (std::vector<std::string>{"In", "End"}));

    // A coin-only sale ends with an empty cash-in: no alarm.
    Recycler().OnBnaBoxResp(0, 0, counts);
    EXPECT_FALSE(Alarm("ALARM_BNA_ENCASH_FAIL"));
    // A cash-in that held a note and moved nothing: the alarm, once.
    Recycler().OnBnaEscrowResp(100);
    Recycler().OnBnaBoxResp(0, 0, counts);
    Recycler().OnBnaBoxResp(0, 0, counts);
    EXPECT_TRUE(Alarm("ALARM_BNA_ENCASH_FAIL"));
    // The second empty cash-in follows without a new note in escrow and must not send the alarm to
    // the host again.
    EXPECT_EQ(AlarmChanges("ALARM_BNA_ENCASH_FAIL").size(), 1u);
}

TEST_F(PeriphBanknoteTest, BoxReports) {
    CRororoduzPeriph& periph = Notes();
    // Set before the first report, since the identifier is expected on the box and in the
    // insertion event once the box comes back.
    m_factory.BNA6()->SetCashUnit(5150);
    CHopperBNA& box = *periph.Boxes().BankNotes();
    // The two counts are totals since the start of the test, not the events of the single step.
    struct Step {
        bool boxIn, firstPolling;
        bool extracted;
        std::size_t extractions, insertions;
    };
    const Step steps[] = {
        {true, false, false, 0, 0},  // first report: treated, the box is already in
        {true, false, false, 0, 0},  // equal: ignored
        {false, false, true, 1, 0},  // out
        {false, false, true, 1, 0},  // equal: ignored
        {false, true, true, 1, 0},   // first polling: treated, already out
        {true, false, false, 1, 1},  // back in with its identifier
    };
    // Each report is judged against the state the previous one left, so the steps cannot be
    // reordered or run alone.
    for (const Step& s : steps) {
        Recycler().OnBnaSensorResp(s.boxIn, s.firstPolling);
        EXPECT_EQ(box.IsExtracted(), s.extracted);
        EXPECT_EQ(periph.IsBanknoteBoxIn(), !s.extracted);
        EXPECT_EQ(AutoEvents(cash::EVT_BOX_EXTRACTED).size(), s.extractions);
        EXPECT_EQ(AutoEvents(cash::EVT_BOX_INSERTED).size(), s.insertions);
    }
    EXPECT_EQ(periph.BanknoteBoxTagId(), 5150);
    EXPECT_EQ(box.GetHopperID(), 5150);
    EXPECT_EQ(ReadMovement(AutoEvents(cash::EVT_BOX_INSERTED).front()).report.serialNumber, 5150u);
}

TEST_F(PeriphBanknoteTest, ConnectionAndServiceRules) {
    CRororoduzPeriph& periph = Notes();
    Recycler().OnBnaDisconnectResp(false);
    Recycler().OnBnaDisconnectResp(false);
    EXPECT_TRUE(Alarm("ALARM_BNA_DISCONNECTED"));
    Recycler().OnBnaDisconnectResp(true);
    EXPECT_FALSE(Alarm("ALARM_BNA_DISCONNECTED"));
    // Three reports make two changes: one set for the first loss, nothing for its repetition, one
    // clear on reconnection.
    EXPECT_EQ(AlarmChanges("ALARM_BNA_DISCONNECTED").size(), 2u);

    struct Case {
        bool full, synthetic;
        bool stays;
    };
    // The end of an out-of-service report clears the alarm only when neither the full till nor the
    // synthetic disable is up; either one alone keeps it.
    for (const Case c : {Case{false, false, false}, Case{true, false, true}, Case{false, true, true}}) {
        SCOPED_TRACE(std::to_string(c.full) + std::to_string(c.synthetic));
        // Both causes are written in each round, set or cleared, because the peripheral still
        // carries those of the round before.
        SetAlarm("ALARM_BNA_TILL_FULL", c.full);
        SetAlarm("ALARM_SYNTH_BNA_DISABLE", c.synthetic);
        Recycler().OnBnaOOSResp(true);
        EXPECT_TRUE(Alarm("ALARM_BNA_OUTOFSERVICE"));
        Recycler().OnBnaOOSResp(false);
        EXPECT_EQ(Alarm("ALARM_BNA_OUTOFSERVICE"), c.stays);
    }
    (void)periph;
}

TEST_F(PeriphBanknoteTest, OutOfServiceRecomputation) {
    CRororoduzPeriph& periph = Notes();
    PaymentAutomaton();
    CHopperBNA& box = *periph.Boxes().BankNotes();
    struct Case {
        const char* name;
        bool full, synthetic, outOfServiceBefore, extracted;
        bool outOfServiceAfter;
        bool asksStatus;
    };
    // A full till sets the alarm only while the box is in place. With the box removed, the alarm
    // stays down and the payment automaton is asked for its status instead.
    const Case cases[] = {
        {"ok clears", false, false, true, false, false, false},
        {"synthetic sets", false, true, false, false, true, false},
        {"full sets", true, false, false, false, true, false},
        {"full and removed asks the automaton", true, false, false, true, false, true},
        {"ok, synthetic, already set", false, true, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The box keeps its state between cases, so it is moved only on a difference: the fourth
        // case takes it out and the fifth puts it back.
        if (c.extracted != box.IsExtracted()) {
            if (c.extracted) {
                box.Extract();
            } else {
                box.Insert(-1, -1, -1);
            }
        }
        ASSERT_EQ(box.IsExtracted(), c.extracted);
        SetAlarm("ALARM_BNA_TILL_FULL", c.full);
        SetAlarm("ALARM_SYNTH_BNA_DISABLE", c.synthetic);
        SetAlarm("ALARM_BNA_OUTOFSERVICE", c.outOfServiceBefore);
        // Posts pile up over the cases; the number taken here lets the comparison below look only
        // at those this call added.
        const std::size_t asked = PaymentPosts().size();
        periph.UpdateBnaOOSAlarm();
        EXPECT_EQ(Alarm("ALARM_BNA_OUTOFSERVICE"), c.outOfServiceAfter);
        const auto posts = PaymentPosts();
        EXPECT_EQ(std::vector<std::string>(posts.begin() + static_cast<std::ptrdiff_t>(asked), posts.end()),
                  c.asksStatus ? std::vector<std::string>{"SendStatus"} : std::vector<std::string>{});
    }
}

TEST_F(PeriphBanknoteTest, AutomatonNotificationTable) {
    CRororoduzPeriph& periph = Notes();
    m_host.DeclareVariable(kPeriph, "GLOBAL_AMOUNT", 1000);
    m_host.DeclareVariable(kPeriph, "REFUNDED_AMOUNT", 0);
    PaymentAutomaton();
    struct Case {
        std::uint32_t code, result, value;
        std::int32_t globalAmount;
        const char* posted;  // to the payment automaton, or nothing
    };
    // GLOBAL_AMOUNT runs on from row to row: 1000 less 100 for code 3 is 900, code 4 leaves it,
    // and 200 for code 5 makes 700. Code 12 is left out because it answers the host with an event,
    // which is checked separately below.
    const Case cases[] = {
        {0, 1, 0, 1000, "SendCommandResult"},
        {1, 1, 0, 1000, "SendCommandResult"},
        {2, 1, 500, 1000, "SendEncashResult"},
        {3, 1, 100, 900, "SendRefundResult"},
        {4, 1, 100, 900, "SendRefundResult"},
        {5, 1, 200, 700, "SendPaybackResult"},
        {6, 3, 0, 700, "SendPaymentMeansChange"},
        {7, 500, 0, 700, "SendMoneyInserted"},
        {8, 1, 0, 700, nullptr},
        {9, 1, 0, 700, nullptr},
        {10, 1, 0, 700, nullptr},
        {11, 1, 0, 700, nullptr},
        {13, 1, 0, 700, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::size_t posted = PaymentPosts().size();
        AutomatonNotification notification = Notification(c.code, c.result, c.value, true);
        periph.OnBNAAutomatonNotification(&notification);
        EXPECT_EQ(m_host.Variable(kPeriph, "GLOBAL_AMOUNT"), c.globalAmount);
        const auto posts = PaymentPosts();
        EXPECT_EQ(std::vector<std::string>(posts.begin() + static_cast<std::ptrdiff_t>(posted), posts.end()),
                  c.posted ? std::vector<std::string>{c.posted} : std::vector<std::string>{});
    }
    // Codes 3 and 4 each carry 100 and code 5 carries 200, yet the refunded total ends at 100.
    EXPECT_EQ(m_host.Variable(kPeriph, "REFUNDED_AMOUNT"), 100);
    EXPECT_TRUE(Traced("BNAAN_PaybackResult", "Transaction payback result"));
    // Nothing in the table may reach the host as an event, which is also why exactly one is
    // expected after code 12.
    EXPECT_TRUE(m_host.Events().empty());

    AutomatonNotification status = Notification(12, 1);
    periph.OnBNAAutomatonNotification(&status);
    const auto events = Events(cash::CMD_GET_MODULE_STATUS);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isReturn);
    EXPECT_EQ(events[0].eventType, 1u);
    const auto module = ModuleStatus(events[0]);
    ASSERT_TRUE(module.has_value());
    EXPECT_EQ(module->module, 2u);
    EXPECT_EQ(module->status.length, 0u);
}

}  // namespace
