// The change module's recyclers and screens on recording neighbours: the
// counting test, the replenishment's levels, failures, receipt and report,
// the agent's answers on the change-module and cash-box screens, and their
// time-outs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "KivCore/RororoduzEvents.h"
#include "MaintenanceTestBench.h"
#include "mmi/IRecyclerScreens.h"
#include "Services/cash/ICashDeviceTests.h"
#include "Services/cash/IChangeModuleCash.h"
#include "Services/cash/IMaintenanceBoxCash.h"
#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"
#include "tests/support/FakeMaintenanceCash.h"
#include "tests/support/FakeReceiptPage.h"

namespace {

using maintenancetest::Bench;

// The cash service with the change module's commands and the box records.
class Cash : public testsupport::FakeMaintenanceCash,
             public IChangeModuleCash,
             public IMaintenanceBoxCash,
             public ICashDeviceTests {
public:
    // Reply notes the call under its name and returns whatever a test put in `answers` for that
    // name, so one command can be made to refuse while the others still succeed.
    int CountCoinDrums() override { return Reply("CountCoinDrums"); }
    int StartDrumsFilling() override { return Reply("StartDrumsFilling"); }
    int StopDrumsFilling() override { return Reply("StopDrumsFilling"); }
    int UnLockCHSDoor() override { return Reply("UnLockCHSDoor"); }
    // The three arguments become part of the recorded text, so a test counts "TestFunction 7 0 0",
    // while a refusal is still set under the bare name "TestFunction".
    int TestFunction(std::uint32_t code, std::uint32_t second, std::uint32_t third) override {
        return Reply("TestFunction",
                     " " + std::to_string(code) + " " + std::to_string(second) + " " + std::to_string(third));
    }
    // The board's tests.
    int TestDioFunction(std::uint32_t, bool) override { return 0; }
    void GetDioSensorStates(std::uint8_t (*)[8]) override {}
    void SetDioSensorTestMode(bool on) override { Record(std::string("SetDioSensorTestMode ") + (on ? "1" : "0")); }
    int ResetRecycler(bool, bool) override { return 0; }
    // Only kind 1 has values, five times the index, so coin types 2, 4, 6 and 8 are worth 10, 20,
    // 30 and 40. Another kind returns 5 and leaves `*value` unwritten.
    int GetMoneyFacialValue(std::uint32_t kind, std::uint32_t index, std::uint32_t* value) override {
        if (kind != 1) return 5;
        *value = index * 5;
        return 0;
    }
    // The boxes.
    int ReadTag(int, std::int16_t) override { return 0; }
    int WriteTag(int, const void*, std::uint32_t) override { return 0; }
    int GetHopperInformation(RororoduzHopperInfo* record, int boxId) override {
        Record("GetHopperInformation " + std::to_string(boxId));
        *record = RororoduzHopperInfo{};
        // The identifier is derived from the box number, so box 2 gives 7702 and two boxes cannot
        // be confused.
        const std::int32_t id = 7700 + boxId;
        // The record is filled by byte position: the box number in bytes 0 to 3, the identifier in
        // bytes 4 to 7. A change in the layout of RororoduzHopperInfo must be followed here, since
        // the compiler would not notice it.
        auto* const bytes = reinterpret_cast<std::uint8_t*>(record);
        std::memcpy(bytes, &boxId, sizeof boxId);
        std::memcpy(bytes + 4, &id, sizeof id);
        return 0;
    }
    int PutIntoService(int, std::int32_t, std::uint32_t, std::uint32_t) override { return 0; }
    void SetHopperExtractionState(int, bool, bool) override {}
    void SetHopperAutoInsertion(int, bool) override {}
    void UpdateBoxExchangeCounters(const RororoduzHopperInfo&, std::int16_t) override {}
    void UpdateFacialValuesAuditRegister() override {}
    std::time_t GetDoorClosedTime() const override { return 0; }
    bool IsSimulationMode() const override { return false; }
    // The call is qualified with the base class on purpose: an unqualified call would come back to
    // this override and recurse without end. The same holds for GetDoorsState and
    // RefreshHopperInformation below.
    int CHS_SingleFunc_ReInit() override { return FakeMaintenanceCash::CHS_SingleFunc_ReInit(); }
    int GetDoorsState(std::uint8_t* buffer, std::size_t count) const override {
        return FakeMaintenanceCash::GetDoorsState(buffer, count);
    }
    int RefreshHopperInformation() override { return FakeMaintenanceCash::RefreshHopperInformation(); }
};

class Mmi : public testsupport::FakeMaintenanceMmi, public IRecyclerScreens {
public:
    // The step is kept in the recorded text, which lets the tests tell the replenishment's normal
    // screen (0) from its failure screen (1).
    int DisplayConfirmOrError(const MMIMaintGridMsg*, int step) override {
        Record("DisplayConfirmOrError " + std::to_string(step));
        return 0;
    }
};

// Alarms a test raises stay active.
class Alarms : public maintenancetest::Alarms {
public:
    // Value 1 puts the alarm into `active`, where the automaton's own checks then find it. Another
    // value is only noted and does not remove it, so a test that wants a clean start must clear
    // `active` itself.
    int SignalAlarm(std::int16_t component, std::int16_t alarm, std::int16_t value) override {
        signalled.push_back({component, alarm});
        if (value == 1) active.insert({component, alarm});
        return 0;
    }
    // Keeps repeated signals too, in order, which is what lets a test prove that an alarm was
    // raised exactly once.
    std::vector<std::pair<int, int>> signalled;
};

class Bridge : public testsupport::CallRecorder, public CNullMaintenanceBridge {
public:
    // Stands where the replenishment's result leaves the automaton. The user type and the length
    // go into the recorded text, so "GetFromTag 38 80" proves both the event and the size of its
    // table.
    int GetFromTag(const CKIVEvent& event) override {
        std::uint16_t offset = 0;
        std::uint16_t length = 0;
        // The copy is made only for a tag of exactly 80 bytes, the size of `table`. With another
        // length the table keeps the values of the previous event.
        if (event.FindTag(RORORODUZ_EVT_TAG_REPLENISHMENT, offset, length) == 0 && length == sizeof table)
            (void)event.GetData(RORORODUZ_EVT_TAG_REPLENISHMENT, table.data(), sizeof table);
        Record("GetFromTag " + std::to_string(event.GetUserType()) + " " + std::to_string(length));
        return 0;
    }
    // Clears `*print`, so the caller is told that no receipt is wanted, whether the serial number
    // was accepted or not.
    int ConfirmHopperSN(bool accepted, CMaintenanceReceiptPrinter*, bool* print) override {
        Record(std::string("ConfirmHopperSN ") + (accepted ? "1" : "0"));
        *print = false;
        return 0;
    }
    // Four recyclers of five numbers each. Recycler r starts at element 5 * r, so the last
    // element, 19, is the present count of recycler 3.
    std::array<std::int32_t, 20> table{};
};

class MaintenanceRecyclersTest : public ::testing::Test {
protected:
    // The neighbours are registered before Activate, as the automaton looks for its components
    // there. Counters 613 to 616 receive the coin types and 607 to 610 the coin counts; the tests'
    // start levels come from these.
    MaintenanceRecyclersTest() {
        bench.mode.components[RORORODUZ_COMP] = &cash;
        bench.mode.components[KIVMMI_COMP] = &mmi;
        bench.mode.components[ALARM_COMP] = &alarms;
        bench.mode.components[RECEIPT_COMP] = &page;
        // Recyclers of coin types 2, 4, 6, 8 holding 10, 20, 30, 40 coins.
        for (int i = 0; i < 4; ++i) {
            (void)bench.counters.Put(613 + i, 2 * (i + 1));
            (void)bench.counters.Put(607 + i, 10 * (i + 1));
        }
        EXPECT_EQ(bench.Activate(), AUTOMATON_OK);
        // The automaton takes ownership of the bridge, so the plain pointer is taken before the
        // move. `bridge` may be used only as long as the automaton keeps this object.
        auto owned = std::make_unique<Bridge>();
        bridge = owned.get();
        bench.automaton->SetMaintenanceBridge(std::move(owned));
    }
    // A cash-service event with the recyclers' counts in `tag` (16-byte records), the error byte when >= 0.
    static CKIVEvent Report(std::int16_t userType, std::uint16_t tag, std::array<std::int32_t, 4> coins,
                            int error = -1) {
        CKIVEvent event(RORORODUZ_COMP, AUTO_EVENT);
        event.SetUserType(userType);
        event.SetStatus(1);
        // Tag 0 means a report without counts; `coins` is then ignored.
        if (tag != 0) {
            std::array<std::uint8_t, 64> records{};
            // Each 16-byte record has a 1 in its first byte, the recycler's index at offset 4, its
            // coins at 8 and the coin value at 12.
            for (std::int32_t i = 0; i < 4; ++i) {
                records[static_cast<std::size_t>(i) * 16] = 1;
                std::memcpy(&records[static_cast<std::size_t>(i) * 16 + 4], &i, 4);
                std::memcpy(&records[static_cast<std::size_t>(i) * 16 + 8], &coins[static_cast<std::size_t>(i)], 4);
                // The value is 10 for all four recyclers, unlike the 10, 20, 30 and 40 that follow
                // from their coin types. This difference shows whether a result was worked out
                // from the report or from the counters.
                const std::int32_t value = 10;
                std::memcpy(&records[static_cast<std::size_t>(i) * 16 + 12], &value, 4);
            }
            EXPECT_EQ(event.AddData(tag, records.data(), records.size()), 0);
        }
        // An error of 0 still adds the byte, with a clear value, which is not the same as the
        // default -1, where the tag is absent.
        if (error >= 0) {
            const auto byte = static_cast<std::uint8_t>(error);
            EXPECT_EQ(event.AddData(RORORODUZ_EVT_TAG_RESULT, &byte, 1), 0);
        }
        return event;
    }
    // Carries the user type and status 1 only, with neither counts nor error byte.
    static CKIVEvent Plain(std::int16_t userType) { return Report(userType, 0, {}); }
    static CKIVEvent FillReport(std::array<std::int32_t, 4> coins, int error = -1) {
        return Report(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT, RORORODUZ_EVT_TAG_DRUMS_FILLING, coins, error);
    }
    // Sends an agent's answer as the screens do: the code is the event's user type, and the
    // number, such as a box or a door action, travels in the record under tag 0. The result is
    // what the automaton returned for it.
    int Screen(std::int16_t code, std::int32_t number = 0) {
        MMIAnswerRecord record{};
        record.number = number;
        CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
        event.SetUserType(code);
        EXPECT_EQ(event.AddData(0, &record, sizeof record), 0);
        return bench.automaton->ForwardEvent(event);
    }
    // Delivers the timer's expiry by hand, so no test has to wait. The default, 23, is the timer
    // used for the idle screens here.
    int Expire(std::uint16_t id = 23) {
        CKIVEvent expiry(SELF_COMP, TIMER_EVENT);
        expiry.SetUserType(static_cast<std::int16_t>(id));
        return bench.automaton->ForwardEvent(expiry);
    }
    // Starts a replenishment and opens the acceptor: state 79.
    void StartRunning() {
        (void)bench.automaton->EnterState(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT);
        // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
        // wrap StartRunning in ASSERT_NO_FATAL_FAILURE, or they would go on in the wrong state.
        ASSERT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_INIT);
        (void)bench.automaton->ForwardEvent(Plain(RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT));
        ASSERT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING);
    }
    // The replenishment grid last sent: per recycler value, start, added, now.
    std::vector<std::int32_t> Grid() const {
        // Reads four words for each of the four recyclers. A recycler of value 10 that went from
        // 10 to 15 coins gives 10, 10, 5, 15.
        std::vector<std::int32_t> values;
        for (std::size_t i = 0; i < 16; ++i) values.push_back(GridWord(mmi.lastGrid, i, 2));
        return values;
    }
    // Counts the pages since the fixture was built, so tests take a value beforehand and compare
    // the difference.
    std::size_t Prints() const { return static_cast<std::size_t>(page.Count("PrintPage")); }

    Bench bench;
    Cash cash;
    Mmi mmi;
    Alarms alarms;
    testsupport::FakeReceiptPage page;
    Bridge* bridge = nullptr;
};

