// The agents' rights and timer, the password check value, the legacy
// command, the change module's alarm check and the screen-event handler with
// its identification and degraded-password screens.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/maintenance/identification/Crc16Xmodem.h"
#include "Appli/src/maintenance/MaintenanceNewScreens.h"
#include "Data/AgentAuthorizationData.h"
#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"
#include "platform/Clock.h"
#include "Services/maintenancereceipt/CMaintenanceReceiptPrinter.h"
#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"
#include "tests/support/FakeFinancialCounter.h"
#include "tests/support/FakeReceiptPage.h"

namespace {

using maintenancetest::Bench;

// CRC-16/XMODEM bit by bit: polynomial 0x1021, initial 0, the message augmented by the shift.
std::uint16_t BitwiseXmodem(const std::string& text) {
    std::uint16_t crc = 0;
    for (unsigned char byte : text) {
        // The byte enters at the top of the register, so its highest bit is the first one tested
        // below. For 'a' (0x61) and a register of 0, this gives 0x6100. The cast is needed because
        // the shift and the exclusive-or are done in int.
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        // Each pass tests the top bit before shifting it out. A set bit means the polynomial is
        // subtracted, which is an exclusive-or here. The shifted int can hold a 17th bit, and the
        // cast back to 16 bits drops it.
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Compute leaves out the 16 zero bits that the standard checksum appends to the message, so a text
// of one or two bytes is its own remainder. With "abc" the register holds 0x6162 after two bytes.
// Taking in 'c' shifts it to 0x6263 and pushes out 0x61, whose table value 0x7C87 turns it into
// 0x1EE4. The password tests below use that value for "abc".
TEST(Crc16XmodemTest, TheValueIsTheUnaugmentedRemainderOfTheText) {
    const Crc16Xmodem crc;
    EXPECT_EQ(crc.Compute(""), 0);
    EXPECT_EQ(crc.Compute("a"), 'a');
    EXPECT_EQ(crc.Compute(std::string("\x12\xF0", 2)), 0x12F0);
    EXPECT_EQ(crc.Compute("abc"), 0x1EE4);
    // Two zero bytes added by hand make up the missing augmentation, so the result is the usual
    // checksum of "abc". The explicit length 5 matters: without it the string would end at the
    // first zero byte and the test would repeat the previous one.
    EXPECT_EQ(crc.Compute(std::string("abc\0\0", 5)), 0x9DD6);
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        // Lengths run from 0 to 39 and the bytes take any value, so zero bytes and bytes above
        // 0x7F occur inside the text. The seed is fixed, so a failing round number points to the
        // same text on the next run.
        std::string text(random() % 40, '\0');
        for (char& c : text) c = static_cast<char>(random());
        EXPECT_EQ(crc.Compute(text + std::string(2, '\0')), BitwiseXmodem(text)) << round;
    }
    const std::uint8_t bytes[] = {'a', 'b', 'c'};
    // The checksum can be built in pieces: Start takes the first byte, Update continues from its
    // result with the other two, and the value equals that of "abc" computed at once.
    EXPECT_EQ(Crc16Xmodem::Update(bytes + 1, 2, Crc16Xmodem::Start(bytes, 1)), 0x1EE4);
}

constexpr const char* kAgents = "[Agent_SumUp]\n3=1,2,oper,0,3\n";

// The section named after the agent type holds one line per function: two rights, then two times
// in seconds. A line with fewer than four fields gives no record, but an empty fourth field still
// counts. The key is cut to 16 bits, so 65566 - 65536 = 30 and the last but two line supplies the
// record that the short "30=" line did not.
TEST(MaintenanceAgentRightsTest, EachTypesSectionGivesItsRecordsFilteredByTheDevices) {
    Bench b(
        "[3]\n"
        "30=1,1,120\n"              // three fields: no record
        "45=1 , 1 , 90 , 20 , 7\n"  // blanks removed, the fifth field dropped
        "201=1,1,300,60\n"          // no token dispenser: no rights, times kept
        "206=1,0,10,5\n"            // the cash service is there
        "41=1,1,10,10\n"            // never granted
        "65566=1,0,7,7\n"           // the key cut to 16 bits: function 30
        "no equals sign\n"
        "77=x,2y,abc,\n",
        kAgents);
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    CMaintenanceAutomaton& a = *b.automaton;
    // A missing record comes back as an empty vector, so it can be told apart from a record whose
    // rights and times are all zero.
    const auto rights = [&a](int function) {
        const AgentFunctionRights* r = a.FindRights(3, function);
        return r == nullptr ? std::vector<int>{}
                            : std::vector<int>{r->right, r->secondRight, r->timeoutMs, r->testModeTimeoutMs};
    };
    EXPECT_EQ(rights(45), (std::vector<int>{1, 1, 90, 20}));
    EXPECT_EQ(rights(201), (std::vector<int>{0, 0, 300, 60}));
    EXPECT_EQ(rights(206), (std::vector<int>{1, 0, 10, 5}));
    EXPECT_EQ(rights(41), (std::vector<int>{0, 0, 10, 10}));
    EXPECT_EQ(rights(30), (std::vector<int>{1, 0, 7, 7}));
    // Each field is read as far as its leading digits go: "x" gives 0, "2y" gives 2, and "abc" and
    // the empty last field give 0. A malformed number therefore gives no right but does not
    // discard the record.
    EXPECT_EQ(rights(77), (std::vector<int>{0, 2, 0, 0}));
    EXPECT_EQ(rights(31), std::vector<int>{});
    EXPECT_TRUE(b.Traced(CTrace::kInfo, "GetAgentTypeConfig - Get configuration for the agent type: 3"));

    // Durations: seconds to ms; unlisted type or function 60000 ms, and a look-up adds nothing.
    EXPECT_EQ(a.GetAgentTimeout(3, 45), 90000);
    EXPECT_EQ(a.GetAgentTimeout(3, 31), 60000);
    EXPECT_EQ(a.GetAgentTimeout(9, 45), 60000);
    // RequireRight receives only the function, so the agent type has to be set first. Function 31
    // is refused because it has no record, and 201 because its rights were cleared although its
    // times were kept.
    a.SetAgentType(3);
    EXPECT_TRUE(a.RequireRight(45));
    EXPECT_FALSE(a.RequireRight(31));
    EXPECT_FALSE(a.RequireRight(201));
    EXPECT_EQ(a.FindRights(3, 31), nullptr);
    EXPECT_EQ(a.GetAgentTimeout(3, 31), 60000);
    // After the power cut the power-cut time applies.
    a.SetAgentPowerCut(true);
    // The fourth field now counts instead of the third: 20 s for function 45, where 90 s applied
    // before.
    EXPECT_EQ(a.GetAgentTimeout(3, 45), 20000);
}

TEST(MaintenanceAgentRightsTest, ThePeripheralFilterFollowsTheDevicesAndTheHiddenList) {
    Bench b("[GeneralConfig]\nHide Peripheral State=7, 3\n");
    b.cash.bnaAvailable = false;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    std::vector<int> shown;
    // The loop begins at -1 to show that a negative number is refused too. The hidden list names 7
    // and 3, so neither may appear in the result, whatever devices are present.
    for (int p = -1; p <= 23; ++p)
        if (b.automaton->FilterPresentPeripherals(p)) shown.push_back(p);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 5, 19}));
}

