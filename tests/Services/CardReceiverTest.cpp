// The card receiver service on the simulated receiver library: its
// commands, the card commands of its built-in reader, its events and alarms.
#include "Services/cardreceiver/CCSCReceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KivBase/IComponentFactory.h"
#include "Services/cardreceiver/ReceiverEvents.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ReaderCodes.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/Services/DeviceServiceFixture.h"

namespace {

using namespace std::chrono_literals;

// Fixture for the tests below. Its constructor passes the component id and name to the base
// fixture. Start() brings up one receiver, Sim() steers the simulated library, and results are
// read back from return codes, Calls(), posted events and the log text.
class CardReceiverTest : public devicetest::DeviceServiceFixture {
protected:
    CardReceiverTest() : DeviceServiceFixture(CSC_RECEIVER_COMP, "CscReceiver") {}

    // Brings the receiver into a known state. The 1 ms busy pause keeps a test with 100 refused
    // calls short, while the 10 s answer wait is long enough that a slow machine does not look
    // like a missing answer. Events and calls caused by starting up are thrown away at the end, so
    // the exact counts in the tests cover only what the tests do themselves.
    void Start(const std::string& keys = {}) {
        WriteSettings("CscReceiver", "MEDIA_RECEIVER", keys, "[CscReceiver]\n");
        m_receiver = MakeOwned<CCSCReceiver>();
        m_receiver->SetBusyRetryPause(1ms);
        m_receiver->SetSmartIsoWait(10s);
        ASSERT_EQ(m_receiver->Start(), 0);
        m_events.Drain();
        m_events.Clear();
        Sim("clear-calls");
    }
    // Reads the file again on each call, so text taken earlier lacks lines written since.
    std::string Trace() { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/CscReceiver.txt"); }
    // Sends one card command. The buffer is filled with 0xEE first, so a test can tell whether a
    // failed exchange wrote into it. The length carries the capacity in and the answer's size out.
    int Exchange(std::vector<std::uint8_t> command, std::uint16_t capacity, std::vector<std::uint8_t>& answer,
                 std::uint16_t& length) {
        answer.assign(capacity, 0xEE);
        length = capacity;
        return m_receiver->SmartIso(0, static_cast<std::uint16_t>(command.size()), command.data(), &length,
                                    answer.data());
    }
    // Drains before reading, so events still under way are counted too.
    std::vector<CKIVEvent> Autos() {
        m_events.Drain();
        return m_events.Events(AUTO_EVENT);
    }

    // Empty until Start() has run.
    OwnedPtr<CCSCReceiver> m_receiver;
};

// Uses its own receiver that is constructed but not started. SmartIso gets null buffers here and
// must still answer 7, so the state check has to come before they are used.
TEST_F(CardReceiverTest, BeforeStartTheCommandsAnswer7AndCallNothing) {
    WriteSettings("CscReceiver", "MEDIA_RECEIVER", {}, "[CscReceiver]\n");
    CCSCReceiver receiver;
    std::uint16_t length = 0;
    EXPECT_EQ(receiver.ReturnReceiverCard(), 7);
    EXPECT_EQ(receiver.ResetTrashAR(), 7);
    EXPECT_EQ(receiver.StopSupervision(), 7);
    EXPECT_EQ(receiver.SmartIso(0, 0, nullptr, &length, nullptr), 7);
    EXPECT_EQ(receiver.TestFunction(), 7);
    EXPECT_EQ(receiver.RwEjectMedia(), 7);
}

TEST_F(CardReceiverTest, CommandsCallTheirSlotAndABusyDriverIsCalled100Times) {
    Start();
    EXPECT_EQ(m_receiver->ReturnReceiverCard(), 0);
    EXPECT_EQ(m_receiver->ResetTrashAR(), 0);
    EXPECT_EQ(m_receiver->StopSupervision(), 0);
    EXPECT_EQ(m_receiver->RwIsCardPresent(), 0);
    EXPECT_EQ(m_receiver->TestFunction(), 0);
    EXPECT_EQ(m_receiver->RwKeepCard(), 0);
    // Six commands leave five calls: RwKeepCard succeeds without reaching the library, and
    // TestFunction appears as ReInitCardReceiver. The leading number differs by command and is
    // part of the comparison.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"0 ReturnReceiverCard", "0 ResetTrashAR", "1 StopSupervision",
                                                 "1 IsCardPresent", "0 ReInitCardReceiver"}));
    // 200 busy answers are more than the command will try, so its own limit ends the loop and
    // gives 3.
    Sim("busy 0 ReturnReceiverCard 200");
    Sim("clear-calls");
    EXPECT_EQ(m_receiver->ReturnReceiverCard(), 3);
    EXPECT_EQ(Calls().size(), 100u);
    // The 100 calls are traced as 99 busy times.
    EXPECT_NE(Trace().find("In ReturnReceiverCard() - ReturnReceiverCard was busy 99x times"), std::string::npos);
    EXPECT_NE(Trace().find("End of ReturnReceiverCard()- Peripheral busy 1"), std::string::npos);
    Sim("busy 0 ReInitCardReceiver 200");
    Sim("clear-calls");
    EXPECT_EQ(m_receiver->TestFunction(), 3);
    // TestFunction has a lower limit and gives up after 31 calls, also with 3.
    EXPECT_EQ(Calls().size(), 31u);
}