TEST_F(MaintenanceRecyclersTest, TheReplenishmentFollowsTheLevelsFromTheRunningReportsOnly) {
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT);
    EXPECT_EQ(cash.Count("StartDrumsFilling"), 1);
    // A reference to the automaton's live table, not a copy: the checks further down see the
    // levels change through it.
    const RecyclerTable& table = bench.automaton->Recyclers();
    // Recycler 2 was given type 2 * (2 + 1) = 6, worth 6 * 5 = 30, and 10 * (2 + 1) = 30 coins.
    // Value and start count are equal here only by the choice of numbers.
    EXPECT_EQ(table[2].index, 2);
    EXPECT_EQ(table[2].coinType, 6);
    EXPECT_EQ(table[2].coinValue, 30);
    EXPECT_EQ(table[2].startCount, 30);
    // A report before the acceptor opened changes nothing.
    (void)bench.automaton->ForwardEvent(FillReport({99, 99, 99, 99}));
    // Still the start level of 10 and not the reported 99, because the filling has not yet reached
    // its running state.
    EXPECT_EQ(table[0].currentCount, 10);
    (void)bench.automaton->ForwardEvent(Plain(RORORODUZ_EVT_USERTYPE_ACCEPTED_PAYMENT));
    ASSERT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING);
    (void)bench.automaton->ForwardEvent(FillReport({15, 20, 33, 40}));
    // value, start, added = now - start, now.
    EXPECT_EQ(Grid(), (std::vector<std::int32_t>{10, 10, 5, 15, 20, 20, 0, 20, 30, 30, 3, 33, 40, 40, 0, 40}));
    EXPECT_EQ(mmi.Count("DisplayConfirmOrError 0"), 2);
    // A report without the counts leaves the levels but draws the screen again.
    (void)bench.automaton->ForwardEvent(Plain(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT));
    EXPECT_EQ(table[0].currentCount, 15);
    EXPECT_EQ(mmi.Count("DisplayConfirmOrError 0"), 3);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_RUNNING);
}