TEST(MaintenanceLegacyCommandTest, TheCommonPartCarriesTheEquipmentTextAndTheConstants) {
    Bench b;
    // The text expected below is built from three parts of this number: 0x1A in hexadecimal, the
    // nibble 3 as "03", and the low twelve bits 0x02A as the decimal "0042". Together they give
    // "1A030042".
    b.mode.machineId = 0x001A302A;  // equipment type 0x1A, flag nibble 3, number 42
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    MaintenanceAgentProfile profile;
    profile.textHeader = 0x55;
    b.automaton->SetAgentProfile(profile);
    MMIMaintMsg message;
    message.command = 77;
    // The filler makes writes visible. An int that still reads 0xEEEEEEEE was not touched, as at
    // offset 8, while the 0 expected at offset 2204 can only be there because the call wrote it.
    message.body.fill(0xEE);
    b.automaton->InitMMIMaintMsg(message);
    EXPECT_EQ(message.command, 77);
    EXPECT_EQ(maintmsg::GetInt(message, maintmsg::kKind), 5);
    EXPECT_EQ(maintmsg::GetInt(message, 8), static_cast<std::int32_t>(0xEEEEEEEE));  // left as it was
    EXPECT_STREQ(reinterpret_cast<const char*>(&message) + maintmsg::kEquipment, "1A030042");
    EXPECT_EQ(maintmsg::GetInt(message, maintmsg::kTextHeader), 0x55);
    EXPECT_EQ(maintmsg::GetInt(message, maintmsg::kOne), 1);
    EXPECT_EQ(maintmsg::GetInt(message, maintmsg::kConstant), 6666);
    EXPECT_EQ(maintmsg::GetInt(message, 2204), 0);
}

TEST(MaintenanceLegacyCommandTest, TheErrorScreenShowsTheFunctionsNumberAndRearmsItsTimer) {
    Bench b;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    // Each case holds the function, the second argument of DisplayErrorMsg, and the number
    // expected as the first value of the message. The second argument matters for function 201,
    // which gives 15 with 0 and 16 with -1.
    const std::pair<std::pair<int, int>, int> cases[] = {
        {{5, 0}, 23},  {{81, 0}, 23}, {{30, 0}, 9},   {{32, 0}, 10},   {{36, 0}, 27},
        {{37, 0}, 25}, {{80, 0}, 28}, {{201, 0}, 15}, {{201, -1}, 16},
    };
    for (const auto& [input, number] : cases) {
        // The recorded message is emptied before each call, so a call that sent nothing could not
        // pass on the fields left by the case before it.
        b.mmi.lastMaintMsg = MMIMaintMsg{};
        EXPECT_EQ(b.automaton->DisplayErrorMsg(input.first, input.second), AUTOMATON_OK);
        EXPECT_EQ(b.mmi.lastMaintMsg.command, 145);
        EXPECT_EQ(maintmsg::GetInt(b.mmi.lastMaintMsg, maintmsg::kFunction), input.first);
        EXPECT_EQ(maintmsg::GetInt(b.mmi.lastMaintMsg, maintmsg::kValues), number) << input.first;
        EXPECT_EQ(maintmsg::GetInt(b.mmi.lastMaintMsg, maintmsg::kValues + 8), 2);
    }
    // No rights are configured for function 201 in this bench, so the timer gets the default of
    // 60000 ms.
    EXPECT_TRUE(b.Traced(CTrace::kDebug, "duration=60000ms Functionality=201]"));
    // The count is taken and the traces are emptied before the unhandled function 99. The checks
    // after it then concern that call alone: it must send no message and must leave the timer as
    // it is, since the relaunch trace of the earlier cases would otherwise still be found.
    const int sent = b.mmi.Count("SendMaintMsg 145");
    b.trace.lines.clear();
    (void)b.automaton->DisplayErrorMsg(99, 0);
    EXPECT_EQ(b.mmi.Count("SendMaintMsg 145"), sent);
    EXPECT_TRUE(b.Traced(CTrace::kError, "In DisplayErrorMsg() - Unhandled function (cf arg)"));
    EXPECT_FALSE(b.Traced(CTrace::kDebug, "RelaunchTimer"));
}

