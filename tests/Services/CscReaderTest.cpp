// The contactless reader service on the simulated reader library (peripheral 0).
#include "Services/cscreader/CCSCReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "KivBase/IComponentFactory.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "Services/cscreader/ReaderEvents.h"
#include "Services/Inta/ICmdReaderWriter.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/Services/DeviceServiceFixture.h"

namespace {

using namespace std::chrono_literals;

// Runs the contactless reader service on a simulated peripheral library and checks its result
// codes, posted events, counters and trace text. Start writes the settings file, creates the
// reader and starts it. Sim then scripts how the library or the card behaves, while Calls and
// Position look into the log of calls the library received. Some tests hand an event straight to
// the reader's Inta handlers, others let the simulator raise it and wait for the posted result.
// Clock shifts outlive a reader, so the fixture undoes them at the end of a test.
std::vector<std::uint8_t> ReaderPattern(std::size_t size, std::uint8_t first = 1) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// Two lower-case digits a byte without separators, {0x0A, 0xFF} giving "0aff": the form the
// simulator's card command takes and its call log uses.
std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t b : bytes) text += platform::Format("%02x", b);
    return text;
}

class CscReaderTest : public devicetest::DeviceServiceFixture {
protected:
    // The name given here is also that of the settings file, its second section and the trace file
    // read by Trace.
    CscReaderTest() : DeviceServiceFixture(FRONT_READER_COMP, "FrontCscReader") {}
    // Without this a shift made with ShiftBy would carry over into the next test of the same
    // process.
    ~CscReaderTest() override { platform::ResetClockOffsets(); }

    // Text in keys lands in the COMP_CSCREADER section and simScript in the reader's own one. A
    // caller that passes keys replaces the default argument, so it has to repeat the sleep setting
    // if it wants it. The file must be complete before the reader is created and started.
    void Start(const std::string& keys = "SmartIso_SleepDuration=0\n", const std::string& simScript = {},
               int expected = 0) {
        // The fixture's own trace level would come first.
        m_root.WriteFile("Data/Parameters/FrontCscReader.ini",
                         "[COMP_CSCREADER]\nDllPath=" + std::string(testsupport::SimPeripheralsPath()) + "\n" + keys +
                             "[FrontCscReader]\nSimScript=" + simScript + "\n");
        m_reader = MakeOwned<CCSCReader>(FRONT_READER_COMP);
        // A start that should succeed gets ample time on a slow machine; one that should fail is
        // kept short.
        m_reader->SetLockWaitTimeout(expected == 0 ? 10s : 200ms);
        // Busy calls are repeated without a pause, which keeps the test with a hundred repeats
        // quick.
        m_reader->SetBusyRetryPause(0ms);
        m_reader->SetSmartIsoTimeout(10s);
        ASSERT_EQ(m_reader->Start(), expected);
    }
    // Events still in the queue are drained first so that they count. The list keeps growing over
    // the test: after a second start it holds three start events, not one.
    std::vector<CKIVEvent> Posted(EEventType type) {
        m_events.Drain();
        return m_events.Events(type);
    }
    std::string Trace() { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/FrontCscReader.txt"); }

    // A card command with an answer buffer of `capacity` bytes filled with 0xEE.
    int Exchange(const std::vector<std::uint8_t>& command, std::uint16_t capacity, std::vector<std::uint8_t>& answer,
                 std::uint16_t& length) {
        // The 0xEE filling shows afterwards which bytes the reader wrote and which it left alone.
        answer.assign(capacity, 0xEE);
        // The length works both ways: the capacity goes in, and the size of the answer comes out
        // on success.
        length = capacity;
        return m_reader->SmartIso(0, static_cast<std::uint16_t>(command.size()), command.data(), &length,
                                  answer.data());
    }

    OwnedPtr<CCSCReader> m_reader;
};

TEST_F(CscReaderTest, StartLocksReadsTheChipsSerialNumberAndReportsTwice) {
    Start();
    const std::vector<CKIVEvent> starts = Posted(START_EVENT);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].GetStatus(), 1);  // the lock report
    EXPECT_EQ(starts[1].GetStatus(), 0);  // the end of Start
    // The serial number may be read only once the lock is held.
    EXPECT_LT(Position("0 Lock 0 60000 0 0"), Position("0 ReadMfrcSerialNumber"));
    // The simulated chip gives 0x78563412 in its byte order.
    EXPECT_EQ(Counter(809), 0x12345678);
    EXPECT_NE(Trace().find("MFRC SN Read on CSC Reader/Writer (hex)=12345678 (dec)=305419896"), std::string::npos);
    EXPECT_EQ(m_reader->GetReaderWriter() != nullptr, true);

    // A second start only re-stamps and reports.
    EXPECT_EQ(m_reader->Start(), 0);
    EXPECT_EQ(Calls("Lock").size(), 1u);
    EXPECT_EQ(Posted(START_EVENT).size(), 3u);
    EXPECT_EQ(m_reader->Stop(), 0);
    EXPECT_EQ(m_reader->GetReaderWriter(), nullptr);
    // Position gives -1 for a call that was not made, and -1 would pass the order check below, so
    // the call's presence is checked on its own.
    EXPECT_NE(Position("0 StopDetection"), -1);
    EXPECT_LT(Position("0 StopDetection"), Position("0 Unlock 0 0"));
    // 7 is the result for a reader that is not started; the test of the failed lock gets the same
    // code from SmartIso.
    EXPECT_EQ(m_reader->IsCardPresent(), 7);
}

