/*
 * Runs the application against fakes of its neighbours and checks the states, session events,
 * traces, counters and files it leaves. Settings, parameter files and kept contexts are written
 * before Create, because a new application reads them as it starts. Mode changes, key entries and
 * component events then drive it, and the sales and maintenance fakes record what was passed on.
 * Several tests build one application after another on the same fixture, so they set back flags
 * and clear the trace before the part they check. Later tests also call the selection, ticket
 * processing and claim code directly.
 */
#include "Appli/src/application/CApplication.h"

#include <gtest/gtest.h>

#include "tests/Appli/ApplicationFixture.h"

using namespace apptest;

namespace {

// The profile of the kept agent's level (0): a resumed maintenance needs it.
constexpr const char* kKeptAgentProfile = "[Agent_SumUp]\n1=1,2,Agent,3,0\n";

}  // namespace

TEST_F(ApplicationTest, StartsWithItsNeighboursAndStoresTheDeviceId) {
    root.WriteFile("Data/Parameters/FrontCscReader.ini", "[COMP_CSCREADER]\nMFRCSN=4242\n");
    // The reader's serial number must be in its file before this call, as the start reads it and
    // stores it in counter 809.
    ASSERT_TRUE(Create(0));
    EXPECT_EQ(counters.Value(809), 4242);
    EXPECT_EQ(app->GetDeviceId(), 4242);
    EXPECT_EQ(mode.language, 2);
    EXPECT_EQ(frontReader.Count("StartDetection"), 1);
    EXPECT_EQ(cash.Count("ResetAR 0"), 1);
    EXPECT_TRUE(Traced("Activate - END"));
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_WELCOME);
    // No back reader and no dispensers: their flags are set.
    EXPECT_EQ(app->GetUnavailabilityFlags()[12], 1);
    // A flag of 1 means unavailable: 12 and 4 are set for the missing devices, while 0 stays
    // clear.
    EXPECT_EQ(app->GetUnavailabilityFlags()[4], 1);
    EXPECT_EQ(app->GetUnavailabilityFlags()[0], 0);
}

// The sale's record gets its components at the activation, when every component exists.
TEST_F(ApplicationTest, TheSaleRecordReachesTheComponentsFoundAtTheActivation) {
    ASSERT_TRUE(Create());
    // The counter is compared with its value before the call, so the test does not depend on what
    // the start left in it.
    const std::int32_t accepted = counters.Value(39);
    app->Transaction().RegisterPaymentAcceptance();
    EXPECT_EQ(counters.Value(39), accepted + 1);
    // The lock is held only while the size is read. Keeping it during SendEmptyReport would block
    // the proxy if it takes the same lock to store the record.
    const std::size_t records = [&] {
        std::lock_guard lock(proxy.m_lock);
        return proxy.transactions.size();
    }();
    app->Transaction().SendEmptyReport();
    std::lock_guard lock(proxy.m_lock);
    EXPECT_EQ(proxy.transactions.size(), records + 1);
}

TEST_F(ApplicationTest, AMissingNeededComponentFailsTheStart) {
    // The component goes before Create, since the activation is where the needed components are
    // looked up.
    mode.components.erase(ALARM_COMP);
    ASSERT_TRUE(Create(5));
    EXPECT_TRUE(Traced("Activate() - ALARM_COMP Not Present"));
    EXPECT_EQ(counters.Value(809), 0);  // nothing further was done
}