TEST(MaintenanceLegacyCommandTest, TheChangeModuleAlarmsAreListedAndTheDoorEntriesSendTheirCommands) {
    Bench b;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    // Not every active alarm of this component counts. Alarm 9 alone gives false, while 30 gives
    // true and is traced by name.
    b.alarms.active = {{RORORODUZ_COMP, 9}};
    EXPECT_FALSE(b.automaton->CheckOutstandingCHSAlarms());
    b.alarms.active = {{RORORODUZ_COMP, 30}};
    EXPECT_TRUE(b.automaton->CheckOutstandingCHSAlarms());
    EXPECT_TRUE(b.trace.Has(CTrace::kDebug, "CheckOutstandingCHSAlarms - , VAULT_JAM1"));
    // Every name in the trace is preceded by a comma and a blank, the first one included, which is
    // why the expected text begins with " - , ". Alarm 4 gives COIN_DISCONNECTED and 34 gives
    // VAULT_JAM5; the expected text has no name for 85.
    b.alarms.active = {{RORORODUZ_COMP, 4}, {RORORODUZ_COMP, 34}, {RORORODUZ_COMP, 85}};
    EXPECT_TRUE(b.automaton->CheckOutstandingCHSAlarms());
    EXPECT_TRUE(b.trace.Has(CTrace::kDebug, "CheckOutstandingCHSAlarms - , COIN_DISCONNECTED, VAULT_JAM5"));

    // Entering either state sends its legacy command at once, without a screen event: 173 for
    // function 94 with the values 5 and 1, then 194 for function 92.
    EXPECT_EQ(b.automaton->EnterState(STATE_MAINTENANCE_CHS_DOOR_CONTROL), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_CHS_DOOR_CONTROL);
    EXPECT_EQ(b.mmi.lastMaintMsg.command, 173);
    EXPECT_EQ(maintmsg::GetInt(b.mmi.lastMaintMsg, maintmsg::kFunction), 94);
    EXPECT_EQ(maintmsg::GetInt(b.mmi.lastMaintMsg, maintmsg::kValues), 5);
    EXPECT_EQ(maintmsg::GetInt(b.mmi.lastMaintMsg, maintmsg::kValues + 4), 1);
    EXPECT_EQ(b.automaton->EnterState(STATE_MAINTENANCE_ADJUST_DISK_POSITION), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_ADJUST_DISK_POSITION);
    EXPECT_EQ(b.mmi.lastMaintMsg.command, 194);
    EXPECT_EQ(maintmsg::GetInt(b.mmi.lastMaintMsg, maintmsg::kFunction), 92);
}

// Builds an event as the user interface would send it: the keyed text is stored under id 56 and
// the answer record under id 0. An empty text adds no item, so Screen(534, "") equals Screen(534).
// recordSize can declare a shorter record but must not exceed the object, because that many bytes
// are read from it. The checks are EXPECT and not ASSERT, since ASSERT cannot be used in a
// function that returns a value.
CKIVEvent Screen(std::int16_t code, const std::string& typed = "", const MMIAnswerRecord* record = nullptr,
                 std::size_t recordSize = sizeof(MMIAnswerRecord)) {
    CKIVEvent event(KIVMMI_COMP, AUTO_EVENT);
    event.SetUserType(code);
    if (!typed.empty()) {
        EXPECT_EQ(event.AddData(56, typed.data(), static_cast<std::uint16_t>(typed.size())), 0);
    }
    if (record != nullptr) {
        EXPECT_EQ(event.AddData(0, record, static_cast<std::uint16_t>(recordSize)), 0);
    }
    return event;
}

TEST(MaintenanceScreenEventTest, StatesWithoutAHandlerTakeTheDefaultBranchAndTheLanguageIsAlwaysKept) {
    Bench b;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    MMIAnswerRecord language;
    language.language = 1;
    for (int state = 0; state < kMaintenanceStateCount; ++state) {
        // A state that has a handler must appear in one of the groups below, otherwise the test
        // fails and prints its number. Whoever adds a handler for a state therefore has to add the
        // state here too. Such states are not driven any further in this test.
        if (b.automaton->HasMMIStateHandler(state)) {
            const std::set<int> history = {6, 7, 8, 9, 13, 27, 60, 71, 92, 111, 112, 119, 212, 217};
            const bool identification = state == 2 || state == 57 || state == 58;
            const bool hub =
                state == 3 || state == 4 || state == 34 || state == 50 || state == 51 || state == 99 || state == 100;
            const bool newer = newscreens::IsManagerMenu(state) || newscreens::IsDeviceStatusScreen(state) ||
                               newscreens::LeaveOnAnyEvent(state).next != newscreens::kNone ||
                               newscreens::EscapeWaitsForCommand(state) || state == 216;
            const std::set<int> cashTests = {14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25,  26,  56,  61, 62,
                                             63, 64, 65, 68, 69, 73, 74, 75, 85, 98, 106, 107, 108, 110};
            const std::set<int> resets = {113, 114, 115, 116, 123, 133, 134, 136, 221, 222, 223, 224};
            const bool deviceCommand = (state >= 192 && state <= 197) || state == 213 || state == 214 || state == 215 ||
                                       state == 225 || state == 226;
            const std::set<int> boxes = {117, 118, 128, 129, 130, 218};
            const std::set<int> changeModule = {53, 70, 77, 78, 79, 80, 81, 86, 93, 94};
            const std::set<int> containers = {28, 29, 31, 32, 67, 76, 82, 84, 96, 97};
            const std::set<int> systemControl = {5,   10,  11,  12,  33,  54,  55,  87,  89,
                                                 101, 102, 103, 104, 124, 126, 127, 131, 132};
            EXPECT_TRUE(identification || hub || newer || deviceCommand || history.count(state) != 0 ||
                        cashTests.count(state) != 0 || boxes.count(state) != 0 || resets.count(state) != 0 ||
                        changeModule.count(state) != 0 || containers.count(state) != 0 ||
                        systemControl.count(state) != 0)
                << state;
            continue;
        }
        (void)b.automaton->EnterState(state);
        // Entering a state can lead on to another one, so the state actually reached is read back.
        // It is skipped if it has a handler, because the default branch would not be taken there.
        const int current = b.automaton->GetState();
        if (b.automaton->HasMMIStateHandler(current)) continue;
        b.trace.lines.clear();
        // The language differs in each pass, so a value kept from the previous state could not
        // satisfy the check.
        language.language = state + 1;
        EXPECT_EQ(b.automaton->TreatAllMMIAll(Screen(254, "", &language)), AUTOMATON_OK);
        EXPECT_EQ(b.automaton->GetState(), current);
        EXPECT_EQ(b.automaton->GetSelectedLanguage(), state + 1);
        EXPECT_TRUE(b.trace.Has(CTrace::kDebug,
                                "TreatAllMMIAll - (cf arg) cannot handle MMI event - " + std::to_string(current)))
            << state;
    }
    // A record of another size reads as zeros.
    language.language = 9;
    // The record holds language 9 but is declared with 200 bytes. It is not read in part: the
    // selected language becomes 0, neither 9 nor the value kept from the loop.
    EXPECT_EQ(b.automaton->TreatAllMMIAll(Screen(254, "", &language, 200)), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetSelectedLanguage(), 0);
}

