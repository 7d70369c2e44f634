// The recycler driver against the stand-in control library over dlopen.
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/Clock.h"
#include "tests/rororoduz/bna6/BnaFixture.h"

namespace bnatest {
namespace {

using namespace std::chrono_literals;

class CBNA6Test : public BnaFixture {};

// The two lookups take different units. GetNoteIndex takes tenths, so 200 is a note of 20 units,
// while GetBillListIndex takes whole units. Both answer 0 for a value they do not know, so 0 alone
// does not prove a match: 30 gives the same index as 5.
TEST(CBNA6Tables, NoteAndBillListIndexes) {
    EXPECT_EQ(CBNA6::GetNoteIndex(5), 0);
    EXPECT_EQ(CBNA6::GetNoteIndex(200), 4);
    EXPECT_EQ(CBNA6::GetNoteIndex(1000), 6);
    EXPECT_EQ(CBNA6::GetNoteIndex(30), 0);
    EXPECT_EQ(CBNA6::GetBillListIndex(20), 3);
    EXPECT_EQ(CBNA6::GetBillListIndex(100), 5);
    EXPECT_EQ(CBNA6::GetBillListIndex(0), 0);
    EXPECT_EQ(CBNA6::GetBillListIndex(200), 0);
}

// The number is read from two joined pieces of the text. "0012" and "34567" make "001234567",
// which is 1234567; "  12" and "3x567" make "  123x567", which stops at the x and gives 123.
TEST(CBNA6Tables, CashBoxNumberFromIdentification) {
    const struct {
        const char* text;
        std::int32_t number;
    } cases[] = {
        {"0012AB34567", 1234567},  // characters 0..3 and 6..10
        {"  12AB3x567", 123},      // leading blanks skipped, stops at the first non-digit
        {"ABCDEFGHIJK", 0},        // no digit: box 0
        {"", 0},
    };
    for (const auto& c : cases) {
        bnr::ModuleIdentification identification{};
        // Copying one byte less than the buffer into a zeroed structure keeps the text terminated.
        std::strncpy(identification.text, c.text, sizeof(identification.text) - 1);
        EXPECT_EQ(CBNA6::CashBoxNumber(identification), c.number) << c.text;
    }
}

TEST_F(CBNA6Test, StartOpensSetsClockAndCloseACashInLeftOpen) {
    // Both states must be set before the start, since the driver asks for them while starting.
    Sim("transaction 1 6122");
    Sim("config 0");
    CBNA6& driver = Started();
    EXPECT_FALSE(driver.IsDisconnected());
    EXPECT_EQ(m_resp.Events().front(), "connected 1");
    // The end of the open cash-in reports its (empty) box content.
    EXPECT_TRUE(m_resp.WaitFor("box 0 0 [0,0,0,0,0,0,0]"));
    const auto calls = Calls();
    ASSERT_GE(calls.size(), 6u);
    EXPECT_EQ(calls[0], "bnr_Open");
    EXPECT_EQ(calls[1].rfind("bnr_SetDateTime ", 0), 0u);
    // The prefix "bnr_SetDateTime " is 16 characters long, and the seconds follow it. The minute
    // of tolerance absorbs a slow run.
    const long long seconds = std::stoll(calls[1].substr(16));
    EXPECT_LE(std::abs(seconds - static_cast<long long>(platform::NowSeconds())), 60);
    EXPECT_EQ(calls[2], "bnr_QueryDenominations");
    EXPECT_EQ(calls[3].rfind("bnr_UpdateDenominations", 0), 0u);
    EXPECT_EQ(calls[4], "bnr_GetTransactionStatus");
    // The cash-in left open is cancelled and ended without a wait.
    EXPECT_EQ(calls[5], "bnr_Cancel");
    EXPECT_EQ(calls[6], "bnr_CashInEnd");
    // The simulated configuration was 0, so the driver writes its own value, once.
    EXPECT_EQ(CountCalls("bnr_SetSystemConfiguration 1"), 1);
    EXPECT_EQ(CountCalls("bnr_Reset"), 0);
}

TEST_F(CBNA6Test, StartResetsWhenTheDeviceAsksForIt) {
    // Only the first value differs from the device state that the status test below reports as in
    // service, and that is enough for one reset during the start.
    Sim("device 6181 0 6198");
    Started();
    EXPECT_EQ(CountCalls("bnr_Reset"), 1);
}

TEST_F(CBNA6Test, MissingLibraryCountsAsNotOpened) {
    CBNA6::Options options = Options();
    // The private root holds no such file, so loading fails inside the driver although the fixture
    // has the real library loaded.
    options.library = (m_root.Path() / "libBnrCtlW32.so").string();
    CBNA6& driver = Driver(options);
    EXPECT_EQ(driver.BNA_Start().status, EDriverStatus::Disconnected);
    EXPECT_TRUE(driver.IsDisconnected());
    driver.BNA_GetSystemStatus();
    // The device was never connected, so there is no loss to announce, and a status poll stays
    // silent as well.
    EXPECT_TRUE(m_resp.Events().empty());
    EXPECT_EQ(driver.BNA_StartPayment().status, EDriverStatus::Disconnected);
}

// The [Bill] list decides for sales. BillFacial_0 covers every value without a place of its own,
// so setting it to 0 switches off 50, 100 and 20000 together, and BillFacial_3 switches off 2000.
// BillFacial_6 matches no place and changes nothing. EnableAllDenominations accepts what either
// list allows: 2000 is off in both and stays off, while 10000 is off only in [Bill_AddValue] and
// stays on.
TEST_F(CBNA6Test, BillListsChooseTheAcceptedDenominations) {
    // Hundredths: 0.5 (below one unit), 1, 5, 10, 20, 50, 100 and 200 units.
    const char* denominations = "denoms 50 100 500 1000 2000 5000 10000 20000";
    const struct {
        const char* ini;
        const char* sales;
        const char* all;
    } cases[] = {
        {"", "50=1,100=1,500=1,1000=1,2000=1,5000=1,10000=1,20000=1",
         "50=1,100=1,500=1,1000=1,2000=1,5000=1,10000=1,20000=1"},
        {"[Bill]\nBillFacial_6=0\n", "50=1,100=1,500=1,1000=1,2000=1,5000=1,10000=1,20000=1",
         "50=1,100=1,500=1,1000=1,2000=1,5000=1,10000=1,20000=1"},
        {"[Bill]\nBillFacial_0=0\nBillFacial_3=0\n[Bill_AddValue]\nBillFacial_3=0\nBillFacial_5=0\n",
         "50=0,100=0,500=1,1000=1,2000=0,5000=1,10000=1,20000=0",
         "50=1,100=1,500=1,1000=1,2000=0,5000=1,10000=1,20000=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        m_root.WriteFile("Data/Parameters/Rororoduz.ini", c.ini);
        Sim(denominations);
        CBNA6& driver = Started();
        EXPECT_EQ(LastCall("bnr_UpdateDenominations"), std::string("bnr_UpdateDenominations ") + c.sales);
        driver.EnableAllDenominations();
        EXPECT_EQ(LastCall("bnr_UpdateDenominations"), std::string("bnr_UpdateDenominations ") + c.all);
        // The driver is destroyed so that the next round creates one that starts with the new
        // settings file.
        m_driver.reset();
    }
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[Bill_AddValue]\nBillFacial_2=0\n");
    Sim(denominations);
    // Here the [Bill_AddValue] list decides alone: BillFacial_2 stands for 10 units, so only 1000
    // is switched off.
    Started().EnableAddValueDenominations();
    EXPECT_EQ(LastCall("bnr_UpdateDenominations"),
              "bnr_UpdateDenominations 50=1,100=1,500=1,1000=0,2000=1,5000=1,10000=1,20000=1");
}

TEST_F(CBNA6Test, OnlyTheListsSixtyOnePlacesAreRead) {
    Sim("denomcount 70");
    Started();
    const std::string update = LastCall("bnr_UpdateDenominations ");
    // Each denomination is written as value=flag, so counting the equals signs counts the entries:
    // 61 of the 70 offered.
    EXPECT_EQ(std::count(update.begin(), update.end(), '='), 61);
}

TEST_F(CBNA6Test, PaymentEscrowsNotesAndEncashesThem) {
    CBNA6& driver = Started();
    // Removes the "connected 1" of the start, so that the comparison below sees the escrow events
    // alone.
    m_resp.Clear();
    // 5 units, 5 units, and 3 units, a value outside the note table (index 0).
    Pay(driver, {500, 500, 300});
    EXPECT_EQ(m_resp.Events(), (std::vector<std::string>{"escrow 50", "escrow 50", "escrow 30"}));
    // The total is 105 and not 130 because the unknown note of 3 units counts as the value at
    // index 0: 50 + 50 + 5 tenths.
    EXPECT_EQ(driver.GetTotalAmount(), 105);
    EXPECT_TRUE(driver.BNA_StopPayment());
    // The box amount is the true one, 5 + 5 + 3 = 13 units. The counts still place the unknown
    // note at index 0, beside two notes of 5 units at index 2.
    EXPECT_EQ(m_resp.Events().back(), "box 13 3 [1,0,2,0,0,0,0]");
    EXPECT_EQ(CountCalls("bnr_CashInEnd"), 1);
    // The cash-in is closed: a second encash has nothing to end.
    EXPECT_TRUE(driver.BNA_StopPayment());
    EXPECT_EQ(CountCalls("bnr_CashInEnd"), 1);
}

TEST_F(CBNA6Test, CancelWithoutNotesEndsTheCashInAndReportsAmountZero) {
    CBNA6& driver = Started();
    ASSERT_TRUE(driver.BNA_StartPayment());
    // The cancel must find an insertion under way, so the test waits until the driver has asked
    // for a note.
    ASSERT_TRUE(WaitForCall("bnr_CashIn 0 0"));
    EXPECT_TRUE(driver.BNA_Cancel());
    EXPECT_EQ(CountCalls("bnr_Cancel"), 1);
    EXPECT_EQ(CountCalls("bnr_CashInEnd"), 1);
    EXPECT_EQ(m_resp.Events().back(), "box 0 0 [0,0,0,0,0,0,0]");
}

// With a note escrowed and no insertion running there is nothing to cancel in the library.
// BNA_Cancel still succeeds and keeps the note, and the later encash reports it: 10 units, one
// note at index 3.
TEST_F(CBNA6Test, NoteLimitStopsInsertionAndTheCancelMakesNoCall) {
    CBNA6& driver = Started();
    Pay(driver, {1000});
    EXPECT_FALSE(driver.CancelIfEscrowOpen());
    EXPECT_TRUE(driver.BNA_Cancel());
    EXPECT_EQ(CountCalls("bnr_Cancel"), 0);
    EXPECT_EQ(CountCalls("bnr_CashInEnd"), 0);  // a note is escrowed: the cash-in stays open
    EXPECT_TRUE(driver.BNA_StopPayment());
    EXPECT_EQ(m_resp.Events().back(), "box 10 1 [0,0,0,1,0,0,0]");
}

TEST_F(CBNA6Test, UpToTwoCancelTries) {
    CBNA6::Options options = Options();
    // The wait is shortened because each unanswered cancel uses it up in full. The other commands
    // are set to complete early, so that only the cancel runs into it.
    options.commandWait = 300ms;
    CBNA6& driver = Started(options);
    Sim("mode bnr_CashInStart early");
    ASSERT_TRUE(driver.BNA_StartPayment());
    Sim("mode bnr_Cancel never");
    Sim("mode bnr_CashInEnd early");
    EXPECT_FALSE(driver.BNA_Cancel());
    EXPECT_EQ(CountCalls("bnr_Cancel"), 2);

    Sim("mode bnr_Cancel early");
    ASSERT_TRUE(driver.BNA_StartPayment());
    EXPECT_TRUE(driver.BNA_Cancel());
    // The count goes from 2 to 3, so a cancel that is answered at the first try is not repeated.
    EXPECT_EQ(CountCalls("bnr_Cancel"), 3);
}

TEST_F(CBNA6Test, PaybackGivesTheNotesBackAndEndsTheCashIn) {
    CBNA6& driver = Started();
    Pay(driver, {2000, 1000});
    EXPECT_TRUE(driver.BNA_Return());
    // 2000 and 1000 hundredths come back as 300 tenths. The running total returns to zero, and the
    // box report is empty because no note was kept.
    EXPECT_EQ(driver.GetPaybackAmount(), 300u);
    EXPECT_EQ(driver.GetTotalAmount(), 0);
    EXPECT_EQ(m_resp.Events().back(), "box 0 0 [0,0,0,0,0,0,0]");
}

TEST_F(CBNA6Test, PaybackNeverAnnouncedFailsAndLeavesTheCashInOpen) {
    CBNA6::Options options = Options();
    options.commandWait = 300ms;
    Sim("mode bnr_CashInStart early");
    Sim("mode bnr_Cancel early");
    Sim("mode bnr_CashInEnd early");
    CBNA6& driver = Started(options);
    Sim("mode bnr_CashIn early");
    // The note is offered before the payment starts and is taken once the driver asks for one.
    Sim("note 500");
    ASSERT_TRUE(driver.BNA_StartPayment());
    ASSERT_TRUE(m_resp.WaitFor("escrow 50"));
    Sim("mode bnr_CashInRollback never");
    EXPECT_FALSE(driver.BNA_Return());
    // Without the announced rollback the notes may still be in escrow, so the driver does not end
    // the cash-in but leaves that to the next encash.
    EXPECT_EQ(CountCalls("bnr_CashInEnd"), 0);
    // The next encash still ends the open cash-in.
    EXPECT_TRUE(driver.BNA_StopPayment());
    EXPECT_EQ(CountCalls("bnr_CashInEnd"), 1);
}

// A poll reports service only when both states are good. Starting from system 0 0 0 and device
// 6180 0 6198, each single change in the first five bad rows gives "oos 1". A first system value
// of 1 or 3 gives no verdict at all, so the peripheral keeps what it last heard.
TEST_F(CBNA6Test, StatusPollVerdicts) {
    const struct {
        const char* system;
        const char* device;
        const char* verdict;  // "" none
    } cases[] = {
        {"system 0 0 0", "device 6180 0 6198", "oos 0"},    {"system 2 0 0", "device 6180 0 6198", "oos 1"},
        {"system 0 0 1", "device 6180 0 6198", "oos 1"},    {"system 0 0 0", "device 6181 0 6198", "oos 1"},
        {"system 0 0 0", "device 6180 6186 6198", "oos 1"}, {"system 0 0 0", "device 6180 0 6199", "oos 1"},
        {"system 1 0 0", "device 6180 0 6198", ""},  // reset when required: not required
        {"system 1 5 0", "device 6180 0 6198", ""},         {"system 3 0 0", "device 6180 0 6198", ""},
    };
    CBNA6& driver = Started();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " / " + c.device);
        Sim(c.system);
        Sim(c.device);
        m_resp.Clear();
        driver.BNA_GetSystemStatus();
        const auto events = m_resp.Events();
        EXPECT_EQ(events,
                  std::string(c.verdict).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.verdict});
    }
    // Each poll makes exactly one such query, and the start makes none.
    EXPECT_EQ(CountCalls("bnr_GetSystemStatus 13"), static_cast<int>(std::size(cases)));
}

