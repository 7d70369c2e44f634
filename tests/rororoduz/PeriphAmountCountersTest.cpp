// The money totals: the amount operations, the cash counted in the boxes and
// the reconciliation of GLOBAL_AMOUNT.
#include <algorithm>
#include <atomic>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_hopper/CHopperFidiciary.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

// The trace key under which the reconciliation's own lines are looked up. Its success line is
// looked up under a differently capitalised key, so this constant does not cover it.
constexpr const char* kFunction = "updateGlobalAmountCounter";

// The totals default to 0, so a test names only those that matter to it. Designated initialisers
// must keep the order of declaration here, so moving a field can stop the tests from compiling.
struct Totals {
    std::int32_t global = 0;
    std::int32_t coinTill = 0;
    std::int32_t banknoteTill = 0;
    std::int32_t added = 0;
    std::int32_t removed = 0;
    std::int32_t inserted = 0;
    std::int32_t refunded = 0;
    std::int32_t coinsInserted = 0;
    std::int32_t notesInserted = 0;
};

// Declare sets the totals on the host side, Boxes sets what the devices hold, and Writes reads
// back what the peripheral wrote. The two sides are independent, so a test makes them agree or
// disagree by choosing its numbers.
class AmountCountersTest : public BoxFixture {
protected:
    // Declares all nine totals, including those left at 0, because a reconciliation that cannot
    // read one of them fails instead of taking it as 0. Declaring does not count as a write: the
    // reconciliation cases expect no GLOBAL_AMOUNT write after it without taking a snapshot first.
    void Declare(const Totals& t) {
        const std::map<std::string, std::int32_t> values = {{"GLOBAL_AMOUNT", t.global},
                                                            {"COIN_TILL_AMOUNT", t.coinTill},
                                                            {"BANKNOTE_TILL_AMOUNT", t.banknoteTill},
                                                            {"AGENT_ADDED_AMOUNT", t.added},
                                                            {"AGENT_REMOVED_AMOUNT", t.removed},
                                                            {"TOTAL_VALUE_INSERTION", t.inserted},
                                                            {"REFUNDED_AMOUNT", t.refunded},
                                                            {"AMOUNT_COIN_INSERTION", t.coinsInserted},
                                                            {"AMOUNT_BANKNOTES_INSERTION", t.notesInserted}};
        for (const auto& [name, value] : values) m_host.DeclareVariable(kPeriph, name, value);
    }
    // Coins 5 (type 0) and 10 (type 1); recycler 0 holds 10s, recycler 1 5s, the
    // hoppers 10s and 5s, the cassettes notes of type 3 (100).
    void Boxes(std::int32_t recycler0, std::int32_t recycler1, std::int32_t hopper0, std::int32_t hopper1,
               std::int32_t cassette0, std::int32_t cassette1) {
        CRororoduzPeriph& periph = Periph();
        // The recyclers get no item type in this helper, unlike the hoppers and cassettes, so the
        // coin list has to be in place before UpdateRecyclerValue runs.
        periph.GetCurrency()->m_Coins = {5, 10};
        periph.UpdateRecyclerValue();
        periph.Boxes().Vault(0)->SetNbItem(recycler0, false);
        periph.Boxes().Vault(1)->SetNbItem(recycler1, false);
        periph.Boxes().Hopper(0)->SetItemType(1);
        periph.Boxes().Hopper(1)->SetItemType(0);
        periph.Boxes().Hopper(0)->SetNbItem(hopper0, false);
        periph.Boxes().Hopper(1)->SetNbItem(hopper1, false);
        periph.Boxes().BNDispenser(0)->SetItemType(3);
        periph.Boxes().BNDispenser(1)->SetItemType(3);
        periph.Boxes().BNDispenser(0)->SetNbItem(cassette0, false);
        periph.Boxes().BNDispenser(1)->SetNbItem(cassette1, false);
    }
    std::int32_t Global() const { return m_host.Variable(kPeriph, "GLOBAL_AMOUNT"); }
    // Returns the values written to one variable, as text and in the order of writing. From
    // "GLOBAL_AMOUNT=250 REFUNDED_AMOUNT=60", asking for REFUNDED_AMOUNT gives "60". Order matters
    // to the race test, which replays the sequence.
    std::vector<std::string> Writes(const std::string& name) const {
        std::vector<std::string> out;
        // A write of several variables together holds "key=value" items apart by spaces.
        for (const std::string& write : m_host.VariableWrites()) {
            std::istringstream items(write);
            // rfind with position 0 accepts a match only at the start of the item, and the "="
            // keeps a name from matching a longer one that begins with it. Splitting on blanks
            // means a text value holding a space would be cut at that space.
            for (std::string item; items >> item;)
                if (item.rfind(name + "=", 0) == 0) out.push_back(item.substr(name.size() + 1));
        }
        return out;
    }
};