// mode x active automaton x test mode: the state reached, the session event and what the automaton was told.
TEST_F(ApplicationTest, SetNewModeFollowsTheModeTheAutomatonAndTheTestMode) {
    // A sale in progress outlives the plain modes, even SHUTDOWN, and only the forced mode ends it
    // here. The maintenance also goes on through ordinary modes, but both shutdown modes end it,
    // and the test mode moves it to the mode-test state.
    struct Case {
        EMode from;
        int active;  // -1 none, 0 sales, 1 maintenance
        bool testMode;
        EMode to;
        int state;
        Session session;
    };
    const Case cases[] = {
        {INIT, -1, false, IN_SERVICE, STATE_MAIN_SALE, Session::Begin},
        {IN_SERVICE, -1, false, OUT_OF_SERVICE, STATE_MAIN_NO_SALE, Session::End},
        {IN_SERVICE, -1, true, OUT_OF_ORDER, STATE_NO_MODE_TEST, Session::None},
        {IN_SERVICE, -1, false, SHUTDOWN, STATE_MAIN_NO_SALE, Session::End},
        {IN_SERVICE, -1, false, IN_SERVICE, STATE_MAIN_SALE, Session::None},     // no change
        {IN_SERVICE, 0, false, OUT_OF_SERVICE, STATE_MAIN_SALE, Session::None},  // the sale goes on
        {IN_SERVICE, 0, true, OUT_OF_ORDER, STATE_MAIN_SALE, Session::None},
        {IN_SERVICE, 0, false, SHUTDOWN, STATE_MAIN_SALE, Session::None},
        {IN_SERVICE, 0, false, OUT_OF_ORDER_FORCED, STATE_MAIN_NO_SALE, Session::End},
        {OUT_OF_SERVICE, 1, false, OUT_OF_ORDER, STATE_MAIN_MAINTENANCE, Session::None},
        {OUT_OF_SERVICE, 1, true, OUT_OF_ORDER, STATE_NO_MODE_TEST, Session::None},
        {OUT_OF_SERVICE, 1, false, IN_SERVICE, STATE_MAIN_MAINTENANCE, Session::None},
        {OUT_OF_SERVICE, 1, false, SHUTDOWN, STATE_MAIN_NO_SALE, Session::End},
        {OUT_OF_SERVICE, 1, false, SHUTDOWN_FORCED, STATE_MAIN_NO_SALE, Session::End},
    };
    Settings("[COMP_APPLICATION]\nMaintenanceAccessCode=4711\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.active << " " << c.testMode << " -> " << c.to);
        // The row before may have left the test mode on, and the set-up of this row has to run
        // without it; the row's own value is set just before the change under test.
        mode.testMode = false;
        ASSERT_TRUE(Create());
        ChangeMode(c.from);
        if (c.active == 0) {
            Handle(Mmi(1));  // a passenger's selection starts the sale
            // Without an active transaction the application would treat the sale as over, and the
            // change would leave the sale state.
            sales->activeTransaction = true;
        } else if (c.active == 1) {
            Type("4711");
        }
        // The row is meaningful only if the set-up really made the wanted automaton active, so a
        // mismatch stops the test here.
        ASSERT_EQ(app->GetActiveAutomaton(), c.active);
        (void)TakeSession();
        // The session events of the set-up have just been taken, so the one read below can come
        // only from this change.
        mode.testMode = c.testMode;
        ChangeMode(c.to);
        EXPECT_EQ(app->GetMainState(), c.state);
        EXPECT_EQ(TakeSession(), c.session);
        if (c.active == 0 && c.to != c.from) {
            // The list holds this one mode, since the automaton was not yet active at the first
            // change. It gets the mode as given: OUT_OF_ORDER_FORCED arrives in its forced form
            // although the application keeps OUT_OF_ORDER.
            EXPECT_EQ(sales->modes, std::vector<EMode>{c.to});
        }
        if (c.active == 1) {
            EXPECT_EQ(maintenance->modes, std::vector<EMode>{c.to});
        }
    }
}

TEST_F(ApplicationTest, AForcedModeIsKeptAsItsPlainForm) {
    ASSERT_TRUE(Create());
    ChangeMode(IN_SERVICE);
    ChangeMode(OUT_OF_ORDER_FORCED);
    EXPECT_EQ(app->GetApplicationMode(), OUT_OF_ORDER);
    EXPECT_EQ(TakeSession(), Session::End);
    trace.lines.clear();
    // The kept mode is already OUT_OF_ORDER, so the plain form after the forced one counts as no
    // change: no state line is traced and no second session end is sent.
    ChangeMode(OUT_OF_ORDER);
    EXPECT_FALSE(TracedContaining("SetNewMode - State change"));
    EXPECT_EQ(TakeSession(), Session::None);
}

// A sale that ends after the machine left service sends the session end and leaves for NO_SALE.
TEST_F(ApplicationTest, ASaleEndingOutOfServiceGoesToNoSale) {
    ASSERT_TRUE(Create());
    ChangeMode(IN_SERVICE);
    Handle(Mmi(1));
    sales->activeTransaction = true;
    ChangeMode(OUT_OF_SERVICE);
    (void)TakeSession();
    // The machine is out of service by now, but the sale still counts as in progress until its
    // automaton reports the end of the transaction.
    EXPECT_TRUE(static_cast<ICentralSaleState&>(*app).IsSaleInProgress());
    Handle(FromAutomaton(3));  // still in its transaction: forwarded
    EXPECT_EQ(sales->forwarded, std::vector<int>{3});
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_SALE);
    // The same event 3 now has the opposite effect. The application asks the automaton whether a
    // transaction is active and leaves the sale only when the answer is no.
    sales->activeTransaction = false;
    Handle(FromAutomaton(3));
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_NO_SALE);
    EXPECT_EQ(app->GetActiveAutomaton(), -1);
    EXPECT_FALSE(app->IsTransactionInProgress());
    EXPECT_EQ(TakeSession(), Session::End);
    EXPECT_EQ(cash.Count("StartDIOSignal 0 0"), 1);
}

TEST_F(ApplicationTest, TheNoSaleStateFollowsTheTestModeAndLightsTheLedBoard) {
    // The return from the mode-test screen at the end needs a profile for the agent's level, here
    // 0.
    Settings(kKeptAgentProfile);
    ASSERT_TRUE(Create());
    mode.mode = IN_SERVICE;
    ChangeMode(IN_SERVICE);
    ChangeMode(OUT_OF_SERVICE);
    // The application has left service but the mode manager's own mode is still IN_SERVICE, and
    // the LED message depends on that one too.
    EXPECT_EQ(led.Count("DisplayLedMessageList 6 255"), 0);  // the mode manager still in service
    // Going back into service makes the next change a new entry into the no-sale state, where the
    // LED message is sent.
    ChangeMode(IN_SERVICE);
    mode.mode = OUT_OF_ORDER_FORCED;
    ChangeMode(OUT_OF_ORDER_FORCED);
    EXPECT_EQ(led.Count("DisplayLedMessageList 6 255"), 1);
    mode.testMode = true;
    CKIVEvent fromMode(MODEMNGR_COMP, AUTO_EVENT);
    // The mode manager repeats a mode in its event; with the test mode now on, this leads from the
    // no-sale state to the mode-test state.
    fromMode.SetStatus(OUT_OF_SERVICE);
    Handle(fromMode);
    EXPECT_EQ(app->GetMainState(), STATE_NO_MODE_TEST);
    // The return key of the mode-test screen re-enters the maintenance.
    Handle(Mmi(3, 4));
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_MAINTENANCE);
    EXPECT_TRUE(Traced("ExitFromTestMode()..."));
}

