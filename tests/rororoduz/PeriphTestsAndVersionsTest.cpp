// The maintenance and test entry points, the initialisation, the coin module's
// single-function tests and the version queries, on the fake drivers.
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace {

using namespace std::chrono_literals;

// Sets only type and result; the counts, the id and the other fields keep the defaults of
// CHSEvent. Tests that need more fill the answer in afterwards.
CHSEvent Answer(std::uint32_t type, std::uint32_t result) {
    CHSEvent answer;
    answer.type = type;
    answer.result = result;
    return answer;
}

// A plain function, because its address is put in place of the board library's entry point by
// SetDioEntry.
const char* BoardVersion() { return "IO8 board 2.4"; }

// ---- The handlers, called as the dispatch calls them ----

class TestsAndVersions : public BoxFixture {
protected:
    // The constructor runs before any SetUp, so the pause is already zero when EncashTest::SetUp
    // builds the peripheral.
    TestsAndVersions() { m_timings.singleFuncPause = 0ms; }

    CFakeESM2500& Coin() { return *m_factory.ESM2500(); }
    // From here on the events and traces below count.
    void Mark() {
        // Both marks start at 0, so a test that does not call this sees everything since its
        // beginning. Tests that loop over cases call it for each one to keep earlier events and
        // traces out of the count.
        m_eventMark = m_host.Events().size();
        m_logMark = m_host.LogLines().size();
    }
    std::vector<testsupport::CRecordingHost::Event> EventsSinceMark(std::uint32_t command) const {
        const auto events = m_host.Events();
        std::vector<testsupport::CRecordingHost::Event> out;
        for (std::size_t i = m_eventMark; i < events.size(); ++i)
            if (events[i].xfsCommand == command) out.push_back(events[i]);
        return out;
    }
    // Return events of the command as 1 or 2, automatic ones by their code, in order.
    std::vector<std::uint32_t> EventsOf(std::uint32_t command) const {
        std::vector<std::uint32_t> out;
        for (const auto& event : EventsSinceMark(command)) out.push_back(event.eventType);
        return out;
    }
    bool TracedSinceMark(const std::string& key, const std::string& text) const {
        const auto lines = m_host.LogLines();
        // An empty `text` matches any line of that key. CoinErrorReported relies on this, as it
        // asks only whether the error handling ran and not what it wrote.
        for (std::size_t i = m_logMark; i < lines.size(); ++i)
            if (lines[i].key == key && (text.empty() || lines[i].text == text)) return true;
        return false;
    }
    // The coin module's error report reached the device error handling.
    bool CoinErrorReported() const { return TracedSinceMark("RaiseCHSErrorCode", ""); }

    std::size_t m_eventMark = 0;
    std::size_t m_logMark = 0;
};

TEST_F(TestsAndVersions, BoardVersionIsItsLibrarysTextOrEmpty) {
    CRororoduzPeriph& periph = Periph();
    // No entry point is set for the first call. The command still succeeds and sends event 1, with
    // 256 zero bytes in place of a text.
    EXPECT_EQ(periph.TreatDIO_GetVersion(), INTA_RESULT_OK);
    periph.SetDioEntry(&DioEntryPoints::GetDIOVersion, BoardVersion);
    EXPECT_EQ(periph.TreatDIO_GetVersion(), INTA_RESULT_OK);
    const auto events = Events(1340);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].eventType, 1u);
    EXPECT_EQ(events[0].data, std::vector<std::uint8_t>(256, 0));
    EXPECT_EQ(events[1].eventType, 1u);
    ASSERT_EQ(events[1].data.size(), 256u);
    EXPECT_STREQ(reinterpret_cast<const char*>(events[1].data.data()), "IO8 board 2.4");
    // The block has a fixed size of 256 bytes and its last byte stays zero, so a receiver can read
    // it as a C string whatever the length of the version text.
    EXPECT_EQ(events[1].data[255], 0);
}