TEST_F(CscReaderTest, ARefusedOrMissingLockFailsTheStartWith7) {
    // The script lets the library accept the lock but complete it with event type 2, a failure.
    // Start then returns 7 and goes no further, so the serial number is not read.
    Start("", "complete 0 Lock inside event 2", 7);
    EXPECT_EQ(Posted(START_EVENT).front().GetStatus(), 0);
    // Null pointers do no harm here because the started state is checked before the arguments are
    // used.
    EXPECT_EQ(m_reader->SmartIso(0, 0, nullptr, nullptr, nullptr), 7);
    EXPECT_NE(Trace().find("FrontCscReader - In Start() - Error after wating for LOCK evt"), std::string::npos);
    EXPECT_NE(Trace().find("FrontCscReader - In SmartIso(), Component not yet started !"), std::string::npos);
    EXPECT_TRUE(Calls("ReadMfrcSerialNumber").empty());
}

TEST_F(CscReaderTest, SimulatedReaderStoresTheConfiguredSerialAndAnswersTheSchemeItself) {
    // In simulation mode the serial number comes from the settings, as a decimal number, and the
    // library is not asked for it. A trace level of 9 is cut down to 5.
    Start("EnableSimulationMode=1\nMFRCSN=4711\nTraceLevel=9\n");
    EXPECT_EQ(Counter(809), 4711);
    EXPECT_TRUE(Calls("ReadMfrcSerialNumber").empty());
    STirovandSignOnRequest signOn;
    STirovandCheckOutRequest checkOut;
    STirovandReply reply;
    EXPECT_EQ(m_reader->TirovandSignOn(signOn, reply), 0);
    EXPECT_EQ(m_reader->TirovandCheckOut(checkOut, reply), 0);
    EXPECT_EQ(m_reader->ReCheckCard(), 0);
    EXPECT_TRUE(Calls("Tirovand").empty());
    EXPECT_NE(Trace().find("From .ini -> CSC READER TRACE LEVEL READ TO 9 SO SET TO 5"), std::string::npos);
}

TEST_F(CscReaderTest, SchemeRecordsReachTheLibraryUnchangedAndAnUnreadableSerialIsZero) {
    // Text that is not a number gives serial number 0 and does not stop the start.
    Start("MFRCSN=abc\nSmartIso_SleepDuration=0\n");
    STirovandSignOnRequest signOn;
    signOn.localDate = "20261215";
    signOn.traceNumber = "000001";
    STirovandReply reply;
    EXPECT_EQ(m_reader->TirovandSignOn(signOn, reply), 0);
    EXPECT_EQ(reply.text, "00");
    // The logged call also carries 0800 and 881999, which this test did not set; only the date and
    // the trace number are its own.
    EXPECT_EQ(Calls("TirovandSignOn"), (std::vector<std::string>{"0 TirovandSignOn 0800 881999 20261215 000001"}));
    // A library error code is not passed on: the caller gets 3, and the trace names the cause in
    // words.
    Sim("answer 0 TirovandCheckOut 0x80003005");
    STirovandCheckOutRequest checkOut;
    EXPECT_EQ(m_reader->TirovandCheckOut(checkOut, reply), 3);
    EXPECT_NE(Trace().find("- Peripheral not present"), std::string::npos);
    EXPECT_NE(Trace().find("From .ini -> CSC Reader MFRC Serial Number set to 0"), std::string::npos);
}