TEST_F(ApplicationTest, ThePreSalesEndReturnsToTheMaintenanceWithoutItsEntry) {
    Settings("[COMP_APPLICATION]\nMaintenanceAccessCode=4711\n");
    ASSERT_TRUE(Create());
    ChangeMode(OUT_OF_SERVICE);
    Type("4711");
    ASSERT_EQ(app->GetMainState(), STATE_MAIN_MAINTENANCE);
    // This counts the entries into the maintenance, so the value must still be 1 after the return
    // from the pre-sales.
    EXPECT_EQ(maintenance->selections, 1);
    // Event 13 from the maintenance makes the sales automaton active and is passed on to it, so
    // that it starts with the request itself.
    Handle(FromAutomaton(13));
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_PRESALES);
    EXPECT_EQ(app->GetActiveAutomaton(), 0);
    EXPECT_EQ(sales->forwarded, std::vector<int>{13});
    // Event 15 goes the opposite way: the maintenance becomes active again and receives the event,
    // but its entry is not run a second time, which would restart its selection.
    Handle(FromAutomaton(15));
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_MAINTENANCE);
    EXPECT_EQ(app->GetActiveAutomaton(), 1);
    EXPECT_EQ(maintenance->selections, 1);  // no entry ran
    EXPECT_EQ(maintenance->forwarded.back(), 15);
}

// The access code: set in the settings, compared whole; the typed text is traced by its length only.
TEST_F(ApplicationTest, OnlyTheConfiguredAccessCodeOpensTheMaintenance) {
    // The near misses are one character short, one too long and one different, so neither a prefix
    // comparison nor a length check alone would pass.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"", "4711"},
        {"4711", "471"},
        {"4711", "47110"},
        {"4711", "4712"},
        {"4711", "4711"},
        {"0123456789abcdef", "0123456789abcdef"},
    };
    for (const auto& [code, typed] : cases) {
        SCOPED_TRACE(std::string(code) + " / " + typed);
        Settings(std::string("[COMP_APPLICATION]\nMaintenanceAccessCode=") + code + "\n");
        ASSERT_TRUE(Create());
        ChangeMode(IN_SERVICE);
        // Lines from the start or from an earlier row must not count for the trace checks below.
        trace.lines.clear();
        Type(typed);
        // An empty code keeps the maintenance closed, even when the typed text is empty too and
        // the two are equal.
        const bool opens = std::string(code) == typed && *code != 0;
        EXPECT_EQ(app->GetMainState(), opens ? STATE_MAIN_MAINTENANCE : STATE_MAIN_SALE);
        EXPECT_TRUE(Traced("KeyBoard Key IN [" + std::to_string(std::string(typed).size()) + " characters]"));
        // An empty text is contained in every line, so the check that the typed code is not traced
        // makes sense only for a real entry.
        if (*typed != 0) {
            EXPECT_FALSE(TracedContaining(typed));
        }
    }
    // Two equal codes of 17 characters are refused, whereas the 16 characters of the last row
    // above are accepted.
    EXPECT_FALSE(IsMaintenanceAccessCode("0123456789abcdefX", "0123456789abcdefX"));
}

// Cancel time-out 10 to 90 s, tokens per sale 1 to 10; other values and missing fields keep the previous ones.
TEST_F(ApplicationTest, ReloadConfigTakesTheCentralValuesWithinTheirRanges) {
    ASSERT_TRUE(Create());
    // The values arrive in seconds and are kept in milliseconds. The rows build on each other: 9
    // is refused and leaves the 30000 loaded before, 10 and 90 are taken as 10000 and 90000, and
    // then 91 and 0 both leave the 90000.
    const std::pair<int, int> cancels[] = {{9, 30000}, {10, 10000}, {90, 90000}, {91, 90000}, {0, 90000}};
    parameters.cancelSeconds = 30;
    ReloadConfig();
    EXPECT_EQ(app->GetCancelTimeOut(), 30000);
    for (const auto& [seconds, expected] : cancels) {
        parameters.cancelSeconds = seconds;
        ReloadConfig();
        EXPECT_EQ(app->GetCancelTimeOut(), expected) << seconds;
    }
    // The 0 leaves the 6 already in force and the 11 leaves the 10 from the row before, so the
    // order of the rows matters.
    const std::pair<int, int> tokens[] = {{0, 6}, {1, 1}, {10, 10}, {11, 10}};
    for (const auto& [count, expected] : tokens) {
        parameters.tokens = static_cast<std::uint16_t>(count);
        ReloadConfig();
        EXPECT_EQ(app->GetMaxTokensPerSale(), expected) << count;
    }
    EXPECT_EQ(app->GetMaxStandaloneTransactions(), 2000u);
    EXPECT_EQ(app->GetPinEntryRetries(), 4);
    EXPECT_EQ(app->GetPinEntryTimeout(), 20000);

    parameters.loaded = false;
    // 45 seconds would be a valid value. That 90000 is still in force afterwards shows that the
    // field was not read at all, and each missing field leaves its own trace line.
    parameters.cancelSeconds = 45;
    trace.lines.clear();
    ReloadConfig();
    EXPECT_EQ(app->GetCancelTimeOut(), 90000);
    EXPECT_TRUE(Traced("ReloadConfig - E_EWT_CANCELTIMEOUTPERIOD not found"));
    EXPECT_TRUE(Traced("ReloadConfig - E_EEP_NBAMOUNTMAX not found"));
}