TEST(MaintenanceScreenEventTest, KeyedTextsAndNumbersAreReadWithinTheirBuffers) {
    // The size includes the terminating zero, so 16 leaves room for 15 characters. A text of 16
    // characters is then dropped whole and reads as empty instead of being cut, which keeps a
    // shortened password from being compared.
    EXPECT_EQ(ReadKeyedText(Screen(534, "123456789012345"), 16), "123456789012345");
    EXPECT_EQ(ReadKeyedText(Screen(534, "1234567890123456"), 16), "");
    EXPECT_EQ(ReadKeyedText(Screen(534, "1234567890123456"), 32), "1234567890123456");
    EXPECT_EQ(ReadKeyedText(Screen(534), 16), "");
    // The leading digits give the number and the rest is ignored. Without leading digits the
    // result is 0, so a caller cannot tell "abc" or an empty text from a keyed 0.
    EXPECT_EQ(KeyedNumber("42abc"), 42);
    EXPECT_EQ(KeyedNumber("abc"), 0);
    EXPECT_EQ(KeyedNumber(""), 0);
}

// An agent at the identification screen whose profile expects "abc".
struct Identification : Bench {
    // The pause defaults to 0 ms, so in most tests the last wrong password ends the intervention
    // within the same pump. The profile is set before the screen is entered, and its check value
    // 0x1EE4 is the one Crc16Xmodem gives for "abc".
    explicit Identification(MaintenanceOptions options = {std::chrono::milliseconds(0)}) : Bench("", "", options) {
        EXPECT_EQ(Activate(), AUTOMATON_OK);
        MaintenanceAgentProfile profile;
        profile.agentType = 3;
        profile.passwordCheck = 0x1EE4;
        profile.logonValue = 321;
        automaton->SetAgentProfile(profile);
        EXPECT_EQ(automaton->EnterState(STATE_MAINTENANCE_IDENTIFICATION), AUTOMATON_OK);
    }
    // A keyed password takes two steps. Forwarding the event makes the automaton check the text
    // and post its verdict to its own queue, and Pump then delivers that verdict. Without the pump
    // the state would stay at the identification screen.
    int Type(const std::string& text) {
        (void)automaton->ForwardEvent(Screen(534, text));
        return Pump();
    }
    using Change = testsupport::RecordingCentralProxy::StatusChange;
};

TEST(MaintenanceScreenEventTest, TheRightPasswordLogsTheAgentOnAndNothingTracesIt) {
    Identification b;
    EXPECT_EQ(b.Type("abc"), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PERIPH_STATE);
    EXPECT_TRUE(b.automaton->IsAgentLoggedOn());
    // The last number of the reported change is the logonValue of the profile, 321. A refused
    // logon reports 9 in its place.
    EXPECT_EQ(b.proxy.StatusChanges(), (std::vector<Identification::Change>{{4, 4, 321}}));
    EXPECT_EQ(b.mmi.Count("DisplayPeripheralStates"), 1);
    EXPECT_FALSE(b.TracedAnywhere("abc"));
    EXPECT_FALSE(b.TracedAnywhere("1EE4"));
    EXPECT_FALSE(b.TracedAnywhere("7908"));  // the check value in decimal
}

// The log-on starts a new maintenance receipt, unless the printer is out of paper.
TEST(MaintenanceScreenEventTest, TheLogonStartsANewMaintenanceReceiptWhenThereIsPaper) {
    for (const bool outOfPaper : {false, true}) {
        SCOPED_TRACE(outOfPaper);
        Bench b;
        testsupport::FakeReceiptPage page;
        b.mode.components[RECEIPT_COMP] = &page;
        // The alarm is active before the automaton starts and stays so during the logon.
        if (outOfPaper) b.alarms.active.insert({RECEIPT_COMP, 2});
        ASSERT_EQ(b.Activate(), AUTOMATON_OK);
        MaintenanceAgentProfile profile;
        profile.agentType = 3;
        profile.passwordCheck = 0x1EE4;
        b.automaton->SetAgentProfile(profile);
        ASSERT_EQ(b.automaton->EnterState(STATE_MAINTENANCE_IDENTIFICATION), AUTOMATON_OK);
        CMaintenanceReceiptPrinter* const printer = b.automaton->MaintenanceReceiptPrinter();
        ASSERT_NE(printer, nullptr);
        // One action is put on the receipt before the logon, so the count afterwards shows what
        // happened: 0 means a new receipt was begun, and 1 means the old one was kept because
        // there was no paper.
        ASSERT_EQ(printer->AddAction(MAINT_ACTION_TRANSACTION_HISTORY), 0);
        (void)b.automaton->ForwardEvent(Screen(534, "abc"));
        (void)b.Pump();
        ASSERT_TRUE(b.automaton->IsAgentLoggedOn());
        EXPECT_EQ(printer->ActionCount(), outOfPaper ? 1u : 0u);
    }
}