TEST_F(MaintenanceRecyclersTest, TheEndPrintsTheReceiptAndReportsTheTableThenTheManagementMenu) {
    // The cash library ends the filling with its completion: the report as a return event, its error
    // byte clear and no counts.
    CKIVEvent completion(RORORODUZ_COMP, RETURN_EVENT);
    // Built by hand because Report makes AUTO_EVENT events only, and this one must arrive as a
    // RETURN_EVENT with the same user type.
    completion.SetUserType(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT);
    completion.SetStatus(1);
    // A zero error byte must count as no error; with 1 in the same tag the replenishment would
    // fail with alarm 70.
    const std::uint8_t clear = 0;
    ASSERT_EQ(completion.AddData(RORORODUZ_EVT_TAG_RESULT, &clear, 1), 0);
    struct Case {
        const char* name;
        CKIVEvent last;  // the report that ends state 80
    };
    // The three endings run one after the other on the same fixture, so calls and pages are
    // compared with the numbers taken at the start of each pass. The start level is 10 again each
    // time, since it is read from the counters, which the reports leave alone.
    for (const Case& c : {Case{"last report", Plain(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT)},
                          Case{"drums filled", Plain(RORORODUZ_EVT_USERTYPE_DRUMS_FILLED)},
                          Case{"the library's completion", completion}}) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(StartRunning());
        (void)bench.automaton->ForwardEvent(FillReport({12, 20, 30, 41}));
        const std::size_t prints = Prints();
        const int stops = cash.Count("StopDrumsFilling");
        const int reports = bridge->Count("GetFromTag 38 80");
        // Code 276 is the agent's stop. It sends the stop to the cash service but prints nothing
        // yet, as coins may still be counted until the last report.
        EXPECT_EQ(Screen(276), AUTOMATON_OK);
        EXPECT_EQ(cash.Count("StopDrumsFilling"), stops + 1);
        EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END);
        // The mark is set by the agent's stop in the running state; the failure test below shows
        // what it changes.
        EXPECT_TRUE(bench.automaton->IsTestAbortedByAgent());
        // The stop's own answer does not end it.
        (void)bench.automaton->ForwardEvent(Plain(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END));
        EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END);
        (void)bench.automaton->ForwardEvent(c.last);
        EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_MENU_SELECTION);
        EXPECT_EQ(bench.automaton->GetCurrentMenu(), 3);
        EXPECT_EQ(Prints(), prints + 1);
        // The receipt's header can still be read after printing, so its kind tells which receipt
        // has just gone out.
        EXPECT_EQ(bench.automaton->MaintenanceReceiptPrinter()->GetHeader().GetKind(),
                  MAINT_ACTION_RECYCLER_REPLENISHMENT);
        // The 80-byte table: index, type, value, start, now.
        EXPECT_EQ(bridge->Count("GetFromTag 38 80"), reports + 1);
        // Elements 0 to 4 belong to the first recycler: index 0, type 2, value 10, 10 coins at the
        // start and 12 now. Element 19 is the last recycler's 41.
        EXPECT_EQ(bridge->table[0], 0);
        EXPECT_EQ(bridge->table[1], 2);
        EXPECT_EQ(bridge->table[2], 10);
        EXPECT_EQ(bridge->table[3], 10);
        EXPECT_EQ(bridge->table[4], 12);
        EXPECT_EQ(bridge->table[19], 41);
    }
    // The device's end request in state 79 waits for the drums.
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    // Taken after StartRunning, so it can show that a request from the device itself sends no stop
    // command, unlike the agent's code 276.
    const int stops = cash.Count("StopDrumsFilling");
    (void)bench.automaton->ForwardEvent(Plain(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END));
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END);
    EXPECT_EQ(cash.Count("StopDrumsFilling"), stops);
}