TEST_F(ApplicationTest, ReloadConfigWithoutParametersTellsAndKeepsEverything) {
    mode.components.erase(PARAM_COMP);
    ASSERT_TRUE(Create(5));
    ReloadConfig();
    EXPECT_TRUE(Traced("ReloadConfig - unable to load configuration / parameters not found"));
    // No reload has succeeded yet, so 60000 ms and 4 tokens are the values the application starts
    // with.
    EXPECT_EQ(app->GetCancelTimeOut(), 60000);
    EXPECT_EQ(app->GetMaxTokensPerSale(), 4);
}

TEST_F(ApplicationTest, SettingsOutOfRangeTakeTheirRules) {
    // Most values lie just outside their limits, and each key has its own fallback: 0 coins and 16
    // notes both become 15, a sleeping time of 3000 becomes 60000, and the reboot at 24:60 becomes
    // 4:30.
    Settings(
        "[COMP_APPLICATION]\nMaxCoinInsertionPerTx=0\nMaxBanknoteInsertionPerTx=16\nSleepingModeTimeout=3000\n"
        "TraceLevel=2\n[AUTO_REBOOT]\nautoRebootHour=24\nautoRebootMin=60\n"
        "[TokenDispenser]\n");
    // The empty threshold comes from the dispenser's own file, and a negative one is raised to 0.
    root.WriteFile("Data/Parameters/TokenDispenser.ini", "[MEDIA_DISPENSER]\nEmptyThreshold=-3\n");
    ASSERT_TRUE(Create());
    const ApplicationSettings& s = app->Settings();
    EXPECT_EQ(s.maxCoinInsertionPerTx, 15);
    EXPECT_EQ(s.maxBanknoteInsertionPerTx, 15);
    EXPECT_EQ(s.sleepingModeTimeoutMs, 60000);
    EXPECT_EQ(s.autoRebootHour, 4);
    EXPECT_EQ(s.autoRebootMinute, 30);
    EXPECT_EQ(s.tokenEmptyThreshold, 0);
    EXPECT_EQ(s.deviceId, 7777u);
    // The new settings replace the old ones, so the coin key is now missing altogether. A missing
    // key gives 1, unlike the 15 that an invalid value gave above.
    Settings("[COMP_APPLICATION]\nSleepingModeTimeout=3001\n");
    ASSERT_TRUE(Create());
    EXPECT_EQ(app->Settings().maxCoinInsertionPerTx, 1);  // a missing key
    EXPECT_EQ(app->Settings().sleepingModeTimeoutMs, 3001);
}

// A 28-byte "01.00" context is taken over field by field into the 36-byte "02.00".
TEST_F(ApplicationTest, TheOldContextIsMigrated) {
    ApplicationContextImageV1 old;
    // Every flag gets a different value, from 0xA0 to 0xAA, so a shifted or swapped byte in the
    // take-over would show.
    for (std::uint8_t i = 0; i < 11; ++i) old.optionFlags[i] = static_cast<std::uint8_t>(0xA0 + i);
    old.resumeMaintenance = 0;
    old.agentType = 0x0203;
    old.agentId = 123456;
    old.standaloneCount = 17;
    old.standaloneAmount = 950;
    {
        // The block ends the life of the file object before the application opens the same
        // context.
        CContextFile file("Application", "01.00", &old, sizeof old);
        ASSERT_EQ(file.Open(true), 0);
    }
    ASSERT_TRUE(Create());
    EXPECT_TRUE(Traced("LoadContext( void ) data copied from old to new context"));
    const ApplicationContextImage& image = app->Context().Image();
    EXPECT_EQ(image.optionFlags[0], 0xA0);
    EXPECT_EQ(image.optionFlags[10], 0xAA);
    EXPECT_EQ(image.agentType, 0x0203);
    EXPECT_EQ(image.agentId, 123456);
    // The old layout has no such field, so the take-over has to fill it with 0 rather than leave
    // it undefined.
    EXPECT_EQ(image.agentTypeCode, 0);
    EXPECT_EQ(image.standaloneCount, 17);
    EXPECT_EQ(image.standaloneAmount, 950);

    // The new version is read back as it is, without a second take-over.
    ApplicationContextImage reread;
    {
        // Reading the file under the new version proves that the converted context was written to
        // disk and not only kept in memory.
        CContextFile file("Application", "02.00", &reread, sizeof reread);
        ASSERT_EQ(file.Open(false), 0);
    }
    EXPECT_EQ(reread.standaloneAmount, 950);
    // The take-over line from the first start is still in the trace and would make the check after
    // the second start fail.
    trace.lines.clear();
    ASSERT_TRUE(Create());
    EXPECT_FALSE(Traced("LoadContext( void ) data copied from old to new context"));
    EXPECT_EQ(app->Context().Image().agentId, 123456);
}