// Five polls give five verdicts but four sensor events. The first poll finds a box the peripheral
// believes is out and says so with the first-polling flag; the second reports it again without the
// flag. After that only a change is reported, so the poll after "box out" was seen adds just its
// verdict.
TEST_F(CBNA6Test, CashBoxMovesAndTheFirstPollingMismatch) {
    CBNA6& driver = Started();
    m_resp.boxIn = false;  // the peripheral believes the box out
    m_resp.Clear();
    driver.BNA_GetSystemStatus();
    driver.BNA_GetSystemStatus();
    Sim("box out");
    driver.BNA_GetSystemStatus();
    driver.BNA_GetSystemStatus();
    Sim("box in");
    driver.BNA_GetSystemStatus();
    EXPECT_EQ(m_resp.Events(), (std::vector<std::string>{"sensor 1 1", "oos 0", "sensor 1 0", "oos 0", "sensor 0 0",
                                                         "oos 0", "oos 0", "sensor 1 0", "oos 0"}));
}

TEST_F(CBNA6Test, DisconnectionAndReconnectionAreReportedOnce) {
    CBNA6& driver = Started();
    Sim("offline 1");
    m_resp.Clear();
    driver.BNA_GetSystemStatus();
    EXPECT_TRUE(driver.IsDisconnected());
    driver.BNA_GetSystemStatus();
    EXPECT_EQ(m_resp.Events(), std::vector<std::string>{"connected 0"});
    // One open belongs to the start and one to the second poll. That retry fails without a second
    // "connected 0".
    EXPECT_EQ(CountCalls("bnr_Open"), 2);  // the poll after the loss tries to open again
    Sim("offline 0");
    driver.BNA_GetSystemStatus();
    driver.BNA_GetSystemStatus();
    EXPECT_FALSE(driver.IsDisconnected());
    EXPECT_EQ(m_resp.Events(), (std::vector<std::string>{"connected 0", "connected 1", "oos 0", "oos 0"}));
}

