// The bank-card terminal's service on the simulated terminal library (peripheral 0).
#include "Services/bankcard/CBankCardReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "KivBase/IComponentFactory.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "Services/bankcard/BankCardEvents.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/Services/DeviceServiceFixture.h"

namespace {

using namespace std::chrono_literals;

// Byte i holds i + 1 cut to eight bits. In a 176-byte record no value occurs twice, so a field
// read from a wrong offset cannot compare equal; in a longer buffer the values start again, and
// index 1026 holds 3.
std::vector<std::uint8_t> BankCardPattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
    return bytes;
}

class BankCardReaderTest : public devicetest::DeviceServiceFixture {
protected:
    // Events recorded so far are dropped because the tests check exact counts, and alarm events
    // are subscribed here in addition.
    BankCardReaderTest() : DeviceServiceFixture(BANKCARD_COMP, "BankCardReader") {
        m_events.Clear();
        CDispatcher::GetInstance().Subscribe(BANKCARD_COMP, ALARM_EVENT, &m_events);
    }
    // Some tests move the clock on. Resetting it in the destructor also works when an assertion
    // ends the test early.
    ~BankCardReaderTest() override { platform::ResetClockOffsets(); }

    // The busy-retry pause is 0 so that repeats cost no time, and the 10 s are an upper limit for
    // the reports the terminal test waits for. The wait is set anew here, so a test wanting a
    // shorter one has to set it after Start.
    void Start(const std::string& simScript = {}, int expected = 0) {
        WriteSettings("BankCardReader", "COMP_BANKCARDREADER", "", "[BankCardReader]\nSimScript=" + simScript + "\n");
        m_terminal = MakeOwned<CBankCardReader>();
        m_terminal->SetBusyRetryPause(0ms);
        m_terminal->SetTestWait(10s);
        ASSERT_EQ(m_terminal->Start(), expected);
    }
    std::vector<CKIVEvent> Posted(EEventType type) {
        m_events.Drain();
        return m_events.Events(type);
    }
    std::string Trace() { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/BankCardReader.txt"); }

    OwnedPtr<CBankCardReader> m_terminal;
};

// The codes do not follow the order of the event types: 1215 gives 1 and 1202 gives 12. The types
// 1 and 1210 have no code of their own and give 0.
TEST(BankCardResultCodeTest, EventTypesGiveTheResultCodes) {
    const std::pair<std::uint32_t, int> rows[] = {{1215, 1},  {1204, 2},  {1205, 3}, {1206, 4}, {1209, 5},
                                                  {1208, 6},  {1203, 7},  {1207, 8}, {1213, 9}, {1214, 10},
                                                  {1216, 11}, {1202, 12}, {1, 0},    {1210, 0}};
    for (const auto& [eventType, code] : rows) EXPECT_EQ(CBankCardReader::ResultCode(eventType), code) << eventType;
}

TEST_F(BankCardReaderTest, CommandsBeforeStartAnswer7AndCallNothing) {
    // A separate terminal that is never started; the fixture's own pointer stays empty.
    CBankCardReader terminal;
    EXPECT_EQ(terminal.AbortTransaction(), 7);
    EXPECT_EQ(terminal.StartOfBusinessDay(), 7);
    // The terminal test reports its failure as 5, where the commands answer 7.
    EXPECT_EQ(terminal.TestPeripheral(), 5);
    EXPECT_NE(tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/BankCardReader.txt")
                  .find("In StartOfBusinessDay(), Can't execute command, m_pCreditCard is NULL "),
              std::string::npos);
}

TEST_F(BankCardReaderTest, StartClearsTheAlarmAndTheLockReportGivesTheStartEvent) {
    Start();
    // A start posts the cleared state, user type 1 with status 0, even though no alarm was raised
    // before.
    const std::vector<CKIVEvent> alarms = Posted(ALARM_EVENT);
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].GetUserType(), 1);
    EXPECT_EQ(alarms[0].GetStatus(), 0);
    const std::vector<CKIVEvent> starts = Posted(START_EVENT);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].GetStatus(), 1);
    // One lock report leads to two events, the start event and a return event of the lock's own
    // user type.
    const std::vector<CKIVEvent> returns = Posted(RETURN_EVENT);
    ASSERT_EQ(returns.size(), 1u);
    EXPECT_EQ(returns[0].GetUserType(), BANKCARD_EVT_USERTYPE_LOCK);
    EXPECT_EQ(returns[0].GetStatus(), 1);

    m_events.Clear();
    // A second report of the lock, now with event type 2, turns both events to status 0. The list
    // was cleared before, so at(0) is the new event; on an empty list it would throw and fail the
    // test.
    Sim("event return 0 10001 2");
    EXPECT_EQ(Posted(START_EVENT).at(0).GetStatus(), 0);
    EXPECT_EQ(Posted(RETURN_EVENT).at(0).GetStatus(), 0);
    EXPECT_EQ(m_terminal->Stop(), 0);
    EXPECT_EQ(Posted(STOP_EVENT).at(0).GetStatus(), 1);
}