TEST_F(ApplicationTest, AFreshMachineGetsTheDefaultContext) {
    ASSERT_TRUE(Create());
    // Options 0 to 2 and 7 start switched off, all others switched on.
    const std::uint8_t expected[11] = {0, 0, 0, 1, 1, 1, 1, 0, 1, 1, 1};
    EXPECT_EQ(std::memcmp(app->Context().Image().optionFlags, expected, 11), 0);
    // The defaults are written during the start itself, without waiting for a first change.
    EXPECT_TRUE(fs::exists(root.Path() / "Data" / "Context" / "Application.dat"));
}

// The central system answering again clears the standalone counts.
TEST_F(ApplicationTest, TheCentralLinkBackClearsTheStandaloneCounts) {
    ApplicationContextImage image;
    image.standaloneCount = 4;
    image.standaloneAmount = 80;
    // The counts have to be in the file before Create, since the application loads its context at
    // the start.
    ASSERT_TRUE(WriteContext(image));
    ASSERT_TRUE(Create());
    CKIVEvent link(CENTRAL_PROXY_COMP, STATUS_EVENT);
    link.SetUserType(2);
    link.SetStatus(1);
    Handle(link);
    // Status 1 reports the link as down and leaves the counts alone. Only status 0, sent next with
    // the same event, clears both.
    EXPECT_EQ(app->Context().Image().standaloneCount, 4);
    link.SetStatus(0);
    Handle(link);
    EXPECT_EQ(app->Context().Image().standaloneCount, 0);
    EXPECT_EQ(app->Context().Image().standaloneAmount, 0);
}

TEST_F(ApplicationTest, ResumingAnAgentSessionGoesToTheMaintenanceAtTheFirstMode) {
    ApplicationContextImage image;
    image.resumeMaintenance = 1;
    image.agentId = 77;
    ASSERT_TRUE(WriteContext(image));
    // The kept context has the agent type code 0, which matches the last field of this profile.
    // Without a match the maintenance could not be resumed.
    Settings(kKeptAgentProfile);
    ASSERT_TRUE(Create());
    IApplicationInfo& info = *app;
    // Loading the context is not enough: the agent is served only once the first mode change
    // resumes the session.
    EXPECT_EQ(info.GetAgentId(), 0);
    // Another thread reads the served agent while the mode change loads it.
    std::atomic<bool> stop{false};
    // The count is atomic because the reader thread raises it while the test thread waits on it.
    std::atomic<int> reads{0};
    std::thread reader([&] {
        while (!stop.load()) {
            (void)info.GetAgentId();
            reads.fetch_add(1);
        }
    });
    // The change may start only when the reader is known to be running; otherwise the two might
    // never overlap.
    EXPECT_TRUE(WaitFor([&] { return reads.load() > 0; }));
    ChangeMode(IN_SERVICE);
    stop.store(true);
    reader.join();
    EXPECT_EQ(info.GetAgentId(), 77);
    // The first mode is IN_SERVICE, but the kept session takes precedence and the application goes
    // to the maintenance, with a session end instead of a begin.
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_MAINTENANCE);
    EXPECT_EQ(app->GetActiveAutomaton(), 1);
    EXPECT_EQ(TakeSession(), Session::End);
    EXPECT_EQ(cash.Count("BoxSecuDenyOpening 0"), 0);
    EXPECT_EQ(app->Context().Image().resumeMaintenance, 0);  // used once
}

