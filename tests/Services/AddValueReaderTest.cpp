// The add-value module's service on the simulated add-value library (peripheral 0).
#include "Services/addvalue/AddValueCCSCReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KivBase/IComponentFactory.h"
#include "platform/Format.h"
#include "Services/addvalue/AddValueEvents.h"
#include "Services/Inta/ICmdAddValue.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/Services/DeviceServiceFixture.h"

namespace {

using namespace std::chrono_literals;

// Byte i is i * 7 + 3 cut to eight bits: 3, 10, 17 and so on up to 255 at index 36, then 6 at
// index 37. Neighbouring bytes differ, so data that is shifted or cut short does not compare
// equal.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return bytes;
}

class AddValueReaderTest : public devicetest::DeviceServiceFixture {
protected:
    AddValueReaderTest() : DeviceServiceFixture(ADDVALUE_CSC_COMP, "AddValueCscReader") {}

    // simKeys go into the section the simulated library reads, keys into the component's own
    // settings. A start that should succeed may wait 10 s for the lock, so a slow machine does not
    // fail it; an expected failure waits 200 ms, so a missing lock report ends the test quickly.
    // The assertion leaves this helper alone, and the calling test goes on after a failed start.
    void Start(const std::string& simKeys = {}, int expected = 0, const std::string& keys = {}) {
        WriteSettings("AddValueCscReader", "COMP_ADDVALUECSCREADER", keys, "[AddValueCscReader]\n" + simKeys + "\n");
        m_module = MakeOwned<AddValueCCSCReader>();
        m_module->SetLockWaitTimeout(expected == 0 ? 10s : 200ms);
        ASSERT_EQ(m_module->Start(), expected);
    }
    // Drains before reading, because tests compare the whole list or expect it to be empty, and an
    // event still queued would falsify both.
    std::vector<CKIVEvent> Posted(EEventType type) {
        m_events.Drain();
        return m_events.Events(type);
    }
    std::string Trace() { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/AddValueCscReader.txt"); }

    OwnedPtr<AddValueCCSCReader> m_module;
};

TEST_F(AddValueReaderTest, TheIdentityTextOfSerial12345) {
    // The serial is padded with zeros to 18 digits and followed by 20 more zeros, 18 + 20 = 38
    // characters.
    EXPECT_EQ(AddValueCCSCReader::ReaderIdentity(12345), "000000000000012345" + std::string(20, '0'));
    EXPECT_EQ(AddValueCCSCReader::ReaderIdentity(12345).size(), 38u);
}

// The front reader's settings file has to exist before Start, because the serial in it is handed
// over once the lock is there.
TEST_F(AddValueReaderTest, StartLocksAndHandsTheFrontReadersSerialAsIdentity) {
    m_root.WriteFile("Data/Parameters/FrontCscReader.ini", "[COMP_CSCREADER]\nMFRCSN=12345\n");
    Start();
    std::vector<int> statuses;
    for (const CKIVEvent& e : Posted(START_EVENT)) statuses.push_back(e.GetStatus());
    // Two start events come from one start. The 1 belongs to the lock report and the closing 0 is
    // the result of Start, as the failing start in the next test shows: there 7 comes first and 1
    // follows with the late report.
    EXPECT_EQ(statuses, (std::vector<int>{1, 0}));
    EXPECT_EQ(Calls("SetReaderIdentity"),
              (std::vector<std::string>{"0 SetReaderIdentity 000000000000012345" + std::string(20, '0')}));
    // Compares places in the library's call log: the identity may be handed over only after the
    // lock.
    EXPECT_LT(Position("0 Lock 0 60000 0 0"),
              Position("0 SetReaderIdentity 000000000000012345" + std::string(20, '0')));

    m_module->StartPollingAddValue();
    m_module->SetAddValueOption8(1);
    m_module->SetAddValueOption9(0);
    m_module->AddValueCommand5({"line 1", "line 2"});
    // The module's numbered names end in differently named library calls: AddValueCommand5 arrives
    // as PrintReceiptLines with the line count in front, option 8 as SetLoaderTestMode and option
    // 9 as SetDioTestOutput.
    EXPECT_EQ(Calls("PrintReceiptLines"), (std::vector<std::string>{"0 PrintReceiptLines 2|line 1|line 2"}));
    EXPECT_EQ(Calls("SetLoaderTestMode"), (std::vector<std::string>{"0 SetLoaderTestMode 1"}));
    EXPECT_EQ(Calls("SetDioTestOutput"), (std::vector<std::string>{"0 SetDioTestOutput 0"}));
    EXPECT_EQ(Calls("StartPollingAddValue").size(), 1u);
    EXPECT_EQ(m_module->Stop(), 0);
    // Stop gives up the dispenser pointer, so a later command answers 7 and leaves a trace instead
    // of reaching the library.
    EXPECT_EQ(m_module->EjectAddValueCard(), 7);
    EXPECT_NE(Trace().find("In EjectAddValueCard(), Can't execute command, m_pDispenser is NULL "), std::string::npos);
}

TEST_F(AddValueReaderTest, ALockThatDoesNotComeFailsTheStartAndALateOneOnlyReports) {
    // The script keeps the lock report from ever coming, so the 200 ms wait runs out and Start
    // answers 7.
    Start("SimScript=complete 0 Lock never", 7);
    EXPECT_NE(Trace().find("AddValueCscReader - In Start() - Error after wating for LOCK evt"), std::string::npos);
    // A null request does no harm here: the check for a started component comes before the request
    // is read.
    EXPECT_EQ(m_module->AddValue(nullptr), 7);
    EXPECT_NE(Trace().find("In AddValue(), Component not yet started !"), std::string::npos);
    // Delivers the lock report after Start has given up. It still posts a start event with status
    // 1, but the start state stays 7 and no identity is sent.
    Sim("event return 0 10001 1");
    std::vector<int> statuses;
    for (const CKIVEvent& e : Posted(START_EVENT)) statuses.push_back(e.GetStatus());
    EXPECT_EQ(statuses, (std::vector<int>{7, 1}));
    EXPECT_EQ(m_module->GetStartState(), 7);
    EXPECT_TRUE(Calls("SetReaderIdentity").empty());
}

TEST_F(AddValueReaderTest, ALibraryWithoutTheModuleFailsTheStart) {
    // The mask 0x2 has bit 0 clear, which leaves peripheral 0 out of the simulated library. Start
    // then answers 5, unlike the 7 of a missing lock, while later commands answer 7 in both cases.
    Start("SimPeripherals=0x2", 5);
    EXPECT_EQ(Posted(START_EVENT).back().GetStatus(), 5);
    EXPECT_EQ(m_module->AddValue(nullptr), 7);
    // This call returns nothing, so the empty call log is the proof that it was held back.
    m_module->StopPollingAddValue();
    EXPECT_TRUE(Calls("StopPollingAddValue").empty());
}

TEST_F(AddValueReaderTest, AnAddValuePassesTheRequestAndItsCompletionCarriesTheCard) {
    Start();
    // 585 bytes is the full record length; the table of event rows below shows that 584 bytes are
    // not taken as a card.
    const std::vector<std::uint8_t> card = Pattern(585);
    std::string hex;
    for (std::uint8_t b : card) hex += platform::Format("%02x", b);
    Sim("device 0 card place " + hex);
    CKIVEvent event;
    // Placing the card reports asynchronously, so the test waits for the detection before it looks
    // at the data.
    ASSERT_TRUE(m_events.WaitFor(AUTO_EVENT, ADDVAlUE_EVT_USERTYPE_CARD_DECTECTION, &event));
    EXPECT_EQ(event.GetStatus(), 1);
    EXPECT_EQ(devicetest::TagBytes(event, ADDVALUE_EVT_TAG_CARD), card);

    // The card's record with 25 to add at 581: the card holds its balance at 34 plus 25.
    AddValueRequest request{};
    // The request starts as the card's own record, and then just the amount is changed. The
    // expected result can therefore be derived from the request itself.
    std::memcpy(&request, card.data(), sizeof request);
    request.record.amountToAdd = 25;
    EXPECT_EQ(m_module->AddValue(&request), 0);
    EXPECT_EQ(Calls("AddValue"), (std::vector<std::string>{"0 AddValue request"}));
    ASSERT_TRUE(m_events.WaitFor(RETURN_EVENT, ADDVAlUE_EVT_USERTYPE_ADDVALUE_RESULT, &event));
    EXPECT_EQ(event.GetStatus(), 1);
    // The expected record keeps amountToAdd at 25 and differs from the request in the balance
    // alone, which is 25 higher.
    AddValueRequest updated = request;
    updated.record.balance += 25;
    const std::vector<std::uint8_t> written = devicetest::TagBytes(event, ADDVALUE_EVT_TAG_CARD);
    ASSERT_EQ(written.size(), sizeof updated);
    EXPECT_EQ(std::memcmp(written.data(), &updated, sizeof updated), 0);
    std::string updatedHex;
    for (std::size_t i = 0; i < sizeof updated; ++i)
        updatedHex += platform::Format("%02x", reinterpret_cast<const std::uint8_t*>(&updated)[i]);
    // Asks the simulated card as well as the event, so a completion that reports the new balance
    // without writing it would fail.
    EXPECT_EQ(Sim("device 0 card show"), "OK " + updatedHex);
    // A failed write leaves the card as it was.
    Sim("complete 0 AddValue async event 2");
    // The request still carries the balance from before the first add, yet the failed completion
    // has to return the record with the raised balance. The returned bytes thus come from the card
    // and not from the request.
    EXPECT_EQ(m_module->AddValue(&request), 0);
    // The completion of the first add has the same type and user type, so the wait also asks for
    // status 0 and cannot be satisfied by that earlier event.
    ASSERT_TRUE(m_events.WaitFor(
        [](const CKIVEvent& e) {
            return e.GetType() == RETURN_EVENT && e.GetUserType() == ADDVAlUE_EVT_USERTYPE_ADDVALUE_RESULT &&
                   e.GetStatus() == 0;
        },
        &event));
    const std::vector<std::uint8_t> kept = devicetest::TagBytes(event, ADDVALUE_EVT_TAG_CARD);
    ASSERT_EQ(kept.size(), sizeof updated);
    EXPECT_EQ(std::memcmp(kept.data(), &updated, sizeof updated), 0);
    // The card records reach no trace.
    EXPECT_EQ(Trace().find(hex.substr(0, 12)), std::string::npos);

    Sim("answer 0 EjectAddValueCard 170");
    // The scripted answer 170 is taken as a busy peripheral, which gives 3.
    EXPECT_EQ(m_module->EjectAddValueCard(), 3);
    EXPECT_NE(Trace().find("EjectAddValueCard Command- Peripheral busy"), std::string::npos);
    EXPECT_EQ(Calls("EjectAddValueCard").size(), 1u);  // no retry
}

// One library event and what the module should make of it. autoEvent selects the callback, and the
// last three fields are compared only when an event is posted.
struct EventRow {
    const char* name;
    bool autoEvent;
    std::uint32_t command;
    std::uint32_t eventType;
    // A length of 0 is passed on as a null pointer.
    std::size_t dataLength;
    // What the callback returns: 0 when the event is understood, 2 when it is not.
    int result;
    int userType;  // -1: nothing posted
    int status;
    int tag;  // the data's tag, -1 none
};

// GoogleTest finds this overload by the argument's type and prints the row's name; without it a
// failure would show the struct as raw bytes.
void PrintTo(const EventRow& row, std::ostream* out) { *out << row.name; }

class AddValueEventTest : public AddValueReaderTest, public ::testing::WithParamInterface<EventRow> {};

TEST_P(AddValueEventTest, EventRows) {
    Start();
    const EventRow& row = GetParam();
    const std::vector<std::uint8_t> data = Pattern(row.dataLength);
    const void* bytes = data.empty() ? nullptr : data.data();
    const auto length = static_cast<std::uint32_t>(data.size());
    // The callbacks are called directly rather than through the simulator, so a row can combine
    // command, event type and length freely.
    const int result = row.autoEvent ? m_module->IntaOnAutoEvent("P", "AddValueCscReader", "K", row.command, 0,
                                                                 0x800000, row.eventType, bytes, length)
                                     : m_module->IntaOnReturnEvent("P", "AddValueCscReader", "K", row.command, 0,
                                                                   0x800000, row.eventType, bytes, length);
    EXPECT_EQ(result, row.result);
    const std::vector<CKIVEvent> posted = Posted(row.autoEvent ? AUTO_EVENT : RETURN_EVENT);
    // An event that is not understood must post nothing and must name its command in the trace.
    if (row.userType < 0) {
        EXPECT_TRUE(posted.empty());
        EXPECT_NE(Trace().find("Received Event hasn't been understood( xfs cmd=" + std::to_string(row.command)),
                  std::string::npos);
        return;
    }
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].GetUserType(), row.userType);
    EXPECT_EQ(posted[0].GetStatus(), row.status);
    // Both tags are read for each row, so data under the wrong tag is noticed too. With tag -1
    // neither matches and both have to be empty.
    for (std::uint16_t tag : {0, 1})
        EXPECT_EQ(devicetest::TagBytes(posted[0], tag), tag == row.tag ? data : std::vector<std::uint8_t>{});
}