TEST_F(TestsAndVersions, InitialisationResetsEveryDeviceAndSetsTheCoinModule) {
    CRororoduzPeriph& periph = Periph();
    EXPECT_EQ(periph.TreatInitialization(), INTA_RESULT_OK);
    // The complete call lists are compared, not just single calls, so an extra command fails the
    // test as well. For the coin module the order counts too: SendInit comes before the parameter
    // setting.
    EXPECT_EQ(m_factory.BNA6()->Script().Calls(), std::vector<std::string>{"BNA_REset()"});
    EXPECT_EQ(m_factory.BNA_F56()->Script().Count("Reinitialize"), 1);
    EXPECT_EQ(Coin().Script().Calls(),
              (std::vector<std::string>{"SendInit(1)", "SendParameterSetting(15, 0, 30, 30, 0)"}));
    EXPECT_TRUE(Traced("SendParameterSetting", "Success[15][0][30][30][0]"));
    EXPECT_FALSE(CoinErrorReported());
    EXPECT_TRUE(m_host.Events().empty());

    // A refused setting is reported; an unanswered one only traced; neither fails the command.
    Coin().SetAnswer(Answer(CHS_EVENT_SET_PARAMETER, 3));
    EXPECT_EQ(periph.TreatInitialization(), INTA_RESULT_OK);
    EXPECT_TRUE(CoinErrorReported());
    EXPECT_TRUE(Traced("SendParameterSetting", "Failed"));
}

TEST_F(TestsAndVersions, InitialisationWithoutDevicesSkipsThem) {
    // The omissions have to come before the first Periph() call, since the drivers are obtained
    // for the peripheral that it builds. Each missing device is passed over and the command still
    // succeeds.
    m_factory.Omit(FakeDriver::BNA6);
    m_factory.Omit(FakeDriver::BNA_F56);
    m_factory.Omit(FakeDriver::ESM2500);
    CRororoduzPeriph& periph = Periph();
    EXPECT_EQ(periph.TreatInitialization(), INTA_RESULT_OK);
    EXPECT_TRUE(m_host.Events().empty());
}

// The four single-function tests: success, no answer (event 2 without a
// report) and an error answer (the report, then event 2).
struct SingleFunctionCase {
    // One row of the parameter table. `send` is both the call to be counted and the key under
    // which the fake is told to fail; `answerType` has to be the type of the answer to that same
    // call, or the error case would change the answer to something else.
    const char* name;
    std::uint32_t command;
    std::uint32_t (CRororoduzPeriph::*handler)();
    const char* send;
    std::uint32_t answerType;
};

class SingleFunctionTests : public TestsAndVersions, public ::testing::WithParamInterface<SingleFunctionCase> {};