// Opened without an identified agent (the access code alone), the empty password whose check
// value is the empty profile's 0 logs no one on.
TEST(MaintenanceScreenEventTest, WithoutAnAgentProfileNoPasswordLogsOn) {
    Bench b;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    ASSERT_EQ(b.automaton->EnterState(STATE_MAINTENANCE_IDENTIFICATION), AUTOMATON_OK);
    (void)b.automaton->ForwardEvent(Screen(534, ""));
    (void)b.Pump();
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION);
    EXPECT_FALSE(b.automaton->IsAgentLoggedOn());
    EXPECT_TRUE(b.Traced(CTrace::kWarning, "no agent profile: the password is refused"));
}

// Event 400 carries the verdict on a password, so accepting one from outside would log an agent on
// without any password. The automaton accepts only a verdict that it posted itself and that has
// not yet been used.
TEST(MaintenanceScreenEventTest, AForgedPasswordOkIsRefused) {
    Identification b;
    // The user-interface program's own 400, with and without a record.
    MMIAnswerRecord record;
    EXPECT_EQ(b.automaton->ForwardEvent(Screen(400)), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->ForwardEvent(Screen(400, "", &record)), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION);
    EXPECT_TRUE(b.Traced(CTrace::kWarning, "E_PASSWORD_OK not posted by the maintenance automaton refused"));
    EXPECT_TRUE(b.proxy.StatusChanges().empty());
    // A verdict of ours is taken once: its replay is refused too.
    (void)b.automaton->ForwardEvent(Screen(534, "abc"));
    ASSERT_EQ(b.mmi.posted.size(), 1u);
    // The verdict is copied and the queue emptied, so the test decides when it is delivered. The
    // first delivery logs the agent on. The second comes back at the same screen with the same
    // content and still has to be refused.
    const CKIVEvent verdict = b.mmi.posted.front();
    b.mmi.posted.clear();
    EXPECT_EQ(b.automaton->ForwardEvent(verdict), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PERIPH_STATE);
    (void)b.automaton->EnterState(STATE_MAINTENANCE_IDENTIFICATION);
    EXPECT_EQ(b.automaton->ForwardEvent(verdict), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION);
}

TEST(MaintenanceScreenEventTest, WrongPasswordsReshowTheScreenUntilTheLimitEndsTheIntervention) {
    Identification b;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_EQ(b.Type("abd"), AUTOMATON_OK);
        EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION);
        EXPECT_EQ(b.mmi.Count("DisplayIdentification 2 -"), attempt);
        // Disarm returns 0 here because the agent timer was running. It also stops the timer, so
        // the second pass proves that the next wrong password armed it again.
        EXPECT_EQ(b.application.AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, 23).Disarm(), 0);
    }
    // The first two failures are not reported. The third attempt is an empty text, whose check
    // value 0 differs from 0x1EE4, so it counts as a wrong password like the others.
    EXPECT_TRUE(b.proxy.StatusChanges().empty());
    (void)b.Type("");
    // The third ends it: counter 15, the refused logon (SPS Logon Failed Value 9), state 66.
    EXPECT_EQ(b.counters.Value(15), 1);
    EXPECT_EQ(b.proxy.StatusChanges(), (std::vector<Identification::Change>{{4, 4, 9}}));
    EXPECT_FALSE(b.automaton->IsAgentLoggedOn());
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDLE);
    EXPECT_TRUE(b.TracedAnywhere("TerminateAgentTransaction"));
}

// The pause after the last wrong password is the automaton's timer, not a wait of the thread: the
// events that come meanwhile are held, and the refused logon is booked once the timer expired.
TEST(MaintenanceScreenEventTest, TheRefusedLogonsPauseIsATimerThatHoldsTheEventsMeanwhile) {
    Identification b(MaintenanceOptions{std::chrono::milliseconds(1500)});
    (void)b.Type("abd");
    (void)b.Type("abd");
    (void)b.Type("");
    EXPECT_TRUE(b.automaton->IsPaused());
    EXPECT_EQ(b.counters.Value(15), 0);
    EXPECT_TRUE(b.proxy.StatusChanges().empty());
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION);
    EXPECT_EQ(
        b.application.AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, CMaintenanceAutomaton::kPauseTimer).GetDelay(),
        1500u);
    // The agent's cancel meanwhile waits for the end of the pause.
    EXPECT_EQ(b.automaton->ForwardEvent(Screen(402)), AUTOMATON_OK);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION);

    // The test delivers the expiry itself, so nothing waits 1500 ms. The refused logon is then
    // completed, and the single status change shows that the held cancel did not report it a
    // second time.
    CKIVEvent expiry(SELF_COMP, TIMER_EVENT);
    expiry.SetUserType(CMaintenanceAutomaton::kPauseTimer);
    (void)b.automaton->ForwardEvent(expiry);
    EXPECT_FALSE(b.automaton->IsPaused());
    EXPECT_EQ(b.counters.Value(15), 1);
    EXPECT_EQ(b.proxy.StatusChanges(), (std::vector<Identification::Change>{{4, 4, 9}}));
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDLE);
    EXPECT_TRUE(b.TracedAnywhere("TerminateAgentTransaction"));
}

TEST(MaintenanceScreenEventTest, CancelEndsTheIdentificationAndUnknownCodesChangeNothing) {
    Identification b;
    // Code 243 is acknowledged and 777 is traced as unknown. Both return AUTOMATON_OK and leave
    // the screen as it is, so the return value does not show whether an event had an effect.
    EXPECT_EQ(b.automaton->ForwardEvent(Screen(243)), AUTOMATON_OK);
    EXPECT_TRUE(b.trace.Has(CTrace::kDebug, "TreatAllMMIAll - acknowledge E_BUTTON_SELECTED."));
    EXPECT_EQ(b.automaton->ForwardEvent(Screen(777)), AUTOMATON_OK);
    EXPECT_TRUE(b.trace.Has(CTrace::kDebug,
                            "TreatAllMMIAll - STATE_MAINTENANCE_IDENTIFICATION. Unknown evtUserType (cf arg) - 777"));
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION);
    (void)b.automaton->ForwardEvent(Screen(402));
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDLE);
    // The end of the failed intervention arms the agent timer again, for function 6.
    EXPECT_EQ(b.application.AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, 23).Disarm(), 0);
}