// The record length decides whether data is passed on: 584 bytes turn the card detection into user
// type 1 without data, and an add-value completion of 100 bytes keeps user type 3 but drops its
// data. Direction matters as well: command 2004 is known as a completion but not as an automatic
// event, and 2001 the other way round. Event type 6003 moves a completion from user type 3 to 5.
INSTANTIATE_TEST_SUITE_P(Rows, AddValueEventTest,
                         ::testing::Values(EventRow{"CardWith585Bytes", true, 2001, 1, 585, 0, 0, 1, 0},
                                           EventRow{"CardWith584Bytes", true, 2001, 1, 584, 0, 1, 1, -1},
                                           EventRow{"CardMissing", true, 2001, 6002, 0, 0, 0, 0, -1},
                                           EventRow{"CardError", true, 2001, 6001, 4, 0, 1, 1, 1},
                                           EventRow{"MaintenanceDetection", true, 2005, 7, 0, 0, 4, 1, -1},
                                           EventRow{"OtherCardEvent", true, 2001, 2, 0, 2, -1, 0, -1},
                                           EventRow{"OtherAutoCommand", true, 2004, 1, 0, 2, -1, 0, -1},
                                           EventRow{"AddValueDone", false, 2004, 1, 585, 0, 3, 1, 0},
                                           EventRow{"AddValueFailed", false, 2004, 2, 585, 0, 3, 0, 0},
                                           EventRow{"AddValueRefused", false, 2004, 6003, 585, 0, 5, 0, 0},
                                           EventRow{"AddValueWithoutRecord", false, 2004, 1, 100, 0, 3, 1, -1},
                                           EventRow{"Ejected", false, 2003, 1, 0, 0, 2, 1, -1},
                                           EventRow{"UnlockFailed", false, 10002, 2, 0, 0, 7, 0, -1},
                                           EventRow{"OtherCompletion", false, 2001, 1, 0, 2, -1, 0, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AddValueReaderTest, ThePrinterTestSendsAll22LinesEvenWhenOnlyOneIsSet) {
    m_root.WriteFile("Data/Parameters/NewReceipt.ini", "[PRINTER_TEST]\nTest_1=first line\n");
    Start();
    m_module->PrinterTest();
    const std::vector<std::string> calls = Calls("PrinterTest");
    ASSERT_EQ(calls.size(), 1u);
    // The count 22 is followed by the one text that is set and then 21 separators, each opening an
    // empty line: 1 + 21 = 22.
    EXPECT_EQ(calls[0], "0 PrinterTest 22|first line" + std::string(21, '|'));
}

TEST_F(AddValueReaderTest, AlarmKeysMapToTheModulesAlarmsAndUnknownKeysAnswer2) {
    Start();
    Sim("alarm set ALARM_PRINTER_PAPER_LOW");
    Sim("alarm set ALARM_DISCONNECTED_LOADER");
    // The library's alarm names become the module's own alarm numbers, 13 for the paper and 4 for
    // the loader, under its component number.
    EXPECT_EQ(m_mode.alarms.Get(ADDVALUE_CSC_COMP, 13), 1);
    EXPECT_EQ(m_mode.alarms.Get(ADDVALUE_CSC_COMP, 4), 1);
    Sim("alarm clear ALARM_PRINTER_PAPER_LOW");
    EXPECT_EQ(m_mode.alarms.Get(ADDVALUE_CSC_COMP, 13), 0);
    // Starts at 0 so that the 1 expected below must have been written by the call.
    std::int32_t state = 0;
    EXPECT_EQ(m_module->IntaGetAlarmState("P", "C", "ALARM_DISCONNECTED_LOADER", &state), 0);
    EXPECT_EQ(state, 1);
    // The plain ALARM_DISCONNECTED is no key of this module, although the counter CNT_DISCONNECTED
    // is.
    EXPECT_EQ(m_module->IntaSetAlarm("P", "C", "ALARM_DISCONNECTED"), 2);
    EXPECT_NE(Trace().find("In CCSCReader::IntaSetAlarm - Alarm not found"), std::string::npos);
    EXPECT_EQ(m_module->IntaIncCounter("P", "C", "CNT_DISCONNECTED"), 0);
    EXPECT_EQ(m_module->IntaIncCounter("P", "C", "CNT_OTHER"), 2);
}

}  // namespace