// One event handed to the automatic event handler and what should come of it. The result is the
// handler's return value, and cardTag tells whether the data must come back in the posted event.
struct AutoRow {
    const char* name;
    std::uint32_t command;
    std::uint32_t eventType;
    std::size_t dataLength;
    int result;
    int userType;  // -1: nothing posted
    // Not looked at in rows that post nothing.
    int status;
    bool cardTag;
};

// GoogleTest finds this overload by the argument's type and names the row in its messages instead
// of dumping its bytes.
void PrintTo(const AutoRow& row, std::ostream* out) { *out << row.name; }

class CscReaderAutoEventTest : public CscReaderTest, public ::testing::WithParamInterface<AutoRow> {};

TEST_P(CscReaderAutoEventTest, AutomaticEventRows) {
    Start();
    const AutoRow& row = GetParam();
    const std::vector<std::uint8_t> data = ReaderPattern(row.dataLength);
    // Only the growth is compared, so the count left by earlier events does not matter.
    const std::int64_t cards = Counter(800);
    EXPECT_EQ(m_reader->IntaOnAutoEvent("P", "FrontCscReader", "K", row.command, 0, 2, row.eventType,
                                        data.empty() ? nullptr : data.data(), static_cast<std::uint32_t>(data.size())),
              row.result);
    const std::vector<CKIVEvent> posted = Posted(AUTO_EVENT);
    if (row.userType < 0) {
        EXPECT_TRUE(posted.empty());
        EXPECT_NE(Trace().find("Received Event hasn't been understood( xfs cmd=" + std::to_string(row.command)),
                  std::string::npos);
        // Nothing was posted, so the checks on the first event below would have no element to
        // read.
        return;
    }
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].GetSource(), FRONT_READER_COMP);
    EXPECT_EQ(posted[0].GetUserType(), row.userType);
    EXPECT_EQ(posted[0].GetStatus(), row.status);
    // TagBytes gives an empty vector for an absent tag, which is what a row without a card tag
    // expects.
    EXPECT_EQ(devicetest::TagBytes(posted[0], CSCREADER_EVT_TAG_CARD),
              row.cardTag ? data : std::vector<std::uint8_t>{});
    // A card is counted by event type 1301 alone, even when its record has the wrong length and is
    // left out of the event.
    EXPECT_EQ(Counter(800) - cards, row.eventType == 1301 ? 1 : 0);
    // Once the card has gone or detection has stopped, the reader has to be told to look for a
    // card again.
    if (row.userType == CSCREADER_EVT_USERTYPE_CARD_REMOVED ||
        row.userType == CSCREADER_EVT_USERTYPE_DETECTION_STOPPED) {
        EXPECT_TRUE(m_reader->IsDetectionNeeded());
    }
}