TEST_P(SingleFunctionTests, SuccessNoAnswerAndAnError) {
    const SingleFunctionCase& c = GetParam();
    CRororoduzPeriph& periph = Periph();
    const std::uint8_t version[4] = {0x02, 0x11, 0x07, 0x30};
    Coin().SetVersionNumber(version);
    // The flag and the amount of 40 are set beforehand so that their clearing can be seen. Which
    // of them a command clears depends on its number, as the conditions below show; the other
    // commands are not held to it.
    periph.SetMaintenanceCoinCount(true);
    periph.UpdatePaymentState([&](RororoduzPaymentState& p) { p.txCoinAmount = 40; });
    EXPECT_EQ((periph.*c.handler)(), INTA_RESULT_OK);
    EXPECT_EQ(EventsOf(c.command), std::vector<std::uint32_t>{1});
    EXPECT_GE(Coin().Script().Count(c.send), 1);
    EXPECT_FALSE(CoinErrorReported());
    if (c.command == 1343 || c.command == 1344) {
        EXPECT_FALSE(periph.IsMaintenanceCoinCount());
    }
    if (c.command == 1345) {
        EXPECT_EQ(periph.PaymentState().txCoinAmount, 0u);
    }
    if (c.command == 1347) {
        EXPECT_EQ(std::memcmp(periph.GetVersionAllChs(), version, 4), 0);
    }

    // The send fails, so there is no answer whose error could be reported: the handler returns a
    // failure and sends event 2 only. Mark() is not called in this test, so the event lists keep
    // growing, from {1} to {1, 2} to {1, 2, 2}.
    Coin().Script().SetResult(c.send, false);
    EXPECT_EQ((periph.*c.handler)(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(EventsOf(c.command), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_FALSE(CoinErrorReported());

    // Sending has to work again first; otherwise the handler would fail as before and not get to
    // the refused answer.
    Coin().Script().SetResult(c.send, true);
    Coin().SetAnswer(Answer(c.answerType, 3));
    EXPECT_EQ((periph.*c.handler)(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(EventsOf(c.command), (std::vector<std::uint32_t>{1, 2, 2}));
    EXPECT_TRUE(CoinErrorReported());
}

// The last argument names each test after its row. Google Test requires these names to be unique
// and made of letters, digits and underscores, so a new row needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(
    Tests, SingleFunctionTests,
    ::testing::Values(SingleFunctionCase{"ReInit", 1343, &CRororoduzPeriph::TestSingleFuncReInit, "SendInit",
                                         CHS_EVENT_INIT},
                      SingleFunctionCase{"CloseEscrow", 1344, &CRororoduzPeriph::TestSingleFuncCloseEscrow,
                                         "SendCloseAccepter", CHS_EVENT_CLOSE_ACCEPTER},
                      SingleFunctionCase{"PayBack", 1345, &CRororoduzPeriph::TreatSingleFuncPayBack, "SendCancelPay",
                                         CHS_EVENT_CANCEL_PAY},
                      SingleFunctionCase{"GetVersionNumber", 1347, &CRororoduzPeriph::TreatSingleFuncGetVersionNumber,
                                         "SendGetVersionNumber", CHS_EVENT_GET_VERSION_NUMBER}),
    [](const ::testing::TestParamInfo<SingleFunctionCase>& info) { return std::string(info.param.name); });

// Called directly, the handlers answer a missing driver with event 2 as well as with the result.
// The public entry points differ: they refuse earlier and send no event, as
// AMissingDriverRefusesItsTestsWithoutTheDispatch checks.
TEST_F(TestsAndVersions, SingleFunctionTestsFailWithoutTheCoinModule) {
    m_factory.Omit(FakeDriver::ESM2500);
    CRororoduzPeriph& periph = Periph();
    EXPECT_EQ(periph.TestSingleFuncReInit(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(periph.TestSingleFuncCloseEscrow(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(periph.TreatSingleFuncPayBack(), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(periph.TreatSingleFuncGetVersionNumber(), INTA_RESULT_PERIPHERAL_FAILURE);
    for (std::uint32_t command : {1343u, 1344u, 1345u, 1347u})
        EXPECT_EQ(EventsOf(command), std::vector<std::uint32_t>{2}) << command;
}

// ---- The encash test ----

class EncashTest : public TestsAndVersions {
protected:
    // Sets up the values that the amounts below are computed from: a coin of type 1 counts 10 and
    // one of type 0 counts 5. Recycler 0 holds 30 coins of type 1 and recycler 1 holds 20 of type
    // 0. The lists get their 16 entries before single ones are set, as indexing does not make them
    // grow.
    void SetUp() override {
        CRororoduzPeriph& periph = Periph();
        periph.GetCurrency()->m_Coins.assign(16, 0);
        periph.GetCurrency()->m_Weights.assign(16, 0);
        periph.GetCurrency()->m_Coins[1] = 10;
        periph.GetCurrency()->m_Coins[0] = 5;
        periph.GetCurrency()->m_Weights[1] = 8;
        periph.GetCurrency()->m_Weights[0] = 6;
        periph.Boxes().Vault(0)->SetItemType(1);
        periph.Boxes().Vault(1)->SetItemType(0);
        periph.Boxes().Vault(0)->SetNbItem(30, false);
        periph.Boxes().Vault(1)->SetNbItem(20, false);
    }
    void Stored(std::int32_t dollars, std::int32_t fifties, std::int32_t tillItems) {
        m_host.DeclareVariable(kPeriph, "TILL_TYPE_1_COINS", dollars);
        m_host.DeclareVariable(kPeriph, "TILL_TYPE_0_COINS", fifties);
        // With a start of 0 the variable shows after the encashment just the change caused by the
        // coin box counts. The till's own item count is separate from the two type counters and is
        // set on its own.
        m_host.DeclareVariable(kPeriph, "COIN_TILL_AMOUNT", 0);
        Periph().Boxes().Till()->SetNbItem(tillItems, false);
    }
    void Encashed(std::int16_t dollars, std::int16_t fifties, std::int16_t recycler0, std::int16_t recycler1,
                  bool recycler1Removed = false) {
        CHSEvent answer = Answer(CHS_EVENT_ENCASH_TO_COINBOX, E_RESULT_SUCCESS);
        // The index in the answer runs against the type number in the variable names: entry 0 is
        // compared with TILL_TYPE_1_COINS and entry 1 with TILL_TYPE_0_COINS. The hopper entries
        // follow the recyclers' own order.
        answer.boxCoinCount[0] = dollars;
        answer.boxCoinCount[1] = fifties;
        answer.hopper[0].coinCount = recycler0;
        answer.hopper[1].coinCount = recycler1;
        answer.hopper[1].removed = recycler1Removed ? 1 : 0;
        Coin().SetAnswer(answer);
    }
    std::int32_t Var(const char* name) const { return m_host.Variable(kPeriph, name); }
    // The 4-byte amount of the success event.
    std::vector<std::int64_t> Amounts() const {
        std::vector<std::int64_t> out;
        for (const auto& event : EventsSinceMark(1346)) {
            if (event.eventType != 1) continue;
            std::uint32_t amount = 0;
            // EXPECT does not stop the function, so the size is tested again before the copy. With
            // a wrong size the amount stays 0 and no byte beyond the data is read.
            EXPECT_EQ(event.data.size(), sizeof amount);
            if (event.data.size() == sizeof amount) std::memcpy(&amount, event.data.data(), sizeof amount);
            // The amount can be negative when fewer coins are found than were stored. Going
            // through the signed 32-bit type turns the four bytes back into -35 instead of a
            // number above four billion.
            out.push_back(static_cast<std::int32_t>(amount));
        }
        return out;
    }
};

TEST_F(EncashTest, TheCoinBoxCountsReplaceTheStoredOnesAndTheRecyclersCount) {
    struct Case {
        const char* what;
        std::int32_t storedDollars, storedFifties, till;
        std::int16_t dollars, fifties, recycler0, recycler1;
        std::int32_t dollarsAfter, fiftiesAfter, tillAfter, coinTillAmount, amount;
        std::int32_t recycler0After, recycler1After;
    };
    // In "higher" the box gains 12 * 10 + 6 * 5 = 150, recycler 0 drops from 30 to 25 and takes 5
    // * 10 = 50 off, so 100 is reported; the till goes from 12 to 12 + 18 = 30. In "lower" the box
    // changes by -3 * 10 - 3 * 5 = -45 and recycler 1 gains 2 * 5 = 10, giving -35. Its till would
    // be 3 - 6 and is held at 0.
    const Case cases[] = {
        // 12 dollars and 6 fifties more in the box; recycler 0 lost 5 dollars, recycler 1 unchanged.
        {"higher", 8, 4, 12, 20, 10, 25, 20, 20, 10, 30, 150, 150 - 50, 25, 20},
        {"equal", 8, 4, 12, 8, 4, 30, 20, 8, 4, 12, 0, 0, 30, 20},
        // A count of 0 leaves its type untouched.
        {"zero", 8, 4, 12, 0, 0, 30, 20, 8, 4, 12, 0, 0, 30, 20},
        // Lower counts lower the variables and the amount; the till stops at 0.
        {"lower", 8, 4, 3, 5, 1, 30, 22, 5, 1, 0, -45, -45 + 10, 30, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mark();
        CRororoduzPeriph& periph = Periph();
        // The encashment overwrites the recyclers' counts, so each case has to start again from 30
        // and 20, the counts its expected amount is reckoned from.
        periph.Boxes().Vault(0)->SetNbItem(30, false);
        periph.Boxes().Vault(1)->SetNbItem(20, false);
        Stored(c.storedDollars, c.storedFifties, c.till);
        Encashed(c.dollars, c.fifties, c.recycler0, c.recycler1);
        // Both flags are raised so that the success can be seen to clear them. A failed encashment
        // leaves the maintenance flag up, as the failure test checks.
        periph.SetCoinModuleFault(true);
        periph.SetMaintenanceCoinCount(true);
        std::uint32_t encashed = 0;
        const std::size_t writesBefore = m_host.VariableWrites().size();
        // The result is 1 for success and 0 for failure, unlike the INTA_RESULT codes of the other
        // handlers.
        EXPECT_EQ(periph.TreatSingleFuncEnCash(&encashed), 1u);
        // The counts and the amount in one write: a power cut leaves all or none.
        std::vector<std::string> tillWrites;
        const std::vector<std::string> writes = m_host.VariableWrites();
        for (std::size_t i = writesBefore; i < writes.size(); ++i)
            if (writes[i].find("TILL_") != std::string::npos) tillWrites.push_back(writes[i]);
        ASSERT_EQ(tillWrites.size(), 1u);
        // The amount is the last item of the joint write, after the two type counts. Comparing the
        // end of the text checks its value without fixing the format of the rest.
        EXPECT_TRUE(tillWrites[0].ends_with("COIN_TILL_AMOUNT=" + std::to_string(c.coinTillAmount))) << tillWrites[0];
        EXPECT_EQ(Var("TILL_TYPE_1_COINS"), c.dollarsAfter);
        EXPECT_EQ(Var("TILL_TYPE_0_COINS"), c.fiftiesAfter);
        EXPECT_EQ(periph.Boxes().Till()->GetNbItem(), c.tillAfter);
        EXPECT_EQ(Var("COIN_TILL_AMOUNT"), c.coinTillAmount);
        EXPECT_EQ(Amounts(), std::vector<std::int64_t>{c.amount});
        // The amount goes out twice, in the event and through the pointer, and both must agree.
        // The pointer's type is unsigned, hence the cast for the negative case.
        EXPECT_EQ(static_cast<std::int32_t>(encashed), c.amount);
        EXPECT_EQ(periph.Boxes().Vault(0)->GetNbItem(), c.recycler0After);
        EXPECT_EQ(periph.Boxes().Vault(1)->GetNbItem(), c.recycler1After);
        EXPECT_FALSE(periph.HasCoinModuleFault());
        EXPECT_FALSE(periph.IsMaintenanceCoinCount());
        // The transaction control has to come before the encash command. The call list is emptied
        // at the end of each round so that front() is the first call of the current case.
        EXPECT_EQ(Coin().Script().Calls().front(), "SendTransactionControl(1)");
        Coin().Script().ClearCalls();
    }
}

TEST_F(EncashTest, ARemovedRecyclerKeepsItsCount) {
    Stored(0, 0, 0);
    // Recycler 1 is marked as removed and reports 3 coins. Taking that count over would lower it
    // from 20 to 3 and change the amount by 17 * 5 = 85; instead the count stays and the amount is
    // 0. Recycler 0 reports its 30 unchanged.
    Encashed(0, 0, 30, 3, true);
    std::uint32_t encashed = 0;
    EXPECT_EQ(Periph().TreatSingleFuncEnCash(&encashed), 1u);
    EXPECT_EQ(Periph().Boxes().Vault(1)->GetNbItem(), 20);
    EXPECT_EQ(Amounts(), std::vector<std::int64_t>{0});
}

TEST_F(EncashTest, FailuresAnswerTwoAndReportAsTheirStepSays) {
    struct Case {
        const char* what;
        std::function<void(CFakeESM2500&)> script;
        const char* trace;
        bool reported;
    };
    // The cases follow the order of the steps, and the trace tells how far the handler came. Only
    // an unanswered transaction control goes without an error report; a refused one is already
    // traced as a failed encash and reported, like both failures of the encash command.
    const Case cases[] = {
        {"control unanswered", [](CFakeESM2500& c) { c.Script().SetResult("SendTransactionControl", false); },
         "Transaction control failed", false},
        {"control refused", [](CFakeESM2500& c) { c.SetAnswer(Answer(CHS_EVENT_TRANSACTION_CONTROL, 3)); },
         "SendEncash failed", true},
        {"encash unanswered", [](CFakeESM2500& c) { c.Script().SetResult("SendEncashToCoinbox", false); },
         "SendEncash failed", true},
        {"encash refused", [](CFakeESM2500& c) { c.SetAnswer(Answer(CHS_EVENT_ENCASH_TO_COINBOX, 5)); }, "Failed",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mark();
        // Results and answers set in the fake last until they are replaced. All four are put back
        // to success before each case, so that only the step broken by its script fails.
        m_factory.ESM2500()->Script().SetResult("SendTransactionControl", true);
        m_factory.ESM2500()->Script().SetResult("SendEncashToCoinbox", true);
        Coin().SetAnswer(Answer(CHS_EVENT_TRANSACTION_CONTROL, 0));
        Coin().SetAnswer(Answer(CHS_EVENT_ENCASH_TO_COINBOX, 0));
        c.script(Coin());
        Stored(8, 4, 12);
        Periph().SetMaintenanceCoinCount(true);
        std::uint32_t encashed = 0;
        EXPECT_EQ(Periph().TreatSingleFuncEnCash(&encashed), 0u);
        EXPECT_EQ(EventsOf(1346), std::vector<std::uint32_t>{2});
        EXPECT_TRUE(TracedSinceMark("TreatSingleFuncEnCash", c.trace));
        EXPECT_EQ(CoinErrorReported(), c.reported);
        // A failure must leave things as they were: the maintenance flag stays up and the stored 8
        // coins are not replaced, so the encash test can be repeated without losing a count.
        EXPECT_TRUE(Periph().IsMaintenanceCoinCount());
        EXPECT_EQ(Var("TILL_TYPE_1_COINS"), 8);
    }
}

// ---- The versions ----

TEST_F(TestsAndVersions, VersionAllStoresEveryDevicesVersionForTheSlots) {
    CRororoduzPeriph& periph = Periph();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(periph.GetVersionAllChs()[i], 0);
    const std::uint8_t version[4] = {0x01, 0x23, 0x45, 0x67};
    Coin().SetVersionNumber(version);
    m_factory.BNA6()->SetVersion("BNR 1.12.3 package long");
    EXPECT_EQ(periph.TreatGetVersionAll(), INTA_RESULT_OK);
    EXPECT_EQ(std::memcmp(periph.GetVersionAllChs(), version, 4), 0);
    // The text is cut to 15 characters, which leaves room for the terminating zero in a slot of
    // 16: "BNR 1.12.3 package long" becomes "BNR 1.12.3 pack". The bill dispenser's text is cut in
    // the same way.
    EXPECT_STREQ(reinterpret_cast<const char*>(periph.GetVersionAllBna()), "BNR 1.12.3 pack");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(periph.GetVersionAllBillDisp())),
              m_factory.BNA_F56()->GetVersion().substr(0, 15));
    EXPECT_TRUE(Traced("SendGetVersionAll - Chs get version", "SUCCESS"));
    EXPECT_TRUE(m_host.Events().empty());

    // A refused version keeps the stored bytes and is reported.
    Coin().SetAnswer(Answer(CHS_EVENT_GET_VERSION_NUMBER, 3));
    const std::uint8_t other[4] = {9, 9, 9, 9};
    // The fake would now deliver 9 9 9 9. Finding the earlier bytes still stored shows that the
    // result is checked before the version is copied.
    Coin().SetVersionNumber(other);
    EXPECT_EQ(periph.TreatGetVersionAll(), INTA_RESULT_OK);
    EXPECT_EQ(std::memcmp(periph.GetVersionAllChs(), version, 4), 0);
    EXPECT_TRUE(CoinErrorReported());
    // The refusal's only event is the coin module's error.
    const auto events = m_host.Events();
    // This takes in the whole test, so it also confirms that the successful query before it sent
    // nothing. The version command as a whole still returned OK in spite of the refusal.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, 3501u);
    EXPECT_EQ(events[0].data.at(0), 1);
}

// ---- The entry points on a started peripheral ----

class EntryPoints : public periphtest::PeriphFixture {
protected:
    // The timings come by value and three of them are always replaced. The long hand-over keeps a
    // waiting caller from giving up while another command runs, and the short retry keeps the
    // repeated box reads quick. An ASSERT in here ends only this function, so the calling test
    // would go on after a failed start.
    void Start(RororoduzTimings timings = periphtest::ShortTimings()) {
        timings.handOver = 60s;
        timings.boxIdRetry = 1ms;
        timings.singleFuncPause = 0ms;
        m_periph = Make(timings);
        ASSERT_EQ(m_periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    }
    std::vector<std::uint32_t> EventsOf(std::uint32_t command) const {
        std::vector<std::uint32_t> out;
        for (const auto& event : m_host.Events())
            if (event.xfsCommand == command) out.push_back(event.eventType);
        return out;
    }

    // Members of the derived class are destroyed before those of the base, so the peripheral is
    // gone before the host and the driver factory it works with. Moving it into a class above them
    // would need the same order.
    std::unique_ptr<CRororoduzPeriph> m_periph;
};

TEST_F(EntryPoints, BeforeStartEveryCommandIsRefusedAndTheCoinRecordStillCleared) {
    m_periph = Make();
    // The record gets values other than zero so that its clearing can be seen. Among the calls
    // below is MaintenanceCloseEscrow, which clears it on the caller's side, before the refusal
    // for the missing start takes effect.
    m_periph->UpdatePaymentState([&](RororoduzPaymentState& p) { p.lastCoinInsertInfo = {3, 4, 5, 6}; });
    const std::vector<std::function<std::uint32_t()>> calls = {
        [&] { return m_periph->TestCoinAcceptor(); },  [&] { return m_periph->TestBNAcceptor(); },
        [&] { return m_periph->SingleFuncEnCash(0); }, [&] { return m_periph->MaintenanceCloseEscrow(true); },
        [&] { return m_periph->SendGetVersionAll(); }, [&] { return m_periph->DIO_GetVersion(); },
        [&] { return m_periph->Initialization(); },
    };
    for (const auto& call : calls) EXPECT_EQ(call(), INTA_RESULT_NOT_STARTED);
    EXPECT_EQ(m_periph->PaymentState().lastCoinInsertInfo, (std::array<std::int16_t, 4>{}));
    EXPECT_TRUE(m_host.Events().empty());
}

TEST_F(EntryPoints, AMissingDriverRefusesItsTestsWithoutTheDispatch) {
    m_factory.Omit(FakeDriver::ESM2500);
    m_factory.Omit(FakeDriver::BNA6);
    Start();
    // Taken after Start(), since starting may pass commands and send events of its own. The two
    // counts must be the same at the end: a refusal neither reaches the main thread nor sends a
    // completion, and the caller learns of it from the result alone.
    const int dispatched = m_steps.Count(RororoduzStep::CommandPassed);
    const std::size_t events = m_host.Events().size();
    const std::vector<std::pair<const char*, std::function<std::uint32_t()>>> calls = {
        {"TestCoinAcceptor", [&] { return m_periph->TestCoinAcceptor(); }},
        {"OpenCoinAcceptor", [&] { return m_periph->OpenCoinAcceptor(); }},
        {"TestBNAcceptor", [&] { return m_periph->TestBNAcceptor(); }},
        {"SingleFuncReInit", [&] { return m_periph->SingleFuncReInit(); }},
        {"SingleFuncCloseEscrow", [&] { return m_periph->SingleFuncCloseEscrow(); }},
        {"SingleFuncPayBack", [&] { return m_periph->SingleFuncPayBack(); }},
        {"SingleFuncEnCash", [&] { return m_periph->SingleFuncEnCash(7); }},
        {"SingleFuncGetVersionNumber", [&] { return m_periph->SingleFuncGetVersionNumber(); }},
    };
    for (const auto& [name, call] : calls) {
        EXPECT_EQ(call(), INTA_RESULT_PERIPHERAL_FAILURE) << name;
        // Even a refused call leaves one line on the way in and one on the way out, so the early
        // return must not skip the closing trace.
        EXPECT_EQ(Traces(name, "IN"), 1) << name;
        EXPECT_EQ(Traces(name, "OUT"), 1) << name;
    }
    EXPECT_EQ(m_steps.Count(RororoduzStep::CommandPassed), dispatched);
    EXPECT_EQ(m_host.Events().size(), events);
}

TEST_F(EntryPoints, QueuedCommandsReachTheirHandlers) {
    Start();
    m_periph->UpdatePaymentState([&](RororoduzPaymentState& p) { p.lastCoinInsertInfo = {3, 4, 5, 6}; });
    EXPECT_EQ(m_periph->MaintenanceCloseEscrow(false), INTA_RESULT_OK);
    // Checked without waiting: the record is already cleared when the call returns, whatever the
    // state of the queued command.
    EXPECT_EQ(m_periph->PaymentState().lastCoinInsertInfo, (std::array<std::int16_t, 4>{}));
    EXPECT_EQ(m_periph->MaintenanceCloseEscrow(true), INTA_RESULT_OK);
    EXPECT_EQ(m_periph->MoneyatOutlet(true), INTA_RESULT_OK);
    EXPECT_EQ(m_periph->SingleFuncGetVersionNumber(), INTA_RESULT_OK);
    EXPECT_EQ(m_periph->SingleFuncEnCash(99), INTA_RESULT_OK);
    EXPECT_EQ(m_periph->SendGetVersionAll(), INTA_RESULT_OK);
    // The entry points return once their command is handed over, so the handlers' traces and
    // events may come later. The version query was queued last, and its closing trace means that
    // the commands before it have run too.
    ASSERT_TRUE(testsupport::WaitFor([&] { return Traces("TreatGetVersionAll", "End") == 1; }));
    EXPECT_EQ(Traces("TreatMaintenanceCloseEscrow", "function called with: 0"), 1);
    EXPECT_EQ(Traces("TreatMaintenanceCloseEscrow", "function called with: 1"), 1);
    EXPECT_EQ(EventsOf(1347), std::vector<std::uint32_t>{1});
    EXPECT_EQ(EventsOf(1346), std::vector<std::uint32_t>{1});
    EXPECT_TRUE(EventsOf(1352).empty());
    EXPECT_EQ(Traces("MaintenanceCloseEscrow", "Begin"), 2);
    EXPECT_EQ(Traces("SendGetVersionAll", "OUT"), 1);
}

TEST_F(EntryPoints, SynchronousCommandsAnswerBeforeTheyReturn) {
    Start();
    EXPECT_EQ(m_periph->DIO_GetVersion(), INTA_RESULT_OK);
    // There is no wait here, in contrast to the queued commands: the event has to be there when
    // the call returns.
    EXPECT_EQ(EventsOf(1340), std::vector<std::uint32_t>{1});
    EXPECT_EQ(m_periph->TagController_GetVersion(), INTA_RESULT_OK);
    const auto events = m_host.Events();
    ASSERT_EQ(events.back().xfsCommand, 1341u);
    EXPECT_STREQ(reinterpret_cast<const char*>(events.back().data.data()), "1.0.1");
    // Clears the calls recorded during the start, so that the count below belongs to this
    // Initialization() alone.
    m_factory.ESM2500()->Script().ClearCalls();
    EXPECT_EQ(m_periph->Initialization(), INTA_RESULT_OK);
    EXPECT_EQ(m_factory.ESM2500()->Script().Count("SendParameterSetting"), 1);
    EXPECT_EQ(m_periph->ResetMaintenanceCounters(""), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_TRUE(EventsOf(902).empty());
    EXPECT_EQ(m_periph->ResetMaintenanceCounters("CNT_JAM_BNA"), INTA_RESULT_OK);
    EXPECT_EQ(EventsOf(902), std::vector<std::uint32_t>{1});
}

TEST_F(EntryPoints, TwoCallersAtOnceAreEachRunAndAnsweredOnce) {
    RororoduzTimings timings = periphtest::ShortTimings();
    Start(timings);
    // The first command holds the main thread while the second caller waits to hand over.
    std::atomic<int> inside{0};
    m_factory.ESM2500()->Script().SetHook([&](const std::string& call) {
        // Only the first version query sleeps, as `inside` is 0 for that one call. It is atomic
        // because the hook runs on the peripheral's thread and not on the test's. The 200 ms give
        // the second caller time to arrive while the first command is still running.
        if (call.rfind("SendGetVersionNumber", 0) == 0 && inside++ == 0) std::this_thread::sleep_for(200ms);
    });
    std::uint32_t results[2] = {1, 1};
    std::thread first([&] { results[0] = m_periph->SingleFuncGetVersionNumber(); });
    std::thread second([&] { results[1] = m_periph->SingleFuncPayBack(); });
    // Both threads write into `results`, so they have to be joined before the values are read.
    first.join();
    second.join();
    EXPECT_EQ(results[0], INTA_RESULT_OK);
    EXPECT_EQ(results[1], INTA_RESULT_OK);
    // The callers may return before the completions are there, and the two commands can run in
    // either order. The wait therefore looks at the sum of both kinds, and the checks after it at
    // each kind alone.
    ASSERT_TRUE(testsupport::WaitFor([&] { return EventsOf(1347).size() + EventsOf(1345).size() == 2; }));
    EXPECT_EQ(EventsOf(1347), std::vector<std::uint32_t>{1});
    EXPECT_EQ(EventsOf(1345), std::vector<std::uint32_t>{1});
    // The hook refers to the local `inside`, while the peripheral runs on until the fixture is
    // destroyed. Left in place, it would touch a variable that no longer exists.
    m_factory.ESM2500()->Script().SetHook(nullptr);
}

TEST_F(EntryPoints, EveryBoxOutGivesTenZerosAfterThreeReadsAPosition) {
    Start();
    m_factory.ESM2500()->Script().ClearCalls();
    m_factory.TagControl()->Script().ClearCalls();
    std::uint32_t ids[10];
    // Filled with 77 so that an entry the call did not write would show, as 0 is the expected
    // answer.
    std::fill(std::begin(ids), std::end(ids), 77u);
    EXPECT_EQ(m_periph->GetRororoduzHopperIDs(&ids), INTA_RESULT_OK);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ids[i], 0u) << i;
    // Positions 1 and 2 go to the coin module, three attempts each: 2 * 3 = 6. Position 5 asks the
    // recycler, and the remaining seven, 0, 3, 4, 6, 7, 8 and 9, are read three times each by the
    // tag reader.
    EXPECT_EQ(m_factory.ESM2500()->Script().Count("SendGetHopperID"), 6);
    EXPECT_EQ(m_factory.TagControl()->Script().Count("SendReadTag"), 7 * 3);
    std::uint32_t one = 77;
    // A position out of range is no error for this call: it returns OK and writes 0 over the 77.
    // Only the null pointer makes it fail.
    EXPECT_EQ(m_periph->GetRororoduzHopperID(12, &one), INTA_RESULT_OK);
    EXPECT_EQ(one, 0u);
    EXPECT_EQ(m_periph->GetRororoduzHopperID(0, nullptr), INTA_RESULT_PERIPHERAL_FAILURE);
}

TEST_F(EntryPoints, TheInertOperationsChangeNothing) {
    Start();
    // Counted after Start() so that events of the start itself do not matter. These operations
    // return OK and leave a trace, but the host gets no completion to wait for.
    const std::size_t events = m_host.Events().size();
    EXPECT_EQ(m_periph->LoadFile(1, 2, 3, 4), INTA_RESULT_OK);
    EXPECT_EQ(m_periph->AutoTest(), INTA_RESULT_OK);
    EXPECT_EQ(m_periph->TestFunction(1, 2, 3), INTA_RESULT_OK);
    m_periph->AcceptorAutoTest(5);
    EXPECT_EQ(Traces("AutoTest", "Not Treat yet..."), 2);
    EXPECT_EQ(Traces("LoadFile", "Not Treat yet..."), 1);
    EXPECT_EQ(m_host.Events().size(), events);
}

}  // namespace