// The application activates its maintenance automaton and, before taking its
// lock for a mode, takes the kept start-up events that a resumed intervention replays.
TEST_F(ApplicationTest, AResumedInterventionReplaysTheStartupEventsTakenOutsideTheLock) {
    ApplicationContextImage image;
    image.resumeMaintenance = 1;
    ASSERT_TRUE(WriteContext(image));
    Settings(kKeptAgentProfile);
    // This event stands for something the cash service reported before the application was ready;
    // the mode fake keeps it until it is asked for.
    CKIVEvent insertion(RORORODUZ_COMP, AUTO_EVENT);
    insertion.SetUserType(14);
    mode.startupEvents[RORORODUZ_COMP].push_back(insertion);
    int reads = 0;
    int readsUnderLock = 0;
    mode.onStartupRead = [&] {
        ++reads;
        // The attempt is made from a second thread because the calling one may own the lock
        // itself. A repeated try_lock by an owner succeeds on a recursive lock and is undefined on
        // a plain one, so it would prove nothing.
        std::thread probe([&] {
            if (app->try_lock())
                app->unlock();
            else
                ++readsUnderLock;
        });
        // Joining at once also makes the plain counter safe to read, since the probe has ended
        // before the test goes on.
        probe.join();
    };
    ASSERT_TRUE(Create(0, true));
    EXPECT_TRUE(Traced("Activate - END - 0"));
    // The activation must leave the kept events alone; they are taken only with the first mode.
    EXPECT_EQ(reads, 0);

    ChangeMode(IN_SERVICE);
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_MAINTENANCE);
    // The events are asked for once for each component number from SERVITUDE_COMP to
    // ADDVALUE_CSC_COMP, both ends included, hence the + 1.
    EXPECT_EQ(reads, ADDVALUE_CSC_COMP - SERVITUDE_COMP + 1);
    EXPECT_EQ(readsUnderLock, 0);
    // Taking the events also empties the store, so a later change cannot replay them again.
    EXPECT_TRUE(mode.startupEvents.empty());
    EXPECT_TRUE(TracedContaining("START - State[3] eSrc[13] eUserType[14]"));
}

namespace {

// Builds a selection as the screen sends it, with any set of tags. In the cases below tag 3
// carries the price, 310 the quantity and 17 a destination whose fare has to be looked up, while
// 58 marks a sub-panel item.
CKIVEvent Selection(std::initializer_list<std::pair<std::uint16_t, std::int32_t>> tags) {
    CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
    event.SetUserType(1);
    for (const auto& [tag, value] : tags) event.AddLong(tag, value);
    return event;
}

}  // namespace

// Selections: checked first (price at least 1, quantity 1 to the maximum), a
// sub-panel item ignored, a zero fare read as 10, a repeat answered 13.
TEST_F(ApplicationTest, SelectionsAreCheckedThenRecorded) {
    ASSERT_TRUE(Create());
    CTransactionInfo& transaction = app->Transaction();
    SelectionRecord& record = app->Selection();
    saletest::TraceRecorder lines;
    // All calls share one record and one transaction, and 6 is the largest quantity allowed.
    auto record_ = [&](std::initializer_list<std::pair<std::uint16_t, std::int32_t>> tags) {
        return RecordSelectionData(Selection(tags), record, &tp, transaction, 6, lines);
    };
    // Price and quantity are what must be recorded after the step. Each row starts from the state
    // the one before left, so a refused row repeats the previous values and the rows cannot be
    // reordered.
    struct Case {
        std::initializer_list<std::pair<std::uint16_t, std::int32_t>> tags;
        int result;
        std::int32_t price;
        std::int32_t quantity;
    };
    tp.fare = 0;
    // The first rows carry no quantity tag, so they use the one already in the transaction.
    transaction.SetQuantity(1);
    const Case cases[] = {
        {{{58, 4}, {3, 200}}, 0, 0, 1},  // a sub-panel item: no selection
        {{{17, 12}}, 0, 10, 1},          // a fare of 0 is read as 10
        {{{17, 12}}, 13, 10, 1},         // the same again
        {{{3, 250}, {310, 2}}, 0, 250, 2},
        {{{3, 250}, {310, 2}}, 13, 250, 2},
        {{{3, 250}, {310, 3}}, 0, 250, 3},  // a new quantity at the same price
        {{{310, 4}}, 0, 250, 4},            // the quantity only
        {{{3, 0}}, 5, 250, 4},              // price below 1
        {{{3, -5}}, 5, 250, 4},
        {{{3, 100}, {310, 0}}, 5, 250, 4},  // quantity outside 1 to 6
        {{{3, 100}, {310, -1}}, 5, 250, 4},
        {{{3, 100}, {310, 7}}, 5, 250, 4},
        {{{3, 100}, {310, 6}}, 0, 100, 6},
        {{{3, 100}, {310, 65538}}, 5, 100, 6},
    };
    // The last row guards against a narrowing: 65538 cut to 16 bits would be 2, a valid quantity,
    // so the range must be checked on the full value.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case price " << c.price << " quantity " << c.quantity);
        EXPECT_EQ(record_(c.tags), c.result);
        EXPECT_EQ(record.unitPrice, c.price);
        EXPECT_EQ(record.quantity, c.quantity);
        // The transaction has to agree with the record after every step, also when the selection
        // was refused.
        EXPECT_EQ(transaction.GetUnitPrice(), c.price);
        EXPECT_EQ(transaction.GetQuantity(), c.quantity);
    }
    EXPECT_EQ(record.selectedDestination, -1);
    // The fare is asked for again in the repeated row, because the repeat can be recognised only
    // once its price is known.
    EXPECT_EQ(tp.Count("GetFareBetweenStation 12 310"), 2);
    // A zero tag 3 or quantity out of range through the handler shows the single action.
    ChangeMode(IN_SERVICE);
    Handle(Selection({{3, 0}}));
    EXPECT_EQ(mmi.Count("DisplayAction 1"), 1);
    // A refused selection must not start a sale, so no automaton has become active.
    EXPECT_EQ(app->GetActiveAutomaton(), -1);
}