TEST(MaintenanceScreenEventTest, TheDegradedPasswordRetriesBelowTheLimitAndEndsAtIt) {
    Identification b;
    (void)b.automaton->EnterState(STATE_MAINTENANCE_PASSWORD_DEGRADED);
    ASSERT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PASSWORD_DEGRADED);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        (void)b.Type("wrong");
        EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PASSWORD_DEGRADED);
        // Here counter 15 rises with each wrong password, while on the normal identification
        // screen it rises once, when the limit is reached. The status changes follow the same
        // pattern: three of them after three attempts.
        EXPECT_EQ(b.counters.Value(15), attempt);
    }
    EXPECT_FALSE(b.TracedAnywhere("LogInError_BuzzerOn"));
    (void)b.Type("wrong");
    EXPECT_EQ(b.counters.Value(15), 3);
    EXPECT_EQ(b.automaton->GetNextState(), STATE_MAINTENANCE_IDLE);
    EXPECT_TRUE(b.TracedAnywhere("LogInError_BuzzerOn"));
    EXPECT_EQ(b.proxy.StatusChanges().size(), 3u);
    EXPECT_FALSE(b.TracedAnywhere("wrong"));
    // The right password in the degraded screen: the doors may be opened, then the logon.
    Identification c;
    (void)c.automaton->EnterState(STATE_MAINTENANCE_PASSWORD_DEGRADED);
    c.mode.components[RORORODUZ_COMP] = &c.cash;
    (void)c.Type("abc");
    EXPECT_EQ(c.automaton->GetState(), STATE_MAINTENANCE_PERIPH_STATE);
    EXPECT_EQ(c.cash.Count("BoxSecuAcceptOpening 0"), 2);  // by the degraded logon, then by the opening
    EXPECT_EQ(c.proxy.StatusChanges(), (std::vector<Identification::Change>{{4, 4, 321}}));
}

TEST(MaintenanceScreenEventTest, TheDegradedIdentifierIsPostedBackAsANumberAndCancelEndsIt) {
    Identification b;
    (void)b.automaton->EnterState(STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    ASSERT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    (void)b.automaton->ForwardEvent(Screen(534, "4711x"));
    // The keyed identifier is not treated at once. It is posted back in the number field of an
    // answer record, with "4711x" read as 4711, and it is treated when the pump delivers it.
    ASSERT_EQ(b.mmi.posted.size(), 1u);
    MMIAnswerRecord record;
    ASSERT_EQ(b.mmi.posted.front().GetData(0, &record, sizeof record), 0);
    EXPECT_EQ(record.number, 4711);
    (void)b.Pump();
    EXPECT_TRUE(b.TracedAnywhere("TreatDegradedLogonId"));
    (void)b.automaton->ForwardEvent(Screen(402));
    EXPECT_EQ(b.automaton->GetNextState(), STATE_MAINTENANCE_IDLE);
}

// A white list of agent 5 (access level 7, the check value of "abc" as PIN); it refuses any other.
class WhiteList : public testsupport::FakeParameters {
public:
    int VerifyWhiteList(AgentAuthorizationData& agent, bool degraded) override {
        // The call is noted before the agent is looked at, so refused identifiers are counted as
        // well. The tests rely on this to see whether the list was asked at all.
        checks.push_back(degraded);
        if (agent.GetAgentId() != 5) return 1;
        agent.SetAccessLevel(7);
        agent.SetPin(0x1EE4);
        return 0;
    }
    std::vector<bool> checks;
};

// The degraded identification begun, among the white list and a recording session; the profile
// of access level 7 is `profile` of "Agent_SumUp" (none when empty).
struct Degraded : Bench {
    // In the profile line the key 3 becomes the profile key, the first field 11 is the value
    // reported at the logon, and the last field 7 is the access level, which must match the one
    // the white list gives. The text goes at the end of the settings, so a caller may append
    // further sections to it.
    explicit Degraded(const std::string& profile = "3=11,21,Agent,1,7\n")
        : Bench("[GeneralConfig]\n", "[Agent_SumUp]\n" + profile) {
        // The fakes are members and therefore exist before this body runs. They are registered
        // before Activate, and the session is set before the state is entered, so the entry
        // already finds it.
        mode.components[PARAM_COMP] = &whiteList;
        mode.components[ADDVALUE_CSC_COMP] = &addValue;
        EXPECT_EQ(Activate(), AUTOMATON_OK);
        automaton->SetSessionState(&session);
        EXPECT_EQ(automaton->EnterState(STATE_MAINTENANCE_IDENTIFICATION_DEGRADED), AUTOMATON_OK);
    }
    void Key(const std::string& text) {
        (void)automaton->ForwardEvent(Screen(534, text));
        (void)Pump();
    }
    WhiteList whiteList;
    testsupport::FakeApplicationAddValue addValue;
    maintenancetest::RecordingSession session;
    using Change = testsupport::RecordingCentralProxy::StatusChange;
};

TEST(MaintenanceDegradedLogonTest, TheEntryArmsTheDegradedTimeOutAndAsksForTheIdentifier) {
    Degraded b;
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    EXPECT_EQ(b.mmi.Count("DisplayIdentification 3 -"), 1);
    bool outOfService = false;
    // Only the start of the call is compared, so the remaining arguments of the out-of-service
    // screen do not matter to this test.
    for (const std::string& call : b.mmi.Calls()) outOfService |= call.rfind("DisplayOutOfService 47 ", 0) == 0;
    EXPECT_TRUE(outOfService);
    EXPECT_EQ(b.mmi.Count("SendMaintMsg 100"), 1);  // the legacy identification command
    EXPECT_EQ(b.application.AutomatonTimers().Get(TIMER_OWNER_MAINTENANCE, 23).Disarm(), 0);
}

TEST(MaintenanceDegradedLogonTest, AListedAgentIsAskedForItsPasswordAndLogsOn) {
    Degraded b;
    b.Key("5");
    // One keyed identifier leads to one question to the white list, asked with the degraded flag
    // set.
    EXPECT_EQ(b.whiteList.checks, (std::vector<bool>{true}));
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PASSWORD_DEGRADED);
    EXPECT_EQ(b.automaton->GetDegradedAgentId(), 5);
    EXPECT_EQ(b.application.GetAgentProfile().profileKey, 3);
    EXPECT_EQ(b.addValue.Count("StopPollingAddValue"), 1);
    EXPECT_EQ(b.cash.Count("SetDisablePolling 0"), 1);
    b.Key("abc");
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PERIPH_STATE);
    EXPECT_EQ(b.cash.Count("StartDIOSignal 4 0"), 1);  // the buzzer off
    EXPECT_EQ(b.proxy.StatusChanges(), (std::vector<Degraded::Change>{{4, 4, 11}}));
    EXPECT_EQ(b.session.DispatchedTypes(), (std::vector<int>{0}));
    EXPECT_FALSE(b.TracedAnywhere("7908"));  // the PIN, in decimal
    EXPECT_FALSE(b.TracedAnywhere("1EE4"));
}