TEST_F(MaintenanceRecyclersTest, TheMinorErrorAndTheDisconnectedCoinModuleStopOrRefuseIt) {
    // Tag 27 raises alarm 70, which fails the running replenishment.
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    (void)bench.automaton->ForwardEvent(FillReport({11, 20, 30, 40}, 1));
    EXPECT_EQ(std::count(alarms.signalled.begin(), alarms.signalled.end(), std::pair<int, int>{RORORODUZ_COMP, 70}), 1);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
    // The report said 11, but its error byte was set, so its counts were not taken over.
    EXPECT_EQ(bench.automaton->Recyclers()[0].currentCount, 10);
    EXPECT_EQ(mmi.Count("DisplayConfirmOrError 1"), 1);
    // While alarm 70 is active no new one starts.
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
    // The one start is the one made by StartRunning. The active alarm is checked before the drums
    // are asked, so the refused attempt adds none.
    EXPECT_EQ(cash.Count("StartDrumsFilling"), 1);
    // Alarm 4 refuses the start, and the stop of a running one.
    alarms.active = {{RORORODUZ_COMP, 4}};
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
    EXPECT_EQ(cash.Count("StartDrumsFilling"), 1);
    // The earlier assignment replaced the whole set, which dropped alarm 70 as well. Both alarms
    // must be gone before StartRunning can succeed again.
    alarms.active.clear();
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    // Set only once the replenishment runs, since the same alarm would already have refused the
    // start.
    alarms.active = {{RORORODUZ_COMP, 4}};
    // The 5 comes from the automaton itself: with the coin module disconnected it fails without
    // sending the stop, as the count of 0 confirms.
    EXPECT_EQ(bench.automaton->EndRecyclerReplenishment(), 5);
    EXPECT_EQ(cash.Count("StopDrumsFilling"), 0);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
    // A refused stop fails it too.
    alarms.active.clear();
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    // Here the command is really sent, and the cash service's own answer, 3, is handed back to the
    // caller.
    cash.answers["StopDrumsFilling"] = 3;
    EXPECT_EQ(bench.automaton->EndRecyclerReplenishment(), 3);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
}