TEST_F(BankCardReaderTest, AFailedMasterStartRaisesTheAlarmAndReportsStatus0) {
    // The library's own Start answers with an error, so no lock is reached: Start gives 5, and
    // later commands give 7.
    Start("answer 0 Start 0x80002001", 5);
    EXPECT_EQ(Posted(ALARM_EVENT).at(0).GetStatus(), 1);
    EXPECT_EQ(Posted(START_EVENT).at(0).GetStatus(), 0);
    EXPECT_EQ(m_terminal->EchoSignals(1), 7);
}

TEST_F(BankCardReaderTest, CommandsPassTheirArgumentsAndRefusalsAreCounted) {
    Start();
    EXPECT_EQ(m_terminal->PrintResult(3, 513), 0);
    EXPECT_EQ(m_terminal->DisplayWindowCommand(7), 0);
    EXPECT_EQ(Calls("PrintResult"), (std::vector<std::string>{"0 PrintResult 3 513"}));
    EXPECT_EQ(Calls("DisplayWindowCommand"), (std::vector<std::string>{"0 DisplayWindowCommand 7"}));
    // Both calls are refused without a scripted answer. Each gives 3 and adds one to counter 598,
    // which makes 2 here and 3 after the refused end of the day.
    EXPECT_EQ(m_terminal->StartTransaction(100), 3);
    EXPECT_EQ(m_terminal->ConfirmTransaction(1, 2), 3);
    EXPECT_EQ(Counter(598), 2);
    // This answer has a trace text of its own, already ended, but the caller sees the same 3; the
    // library is called once, without a repeat.
    Sim("answer 0 EndOfBusinessDay 0x01070002");
    EXPECT_EQ(m_terminal->EndOfBusinessDay(), 3);
    EXPECT_EQ(Calls("EndOfBusinessDay").size(), 1u);
    EXPECT_EQ(Counter(598), 3);
    EXPECT_NE(Trace().find("EndOfBusinessDay Command- Peripheral already ended"), std::string::npos);
    EXPECT_NE(Trace().find("StartTransaction Command- Peripheral failure"), std::string::npos);
}