TEST(MaintenanceDegradedLogonTest, RefusedIdentifiersRetryUntilTheLimitEndsTheAttempt) {
    Degraded b;
    // The failures are counted across identifiers: 8 is refused twice, and 9 is the third failure
    // although it was keyed only once. The first two show the screen again, and the third ends the
    // attempt.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        b.Key("8");
        EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
        EXPECT_EQ(b.mmi.Count("DisplayIdentification 4 -"), attempt);
    }
    EXPECT_TRUE(b.session.queued.empty());
    b.Key("9");
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDLE);
    ASSERT_EQ(b.session.queued.size(), 1u);
    EXPECT_EQ(b.session.queued.front().GetUserType(), AUTOMATON_EVT_USERTYPE_DEGRADED_IDENTIFICATION_FAILED);
    EXPECT_EQ(b.session.degraded, (std::vector<bool>{false}));
    EXPECT_EQ(b.cash.Count("StartDIOSignal 4 1"), 1);  // the buzzer on
    // The parentheses make a vector of three equal changes, one for each refused identifier, the
    // last one included.
    EXPECT_EQ(b.proxy.StatusChanges(), (std::vector<Degraded::Change>(3, {4, 4, 9})));
    EXPECT_TRUE(b.session.dispatched.empty());  // no session was opened
}

// Identifiers keyed faster than their verdicts come back are each checked once.
TEST(MaintenanceDegradedLogonTest, IdentifiersKeyedAheadOfTheirVerdictsAreEachChecked) {
    // Both texts are forwarded before the pump runs, so two verdicts are outstanding at once. Both
    // must be recognised as the automaton's own; remembering only the latest one would refuse the
    // other and leave an identifier unchecked.
    Degraded b;
    (void)b.automaton->ForwardEvent(Screen(534, "8"));
    (void)b.automaton->ForwardEvent(Screen(534, "9"));
    (void)b.Pump();
    EXPECT_EQ(b.whiteList.checks.size(), 2u);
    EXPECT_EQ(b.mmi.Count("DisplayIdentification 4 -"), 2);
    EXPECT_FALSE(b.Traced(CTrace::kWarning, "E_PASSWORD_OK not posted by the maintenance automaton refused"));
}

TEST(MaintenanceDegradedLogonTest, AnAcceptedIdentifierAfterAFailureResetsTheCount) {
    Degraded b;
    b.Key("8");
    // The accepted identifier sets the count back to 0. Otherwise the failure of 8 and the two
    // wrong passwords would make 3, and the attempt would end before the right password was keyed.
    b.Key("5");
    ASSERT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PASSWORD_DEGRADED);
    // Two wrong passwords stay below the limit of 3 once the count started again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        b.Key("abd");
        EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PASSWORD_DEGRADED) << attempt;
    }
    b.Key("abc");
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PERIPH_STATE);
}

TEST(MaintenanceDegradedLogonTest, AnIdentifierThatReachedTheLimitIsRefusedForTheTimeOut) {
    Degraded b;
    b.Key("5");
    for (int attempt = 1; attempt <= 3; ++attempt) b.Key("abd");
    ASSERT_EQ(b.automaton->GetNextState(), STATE_MAINTENANCE_IDLE);
    EXPECT_TRUE(b.Traced(CTrace::kWarning, "agent 5 refused for 60 s"));
    // A new attempt: the listed agent is refused without asking the white list.
    (void)b.automaton->EnterState(STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    // The number of questions is kept before the identifier is keyed again. If it does not change,
    // the refusal came from the lock on the identifier and not from the list, which would have
    // accepted agent 5.
    const std::size_t checks = b.whiteList.checks.size();
    b.Key("5");
    EXPECT_EQ(b.whiteList.checks.size(), checks);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    EXPECT_TRUE(b.Traced(CTrace::kWarning, "agent 5 refused: locked out"));
    // Once the time-out has passed it is asked again.
    platform::ShiftBy(std::chrono::seconds(61));
    b.Key("5");
    // The clock is set back right after the key and before the checks, so the shift of 61 s does
    // not reach the tests that run later in the same process.
    platform::ResetClockOffsets();
    EXPECT_EQ(b.whiteList.checks.size(), checks + 1);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PASSWORD_DEGRADED);
}