TEST_F(MaintenanceRecyclersTest, TheFailureScreenLeavesWithItsReceiptAndEscapeStopsTheFillingFirst) {
    // Escape in 79: the filling stops, then the cash management.
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    (void)Screen(535);
    EXPECT_EQ(cash.Count("StopDrumsFilling"), 1);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_CASH_MANAGEMENT);
    // Escape also stops the filling, but unlike code 276 it does not mark the replenishment as
    // left by the agent, and it leads to the cash management instead of waiting for a last report.
    EXPECT_FALSE(bench.automaton->IsTestAbortedByAgent());

    // In 78 the agent's stop does not mark the replenishment as left by the agent.
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_RECYCLER_REPLENISHMENT);
    // This refusal stays set for the rest of the test; the last part relies on it when the agent
    // stops a running replenishment.
    cash.answers["StopDrumsFilling"] = 3;
    (void)Screen(276);
    EXPECT_FALSE(bench.automaton->IsTestAbortedByAgent());
    ASSERT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
    // Another event stays; the return prints the receipt and shows the management menu.
    const std::size_t prints = Prints();
    // Code 243 is no way out of the failure screen as long as the agent's mark is clear. The same
    // code ends the screen in the last part, where the mark is set.
    EXPECT_EQ(Screen(243), AUTOMATON_OK);
    (void)Screen(422);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(Prints(), prints + 1);

    // Stopped by the agent in 79 and refused: the next event of any kind forces the exit.
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    (void)Screen(276);
    // The mark is set although the stop was refused, so the failure screen cannot hold an agent
    // who has already asked to leave.
    ASSERT_TRUE(bench.automaton->IsTestAbortedByAgent());
    ASSERT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_FAILURE);
    (void)Screen(243);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    // The second page since `prints` was taken: the first came from the return with code 422, this
    // one from the forced exit.
    EXPECT_EQ(Prints(), prints + 2);
}