// The 56-byte record is passed on, while the 40-byte one still reports a card but without its
// data. For command 308 the event type becomes the status: 1 confirms the stop with status 1, and
// 2 gives status 0. A cancelled detection posts the same user type 10 with status 0.
INSTANTIATE_TEST_SUITE_P(Rows, CscReaderAutoEventTest,
                         ::testing::Values(AutoRow{"CardWith56Bytes", 302, 1301, 56, 0, 1, 0, true},
                                           AutoRow{"CardWith40Bytes", 309, 1301, 40, 0, 1, 0, false},
                                           AutoRow{"CardRemoved", 302, 1327, 0, 0, 2, 0, false},
                                           AutoRow{"DetectionTimeout", 309, 1326, 0, 0, 0, 0, false},
                                           AutoRow{"DetectionCancelled", 302, 1324, 0, 0, 10, 0, false},
                                           AutoRow{"StopConfirmed", 308, 1, 0, 0, 10, 1, false},
                                           AutoRow{"StopFailed", 308, 2, 0, 0, 10, 0, false},
                                           AutoRow{"UnknownEventType", 302, 1399, 0, 2, -1, 0, false},
                                           AutoRow{"UnknownCommand", 303, 1, 0, 2, -1, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CscReaderTest, ACardPlacedOnTheSimulatorIsPostedWithItsRecord) {
    Start();
    // The pattern starts with 40 41 42, so the text "404142" would show up in a trace that
    // contained the record.
    const std::vector<std::uint8_t> card = ReaderPattern(56, 0x40);
    Sim("device 0 card place " + Hex(card));
    CKIVEvent event;
    ASSERT_TRUE(m_events.WaitFor(AUTO_EVENT, CSCREADER_EVT_USERTYPE_CARD_DETECTED, &event));
    EXPECT_EQ(devicetest::TagBytes(event, CSCREADER_EVT_TAG_CARD), card);
    EXPECT_EQ(Counter(800), 1);
    // The record reaches no trace: the EventFwd line keeps the identity.
    const std::filesystem::path fwdFile = m_root.Path() / "D/KIV/log/EventFwdFrontCscReader.txt";
    // The forwarding line may reach its file after the event has been posted, so the file is
    // polled. Searching it too early would prove nothing about the record's absence.
    ASSERT_TRUE(testsupport::WaitFor(
        [&] { return tracetest::ReadBytes(fwdFile).find("XfsCommand 302, EventType 1301") != std::string::npos; }));
    const std::string fwd = tracetest::ReadBytes(fwdFile);
    EXPECT_EQ(fwd.find("404142"), std::string::npos);
    EXPECT_EQ(Trace().find("404142"), std::string::npos);

    Sim("device 0 card remove");
    ASSERT_TRUE(m_events.WaitFor(AUTO_EVENT, CSCREADER_EVT_USERTYPE_CARD_REMOVED));
    // 0 means that the question was accepted, not that no card is there. The answer follows as a
    // return event whose status is 0 for no card and 1 for a card.
    EXPECT_EQ(m_reader->IsCardPresent(), 0);
    ASSERT_TRUE(m_events.WaitFor(RETURN_EVENT, CSCREADER_EVT_USERTYPE_CARD_PRESENT, &event));
    EXPECT_EQ(event.GetStatus(), 0);
}

TEST_F(CscReaderTest, ReturnedEventRows) {
    Start();
    const std::string p = "P", c = "FrontCscReader", k = "K";
    const std::uint8_t present = 1;
    EXPECT_EQ(m_reader->IntaOnReturnEvent(p, c, k, 10002, 0, 2, 2, nullptr, 0), 0);
    EXPECT_EQ(m_reader->IntaOnReturnEvent(p, c, k, 301, 0, 2, 1, &present, 1), 0);
    EXPECT_EQ(m_reader->IntaOnReturnEvent(p, c, k, 302, 0, 2, 1, nullptr, 0), 0);
    // The confirmed start of detection, command 302 just above, clears the need that a removal or
    // a stop sets.
    EXPECT_FALSE(m_reader->IsDetectionNeeded());
    // Block records: the bytes follow the record; a record without them gives no tag 2.
    SReaderBlockRecord record;
    // The offset counts from the start of the record, so its own size of 20 bytes points right
    // behind it. An offset of 0 stands for no data.
    record.dataOffset = sizeof record;
    // The low half, 4, is the number of data bytes. The whole word still goes into the event
    // unchanged.
    record.lengthWord = 0x00070004;
    record.track = 9;
    std::vector<std::uint8_t> block(sizeof record);
    std::memcpy(block.data(), &record, sizeof record);
    const std::vector<std::uint8_t> bytes{0xA1, 0xA2, 0xA3, 0xA4};
    block.insert(block.end(), bytes.begin(), bytes.end());
    // 24 is the 20-byte record plus its four data bytes; the call for 306 passes just the 20.
    EXPECT_EQ(m_reader->IntaOnReturnEvent(p, c, k, 305, 0, 2, 1, block.data(), 24), 0);
    record.dataOffset = 0;
    std::memcpy(block.data(), &record, sizeof record);
    EXPECT_EQ(m_reader->IntaOnReturnEvent(p, c, k, 306, 0, 2, 1, block.data(), 20), 0);
    // A failed block read, a short record and the dispenser's codes are not understood.
    EXPECT_EQ(m_reader->IntaOnReturnEvent(p, c, k, 305, 0, 2, 2, block.data(), 24), 2);
    // 16 bytes are fewer than the fixed record needs, so it is refused before its fields can be
    // used.
    EXPECT_EQ(m_reader->IntaOnReturnEvent(p, c, k, 306, 0, 2, 1, block.data(), 16), 2);
    EXPECT_EQ(m_reader->IntaOnReturnEvent(p, c, k, 303, 0, 2, 1, nullptr, 0), 2);

    const std::vector<CKIVEvent> posted = Posted(RETURN_EVENT);
    // Eight events were handed over; the three refused ones with result 2 posted nothing.
    ASSERT_EQ(posted.size(), 5u);
    EXPECT_EQ(posted[0].GetUserType(), CSCREADER_EVT_USERTYPE_UNLOCK);
    EXPECT_EQ(posted[0].GetStatus(), 0);
    EXPECT_EQ(posted[1].GetUserType(), CSCREADER_EVT_USERTYPE_CARD_PRESENT);
    EXPECT_EQ(posted[1].GetStatus(), 1);
    EXPECT_EQ(posted[2].GetUserType(), CSCREADER_EVT_USERTYPE_DETECTION_STARTED);
    EXPECT_EQ(posted[3].GetUserType(), CSCREADER_EVT_USERTYPE_READ_BLOCK);
    EXPECT_EQ(posted[3].GetStatus(), 1);
    std::uint32_t track = 0, length = 0;
    // Tag 0 holds the track, tag 1 the length word and tag 2 the data. The numbers are copied out
    // because the tag is a plain byte vector.
    std::memcpy(&track, devicetest::TagBytes(posted[3], 0).data(), 4);
    std::memcpy(&length, devicetest::TagBytes(posted[3], 1).data(), 4);
    EXPECT_EQ(track, 9u);
    EXPECT_EQ(length, 0x00070004u);
    EXPECT_EQ(devicetest::TagBytes(posted[3], 2), bytes);
    EXPECT_EQ(posted[4].GetUserType(), CSCREADER_EVT_USERTYPE_WRITE_BLOCK);
    EXPECT_TRUE(devicetest::TagBytes(posted[4], 2).empty());
    EXPECT_FALSE(devicetest::TagBytes(posted[4], 1).empty());
}

TEST_F(CscReaderTest, BlockWritesPassDataLengthAndTrackAndComeBackAsEvents) {
    Start();
    const std::vector<std::uint8_t> data{1, 2, 3};
    // The return value covers the acceptance of the command alone; its outcome comes later as a
    // return event.
    EXPECT_EQ(m_reader->WriteBlock(data.data(), 3, 5), 0);
    EXPECT_EQ(Calls("WriteBlock"), (std::vector<std::string>{"0 WriteBlock 010203 3 5"}));
    CKIVEvent event;
    ASSERT_TRUE(m_events.WaitFor(RETURN_EVENT, CSCREADER_EVT_USERTYPE_WRITE_BLOCK, &event));
    EXPECT_EQ(devicetest::TagBytes(event, 2), data);
    std::uint8_t buffer[16];
    EXPECT_EQ(m_reader->ReadBlock(buffer, 16, 5), 0);
    ASSERT_TRUE(m_events.WaitFor(RETURN_EVENT, CSCREADER_EVT_USERTYPE_READ_BLOCK, &event));
    // The simulator kept the block written to track 5, so the read brings the same three bytes
    // back in its event.
    EXPECT_EQ(devicetest::TagBytes(event, 2), data);
    // This code also becomes 3, with its own trace wording. Null data of length 0 is traced as
    // NULL and is not read.
    Sim("answer 0 WriteBlock 0x80004001");
    EXPECT_EQ(m_reader->WriteBlock(nullptr, 0, 1), 3);
    EXPECT_NE(Trace().find("WriteBlock Command (pData=NULL, length=0, track=1)- Peripheral not locked"),
              std::string::npos);
}

TEST_F(CscReaderTest, ConnectedTimeFollowsStartDisconnectionReconnectionAndStopOnASetClock) {
    Start();
    // Counter 810 holds the start of the open connected period in seconds and is 0 while there is
    // none. Counter 808 keeps the latest connection time, and 803 adds up the connected minutes.
    const std::int64_t started = Counter(810);
    EXPECT_GT(started, 0);
    EXPECT_EQ(Counter(808), started);
    platform::ShiftBy(10min);
    Sim("alarm set ALARM_DISCONNECTED");
    // The disconnection closes the period: ten minutes are added and the open start is cleared. A
    // repeated alarm then has no start to count from.
    EXPECT_EQ(Counter(803), 10);
    EXPECT_EQ(Counter(810), 0);
    EXPECT_EQ(m_mode.alarms.Get(FRONT_READER_COMP, 1), 1);
    Sim("alarm set ALARM_DISCONNECTED");  // no connected period is open
    EXPECT_EQ(Counter(803), 10);
    platform::ShiftBy(5min);
    Sim("alarm clear ALARM_DISCONNECTED");
    // The real seconds of a loaded machine come on top of the shifts.
    EXPECT_GE(Counter(808), started + 900);
    EXPECT_LE(Counter(808), started + 900 + 20);
    EXPECT_EQ(Counter(810), Counter(808));
    // Whole minutes are counted, so 3 min 30 s add 3 and give 13. The half minute also leaves room
    // for real seconds that pass meanwhile. The five minutes without a connection are not in the
    // sum.
    platform::ShiftBy(3min + 30s);
    EXPECT_EQ(m_reader->Stop(), 0);
    EXPECT_EQ(Counter(803), 13);
    // A second stop counts nothing.
    platform::ShiftBy(10min);
    EXPECT_EQ(m_reader->Stop(), 0);
    EXPECT_EQ(Counter(803), 13);
}

TEST_F(CscReaderTest, AClockSetBackCountsNoNegativeTime) {
    Start();
    // Stop now lies half an hour before the start, and the negative difference counts as 0.
    platform::ShiftBy(-30min);
    EXPECT_EQ(m_reader->Stop(), 0);
    EXPECT_EQ(Counter(803), 0);
}

TEST_F(CscReaderTest, AlarmAndCounterKeys) {
    Start();
    // The library reports by key text, which the reader maps to its own numbers: this alarm
    // becomes 3, and the counter keys below become 804 and 801.
    Sim("alarm set ALARM_AUTODOWNLOAD_ERROR");
    EXPECT_EQ(m_mode.alarms.Get(FRONT_READER_COMP, 3), 1);
    Sim("counter inc CNT_DISCONNECTED");
    Sim("counter inc CNT_READ/WRITE_FAILURES");
    EXPECT_EQ(Counter(804), 1);
    EXPECT_EQ(Counter(801), 1);
    // An unknown key returns 2 and is traced; no alarm or counter is chosen in its place.
    EXPECT_EQ(m_reader->IntaSetAlarm("P", "C", "ALARM_OTHER"), 2);
    EXPECT_EQ(m_reader->IntaIncCounter("P", "C", "CNT_OTHER"), 2);
    EXPECT_NE(Trace().find("In CCSCReader::IntaSetAlarm - Alarm not found"), std::string::npos);
    EXPECT_NE(Trace().find("IntaIncCounter - Counter not found! P C CNT_OTHER"), std::string::npos);
}

TEST(CscBackReaderTest, TheBackReaderHasItsOwnNameAndCounters) {
    // The name follows from the component given to the constructor, with no start and no settings.
    // The reader therefore still answers 7.
    CCSCReader back(BACK_READER_COMP);
    EXPECT_EQ(back.GetComponentName(), "BackCscReader");
    EXPECT_EQ(back.IsCardPresent(), 7);
}

// --- SmartIso.

TEST_F(CscReaderTest, ACardCommandIsAnsweredIntoTheCallersBuffer) {
    Start();
    Sim("device 0 card place");
    Sim("device 0 apdu 00a4040007 6f0a9000");
    std::vector<std::uint8_t> answer;
    std::uint16_t length = 0;
    ASSERT_EQ(Exchange({0x00, 0xA4, 0x04, 0x00, 0x07}, 16, answer, length), 0);
    // The length drops from the capacity 16 to the 4 bytes of the answer, and the byte behind them
    // keeps its filling.
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(answer.begin(), answer.begin() + 4),
              (std::vector<std::uint8_t>{0x6F, 0x0A, 0x90, 0x00}));
    EXPECT_EQ(answer[4], 0xEE);
    EXPECT_EQ(Calls("SmartIso"), (std::vector<std::string>{"0 SmartIso 0 00a4040007"}));
}

TEST_F(CscReaderTest, ABusyLibraryIsCalledAgainAndTheRepeatsAreTraced) {
    Start();
    Sim("device 0 card place");
    Sim("device 0 apdu 0084000008 01020304050607089000");
    // Three busy answers and the one that succeeds make four calls in the log.
    Sim("busy 0 SmartIso 3");
    std::vector<std::uint8_t> answer;
    std::uint16_t length = 0;
    EXPECT_EQ(Exchange({0x00, 0x84, 0x00, 0x00, 0x08}, 64, answer, length), 0);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(Calls("SmartIso").size(), 4u);
    EXPECT_NE(Trace().find("FrontCscReader - In SmartIso() - SmartIso was busy 3x times"), std::string::npos);
    // More busy answers than the reader will bear: it gives up after 100 calls with result 3, and
    // with the four from before the log holds 104.
    Sim("busy 0 SmartIso 200");
    EXPECT_EQ(Exchange({0x00, 0x84, 0x00, 0x00, 0x08}, 64, answer, length), 3);
    EXPECT_EQ(Calls("SmartIso").size(), 104u);
}

// One way for a card command to fail. The script changes how the library answers and may be empty,
// and the last field is the trace text that tells this cause from the others, since the result is
// 3 for each row.
struct FailureRow {
    const char* name;
    const char* script;  // of the SmartIso slot
    bool card;
    std::uint16_t capacity;
    const char* traced;
};

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class SmartIsoFailureTest : public CscReaderTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(SmartIsoFailureTest, TheCallersBuffersStayAsTheyWereAndTheResultIs3) {
    Start();
    // The row without an answer waits for the full time, so it is kept short.
    m_reader->SetSmartIsoTimeout(300ms);
    const FailureRow& row = GetParam();
    if (row.card) Sim("device 0 card place");
    // The answer is six bytes with its status word. That fits the capacity of 16 but not that of
    // 4, which gives the "6 > 4" in the trace.
    Sim("device 0 apdu 00b0000004 a1a2a3a49000");
    if (*row.script) Sim(row.script);
    std::vector<std::uint8_t> answer;
    std::uint16_t length = 0;
    EXPECT_EQ(Exchange({0x00, 0xB0, 0x00, 0x00, 0x04}, row.capacity, answer, length), 3);
    // On failure the length keeps the capacity passed in, so a caller must go by the result and
    // not take it for the size of an answer.
    EXPECT_EQ(length, row.capacity);
    EXPECT_EQ(answer, std::vector<std::uint8_t>(row.capacity, 0xEE));
    EXPECT_NE(Trace().find(row.traced), std::string::npos) << Trace();
}

// The refusal is traced as a signed number: 0x80002001 is -2147475455 in 32 bits.
INSTANTIATE_TEST_SUITE_P(Rows, SmartIsoFailureTest,
                         ::testing::Values(FailureRow{"Refused", "answer 0 SmartIso 0x80002001", true, 16,
                                                      "Smart function called failed directly ! error = -2147475455 !"},
                                           FailureRow{"FailedCompletion", "complete 0 SmartIso async event 2", true, 16,
                                                      "Rcv Smart Iso Error is in arg"},
                                           FailureRow{"NoCard", "", false, 16, "SmartIso Command- Peripheral failure"},
                                           FailureRow{"Unanswered", "complete 0 SmartIso never", true, 16,
                                                      "Smart Iso Answer timed out, command is cancelled !"},
                                           FailureRow{"LongerThanTheBuffer", "", true, 4,
                                                      "Smart Iso Answer longer than the buffer (6 > 4)"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CscReaderTest, ALateAnswerReachesNoCallerAndTheNextCommandGetsItsOwn) {
    Start();
    m_reader->SetSmartIsoTimeout(300ms);
    Sim("device 0 card place");
    Sim("device 0 apdu 0001 aa9000");
    Sim("device 0 apdu 0002 bb9000");
    // The completion is held back until "release", so the first command runs into its timeout with
    // its answer still outstanding.
    Sim("complete 0 SmartIso held");
    std::vector<std::uint8_t> answer;
    std::uint16_t length = 0;
    EXPECT_EQ(Exchange({0x00, 0x01}, 8, answer, length), 3);
    // Commands from here on complete by themselves; the one already held stays held.
    Sim("complete 0 SmartIso async");
    // The late answer comes while the next command waits: it is not taken for that one's.
    auto next = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> second;
        std::uint16_t secondLength = 0;
        // Longer than before, so that the second command does not time out while the late answer
        // is being released. It waits on a thread of its own, which leaves this one free to
        // release.
        m_reader->SetSmartIsoTimeout(5s);
        const int result = Exchange({0x00, 0x02}, 8, second, secondLength);
        return std::make_pair(result, second);
    });
    // The 1 says that exactly one held completion was let go, the first command's.
    EXPECT_EQ(Sim("release"), "OK 1");
    const auto [result, second] = next.get();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(second[0], 0xBB);
    // The first caller returned long ago, and the late answer must not be written into its buffer.
    EXPECT_EQ(answer, std::vector<std::uint8_t>(8, 0xEE));
}

// --- The reader's MAC commands.

TEST_F(CscReaderTest, MacStepsSendTheirCommandBytesOnChannel5AndCheckTheStatusWord) {
    Start();
    const std::uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    std::uint8_t mac[4] = {};
    // One MAC takes three exchanges: a start with eight zero bytes and the block (0x10 = 16
    // bytes), a step with the block again (8 bytes) and a request for the 4-byte result. They
    // depend on each other and must go out in this order.
    ASSERT_TRUE(m_reader->ComputeBlockMac(block, mac));
    EXPECT_EQ(std::vector<std::uint8_t>(mac, mac + 4), (std::vector<std::uint8_t>{0x4D, 0x41, 0x43, 0x21}));
    EXPECT_EQ(Calls("SmartIso"), (std::vector<std::string>{
                                     "0 SmartIso 5 94a2000610"
                                     "0000000000000000"
                                     "0102030405060708",
                                     "0 SmartIso 5 94a4000608"
                                     "0102030405060708",
                                     "0 SmartIso 5 94a6000004",
                                 }));
    // The first and third arguments become the two parameter bytes 01 and 02, followed by the
    // length 04 and the MAC. The value 0x77 does not appear in the command.
    EXPECT_TRUE(m_reader->CmdReaderMacStepVerify(0x01, 0x77, 0x02, mac));
    EXPECT_EQ(Calls("SmartIso").back(), "0 SmartIso 5 94a80102044d414321");
    // Only the header is traced.
    EXPECT_NE(Trace().find("Buffer sent94 a8 1 2 4 "), std::string::npos);
    EXPECT_EQ(Trace().find("4d 41"), std::string::npos);

    // The exchange itself succeeds, but the status word is not 9000, and that alone makes the step
    // fail.
    Sim("device 0 apdu 94a6000004 6a82");
    EXPECT_FALSE(m_reader->CmdReaderMacStepResult(0, mac));
    std::vector<std::uint8_t> result;
    EXPECT_FALSE(m_reader->MacstepResult(0, result));
    EXPECT_TRUE(result.empty());
    // The start step works on blocks of eight bytes; seven bytes with an empty second block are
    // refused.
    EXPECT_FALSE(m_reader->MacstepStart(0, 6, std::vector<std::uint8_t>(7), {}));
}

TEST_F(CscReaderTest, TheRecordOfTwoValuesHoldsTheirMacsAndAChecksumByte) {
    Start();
    const std::uint8_t first[4] = {1, 2, 3, 4};
    const std::uint8_t second[4] = {5, 6, 7, 8};
    std::uint8_t record[16];
    ASSERT_TRUE(m_reader->BuildMacRecord(first, second, record));
    // Two MACs of three exchanges each. Index 3 is therefore the start of the second one, where
    // the 4-byte value is filled up with zeros to eight.
    EXPECT_EQ(Calls("SmartIso").size(), 6u);
    EXPECT_EQ(Calls("SmartIso")[3],
              "0 SmartIso 5 94a2000610"
              "0000000000000000"
              "0506070800000000");
    const std::uint8_t mac[4] = {0x4D, 0x41, 0x43, 0x21};
    std::uint8_t checksum = 0;
    // The simulator gives the same MAC for both values, so the eight bytes are the four repeated.
    // The checksum is the exclusive or of the bytes before it, and the zeros at 8 to 14 do not
    // change it.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(record[i], mac[i % 4]) << i;
        checksum ^= record[i];
    }
    for (int i = 8; i < 15; ++i) EXPECT_EQ(record[i], 0) << i;
    EXPECT_EQ(record[15], checksum);
    Sim("device 0 apdu 94a6000004 6a82");
    EXPECT_FALSE(m_reader->BuildMacRecord(first, second, record));
}