// Follows three operations in a row, each starting from the totals the last one left: 300 - 50 =
// 250 for the refund, 250 + 70 = 320 for the insertion and 320 - 20 = 300 for the decrease.
TEST_F(AmountCountersTest, AmountOperationsMoveTheirTotals) {
    Declare({.global = 300, .inserted = 40, .refunded = 10});
    // Taken after the declarations, so the loop below looks only at what the refund itself wrote.
    const std::size_t writesBefore = m_host.VariableWrites().size();
    Periph().AddRefundedAmount(50);
    // Both totals in one write: a power cut leaves both or neither.
    std::vector<std::string> totals;
    const std::vector<std::string> writes = m_host.VariableWrites();
    // The "_AMOUNT=" filter drops writes of other variables. Comparing the whole vector then
    // proves that the two totals share one write and that no second write touches them.
    for (std::size_t i = writesBefore; i < writes.size(); ++i)
        if (writes[i].find("_AMOUNT=") != std::string::npos) totals.push_back(writes[i]);
    EXPECT_EQ(totals, std::vector<std::string>{"GLOBAL_AMOUNT=250 REFUNDED_AMOUNT=60"});
    EXPECT_EQ(Global(), 250);
    EXPECT_EQ(m_host.Variable(kPeriph, "REFUNDED_AMOUNT"), 60);
    Periph().AddInsertedAmount(70);
    EXPECT_EQ(Global(), 320);
    EXPECT_EQ(m_host.Variable(kPeriph, "TOTAL_VALUE_INSERTION"), 110);
    // A plain decrease moves GLOBAL_AMOUNT alone; the insertion and refund totals keep the values
    // of the earlier steps.
    Periph().DecreaseGlobalAmount(20);
    EXPECT_EQ(Global(), 300);
    EXPECT_EQ(m_host.Variable(kPeriph, "TOTAL_VALUE_INSERTION"), 110);
    EXPECT_EQ(m_host.Variable(kPeriph, "REFUNDED_AMOUNT"), 60);
}

TEST_F(AmountCountersTest, TotalCountsEveryChangeDeviceAndTheTill) {
    Boxes(3, 4, 5, 6, 1, 2);
    // 3*10 + 4*5 + 5*10 + 6*5 + 1*100 + 2*100, plus the till's 7.
    EXPECT_EQ(Periph().GetRororoduzTotalAmount(7), 430u + 7u);
    // A coin box without a type adds nothing; a cassette always adds its notes' value.
    Periph().Boxes().Vault(1)->SetItemType(-1);
    // With both 5-coin boxes untyped, their 4*5 and 6*5 drop out and 380 remains, the base of the
    // next check.
    Periph().Boxes().Hopper(1)->SetItemType(-1);
    EXPECT_EQ(Periph().GetRororoduzTotalAmount(0), 430u - 20u - 30u);
    // The cassette's two notes counted 200 as type 3. The expected 2000 puts a type 6 note at
    // 1000, so the value follows the item type at the time of the call.
    Periph().Boxes().BNDispenser(1)->SetItemType(6);
    EXPECT_EQ(Periph().GetRororoduzTotalAmount(0), 380u - 200u + 2000u);
}