TEST_F(CBNA6Test, DoubledEarlyFailedOrDatalessCompletionsEndTheirWaitOnce) {
    CBNA6& driver = Started();
    // All modes run on one driver, so a surplus completion from "twice" would show up as a fault
    // in the next command. A failed result still counts as success here: the intake cares only
    // that the command has ended.
    for (const char* mode : {"twice", "early", "result=7", "null", "twice", "normal"}) {
        SCOPED_TRACE(mode);
        Sim(std::string("mode bnr_Retract ") + mode);
        EXPECT_TRUE(driver.BNA_Intake());
    }
}

TEST_F(CBNA6Test, MissingLateAndRefusedCompletions) {
    CBNA6::Options options = Options();
    options.commandWait = 300ms;
    Sim("mode bnr_Open early");
    CBNA6& driver = Started(options);
    Sim("mode bnr_Retract never");
    EXPECT_EQ(driver.BNA_Intake().status, EDriverStatus::TimedOut);
    // A late completion comes after its command gave up; it ends no later wait of another command.
    Sim("mode bnr_Retract late");
    EXPECT_EQ(driver.BNA_Intake().status, EDriverStatus::TimedOut);
    Sim("mode bnr_Cancel never");
    // The test thread is blocked inside Maint_Cancel, so a helper has to let the held retract
    // completion go. It waits for the cancel call first, so that the completion arrives during the
    // wait it must not end.
    std::thread release([&] {
        ASSERT_TRUE(WaitForCall("bnr_Cancel"));
        sim::ControlClient control;
        ASSERT_TRUE(control.Connect(m_root.Path() / "Run" / "bnr.sock"));
        control.Send("release");
    });
    EXPECT_EQ(driver.Maint_Cancel().status, EDriverStatus::TimedOut);
    release.join();
    // A refused cash-in start and a failed start completion.
    Sim("fail bnr_CashInStart");
    // The library may refuse the call itself or accept it and complete with a failure. Both come
    // back as Refused, for the payment and for the maintenance cash-in.
    EXPECT_EQ(driver.BNA_StartPayment().status, EDriverStatus::Refused);
    Sim("pass bnr_CashInStart");
    Sim("mode bnr_CashInStart result=3");
    EXPECT_EQ(driver.BNA_StartPayment().status, EDriverStatus::Refused);
    EXPECT_EQ(driver.Maint_CashInStart().status, EDriverStatus::Refused);
}