TEST_F(MaintenanceRecyclersTest, TheCountingTestAsksTheCountsAndShowsOnlyAFullReport) {
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_COIN_RECYCLER_COUNTING_TEST);
    EXPECT_EQ(cash.Count("CountCoinDrums"), 1);
    EXPECT_EQ(mmi.lastMaintMsg.command, 190);
    EXPECT_EQ(maintmsg::GetInt(mmi.lastMaintMsg, maintmsg::kFunction), 50);
    // Without its counts the report changes nothing.
    const CKIVEvent bare = Plain(RORORODUZ_EVT_USERTYPE_COIN_RECYCLER_COUNTING_REPORT);
    // Called directly, so that its result, 5 for a report without counts, can be seen.
    EXPECT_EQ(bench.automaton->DisplayCoinRecyclerCountingResult(bare), 5);
    EXPECT_EQ(mmi.Count("SendMaintGridMsg 50"), 0);
    (void)bench.counters.Put(367, 1234);
    const CKIVEvent full =
        Report(RORORODUZ_EVT_USERTYPE_COIN_RECYCLER_COUNTING_REPORT, RORORODUZ_EVT_TAG_COIN_COUNTS, {1, 2, 3, 4});
    const std::size_t prints = Prints();
    (void)bench.automaton->ForwardEvent(full);
    EXPECT_EQ(mmi.Count("SendMaintGridMsg 50"), 1);
    // Per recycler number, value, coins, success; then the total, the coin box and its amount.
    EXPECT_EQ(GridWord(mmi.lastGrid, 4, 2), 2);
    // Word 16 follows the four recyclers. The total is (1 + 2 + 3 + 4) * 10 = 100, with the value
    // from the report's records; the values of the coin types would give 300.
    EXPECT_EQ(GridWord(mmi.lastGrid, 16, 2), 100);
    // The coin box's amount is counter 367, set to 1234 above, and not part of the report.
    EXPECT_EQ(GridWord(mmi.lastGrid, 18, 2), 1234);
    EXPECT_EQ(Prints(), prints + 1);
    (void)Screen(274);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(bench.automaton->GetCurrentMenu(), 2);
}