TEST_F(ApplicationTest, PreSalesRecordsNeedAQuantityAndAPrice) {
    ASSERT_TRUE(Create());
    SelectionRecord record;
    // These values differ from those in the rows, so a refused block can be recognised by finding
    // them unchanged.
    record.unitPrice = 11;
    record.quantity = 2;
    saletest::TraceRecorder lines;
    struct Case {
        std::int32_t quantity;
        std::int32_t price;
        std::int32_t recordedPrice;
        std::int32_t recordedQuantity;
    };
    // A quantity must lie between 1 and 65535 and a price must be positive. 65535 is taken and
    // 65536 is not, and if one of the two is wrong, neither is recorded.
    const Case cases[] = {{0, 300, 11, 2},          {5, 0, 11, 2},   {65536, 300, 11, 2}, {3, -1, 11, 2},
                          {65535, 300, 300, 65535}, {4, 250, 250, 4}};
    for (const Case& c : cases) {
        std::uint8_t block[496] = {};
        // The quantity lies at byte 192 of the block and the price at byte 220. They are copied in
        // because a byte array gives no guarantee of alignment for a 32-bit value.
        std::memcpy(block + 192, &c.quantity, 4);
        std::memcpy(block + 220, &c.price, 4);
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(199);
        event.AddData(0, block, sizeof block);
        // The answer is 0 whether the block is taken or not, so only the record shows the
        // difference.
        EXPECT_EQ(RecordPreSalesData(event, record, lines), 0);
        EXPECT_EQ(record.unitPrice, c.recordedPrice) << c.quantity << " " << c.price;
        EXPECT_EQ(record.quantity, c.recordedQuantity) << c.quantity << " " << c.price;
    }
    CKIVEvent empty(KIVMMI_COMP, AUTO_EVENT);
    // An event without the block is ignored as well, and the quantity from the last row stays.
    EXPECT_EQ(RecordPreSalesData(empty, record, lines), 0);
    EXPECT_EQ(record.quantity, 4);
}

// The request inputs, byte by byte.
TEST_F(ApplicationTest, TheTicketProcessingInputsByteByByte) {
    ASSERT_TRUE(Create());
    TpRequests& requests = app->Tp();
    ASSERT_TRUE(requests.CallTpBeginTransactionForToken(true));
    // The low byte comes first: the first two bytes hold the device number 17, and the flag passed
    // to the call appears in the third.
    EXPECT_EQ(tp.lastBegin, (std::vector<std::uint8_t>{17, 0, 1, 0}));
    ASSERT_TRUE(requests.CallTpBeginTransactionForToken(false));
    EXPECT_EQ(tp.lastBegin, (std::vector<std::uint8_t>{17, 0, 0, 0}));
    ASSERT_TRUE(requests.CallTpCardInformation(BACK_READER_COMP, 1));
    // Each field takes four bytes here. The back reader, 16, starts at byte 4 and the second
    // argument at byte 8.
    EXPECT_EQ(tp.lastCardInformation, (std::vector<std::uint8_t>{0, 0, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0}));

    CTransactionInfo& transaction = app->Transaction();
    // The begin for the back reader below is meant for a transaction whose second ticket slot
    // belongs to that reader, so this is checked first.
    ASSERT_EQ(transaction.GetSecondFareTicketSlot().GetDevice(), BACK_READER_COMP);
    ASSERT_TRUE(requests.CallTpBeginTransactionForCsc(FRONT_READER_COMP));
    EXPECT_EQ(tp.lastBegin, (std::vector<std::uint8_t>{15, 0, 0, 0}));
    ASSERT_TRUE(requests.CallTpBeginTransactionForCsc(BACK_READER_COMP));
    EXPECT_EQ(tp.lastBegin, (std::vector<std::uint8_t>{16, 0, 0, 0}));

    // Refused or without a fare product: false with the error line.
    tp.beginAnswer = ITicketProcessing::kRefused;
    EXPECT_FALSE(requests.CallTpBeginTransactionForToken(false));
    // The reset leaves the transaction without a fare product. Both calls then fail before any
    // request goes out, which the count of CreateCard at the end confirms.
    transaction.Reset();
    EXPECT_FALSE(requests.CallTpCreateCard());
    EXPECT_FALSE(requests.CallTpAddContract(1));
    EXPECT_TRUE(TracedContaining("In CallTpBeginTransactionForToken() - error while calling BeginTransaction"));
    EXPECT_TRUE(Traced("End of CallTpCreateCard"));
    EXPECT_EQ(tp.Count("CreateCard 0"), 0);
}