TEST_F(CBNA6Test, EscrowWithoutDataIsNotCountedAndInsertionGoesOn) {
    CBNA6& driver = Started();
    Sim("mode bnr_CashIn null");
    // With no notes listed this only starts the payment.
    Pay(driver, {});
    ASSERT_TRUE(WaitForCall("bnr_CashIn 0 0"));
    Sim("note 500");
    // A second insertion request proves that the driver went on after the completion without data.
    // Only then is the mode set back, so the first note cannot be reported normally.
    ASSERT_TRUE(testsupport::WaitFor([&] { return CountCalls("bnr_CashIn 0 0") >= 2; }));
    Sim("mode bnr_CashIn normal");
    Sim("note 1000");
    ASSERT_TRUE(m_resp.WaitFor("escrow 100"));
    EXPECT_EQ(m_resp.Events(), (std::vector<std::string>{"connected 1", "escrow 100"}));
    EXPECT_EQ(driver.GetTotalAmount(), 100);
}

TEST_F(CBNA6Test, EscrowCompletionEndsNoOtherWait) {
    CBNA6::Options options = Options();
    // Long enough for the helper to release the escrow completion while the end of the cash-in is
    // still waiting, yet short enough to let that wait run out.
    options.commandWait = 2000ms;
    Sim("mode bnr_CashInStart early");
    CBNA6& driver = Started(options);
    ASSERT_TRUE(driver.Maint_CashInStart());
    Sim("note 2000");
    Sim("mode bnr_CashIn late");
    ASSERT_TRUE(driver.Maint_CashIn());
    Sim("mode bnr_CashInEnd never");
    std::thread release([&] {
        ASSERT_TRUE(WaitForCall("bnr_CashInEnd"));
        sim::ControlClient control;
        ASSERT_TRUE(control.Connect(m_root.Path() / "Run" / "bnr.sock"));
        control.Send("release");
    });
    // The escrow completion arrives during this wait and must not be taken for its answer. It is
    // still handled for what it is, as the maintenance escrow event below shows.
    EXPECT_FALSE(driver.Maint_CashInEnd());
    release.join();
    EXPECT_TRUE(m_resp.WaitFor("maintescrow 200"));
}