TEST_F(MaintenanceRecyclersTest, TheSerialNumberTheDiskTheDoorAndTheBoxStateScreens) {
    // 53: its entry moves on at once, so no screen event finds the automaton in it; its answers are routed
    // to the box service screens, whose tests show them.
    EXPECT_TRUE(bench.automaton->HasMMIStateHandler(STATE_MAINTENANCE_CONFIRM_RORORODUZ_HOPPER_SN));

    // 86: the adjustment is the cash service's test function 7, with the token dispenser only.
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_ADJUST_DISK_POSITION);
    EXPECT_EQ(Screen(279), AUTOMATON_OK);
    // Without a token dispenser the answer is accepted, but nothing reaches the cash service.
    EXPECT_EQ(cash.Count("TestFunction 7 0 0"), 0);
    maintenancetest::RecordingDispenser dispenser;
    // The dispenser is added after the fixture's start, so Activate has to run again before the
    // automaton takes it into account.
    bench.mode.components[CST_DISPENSER_COMP] = &dispenser;
    EXPECT_EQ(bench.Activate(), AUTOMATON_OK);
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_ADJUST_DISK_POSITION);
    cash.answers["TestFunction"] = 3;
    EXPECT_EQ(Screen(279), 3);
    EXPECT_EQ(cash.Count("TestFunction 7 0 0"), 1);
    (void)Screen(276);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    EXPECT_EQ(bench.automaton->GetCurrentMenu(), 3);

    // 94: the door opens (1) or not (2); any other action re-initialises the module (1, or 3 when refused).
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_CHS_DOOR_CONTROL);
    // Reads field 440 from the last message at each call, so it must be called after the screen
    // answer it is meant to check.
    const auto doorAnswer = [&] { return maintmsg::GetInt(mmi.lastMaintMsg, 440); };
    (void)Screen(462, 0);
    EXPECT_EQ(cash.Count("UnLockCHSDoor"), 1);
    EXPECT_EQ(mmi.lastMaintMsg.command, 173);
    EXPECT_EQ(doorAnswer(), 1);
    cash.answers["UnLockCHSDoor"] = 3;
    (void)Screen(462, 0);
    EXPECT_EQ(doorAnswer(), 2);
    (void)Screen(462, 1);
    // The answer is 1 although the door command is still set to refuse: action 1 takes the other
    // path and never asks for the door.
    EXPECT_EQ(cash.Count("ReinitCHS"), 1);
    EXPECT_EQ(doorAnswer(), 1);
    // The re-initialisation has its own answer in the fake and does not look in `answers`.
    cash.reinitAnswer = 3;
    (void)Screen(462, 7);
    EXPECT_EQ(doorAnswer(), 3);
    EXPECT_EQ(Screen(243), AUTOMATON_OK);

    // 93: box 9 prints a token-extraction section of container 1, box 2 the hopper's section, box 20 nothing.
    (void)bench.counters.Put(140, 321);
    (void)bench.automaton->EnterState(STATE_MAINTENANCE_BOX_STATE_PRINT);
    const std::size_t prints = Prints();
    (void)Screen(461, 9);
    EXPECT_EQ(Prints(), prints + 1);
    EXPECT_EQ(bench.automaton->MaintenanceReceiptPrinter()->GetHeader().GetKind(), MAINT_ACTION_TOKEN_EXTRACTION);
    // Emptied so that the trace line looked for below can only come from the print for box 2.
    bench.trace.lines.clear();
    (void)Screen(461, 2);
    EXPECT_EQ(cash.Count("GetHopperInformation 2"), 1);
    EXPECT_TRUE(bench.TracedAnywhere("TreatAllRororoduzAll - Endprint receipt ! - 0"));
    EXPECT_EQ(Prints(), prints + 2);
    (void)Screen(461, 20);
    // An unknown box prints nothing and leaves the screen open, so code 276 can still close it.
    EXPECT_EQ(Prints(), prints + 2);
    (void)Screen(276);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_MENU_SELECTION);
}