TEST_F(CscReaderTest, WithoutReaderKeysInTheSettingsNothingIsSent) {
    // The second key has five bytes where six are needed. Both keys are checked before the first
    // is sent, so the reader is not left with one of them loaded.
    Start("SmartIso_SleepDuration=0\nMacKey1=0a0b0c0d0e0f\nMacKey2=1112131415\n");
    EXPECT_EQ(m_reader->LoadReaderKeys(), 3);
    EXPECT_TRUE(Calls("SmartIso").empty());
}

TEST_F(CscReaderTest, ReaderKeysComeFromTheSettingsAndAreNeverTraced) {
    Start("SmartIso_SleepDuration=0\nMacKey1=0a0b0c0d0e0f\nMacKey2=111213141516\n");
    EXPECT_EQ(m_reader->LoadReaderKeys(), 0);
    const std::vector<std::string> sent = Calls("SmartIso");
    ASSERT_EQ(sent.size(), 2u);
    // The last header byte, 06, is the key length. The first key goes out before the second, both
    // on channel 5 like the MAC steps.
    EXPECT_EQ(sent[0], "0 SmartIso 5 94d08001060a0b0c0d0e0f");
    EXPECT_EQ(sent[1], "0 SmartIso 5 94d0800106111213141516");
    EXPECT_EQ(Trace().find("0a0b0c"), std::string::npos);
    // Buffers are traced as separate hex numbers without leading zeros, as the MAC test shows, so
    // a key has to be searched for in that form as well.
    EXPECT_EQ(Trace().find("a b c d"), std::string::npos);
}

}  // namespace