TEST_F(CBNA6Test, MaintenanceCashIn) {
    CBNA6& driver = Started();
    ASSERT_TRUE(driver.Maint_CashInStart());
    ASSERT_TRUE(driver.Maint_CashIn());
    Sim("note 5000");
    ASSERT_TRUE(m_resp.WaitFor("maintescrow 500"));
    EXPECT_EQ(CountCalls("bnr_CashIn 0 0"), 1);  // no automatic re-arming
    EXPECT_TRUE(driver.Maint_CashInEnd());
    EXPECT_EQ(m_resp.Events().back(), "maintbox 50 1 [0,0,0,0,0,1,0]");
    // Notes taken in maintenance reach the box report but not the payment total.
    EXPECT_EQ(driver.GetTotalAmount(), 0);
    EXPECT_TRUE(driver.Maint_Retrack());
}

TEST_F(CBNA6Test, SecondCommandIsRefusedWhileOneWaits) {
    CBNA6& driver = Started();
    Sim("mode bnr_Retract late");
    std::thread intake([&] { EXPECT_TRUE(driver.BNA_Intake()); });
    // Makes sure the intake is waiting before the other commands are tried; without this they
    // could get in first.
    ASSERT_TRUE(WaitForCall("bnr_Retract"));
    // GetVersion has no status to return, so a refusal looks like an empty text. The same call
    // succeeds once the intake has ended.
    EXPECT_EQ(driver.GetVersion(), "");
    EXPECT_EQ(driver.Initializing().status, EDriverStatus::Refused);
    EXPECT_EQ(driver.BNA_Cancel().status, EDriverStatus::Refused);
    Sim("release");
    intake.join();
    EXPECT_EQ(driver.GetVersion(), "1.2.3");
}