TEST_F(BankCardReaderTest, AResultRecordOf176BytesGivesTags8To19) {
    Start();
    // Reading the return events first drains them, so the lock report of the start is in before
    // Clear and cannot appear among the results.
    Posted(RETURN_EVENT);
    m_events.Clear();
    const std::vector<std::uint8_t> record = BankCardPattern(176);
    std::string hex;
    for (std::uint8_t b : record) hex += platform::Format("%02x", b);
    Sim("device 0 result 115 1204 " + hex);
    // 350 hex digits are 175 bytes, one short of the full record.
    Sim("device 0 result 101 1 " + hex.substr(0, 350));
    const std::vector<CKIVEvent> posted = Posted(RETURN_EVENT);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].GetUserType(), BANKCARD_EVT_USERTYPE_RESULT_115);
    EXPECT_EQ(posted[0].GetStatus(), 2);
    // Tag, offset and size of the twelve fields. They lie next to each other from 0 to 81 and from
    // 90 to 123; the bytes 82 to 89 and those from 124 on are covered by no row.
    const struct {
        std::uint16_t tag, offset, size;
    } fields[] = {{19, 0, 4},  {18, 4, 4},  {17, 8, 2},  {10, 10, 4}, {13, 14, 50}, {16, 64, 2},
                  {14, 66, 9}, {15, 75, 7}, {11, 90, 5}, {9, 95, 25}, {12, 120, 3}, {8, 123, 1}};
    for (const auto& f : fields)
        EXPECT_EQ(devicetest::TagBytes(posted[0], f.tag),
                  std::vector<std::uint8_t>(record.begin() + f.offset, record.begin() + f.offset + f.size))
            << f.tag;
    // Another length carries no tags; a result of 101 is counted.
    EXPECT_EQ(posted[1].GetUserType(), BANKCARD_EVT_USERTYPE_RESULT_101);
    EXPECT_EQ(posted[1].GetStatus(), 0);
    for (std::uint16_t tag = 8; tag <= 19; ++tag) EXPECT_TRUE(devicetest::TagBytes(posted[1], tag).empty());
    // The count is 1 after both results, so the 115 result did not add to it.
    EXPECT_EQ(Counter(597), 1);
    // The record never reaches a trace.
    EXPECT_EQ(Trace().find(hex.substr(20, 16)), std::string::npos);
    const std::filesystem::path fwdFile = m_root.Path() / "D/KIV/log/EventFwdBankCardReader.txt";
    // Waits until the forward log names the result. Without that, the following check for missing
    // record bytes could pass on a file not yet written.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadBytes(fwdFile).find("XfsCommand 115, EventType 1204") != std::string::npos; }));
    const std::string fwd = tracetest::ReadBytes(fwdFile);
    EXPECT_EQ(fwd.find(hex.substr(20, 16)), std::string::npos);
}

TEST_F(BankCardReaderTest, AutomaticEventsWithTheirDataAndUnknownOnes) {
    Start();
    // 1024 bytes are expected under tag 0, and the last byte, index 1026, under tag 3.
    const std::vector<std::uint8_t> buffer = BankCardPattern(1027);
    // Three pairs of bytes with different values; tag 6 has to hold the middle pair.
    const std::vector<std::uint8_t> buzzer{1, 0, 2, 0, 3, 0};
    EXPECT_EQ(m_terminal->IntaOnAutoEvent("P", "C", "K", 113, 0, 8, 1210, buffer.data(), 1027), 0);
    EXPECT_EQ(m_terminal->IntaOnAutoEvent("P", "C", "K", 112, 0, 8, 1212, buzzer.data(), 6), 0);
    // With 1000 bytes the event is still accepted and posted, but tag 4 stays empty.
    EXPECT_EQ(m_terminal->IntaOnAutoEvent("P", "C", "K", 111, 0, 8, 1211, buffer.data(), 1000), 0);
    // Event type 1210 is understood with command 113 above but not with 111: the answer is 2, and
    // the list of three events shows that nothing was posted.
    EXPECT_EQ(m_terminal->IntaOnAutoEvent("P", "C", "K", 111, 0, 8, 1210, nullptr, 0), 2);
    EXPECT_EQ(m_terminal->IntaOnReturnEvent("P", "C", "K", 116, 0, 8, 1, nullptr, 0), 2);
    const std::vector<CKIVEvent> posted = Posted(AUTO_EVENT);
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(devicetest::TagBytes(posted[0], 0), std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 1024));
    EXPECT_EQ(devicetest::TagBytes(posted[0], 3), std::vector<std::uint8_t>{buffer[1026]});
    EXPECT_EQ(posted[1].GetUserType(), 1);
    EXPECT_EQ(devicetest::TagBytes(posted[1], 6), (std::vector<std::uint8_t>{2, 0}));
    EXPECT_TRUE(devicetest::TagBytes(posted[2], 4).empty());
}