// Boxes holding 1000: recycler 0 200, cassette 0 300, the coin till 300 and the banknote till 200.
struct ReconciliationCase {
    // Also becomes part of the test's name through the generator below, so it must be unique and
    // hold only letters, digits and underscores, as googletest requires.
    const char* name;
    std::int32_t refunded;  // 200 makes the movements consistent
    std::int32_t coinTill;  // 300 makes the boxes consistent
    std::int32_t coinsInserted;
    std::int32_t expectedGlobal;
    const char* expectedError;  // empty: none
    // Coins plus notes inserted are held against TOTAL_VALUE_INSERTION: 400 + 300 meets the 700,
    // while 1 + 300 does not.
    bool insertionError;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReconciliationCase. A failure then shows the case's name instead of the raw bytes of the struct.
void PrintTo(const ReconciliationCase& c, std::ostream* os) { *os << c.name; }

class ReconciliationTest : public AmountCountersTest, public ::testing::WithParamInterface<ReconciliationCase> {};

// The box total decides the value and the movements decide only the error line. With the boxes at
// 900 GLOBAL_AMOUNT becomes 900, with an error line only if the movements disagree too; with the
// boxes at 1000 it stays, even when the movements give something else.
TEST_P(ReconciliationTest, RewritesOnlyWhenTheBoxesDisagree) {
    const ReconciliationCase& c = GetParam();
    Boxes(20, 0, 0, 0, 3, 0);
    // Movements: 500 added + 700 inserted - 200 refunded = 1000, or 1100 when only 100 was
    // refunded. Boxes: 20*10 + 3*100 + 300 + 200 = 1000, or 900 with a coin till of 200. Changing
    // one number here shifts the meaning of every row in the table.
    Declare({.global = 1000,
             .coinTill = c.coinTill,
             .banknoteTill = 200,
             .added = 500,
             .inserted = 700,
             .refunded = c.refunded,
             .coinsInserted = c.coinsInserted,
             .notesInserted = 300});
    EXPECT_EQ(Periph().updateGlobalAmountCounter(), INTA_RESULT_OK);
    EXPECT_EQ(Global(), c.expectedGlobal);
    // Counting the writes as well as reading the value catches a rewrite of 1000 over 1000, which
    // the check above could not see.
    EXPECT_EQ(Writes("GLOBAL_AMOUNT").size(), c.expectedGlobal == 1000 ? 0u : 1u);
    // Both lines are looked for in every case, so a case that expects one also proves that the
    // other was not traced.
    for (const char* error :
         {"ERROR GLOBAL_AMOUNT - Update with the fid total amount", "ERROR GLOBAL_AMOUNT - No update"}) {
        EXPECT_EQ(Traced(kFunction, error), std::string(c.expectedError) == error) << error;
    }
    EXPECT_EQ(Traced(kFunction, "ERROR TOTAL_VALUE_INSERTION"), c.insertionError);
    // The success line ends every one of these runs, also those that traced an error, in keeping
    // with the OK result.
    EXPECT_TRUE(Traced("UpdateGlobalAmountCounter", "Success GLOBAL_AMOUNT"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReconciliationTest,
    ::testing::Values(ReconciliationCase{"Consistent", 200, 300, 400, 1000, "", false},
                      // A wrong insertion total is told only when GLOBAL_AMOUNT disagrees.
                      ReconciliationCase{"ConsistentWithWrongInsertions", 200, 300, 1, 1000, "", false},
                      ReconciliationCase{"BoxesDisagree", 200, 200, 400, 900, "", false},
                      ReconciliationCase{"MovementsDisagree", 100, 300, 1, 1000, "ERROR GLOBAL_AMOUNT - No update",
                                         true},
                      ReconciliationCase{"NeitherAgrees", 100, 200, 400, 900,
                                         "ERROR GLOBAL_AMOUNT - Update with the fid total amount", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Empty boxes against a declared 1000 would call for a rewrite to 0, and the one-shot flag is
// armed as well. So a refusal that came too late would show up in the variable writes or in the
// configuration writes.
TEST_F(AmountCountersTest, DisconnectedRefusesWithoutTouchingAnything) {
    Boxes(0, 0, 0, 0, 0, 0);
    Declare({.global = 1000});
    m_host.SetConfig(kPeriph, "UpdateGlobalAmount", "1");
    Periph().LoadConfig();
    Periph().SetAlarm("ALARM_DISCONNECTED");
    EXPECT_EQ(Periph().updateGlobalAmountCounter(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_TRUE(Traced(kFunction, "Error "));
    EXPECT_TRUE(Writes("GLOBAL_AMOUNT").empty());
    EXPECT_TRUE(m_host.ConfigWrites().empty());
    // The flag stays armed, so the one-shot update is still pending after the refusal.
    EXPECT_TRUE(Periph().Settings().updateGlobalAmount);
}

// One unreadable total must stop the whole reconciliation before its first write. The result alone
// would not prove that, so the writes, the stored amount and the configuration are checked too.
TEST_F(AmountCountersTest, AFailedReadWritesNothingAndNamesTheTotal) {
    Boxes(0, 0, 0, 0, 0, 0);
    Declare({.global = 1000});
    // A host that forgot one total: it would count as 0 and rewrite GLOBAL_AMOUNT.
    testsupport::CRecordingHost forgetful;
    // AGENT_REMOVED_AMOUNT is the one left out; the trace expected at the end has to name it.
    for (const char* name :
         {"GLOBAL_AMOUNT", "COIN_TILL_AMOUNT", "BANKNOTE_TILL_AMOUNT", "AGENT_ADDED_AMOUNT", "TOTAL_VALUE_INSERTION",
          "REFUNDED_AMOUNT", "AMOUNT_COIN_INSERTION", "AMOUNT_BANKNOTES_INSERTION"}) {
        forgetful.DeclareVariable(kPeriph, name, std::string(name) == "GLOBAL_AMOUNT" ? 1000 : 0);
    }
    // A second peripheral over the forgetful host, with drivers from the fixture's factory. It is
    // declared after that host and so destroyed before it, which keeps the host pointer valid for
    // its whole life.
    CRororoduzPeriph periph(kPeriph, "RORORODUZ", &forgetful, &m_factory);
    forgetful.SetConfig(kPeriph, "UpdateGlobalAmount", "1");
    periph.LoadConfig();
    // Building the peripheral and loading its configuration come before this snapshot, so the
    // comparison concerns the reconciliation alone.
    const std::size_t writesBefore = forgetful.VariableWrites().size();
    EXPECT_EQ(periph.updateGlobalAmountCounter(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(forgetful.VariableWrites().size(), writesBefore);
    EXPECT_EQ(forgetful.Variable(kPeriph, "GLOBAL_AMOUNT"), 1000);
    EXPECT_TRUE(forgetful.ConfigWrites().empty());
    const auto lines = forgetful.LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
        return line.key == kFunction && line.text == "ERROR AGENT_REMOVED_AMOUNT not read";
    }));
}

// The first reconciliation consumes the flag, both in the settings and under its configuration
// key; the second must find it cleared. All totals and boxes are 0, so no disagreement adds lines
// of its own.
TEST_F(AmountCountersTest, TheOneShotUpdateFlagIsClearedWithItsKey) {
    Boxes(0, 0, 0, 0, 0, 0);
    Declare({});
    m_host.SetConfig(kPeriph, "UpdateGlobalAmount", "1");
    Periph().LoadConfig();
    const std::string done = "GLOBAL_AMOUNT update done Change variable to disable the function";
    ASSERT_EQ(Periph().updateGlobalAmountCounter(), INTA_RESULT_OK);
    EXPECT_EQ(Traces(kFunction).size(), 2u);  // Begin and the update line
    EXPECT_TRUE(Traced(kFunction, done));
    EXPECT_EQ(m_host.ConfigWrites(), (std::vector<std::string>{"UpdateGlobalAmount=0"}));
    EXPECT_FALSE(Periph().Settings().updateGlobalAmount);
    // The second run succeeds as well but leaves the counts of update lines and configuration
    // writes at one.
    ASSERT_EQ(Periph().updateGlobalAmountCounter(), INTA_RESULT_OK);
    const auto texts = Traces(kFunction);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), done), 1);
    EXPECT_EQ(m_host.ConfigWrites().size(), 1u);
}

// The recording host's variables, with a yield after each read so that a
// read-modify-write left unguarded is overtaken.
class YieldingVariables final : public IDataManager, public IDMVariable {
public:
    explicit YieldingVariables(testsupport::CRecordingHost& host) : m_host(host) {}

    std::uint32_t GetDMAlarm(IDMAlarm** tool) override { return m_host.GetDMAlarm(tool); }
    std::uint32_t GetDMConfig(IDMConfig** tool) override { return m_host.GetDMConfig(tool); }
    std::uint32_t GetDMLog(IDMLog** tool) override { return m_host.GetDMLog(tool); }
    // Hands out this object as the variable tool, which puts it between the peripheral and the
    // host's variables. The alarm, configuration and log tools come straight from the host.
    std::uint32_t GetDMVariable(IDMVariable** tool) override {
        if (tool) *tool = this;
        return 0;
    }

    std::uint32_t GetVariableText(const std::string& p, const std::string& c, const std::string& k,
                                  std::string* v) override {
        return m_host.GetVariableText(p, c, k, v);
    }
    // The value is fetched before the yield, so the caller resumes with a number that another
    // thread may have replaced meanwhile. That widens the gap between reading and writing that the
    // race test is after.
    std::uint32_t GetVariable(const std::string& p, const std::string& c, const std::string& k,
                              std::int32_t* v) override {
        const std::uint32_t result = m_host.GetVariable(p, c, k, v);
        std::this_thread::yield();
        return result;
    }
    std::uint32_t GetVariableBool(const std::string& p, const std::string& c, const std::string& k, bool* v) override {
        return m_host.GetVariableBool(p, c, k, v);
    }
    std::uint32_t SetVariableText(const std::string& p, const std::string& c, const std::string& k,
                                  const std::string& v) override {
        return m_host.SetVariableText(p, c, k, v);
    }
    std::uint32_t SetVariable(const std::string& p, const std::string& c, const std::string& k,
                              std::int32_t v) override {
        return m_host.SetVariable(p, c, k, v);
    }
    std::uint32_t SetVariableBool(const std::string& p, const std::string& c, const std::string& k, bool v) override {
        return m_host.SetVariableBool(p, c, k, v);
    }
    std::uint32_t IncCounter(const std::string& p, const std::string& c, const std::string& k) override {
        return m_host.IncCounter(p, c, k);
    }
    std::uint32_t DecCounter(const std::string& p, const std::string& c, const std::string& k) override {
        return m_host.DecCounter(p, c, k);
    }
    std::uint32_t ResetCounter(const std::string& p, const std::string& c, const std::string& k) override {
        return m_host.ResetCounter(p, c, k);
    }
    // Passed on as a single call: the deltas are applied inside the host, with no read on this
    // side to yield after.
    std::uint32_t AddVariables(const std::string& p, const std::string& c,
                               const std::vector<VariableDelta>& d) override {
        return m_host.AddVariables(p, c, d);
    }

private:
    // Not owned. The host must outlive this wrapper, which holds in AmountRaceTest because m_host
    // belongs to a base class.
    testsupport::CRecordingHost& m_host;
};

// Every rewrite of GLOBAL_AMOUNT lands between two amount operations, never
// inside one: each write is 0 (the empty boxes) or the last written value plus 10.
class AmountRaceTest : public AmountCountersTest {
protected:
    // Fills m_periph before a test first calls Periph(), so that the peripheral under test talks
    // to m_yielding and not directly to m_host.
    AmountRaceTest() { m_periph = std::make_unique<CRororoduzPeriph>(kPeriph, "RORORODUZ", &m_yielding, &m_factory); }
    // m_periph belongs to a base class and would otherwise be destroyed after m_yielding.
    // Resetting it here means the peripheral never outlives the host it points to.
    ~AmountRaceTest() override { m_periph.reset(); }

    YieldingVariables m_yielding{m_host};
};

// Two threads share one peripheral: one inserts 10 at a time while the other keeps reconciling
// against empty boxes, which pulls GLOBAL_AMOUNT back to 0. The recorded writes are then replayed
// to show that no insertion was lost.
TEST_F(AmountRaceTest, ReconciliationAndInsertionsNeverInterleave) {
    Boxes(0, 0, 0, 0, 0, 0);
    Declare({});
    constexpr int kInsertions = 2000;
    std::atomic<bool> done{false};
    std::thread inserter([&] {
        for (int i = 0; i < kInsertions; ++i) Periph().AddInsertedAmount(10);
        done = true;
    });
    int reconciliations = 0;
    // The second condition forces at least one reconciliation even if the inserter finishes before
    // this loop starts.
    while (!done || reconciliations == 0) {
        EXPECT_EQ(Periph().updateGlobalAmountCounter(), INTA_RESULT_OK);
        ++reconciliations;
    }
    // The join must come before the checks, since only then is the record of writes complete.
    inserter.join();

    EXPECT_EQ(m_host.Variable(kPeriph, "TOTAL_VALUE_INSERTION"), 10 * kInsertions);
    const auto inserted = Writes("TOTAL_VALUE_INSERTION");
    // An ASSERT, because the loop below indexes up to kInsertions.
    ASSERT_EQ(inserted.size(), static_cast<std::size_t>(kInsertions));
    for (int i = 0; i < kInsertions; ++i) EXPECT_EQ(inserted[i], std::to_string(10 * (i + 1)));
    long last = 0;
    int additions = 0;
    // Writes of 10, 20, 0, 10 are in order: two additions, a rewrite and an addition from 0. Had
    // an insertion read 20 before the rewrite and written after it, the sequence would be 20, 0,
    // 30, and 30 is not 0 + 10.
    for (const std::string& write : Writes("GLOBAL_AMOUNT")) {
        const long value = std::stol(write);
        // An insertion cannot write 0, because it adds 10 to a total that is never negative here.
        // So 0 marks a rewrite.
        if (value != 0) {
            ASSERT_EQ(value, last + 10) << "an insertion lost against a rewrite";
            ++additions;
        }
        last = value;
    }
    // Together with the step check this shows that every insertion reached GLOBAL_AMOUNT by a
    // write of its own.
    EXPECT_EQ(additions, kInsertions);
    EXPECT_EQ(Global(), last);
}

}  // namespace