// A refused token begin is tried again on the timer, never in a wait of the thread: ten quick tries,
// then alarm 2 once and a later retry, while the application goes on answering its life requests.
TEST_F(ApplicationTest, AFailedTokenBeginIsRetriedFromATimer) {
    ASSERT_TRUE(Create());
    // The refusal is set after the start, so it meets the begin that the entry into the sale state
    // makes.
    tp.beginAnswer = ITicketProcessing::kRefused;
    ChangeMode(IN_SERVICE);
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_SALE);
    EXPECT_EQ(tp.Count("BeginTransaction 17 0"), 1);  // the entry returned after its first try
    // The alarm is raised only when the quick tries are used up, so waiting for it also waits for
    // the last of them.
    ASSERT_TRUE(WaitFor([&] { return !alarms.Signalled().empty(); }));
    EXPECT_EQ(alarms.Signalled(), std::vector<int>{kAlarm2Raised});
    const int tries = tp.Count("BeginTransaction 17 0");
    EXPECT_EQ(tries, 10);

    CKIVEvent life(MODEMNGR_COMP, LIFE_EVENT);
    // Answers are counted from here, as earlier ones could hide a thread that has stopped
    // answering.
    const std::size_t answers = sent.Of(LIFE_EVENT).size();
    // The event goes through the application's own queue, so an answer proves that its thread is
    // not held by the failing begin.
    app->OnEvent(life);
    ASSERT_TRUE(WaitFor([&] { return sent.Of(LIFE_EVENT).size() == answers + 1; }));
    EXPECT_EQ(tp.Count("BeginTransaction 17 0"), tries);  // nothing retried at once

    tp.beginAnswer = ITicketProcessing::kQueued;
    // Time is moved forward by 10 seconds and the timers are made to notice it, so the later retry
    // falls due without a real wait. The answer is changed first so that this retry succeeds.
    platform::ShiftBy(std::chrono::seconds(10));
    ASSERT_EQ(CTimerManager::ShiftAllTimers(0), 0);
    ASSERT_TRUE(WaitFor([&] { return tp.Count("BeginTransaction 17 0") == tries + 1; }));
    // The successful try is the only further one, and it clears the alarm that the ten failures
    // raised.
    ASSERT_TRUE(WaitFor([&] { return alarms.Signalled().size() == 2; }));
    EXPECT_EQ(alarms.Signalled().back(), kAlarm2Cleared);
    app->OnEvent(life);
    ASSERT_TRUE(WaitFor([&] { return sent.Of(LIFE_EVENT).size() == answers + 2; }));
}

// The claim receipt finds the application and prints its sale: 2 tokens of 10.0 ordered, 1 issued, 25.0 paid.
TEST_F(ApplicationTest, AClaimPrintsTheApplicationsSale) {
    ASSERT_TRUE(Create());
    // The claim looks for its sale through the component map, so the application has to be
    // registered there.
    mode.components[APPLICATION_COMP] = app.get();
    ASSERT_EQ(counters.SetValue(53, 100, false), 0);
    root.WriteFile("Data/Parameters/MaintenanceReceiptPrinter.ini",
                   "[English]\nTransactionNumberLabel=Tx %d\nSelectedFare=Fare %d\nRequestedTicket=Ordered %d\n"
                   "TransactionValue=Value %d\nInsertedAmount=Paid %d\nTicketIssued=Issued %d\nReturnedFare=Back %d\n"
                   "RefundAtVOG=Refund %d\n");
    testsupport::FakeReceiptPage page;
    // The texts are loaded after the file was written, otherwise the labels would be missing from
    // the document.
    page.texts.Load();
    mode.components[RECEIPT_COMP] = &page;
    CTransactionInfo& info = app->Transaction();
    info.Reset();
    info.SetTransactionKind(TRANSACTION_KIND_TOKENS);
    CFareTicket token(kMediaKindSaleToken, CST_DISPENSER_COMP);
    token.SetProductCode(310);
    // Amounts are in tenths: 100 is printed as 10, and the two tokens together, 200, as 20.
    token.SetPrices(100, 0, 100, 0, 0);
    info.AddFareProduct({CFareProduct(token, 2)});
    info.SetUnitPrice(100);
    info.SetQuantity(2);
    info.SetPaidAmount(250);
    // The amounts fit together: 250 paid less 100 for the issued token leaves 150 to claim. Of
    // this, 50 went back as change and 100 remains, printed as 10.
    info.SetClaimAmount(150);
    info.SetChangeAmount(50);
    // A product has to be made the current one before it can be marked as issued, so the order of
    // these two calls matters.
    ASSERT_TRUE(info.LocateNextFareProduct());
    ASSERT_TRUE(info.SetCurrentTicketIssued(true));

    CClaimAction claim;
    claim.Prepare();
    // The counter stands at 100 and the issued token takes 101, which leaves 102 for the claim.
    EXPECT_EQ(claim.GetTransactionNumber(), 102);  // one issued of two: the next number after it
    claim.Generate();
    std::vector<std::string> lines;
    // A line may consist of several pieces, such as a label and its value. They are joined before
    // the comparison, and lines of nothing but spaces are dropped.
    for (const ReceiptLine& line : claim.GetDocument().GetLines()) {
        std::string text;
        for (const ReceiptText& piece : line.GetTexts()) text += piece.text;
        if (text.find_first_not_of(' ') != std::string::npos) lines.push_back(text);
    }
    for (const char* expected :
         {"Tx 102", "Fare 10", "Ordered 2", "Value 20", "Paid 25", "Issued 1", "Back 5", "Refund 10"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    info.Reset();
    // The page is local to this test and goes before the fixture does, so its pointer must not
    // stay in the component map.
    mode.components.erase(RECEIPT_COMP);
}
