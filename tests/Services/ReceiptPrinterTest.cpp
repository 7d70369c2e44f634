// The receipt printer service on the simulated printer library (peripheral 0).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Services/Inta/ICmdPrinter.h"
#include "Services/receiptprinter/ReceiptPrinterEvents.h"
#include "tests/Services/ReceiptPrinterFixture.h"

namespace {

using namespace std::chrono_literals;
using receipttest::kNow;

// Each test starts the service on the simulated library, drives it by its own methods or by
// simulator commands, and checks what comes out: posted events, driver calls, counters, trace and
// printed pages. Among the results, 0 is success, 3 is a command the library refused, and 5 is a
// printer that cannot be used or a refused paper length.
class ReceiptPrinterTest : public receipttest::ReceiptPrinterFixture {
protected:
    // (type, user type, status) of the events posted so far.
    std::vector<std::vector<int>> Posted(EEventType type) {
        // Drained before the read, so that events still on their way are in the list.
        m_events.Drain();
        std::vector<std::vector<int>> posted;
        // Each entry is {user type, status}. Events pile up until Clear, so two failed starts give
        // two entries here, not one.
        for (const CKIVEvent& event : m_events.Events(type)) posted.push_back({event.GetUserType(), event.GetStatus()});
        return posted;
    }
};

TEST_F(ReceiptPrinterTest, StartClearsTheMissingDeviceAlarmAndTheLockReportsTheStart) {
    WritePrinterSettings("");
    ASSERT_EQ(StartPrinter(), 0);
    // For an alarm event the user type is the alarm number and the status its new value: {6, 0}
    // clears alarm 6, and {6, 1} in the failing starts below raises it.
    EXPECT_EQ(Posted(ALARM_EVENT), (std::vector<std::vector<int>>{{6, 0}}));
    EXPECT_EQ(Posted(START_EVENT), (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(Posted(RETURN_EVENT), (std::vector<std::vector<int>>{{RECEIPTPRINTER_EVT_USERTYPE_LOCK, 1}}));
    // The start time comes from CurrentTime, which the fixture fixes at kNow. Stop later works out
    // the operating minutes from this counter.
    EXPECT_EQ(Counter(CReceiptPrinter::kCounterOperatingStart), kNow);
    EXPECT_EQ(m_printer->GetStartState(), 0);

    // A second start binds nothing.
    EXPECT_EQ(m_printer->Start(), 0);
    // The second Start returns 0 like the first, but the driver still has one Start call: the
    // service answers from its own state.
    EXPECT_EQ(Calls("Start").size(), 1u);
    EXPECT_NE(Trace().find(" - Component already started !'"), std::string::npos);
}

// The script makes the driver refuse its Start command, so the library is loaded and the printer
// found, yet the service is not usable.
TEST_F(ReceiptPrinterTest, AFailedDriverStartRaisesTheAlarmAndASecondStartReportsItAgain) {
    WritePrinterSettings("", "[ReceiptPrinter]\nSimScript=answer 0 Start 0x80002001\n");
    EXPECT_EQ(StartPrinter(), 5);
    EXPECT_EQ(Posted(ALARM_EVENT), (std::vector<std::vector<int>>{{6, 1}}));
    EXPECT_EQ(Posted(START_EVENT), (std::vector<std::vector<int>>{{0, 5}}));
    // After the failed start the page operations return 5, not the 3 of a refused command.
    EXPECT_EQ(m_printer->PrintNewPage(), 5);
    EXPECT_EQ(m_printer->PrintLine("x", 0, 0), 5);
    EXPECT_EQ(m_printer->PrintPage(), 5);
    EXPECT_EQ(m_printer->Start(), 5);
    // The second Start posts the failure once more but does not try the driver again, which the
    // single Start call below confirms.
    EXPECT_EQ(Posted(START_EVENT), (std::vector<std::vector<int>>{{0, 5}, {0, 5}}));
    EXPECT_EQ(Calls("Start").size(), 1u);
    // No operating period began, so the start time stays 0. Stop books no minutes for such a
    // value.
    EXPECT_EQ(Counter(CReceiptPrinter::kCounterOperatingStart), 0);

    // A printer that answers ready again is usable from the paper length on.
    EXPECT_EQ(m_printer->SetPaperLength(0), 0);
    // PrintNewPage gave 5 before SetPaperLength succeeded and gives 0 now, with no new Start in
    // between.
    EXPECT_EQ(m_printer->PrintNewPage(), 0);
    Sim("answer 0 GetPrinterState 1");
    ReceiptLayout layout;
    // CheckPrinterState reads the scripted state 1 and the service becomes unusable again. The
    // layout is empty on purpose: an empty one prints with result 0 on a usable printer, so the 5
    // can come only from the state.
    m_printer->CheckPrinterState();
    EXPECT_EQ(m_printer->PrintReceipt(layout), 5);
}

// The library offers just a peripheral of type 0x100, so the service finds no printer and its
// printer pointer stays null. Each page operation has to check for that before it calls the
// driver.
TEST_F(ReceiptPrinterTest, ALibraryWithoutAPrinterLeavesEveryPageOperationAt5) {
    WritePrinterSettings("", "[ReceiptPrinter]\nSimPeripherals=0x100\n");
    EXPECT_EQ(StartPrinter(), 5);
    EXPECT_EQ(Posted(ALARM_EVENT), (std::vector<std::vector<int>>{{6, 1}}));
    EXPECT_EQ(Posted(START_EVENT), (std::vector<std::vector<int>>{{0, 5}}));
    SPrintRect rect;
    ReceiptLayout layout;
    EXPECT_EQ(m_printer->PrintNewPage(), 5);
    EXPECT_EQ(m_printer->CalcPrintLine("x", 0, 0, &rect), 5);
    EXPECT_EQ(m_printer->SetPaperLength(10), 5);
    EXPECT_EQ(m_printer->PrintReceipt(layout), 5);
    EXPECT_EQ(m_printer->PrintTestReceipt(layout), 5);
    EXPECT_NE(Trace().find("In PrintNewPage() - Can't execute command, m_pPRNT is NULL "), std::string::npos);
    // Stop has no printer to unlock here, but still succeeds and posts its event with status 1.
    EXPECT_EQ(m_printer->Stop(), 0);
    EXPECT_EQ(Posted(STOP_EVENT), (std::vector<std::vector<int>>{{0, 1}}));
}

// The parameters are checked before the library is loaded, so no simulator is there to answer
// "calls". Searching with rfind from position 0 is a prefix test: a result of 0 means the reply
// begins with ERR.
TEST_F(ReceiptPrinterTest, WithoutTheParametersStartReports5) {
    WritePrinterSettings("");
    EXPECT_EQ(StartPrinter(false), 5);
    EXPECT_EQ(Posted(START_EVENT), (std::vector<std::vector<int>>{{0, 5}}));
    // The library was not even loaded.
    EXPECT_EQ(m_sim.Send("calls").rfind("ERR", 0), 0u);
    EXPECT_NE(Trace().find("invalid Parameter component"), std::string::npos);
}

// The length sent is the larger of length + margin and the minimum. With the default margin 100
// becomes 100 + 1024 = 1124. With margin 150 and minimum 400, 100 gives 250 and is raised to 400,
// while 300 gives 450 and is sent as it is.
TEST_F(ReceiptPrinterTest, PaperLengthAddsTheMarginAndKeepsTheMinimum) {
    struct Case {
        std::string keys;
        std::uint32_t length;
        std::string sent;
    };
    const Case cases[] = {
        {"", 0, "0 SetPaperLength 1024"},
        {"", 100, "0 SetPaperLength 1124"},
        {"ReceiptBottomMarge=150\nReceiptMinimalSize=400\n", 100, "0 SetPaperLength 400"},
        {"ReceiptBottomMarge=150\nReceiptMinimalSize=400\n", 300, "0 SetPaperLength 450"},
    };
    WritePrinterSettings("");
    ASSERT_EQ(StartPrinter(), 0);
    for (const Case& c : cases) {
        WritePrinterSettings(c.keys);
        // One started printer serves all cases: ReloadConfig takes in the rewritten settings, and
        // clearing the calls leaves just this case's command to compare.
        m_printer->ReloadConfig();
        Sim("clear-calls");
        EXPECT_EQ(m_printer->SetPaperLength(c.length), 0);
        EXPECT_EQ(Calls("SetPaperLength"), std::vector<std::string>{c.sent}) << c.keys << c.length;
    }
    // A refused length is 5 and not counted as a refused command.
    Sim("answer 0 SetPaperLength 0x80002001");
    // Unlike the page operations, which turn a refusal into 3 and count it, SetPaperLength answers
    // 5 and leaves the counter alone.
    EXPECT_EQ(m_printer->SetPaperLength(1), 5);
    EXPECT_EQ(Counter(CReceiptPrinter::kCounterRefusals), 0);
}

TEST_F(ReceiptPrinterTest, RefusalsGive3WithTheirWordsAndCountIn745) {
    // The whole file is written here, so it has to name the simulator as the library itself. Trace
    // level 9 is above the highest level and is lowered to 5, with a line in the trace.
    m_root.WriteFile(
        "Data/Parameters/ReceiptPrinter.ini",
        std::string("[COMP_RECEIPTPRINTER]\nTraceLevel=9\nDllPath=") + testsupport::SimPeripheralsPath() + "\n");
    ASSERT_EQ(StartPrinter(), 0);
    EXPECT_NE(Trace().find("From .ini -> RECEIPT PRINTER TRACE LEVEL READ TO 9 SO SET TO 5"), std::string::npos);
    // Two codes, 0x80003001 and 170, share the busy text, and a code that is not in the service's
    // list gets the unknown text. Each of them gives the same result 3.
    const std::pair<std::uint32_t, const char*> words[] = {
        {0x80002011, "- Peripheral not started"},
        {0x80004001, "- Peripheral not locked"},
        {0x80003001, "- Peripheral busy"},
        {170, "- Peripheral busy"},
        {0x81010004, "- No page currently open for printing"},
        {0x81010001, "- The printer has run out of paper"},
        {0x01010003, "- A page is already opened for printing"},
        {0x80002008, "- Configuration error"},
        {0x80002001, "- Peripheral failure"},
        {0x80002002, "- Not valid requested number of copies"},
        {0x80002003, "- Page-printing thread not started"},
        {0x12345, "- INTA result unknown"},
    };
    int count = 0;
    for (const auto& [result, text] : words) {
        // The number and the trailing space make each label unique in the trace. Without the
        // number, the second busy row could match the line of the first; without the space,
        // "Label1" would also match "Label10".
        const std::string label = "Label" + std::to_string(++count) + " ";
        EXPECT_EQ(m_printer->CheckIntaResult(result, label), 3);
        EXPECT_NE(Trace().find(label + text), std::string::npos) << text;
    }
    EXPECT_EQ(m_printer->CheckIntaResult(0, "Accepted"), 0);
    // The twelve rows each add one and the accepted result 0 adds nothing, so the counter equals
    // the number of rows.
    EXPECT_EQ(Counter(CReceiptPrinter::kCounterRefusals), count);

    // Through the page operations, which do not retry.
    Sim("answer 0 NewPage 0x81010001");
    EXPECT_EQ(m_printer->PrintNewPage(), 3);
    // The driver is busy for one call only, so a retry would have succeeded. Result 3 with a
    // single PrintPage call shows that there was none.
    Sim("busy 0 PrintPage 1");
    EXPECT_EQ(m_printer->PrintPage(), 3);
    EXPECT_EQ(Calls("PrintPage").size(), 1u);
    EXPECT_EQ(Counter(CReceiptPrinter::kCounterRefusals), count + 2);
    // Neither attempt printed a page, so the page counter has not moved.
    EXPECT_EQ(Counter(CReceiptPrinter::kCounterPages), 0);
}

TEST_F(ReceiptPrinterTest, PageOperationsReachThePrinterAndAPrintedPageCounts) {
    WritePrinterSettings("ReceiptTextFont=Courier\nDefaultReceiptTextSize=20\n");
    ASSERT_EQ(StartPrinter(), 0);
    EXPECT_EQ(m_printer->PrintNewPage(), 0);
    // Replaces the default size 20 of the settings for the lines that follow; both lines on the
    // page carry 24.
    m_printer->SetTextSize(24);
    EXPECT_EQ(m_printer->PrintLine("Hello", 3, 40), 0);
    // A null font name is accepted and does not keep the next call from choosing Mono, which
    // applies to the second line only.
    m_printer->SetReceiptFont(nullptr);
    m_printer->SetReceiptFont("Mono");
    SPrintRect rect;
    // Measures without printing: the page below has "Hello" once. The rectangle starts at the
    // given y, 40, and ends at 64 for text of size 24, which is where the next line is placed.
    EXPECT_EQ(m_printer->CalcPrintLine("Hello", 3, 40, &rect), 0);
    EXPECT_EQ(rect.top, 40);
    EXPECT_GT(rect.bottom, rect.top);
    EXPECT_EQ(m_printer->PrintLine("World", 3, rect.bottom), 0);
    EXPECT_EQ(m_printer->SetPaperLength(100), 0);
    EXPECT_EQ(m_printer->PrintPage(), 0);
    EXPECT_EQ(Counter(CReceiptPrinter::kCounterPages), 1);
    // The first line holds the paper length, 100 plus the default margin 1024, and the copies.
    // Each text line holds x, y, font, size and text, separated by tabs.
    EXPECT_EQ(Page(1), "paper 1124 copies 1\n3\t40\tCourier\t24\tHello\n3\t64\tMono\t24\tWorld\n");
    EXPECT_TRUE(m_events.WaitFor(RETURN_EVENT, RECEIPTPRINTER_EVT_USERTYPE_PRINT_PAGE));
    EXPECT_TRUE(m_events.WaitFor(RETURN_EVENT, RECEIPTPRINTER_EVT_USERTYPE_NEW_PAGE));
}

TEST_F(ReceiptPrinterTest, CompletionsAndAutomaticEventsBecomeTheirEvents) {
    WritePrinterSettings("");
    ASSERT_EQ(StartPrinter(), 0);
    m_events.Clear();
    struct Row {
        std::string command;
        EEventType type;
        int userType;
        int status;
        std::vector<std::uint8_t> tag;
    };
    // In a return event the last number is the driver's result: 1 becomes status 1 and 2 becomes
    // status 0. The two data bytes 03 00 of the successful print come back as the status tag,
    // whereas the four bytes of the failed one leave the tag empty. The automatic print events
    // carry status 0.
    const Row rows[] = {
        {"event return 0 10002 1", RETURN_EVENT, RECEIPTPRINTER_EVT_USERTYPE_UNLOCK, 1, {}},
        {"event return 0 203 2", RETURN_EVENT, RECEIPTPRINTER_EVT_USERTYPE_CANCEL_PAGE, 0, {}},
        {"event return 0 201 1", RETURN_EVENT, RECEIPTPRINTER_EVT_USERTYPE_NEW_PAGE, 1, {}},
        {"event return 0 202 1 data 0300", RETURN_EVENT, RECEIPTPRINTER_EVT_USERTYPE_PRINT_PAGE, 1, {3, 0}},
        {"event return 0 202 2 data 01000000", RETURN_EVENT, RECEIPTPRINTER_EVT_USERTYPE_PRINT_PAGE, 0, {}},
        {"event auto 0 202 1101", AUTO_EVENT, RECEIPTPRINTER_EVT_USERTYPE_PRINT_DONE, 0, {}},
        {"event auto 0 202 1103", AUTO_EVENT, RECEIPTPRINTER_EVT_USERTYPE_PRINT_CANCELLED, 0, {}},
        {"event auto 0 202 1106", AUTO_EVENT, RECEIPTPRINTER_EVT_USERTYPE_PRINT_REPORT, 0, {}},
    };
    for (const Row& row : rows) {
        // Cleared for each row, so that a size of 1 proves the command gave exactly one event.
        m_events.Clear();
        EXPECT_EQ(Sim(row.command), "OK 0x00000000") << row.command;
        m_events.Drain();
        const auto events = m_events.Events();
        ASSERT_EQ(events.size(), 1u) << row.command;
        EXPECT_EQ(events[0].GetType(), row.type) << row.command;
        EXPECT_EQ(events[0].GetUserType(), row.userType) << row.command;
        EXPECT_EQ(events[0].GetStatus(), row.status) << row.command;
        EXPECT_EQ(devicetest::TagBytes(events[0], RECEIPTPRINTER_EVT_TAG_STATUS), row.tag) << row.command;
    }
    // A failed lock reports a failed start.
    m_events.Clear();
    // The completion of a lock posts two events, the start report and the lock's own return event,
    // and both carry the failure as status 0.
    Sim("event return 0 10001 2");
    EXPECT_EQ(Posted(START_EVENT), (std::vector<std::vector<int>>{{0, 0}}));
    EXPECT_EQ(Posted(RETURN_EVENT), (std::vector<std::vector<int>>{{RECEIPTPRINTER_EVT_USERTYPE_LOCK, 0}}));

    // Unknown events post nothing.
    m_events.Clear();
    EXPECT_EQ(Sim("event auto 0 202 1102"), "OK 0x00000000");
    // Called directly to see the result 2 for an event number the service does not know. The
    // simulator commands around it still answer OK although nothing is posted.
    EXPECT_EQ(m_printer->IntaOnAutoEvent("P", "ReceiptPrinter", "K", 999, 0, 0x4, 1, nullptr, 0), 2);
    EXPECT_EQ(Sim("event return 0 777 1"), "OK 0x00000000");
    m_events.Drain();
    EXPECT_TRUE(m_events.Events().empty());
    EXPECT_NE(Trace().find("Print Eventype unknown : 1102"), std::string::npos);
    EXPECT_NE(Trace().find("( xfs cmd=777 evt type=1 data length=0)"), std::string::npos);
}

TEST_F(ReceiptPrinterTest, AlarmAndCounterKeysOfThePrinter) {
    WritePrinterSettings("");
    ASSERT_EQ(StartPrinter(), 0);
    const std::pair<const char*, int> alarms[] = {{"TIME_OUT", 1},      {"OUT_OF_PAPER", 2}, {"ALMOST_OUT_OF_PAPER", 3},
                                                  {"PAPER_JAM", 4},     {"DEVICE_ERROR", 5}, {"DEVICE_MISSING", 6},
                                                  {"DEVICE_BLOCKED", 7}};
    // Each key is set, read back and cleared through the library's side, and the outcome is
    // checked in the component's own alarms by number. The last number of the "alarm get" reply is
    // the alarm's value.
    for (const auto& [key, alarm] : alarms) {
        Sim(std::string("alarm set ") + key);
        EXPECT_EQ(m_mode.alarms.Get(RECEIPT_COMP, alarm), 1) << key;
        EXPECT_EQ(Sim(std::string("alarm get ") + key), "OK 0x00000000 1") << key;
        Sim(std::string("alarm clear ") + key);
        EXPECT_EQ(m_mode.alarms.Get(RECEIPT_COMP, alarm), 0) << key;
    }
    // Taken before the unknown key is tried: the same size afterwards shows that neither setting
    // nor clearing it signalled anything.
    const std::size_t signalled = m_mode.alarms.Signalled().size();
    EXPECT_EQ(m_printer->IntaSetAlarm("P", "ReceiptPrinter", "ALARM_DISCONNECTED"), 2);
    EXPECT_EQ(m_printer->IntaClearAlarm("P", "ReceiptPrinter", "ALARM_DISCONNECTED"), 2);
    EXPECT_EQ(m_mode.alarms.Signalled().size(), signalled);
    EXPECT_NE(Trace().find("In FindAlarm(), Could not find corresponding internal alarm : "), std::string::npos);

    Sim("counter inc PRINT_OK");
    Sim("counter inc PRINT_OK");
    Sim("counter inc PRINT_FAIL");
    EXPECT_EQ(m_printer->IntaIncCounter("P", "ReceiptPrinter", "PAGES"), 2);
    EXPECT_EQ(Counter(CReceiptPrinter::kCounterPrintOk), 2);
    EXPECT_EQ(Counter(CReceiptPrinter::kCounterPrintFail), 1);
    EXPECT_NE(Trace().find("FindCounter - Counter not found! => "), std::string::npos);
}

// One operating period: the start time held in the counter, the clock at Stop, and the minutes
// Stop has to add.
struct SOperatingCase {
    std::int64_t start;
    std::time_t stop;
    std::int64_t minutes;
};

class ReceiptPrinterStopTest : public ReceiptPrinterTest, public ::testing::WithParamInterface<SOperatingCase> {};

TEST_P(ReceiptPrinterStopTest, StopBooksTheWholeMinutesOfOperation) {
    const SOperatingCase& c = GetParam();
    WritePrinterSettings("");
    ASSERT_EQ(StartPrinter(), 0);
    // Set after the start, because Start itself writes kNow into this counter. The minutes begin
    // at 10 to show that Stop adds to the total and does not replace it.
    m_mode.counters.SetValue64(CReceiptPrinter::kCounterOperatingStart, c.start, false);
    m_mode.counters.SetValue64(CReceiptPrinter::kCounterOperatingMinutes, 10, false);
    m_events.Clear();
    m_printer->now = c.stop;
    EXPECT_EQ(m_printer->Stop(), 0);
    // Only whole minutes count: 185 seconds are 3 minutes with 5 seconds dropped, giving 13. A
    // start time of 0 or a clock set back adds nothing, so the total stays 10 and never shrinks.
    EXPECT_EQ(Counter(CReceiptPrinter::kCounterOperatingMinutes), 10 + c.minutes);
    EXPECT_EQ(Posted(STOP_EVENT), (std::vector<std::vector<int>>{{0, 1}}));
    EXPECT_EQ(m_printer->GetStartState(), CReceiptPrinter::kNotStartedState);
    EXPECT_EQ(m_printer->PrintNewPage(), 5);
    EXPECT_NE(Position("0 Unlock 0 0"), -1);
}

INSTANTIATE_TEST_SUITE_P(Periods, ReceiptPrinterStopTest,
                         ::testing::Values(SOperatingCase{kNow, kNow + 185, 3},
                                           SOperatingCase{0, kNow + 600, 0},     // no operating period
                                           SOperatingCase{kNow, kNow - 3600, 0}  // the clock went back
                                           ));

}  // namespace