// While a payment cash-in is open these calls are turned down before they reach the library, as
// the missing firmware call shows. Encashing closes the cash-in and lifts the block.
TEST_F(CBNA6Test, SynchronousCallsAreRefusedDuringAPaymentCashIn) {
    CBNA6& driver = Started();
    ASSERT_TRUE(driver.BNA_StartPayment());
    EXPECT_FALSE(driver.Initializing());
    EXPECT_FALSE(driver.UpdateFirmware("/firmware/bnr.bin"));
    EXPECT_EQ(CountCalls("module_UpdateFirmware"), 0);
    ASSERT_TRUE(driver.BNA_StopPayment());
    EXPECT_TRUE(driver.Initializing());
}

TEST_F(CBNA6Test, InitializingClosesACashInLeftOpen) {
    CBNA6& driver = Started();
    // Set after the start, otherwise the start itself would close the cash-in. The call list is
    // then emptied so that the exact sequence of Initializing can be compared.
    Sim("transaction 1 6122");
    Sim("clearcalls");
    EXPECT_TRUE(driver.Initializing());
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"bnr_GetStatus", "bnr_GetTransactionStatus", "bnr_Cancel", "bnr_CashInEnd"}));
}

TEST_F(CBNA6Test, VersionCashBoxNumberAndFirmware) {
    CBNA6& driver = Started();
    Sim("version 4 10 22");
    EXPECT_EQ(driver.GetVersion(), "4.10.22");
    Sim("fail bnr_GetFirmwarePackageVersion");
    EXPECT_EQ(driver.GetVersion(), "");
    EXPECT_EQ(driver.QueryCashUnit(), 1234567);
    Sim("ident XXXXYYZZZZZ");
    // An identification without digits and a failed query both give 0, so a caller cannot tell
    // them apart by the number.
    EXPECT_EQ(driver.QueryCashUnit(), 0);
    Sim("fail module_GetIdentification");
    EXPECT_EQ(driver.QueryCashUnit(), 0);

    EXPECT_TRUE(driver.UpdateFirmware("/firmware/bnr.bin"));
    EXPECT_EQ(LastCall("module_UpdateFirmware"), "module_UpdateFirmware 65792 /firmware/bnr.bin");
    // A successful update is followed by a reset, which has to be the last call made.
    EXPECT_EQ(LastCall("bnr_"), "bnr_Reset");
    Sim("mode module_UpdateFirmware result=9");
    // Unlike the intake, the update does look at the result of its completion and fails on a bad
    // one.
    EXPECT_FALSE(driver.UpdateFirmware("/firmware/bnr.bin"));
}

}  // namespace
}  // namespace bnatest