TEST_F(BankCardReaderTest, CountersByNameAndTheConnectedTimeOnASetClock) {
    Start();
    Sim("counter inc CNT_TRANS_OK");
    Sim("counter inc CNT_TRANS_CONFIRM_FAIL");
    EXPECT_EQ(Counter(759), 1);
    EXPECT_EQ(Counter(768), 1);
    EXPECT_EQ(m_terminal->IntaIncCounter("P", "C", "CNT_OTHER"), 2);
    // After a start counter 769 is above 0, and the connected time is measured while it is.
    EXPECT_GT(Counter(769), 0);
    // 10 minutes 30 seconds add 10 to counter 596, since only full minutes count.
    platform::ShiftBy(10min + 30s);
    Sim("alarm set ALARM_DISCONNECTED");
    EXPECT_EQ(Counter(596), 10);
    EXPECT_EQ(Counter(769), 0);
    platform::ShiftBy(10min);
    // A second alarm while already disconnected adds nothing, because counter 769 went to 0 with
    // the first; neither does the Stop that follows, and 596 stays at 10.
    Sim("alarm set ALARM_DISCONNECTED");
    EXPECT_EQ(m_terminal->Stop(), 0);
    EXPECT_EQ(Counter(596), 10);
    EXPECT_EQ(m_terminal->IntaSetAlarm("P", "C", "ALARM_OTHER"), 2);
}

// --- The terminal test.

TEST_F(BankCardReaderTest, ATestWhoseUnlockAnswersNotLockedWaitsForTheUnlockReport) {
    Start("answer 0 Unlock 0x80004001");
    // TestPeripheral blocks until the unlock report, which this thread has to send, so it runs on
    // a thread of its own. If an assertion leaves the test early, the future's destructor still
    // waits for that thread, at most as long as the test's own waits allow.
    auto test = std::async(std::launch::async, [&] { return m_terminal->TestPeripheral(); });
    // The report may be sent only after Unlock was called, or it would not be the one the test
    // waits for.
    ASSERT_TRUE(testsupport::WaitFor([&] { return !Calls("Unlock").empty(); }, 10s));
    // Still running after 100 ms shows that the refused Unlock did not end the test.
    EXPECT_EQ(test.wait_for(100ms), std::future_status::timeout);
    Sim("event return 0 10002 1");
    EXPECT_EQ(test.get(), 0);
    EXPECT_LT(Position("0 Unlock 0 0"), Position("0 Stop"));
    // One lock is from the start, the other from the terminal test locking again.
    EXPECT_EQ(Calls("Lock").size(), 2u);
    // The test's reports are not posted: only the start's lock report is.
    EXPECT_EQ(Posted(START_EVENT).size(), 1u);
    EXPECT_EQ(Posted(RETURN_EVENT).size(), 1u);
    // Commands work again after the test, so the terminal was left started and locked.
    EXPECT_EQ(m_terminal->AbortTransaction(), 0);
}

TEST_F(BankCardReaderTest, ATestWhoseLockIsRefusedFails) {
    Start("complete 0 Unlock inside");
    // Scripted after Start, whose own lock must succeed. Unlock and Lock both report inside the
    // call, and the event type 2 makes the test fail with 5.
    Sim("complete 0 Lock inside event 2");
    EXPECT_EQ(m_terminal->TestPeripheral(), 5);
    EXPECT_NE(Trace().find("TestPeripheral: Lock ok"), std::string::npos);
}

TEST_F(BankCardReaderTest, ATestWithoutTheReportEndsAfterItsWait) {
    Start("complete 0 Unlock never");
    // Shortened after Start, which sets 10 s. The unlock report never comes, so the test ends
    // after 200 ms and does not go on to Stop.
    m_terminal->SetTestWait(200ms);
    EXPECT_EQ(m_terminal->TestPeripheral(), 5);
    EXPECT_NE(Trace().find("TestPeripheral: Unlock failed"), std::string::npos);
    EXPECT_TRUE(Calls("Stop").empty());
}

}  // namespace