TEST_F(CardReceiverTest, AnInsertedCardIsReportedAndDetectedByTheBuiltInReader) {
    Start();
    Sim("device 0 card insert");
    CKIVEvent detected;
    // Detection comes after insertion, so waiting for it ensures that both events have arrived
    // before they are counted.
    ASSERT_TRUE(m_events.WaitFor(AUTO_EVENT, RECEIVER_EVT_USERTYPE_CARD_DETECTED, &detected));
    const auto autos = Autos();
    ASSERT_EQ(autos.size(), 2u);
    EXPECT_EQ(autos[0].GetUserType(), RECEIVER_EVT_USERTYPE_CARD_INSERTED);
    EXPECT_EQ(autos[0].GetSource(), CSC_RECEIVER_COMP);
    // The detected event carries the whole card record, as its size matches the expected length.
    EXPECT_EQ(devicetest::TagBytes(detected, RECEIVER_EVT_TAG_CARD).size(), kReaderCardRecordSize);
    Sim("device 0 card remove");
    ASSERT_TRUE(m_events.WaitFor(AUTO_EVENT, RECEIVER_EVT_USERTYPE_CARD_REMOVED));
}

// Calls the event entry points directly, which allows data and codes to be chosen freely. The
// 40-byte detection is still accepted with 0 and posted, but without its card tag.
TEST_F(CardReceiverTest, DetectionDataOtherThan56BytesIsLeftOutAndUnknownEventsPostNothing) {
    Start();
    const std::vector<std::uint8_t> forty(40, 1);
    EXPECT_EQ(m_receiver->IntaOnAutoEvent("P", "CscReceiver", "K", EXEC_PRW_DETECT, 0, 0x2, PRW_EVT_CARD_DETECTED,
                                          forty.data(), 40),
              0);
    // The command is known here but the event code is not, which gives 2 just like the unknown
    // command on the next line.
    EXPECT_EQ(m_receiver->IntaOnAutoEvent("P", "CscReceiver", "K", EXEC_PRW_DETECT, 0, 0x2, 1326, nullptr, 0), 2);
    EXPECT_EQ(m_receiver->IntaOnAutoEvent("P", "CscReceiver", "K", 9999, 0, 0x2, 1, nullptr, 0), 2);
    EXPECT_EQ(m_receiver->IntaOnReturnEvent("P", "CscReceiver", "K", EXEC_LOCK, 0, 0x400000, 1, nullptr, 0), 2);
    EXPECT_EQ(m_receiver->IntaOnReturnEvent("P", "CscReceiver", "K", 305, 0, 0x2, 1, nullptr, 0), 2);
    // Five events went in and one came out, so the four answered with 2 posted nothing.
    const auto autos = Autos();
    ASSERT_EQ(autos.size(), 1u);
    EXPECT_EQ(autos[0].GetUserType(), RECEIVER_EVT_USERTYPE_CARD_DETECTED);
    EXPECT_TRUE(devicetest::TagBytes(autos[0], RECEIVER_EVT_TAG_CARD).empty());
    EXPECT_TRUE(m_events.Events(RETURN_EVENT).empty());
}