TEST_F(MaintenanceRecyclersTest, TheTimeOutsOfTheRecyclerAndTestScreens) {
    // A running replenishment left idle is stopped; a finished one prints and goes to the menu.
    ASSERT_NO_FATAL_FAILURE(StartRunning());
    EXPECT_EQ(Expire(), AUTOMATON_OK);
    // The expiry acts like the agent's stop: the command is sent, and the state then waits for a
    // last report.
    EXPECT_EQ(cash.Count("StopDrumsFilling"), 1);
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_RECYCLER_REPLENISHMENT_END);
    const std::size_t prints = Prints();
    (void)Expire();
    EXPECT_EQ(bench.automaton->GetState(), STATE_MAINTENANCE_MENU_SELECTION);
    // No report came, so the second expiry closes the replenishment by itself, with its receipt,
    // and the automaton does not stay in this state.
    EXPECT_EQ(Prints(), prints + 1);
    EXPECT_EQ(bench.automaton->GetCurrentMenu(), 3);

    struct Case {
        int state;
        int next;
        std::int32_t legacy;  // the legacy command sent, 0 none
    };
    const Case cases[] = {
        {STATE_MAINTENANCE_CSC_DISPENSOR_TEST, STATE_TIMEOUT_PERIPH_TEST, 134},
        {STATE_MAINTENANCE_CT_DISPENSOR_TEST, STATE_TIMEOUT_PERIPH_TEST, 149},
        {STATE_MAINTENANCE_PERIPH_ALARM, STATE_KIV_STATUS_MANAGER_MENU, 101},
        {STATE_MAINTENANCE_NEWMMI_TEST_DIO_SENSOR, STATE_IO_MAINTEN_MENU, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        mmi.lastMaintMsg = MMIMaintMsg{};
        (void)bench.automaton->EnterState(c.state);
        // Clears what entering the state has just sent, so the command checked below can only come
        // from the time-out.
        mmi.lastMaintMsg = MMIMaintMsg{};
        CKIVEvent expiry(SELF_COMP, TIMER_EVENT);
        expiry.SetUserType(23);
        // The handler is called directly and not through ForwardEvent, so the next state is only
        // announced and can be compared before it is entered.
        EXPECT_EQ(bench.automaton->TreatAllSelfTimer(expiry), AUTOMATON_NEXT_STATE);
        EXPECT_EQ(bench.automaton->GetNextState(), c.next);
        if (c.legacy != 0) {
            EXPECT_EQ(mmi.lastMaintMsg.command, c.legacy);
        }
    }
    // Of the four screens only the sensor test switches the board's test mode off when it times
    // out, hence exactly one call.
    EXPECT_EQ(cash.Count("SetDioSensorTestMode 0"), 1);
}

}  // namespace