TEST(MaintenanceDegradedLogonTest, AListedAgentWithoutAProfileCountsAsAFailure) {
    // The white list accepts agent 5 with access level 7, but the only profile has level 6. Being
    // listed is therefore not enough: without a matching profile the identifier counts as a
    // failure and is asked for again.
    Degraded b("3=11,21,Agent,1,6\n");
    b.Key("5");
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    EXPECT_EQ(b.mmi.Count("DisplayIdentification 4 -"), 1);
    EXPECT_EQ(b.proxy.StatusChanges(), (std::vector<Degraded::Change>{{4, 4, 9}}));
    // Without the parameters component only the error.
    Degraded c;
    // The component is removed and the automaton activated again, so that it works without the
    // white list. The identifier is then passed in directly, because the return value is what is
    // checked.
    c.mode.components.erase(PARAM_COMP);
    (void)c.automaton->Activate();
    (void)c.automaton->EnterState(STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    EXPECT_EQ(c.automaton->TreatDegradedLogonId(5), AUTOMATON_FAILED);
}

// The application reads its settings when it is activated, as in the program: with its remaining
// neighbours present, the limit below is the one the automaton counts against.
TEST(MaintenanceDegradedLogonTest, WithNoRetriesTheFirstRefusedIdentifierEndsTheAttempt) {
    // The limit is one more than the number of retries, so with 0 retries the first failure
    // reaches it, and the trace ends with the count 1. The extra section gets into the settings
    // through the profile text.
    Degraded b("3=11,21,Agent,1,7\n[COMP_APPLICATION]\nDegraded Identification Retries=0\n");
    testsupport::FakeFinancialCounter financial;
    testsupport::FakeTicketProcessing tp;
    testsupport::FakeServitudeService servitude;
    b.mode.components[FINANCIAL_COUNTER_COMP] = &financial;
    b.mode.components[TT_COMP] = &tp;
    b.mode.components[SERVITUDE_COMP] = &servitude;
    ASSERT_EQ(b.application.Activate(), AUTOMATON_OK);
    ASSERT_EQ(b.application.GetDegradedIdentificationRetries(), 0);
    b.Key("8");
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDLE);
    EXPECT_EQ(b.mmi.Count("DisplayIdentification 4 -"), 0);
    EXPECT_TRUE(b.Traced(CTrace::kError, "In LogonIDFailure() - Error : Identification Max Try Reached  - 1"));
    ASSERT_EQ(b.session.queued.size(), 1u);
    EXPECT_EQ(b.session.queued.front().GetUserType(), AUTOMATON_EVT_USERTYPE_DEGRADED_IDENTIFICATION_FAILED);
    EXPECT_EQ(b.cash.Count("StartDIOSignal 4 1"), 1);
    EXPECT_EQ(b.proxy.StatusChanges(), (std::vector<Degraded::Change>{{4, 4, 9}}));
    // A wrong password after an accepted identifier ends it at once as well.
    (void)b.automaton->EnterState(STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    b.Key("5");
    ASSERT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_PASSWORD_DEGRADED);
    b.Key("abd");
    EXPECT_EQ(b.automaton->GetNextState(), STATE_MAINTENANCE_IDLE);
    // The first attempt left one failure event in the queue, and the wrong password adds the
    // second.
    EXPECT_EQ(b.session.queued.size(), 2u);
}

TEST(MaintenanceDegradedLogonTest, AfterAMainsPowerCutTheFailedAttemptPowersTheMachineOff) {
    Degraded b;
    b.automaton->SetAgentPowerCut(true);
    for (int attempt = 1; attempt <= 3; ++attempt) b.Key("8");
    // With the power-cut flag set, reaching the limit switches the machine off instead of queuing
    // the event for the failed identification. Without the flag, the same three failures queue
    // that event.
    EXPECT_EQ(b.session.powerOffs, 1);
    EXPECT_TRUE(b.session.queued.empty());
    EXPECT_GT(b.mmi.Count("SendMaintMsg 145"), 0);
}

// Random codes, records and texts in every state: no crash, the state stays in range and no
// typed text reaches a trace.
TEST(MaintenanceScreenEventTest, RandomScreenEventsInEveryState) {
    Bench b;
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    std::mt19937 random(2026);
    const std::int16_t codes[] = {5, 100, 101, 106, 109, 183, 184, 243, 254, 271, 400, 401, 402, 534, 535, 536, 999};
    for (int state = 0; state < kMaintenanceStateCount; ++state) {
        for (int round = 0; round < 6; ++round) {
            (void)b.automaton->EnterState(state);
            MMIAnswerRecord record;
            auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
            // The record is filled byte by byte, so its fields take values that no screen would
            // send, negative and very large ones included.
            for (std::size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<std::uint8_t>(random());
            std::string typed = "Zq" + std::to_string(random() % 100000) + "Zq";
            // The text is cut or filled up with Z to a length of 4 to 23 characters, so some texts
            // are too long for a 16-byte buffer. The unusual start "Zq" makes it unlikely that a
            // trace contains the text by chance.
            typed.resize(random() % 20 + 4, 'Z');
            const std::int16_t code = codes[random() % std::size(codes)];
            (void)b.automaton->ForwardEvent(Screen(code, typed, random() % 2 == 0 ? &record : nullptr));
            (void)b.Pump();
            // ASSERT ends the test at the first state outside the range, as entering more states
            // from there would say nothing useful.
            ASSERT_GE(b.automaton->GetState(), 0);
            ASSERT_LT(b.automaton->GetState(), kMaintenanceStateCount);
            // Typed passwords never reach a trace; the keypad screens trace their keyed text.
            if (state == 2 || state == 57 || state == 58) {
                ASSERT_FALSE(b.TracedAnywhere(typed)) << state << " " << code;
            }
            // The traces are emptied after each round, so a text that is found was traced in the
            // round that typed it, and the printed state and code belong to it.
            b.trace.lines.clear();
        }
    }
}

}  // namespace