TEST_F(CardReceiverTest, CardCommandsGetTheirAnswerOrFailWith3) {
    Start();
    Sim("device 0 card insert");
    // The card answers command 0001 with four bytes, so the length drops from 8 to 4 in the first
    // exchange. With a capacity of 3 the same answer is refused whole, and no part of it is
    // copied.
    Sim("device 1 apdu 0001 a1a29000");
    std::vector<std::uint8_t> answer;
    std::uint16_t length = 0;
    ASSERT_EQ(Exchange({0x00, 0x01}, 8, answer, length), 0);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(answer[1], 0xA2);
    // Longer than the caller's buffer.
    EXPECT_EQ(Exchange({0x00, 0x01}, 3, answer, length), 3);
    EXPECT_EQ(answer, std::vector<std::uint8_t>(3, 0xEE));
    // A 300-byte answer fits no buffer of the service.
    Sim("device 1 apdu 0002 " + std::string(600, 'b'));
    // The caller offers 400 bytes for a 300-byte answer, so its own capacity is not the reason for
    // the refusal.
    EXPECT_EQ(Exchange({0x00, 0x02}, 400, answer, length), 3);
    EXPECT_EQ(answer, std::vector<std::uint8_t>(400, 0xEE));
    // No answer.
    m_receiver->SetSmartIsoWait(200ms);
    // The command is accepted but never completed, so the exchange ends only when the wait, cut to
    // 200 ms above, runs out.
    Sim("complete 1 SmartIso never");
    EXPECT_EQ(Exchange({0x00, 0x01}, 8, answer, length), 3);
    EXPECT_NE(Trace().find("Smart Iso Answer timed out, command is cancelled !"), std::string::npos);
    // A completion nothing waits for is dropped.
    EXPECT_EQ(m_receiver->IntaOnReturnEvent("P", "CscReceiver", "K", EXEC_PRW_SMART, 0, 0x2, 1, nullptr, 0), 0);
}

// Each trash alarm name maps to its own internal number, 10 for full and 11 for almost full. Names
// the receiver does not know are answered with 2, whether alarm, counter or variable.
TEST_F(CardReceiverTest, TrashAlarmsRaiseTheirInternalAlarmsAndCountersAreUnknown) {
    Start();
    Sim("alarm set ALARM_RECEIVER_TRASH_BIN_FULL");
    Sim("alarm set ALARM_RECEIVER_TRASH_ALLMOST_FULL");
    EXPECT_EQ(m_mode.alarms.Get(CSC_RECEIVER_COMP, 10), 1);
    EXPECT_EQ(m_mode.alarms.Get(CSC_RECEIVER_COMP, 11), 1);
    EXPECT_EQ(m_receiver->IntaSetAlarm("P", "CscReceiver", "ALARM_OTHER"), 2);
    EXPECT_EQ(m_receiver->IntaIncCounter("P", "CscReceiver", "COUNTER"), 2);
    EXPECT_EQ(m_receiver->IntaSetVariable("P", "CscReceiver", "VAR", 1), 2);
}

// The receiver's own line follows an unknown key and a refusing alarm manager, by entry point.
TEST_F(CardReceiverTest, AnUnknownKeyAndARefusedAlarmAreTracedByEntryPoint) {
    Start();
    // 5 is a marker: an unknown alarm must leave the caller's state as it was.
    std::int32_t state = 5;
    EXPECT_EQ(m_receiver->IntaGetAlarmState("P", "CscReceiver", "ALARM_OTHER", &state), 2);
    EXPECT_EQ(state, 5);
    const std::string unknown = Trace();
    EXPECT_NE(unknown.find("2>  - In FindAlarm(), Could not find corresponding internal alarm :  Package=P "
                           "Comp=CscReceiver Var=ALARM_OTHER"),
              std::string::npos)
        << unknown;
    EXPECT_NE(unknown.find("2> IntaGetAlarmState - unknown alarm"), std::string::npos);
    // From here the alarm manager refuses with 35. The receiver hands that code on unchanged and
    // also puts it in front of its trace line.
    m_mode.alarms.Refuse(35);
    EXPECT_EQ(m_receiver->IntaClearAlarm("P", "CscReceiver", "ALARM_RECEIVER_JAM"), 35);
    EXPECT_EQ(m_receiver->IntaGetAlarmState("P", "CscReceiver", "ALARM_RECEIVER_JAM", &state), 35);
    const std::string refused = Trace();
    EXPECT_NE(refused.find("35> IntaClearAlarm - alarm manager failed"), std::string::npos) << refused;
    EXPECT_NE(refused.find("35> IntaGetAlarmState - alarm manager failed"), std::string::npos);
    // IntaSetAlarm was not called, so its name must be absent; this shows that the trace names the
    // entry point really used.
    EXPECT_EQ(refused.find("IntaSetAlarm - alarm manager failed"), std::string::npos);
}

}  // namespace
