// Opening and closing an agent intervention: the session events, the LED
// message, the door, the devices by the agent's rights, the boxes the
// intervention unlocked, the test mode and the mains power cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kivtools/CTrace.h"
#include "MaintenanceTestBench.h"

namespace {

using maintenancetest::Bench;
using maintenancetest::RecordingSession;

using Dispenser = maintenancetest::RecordingDispenser;

// Writes the indicator mode into the fake's call log, so a test can check which mode was sent and,
// from an empty log, that none was.
class Servitude : public testsupport::FakeServitudeService {
public:
    int IndicUseMode(int mode) override {
        Record("IndicUseMode " + std::to_string(mode));
        return 0;
    }
};

// An activated automaton with every device of an intervention; the agent of type 3 holds `rights`.
struct Intervention : Bench {
    // `rights` is pasted under section [3], the section of agent type 3, so each right must be a
    // whole line ending in a newline; an empty string leaves that agent without rights. The
    // devices enter the component table before Activate(), the session and the profile after it.
    explicit Intervention(const std::string& rights)
        : Bench("[GeneralConfig]\n[3]\n" + rights, "[Agent_SumUp]\n3=1,2,Agent,1,7\n") {
        mode.components[LED_COMP] = &led;
        mode.components[SERVITUDE_COMP] = &servitude;
        mode.components[CST_DISPENSER_COMP] = &tokens;
        mode.components[CSC_DISPENSER_COMP] = &cards;
        mode.mode = IN_SERVICE;
        // EXPECT rather than ASSERT, because a fatal googletest assertion returns from its
        // function and cannot be used in a constructor.
        EXPECT_EQ(Activate(), AUTOMATON_OK);
        automaton->SetSessionState(&session);
        MaintenanceAgentProfile profile;
        profile.agentType = 3;
        // This is the value the opening event must carry as its long 0.
        profile.sessionValue = 2;
        automaton->SetAgentProfile(profile);
    }
    // The cash service's calls after the first `from`.
    std::vector<std::string> CashCalls(std::size_t from = 0) const {
        // Works on a copy of the log. std::min keeps the start inside it: with 3 calls and `from`
        // 3 or more, the result is an empty list instead of an iterator past the end.
        const std::vector<std::string> calls = cash.Calls();
        return {calls.begin() + static_cast<long>(std::min(from, calls.size())), calls.end()};
    }
    testsupport::FakeLedBoard led;
    Servitude servitude;
    Dispenser tokens;
    Dispenser cards;
    RecordingSession session;
};

using Calls = std::vector<std::string>;

TEST(MaintenanceInterventionTest, WithoutDeviceRightsOnlyTheSessionTheLedTheDoorAndTheModeChange) {
    Intervention b("");
    EXPECT_EQ(b.automaton->InitializeAgentTransaction(false), AUTOMATON_OK);
    // Type 0 marks the opening; the closing appends type 1 to the same list.
    EXPECT_EQ(b.session.DispatchedTypes(), (std::vector<int>{0}));
    std::int32_t value = 0;
    ASSERT_EQ(b.session.dispatched.front().GetLong(0, value), 0);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(b.session.dispatched.front().GetSource(), APPLICATION_COMP);
    EXPECT_EQ(b.led.Calls(), (Calls{"DisplayLedMessageList 7 255"}));
    // The whole list is compared, so the order counts and an extra call fails: without a device
    // right no Hopper_ call may appear here.
    EXPECT_EQ(b.CashCalls(), (Calls{"BoxSecuAcceptOpening 0", "SetMaintenanceMode 1", "SuperviseHoppers 1"}));
    EXPECT_TRUE(b.tokens.Calls().empty());
    EXPECT_TRUE(b.cards.Calls().empty());
    // Looking the rights up added none.
    EXPECT_EQ(b.automaton->FindRights(3, 201), nullptr);

    // The log is not emptied between the two phases. Its size at this point separates them, and
    // CashCalls(opened) returns just what the closing added.
    const std::size_t opened = b.cash.Calls().size();
    EXPECT_EQ(b.automaton->TerminateAgentTransaction(), AUTOMATON_OK);
    EXPECT_EQ(b.CashCalls(opened),
              (Calls{"BoxSecuDenyOpening 0", "SetMaintenanceMode 0", "SuperviseHoppers 0", "ClearHopperMap"}));
    EXPECT_EQ(b.servitude.Calls(), (Calls{"IndicUseMode " + std::to_string(IN_SERVICE)}));
    EXPECT_EQ(b.session.DispatchedTypes(), (std::vector<int>{0, 1}));
    // Fatal on purpose: front() on an empty list would be undefined behaviour.
    ASSERT_EQ(b.session.queued.size(), 1u);
    EXPECT_EQ(b.session.queued.front().GetUserType(), AUTOMATON_EVT_USERTYPE_END_OF_INTERVENTION);
    EXPECT_EQ(b.automaton->GetState(), STATE_MAINTENANCE_IDLE);
    // The logout reaches the central system with the logon value 0.
    EXPECT_EQ(b.proxy.StatusChanges(), (std::vector<testsupport::RecordingCentralProxy::StatusChange>{{4, 4, 0}}));
}

TEST(MaintenanceInterventionTest, TheRightsUnlockAndLockTheirDevices) {
    // An empty list is an expectation too: no such call may be made. The dispenser lists cover
    // opening and closing together, because they are compared once, after the closing.
    struct Case {
        const char* rights;
        Calls opening;  // the cash service's box calls at opening
        Calls closing;  // and at closing
        Calls tokens;
        Calls cards;
    };
    // Right 221 accepts boxes 5 to 10 at opening and denies the same six at closing. Right 206 is
    // not symmetrical: it denies 2, 3, 4, 11 and 12 at opening but just 2, 3 and 4 at closing.
    // Rights 207 and 208 deny at both ends, box 1 before box 0.
    const Case cases[] = {
        {"221=1,0,60,60\n",
         {"Hopper_AcceptExtraction 5", "Hopper_AcceptExtraction 6", "Hopper_AcceptExtraction 7",
          "Hopper_AcceptExtraction 8", "Hopper_AcceptExtraction 9", "Hopper_AcceptExtraction 10"},
         {"Hopper_DenyExtraction 5", "Hopper_DenyExtraction 6", "Hopper_DenyExtraction 7", "Hopper_DenyExtraction 8",
          "Hopper_DenyExtraction 9", "Hopper_DenyExtraction 10"},
         {},
         {}},
        {"206=1,0,60,60\n",
         {"Hopper_DenyExtraction 2", "Hopper_DenyExtraction 3", "Hopper_DenyExtraction 4", "Hopper_DenyExtraction 11",
          "Hopper_DenyExtraction 12"},
         {"Hopper_DenyExtraction 2", "Hopper_DenyExtraction 3", "Hopper_DenyExtraction 4"},
         {},
         {}},
        {"95=1,0,60,60\n201=1,0,60,60\n",
         {},
         {},
         {"DenyExtraction", "TestFunction 1 12", "DenyExtraction"},
         {"AcceptExtraction", "DenyExtraction"}},
        {"207=1,0,60,60\n208=1,0,60,60\n",
         {"Hopper_DenyExtraction 1", "Hopper_DenyExtraction 0"},
         {"Hopper_DenyExtraction 1", "Hopper_DenyExtraction 0"},
         {},
         {}},
    };
    for (const Case& c : cases) {
        // A new fixture per row, so neither the logs nor the set of unlocked boxes carry over.
        Intervention b(c.rights);
        (void)b.automaton->InitializeAgentTransaction(false);
        Calls boxes;
        // rfind with position 0 can match at the start alone, which makes it a prefix test. It
        // drops the door, mode and supervision calls, which the test without device rights
        // compares.
        for (const std::string& call : b.CashCalls())
            if (call.rfind("Hopper_", 0) == 0) boxes.push_back(call);
        EXPECT_EQ(boxes, c.opening) << c.rights;
        const std::size_t opened = b.cash.Calls().size();
        (void)b.automaton->TerminateAgentTransaction();
        boxes.clear();
        for (const std::string& call : b.CashCalls(opened))
            if (call.rfind("Hopper_", 0) == 0) boxes.push_back(call);
        EXPECT_EQ(boxes, c.closing) << c.rights;
        EXPECT_EQ(b.tokens.Calls(), c.tokens) << c.rights;
        EXPECT_EQ(b.cards.Calls(), c.cards) << c.rights;
        EXPECT_TRUE(b.automaton->UnlockedBoxes().empty()) << c.rights;
    }
}

TEST(MaintenanceInterventionTest, WhatTheInterventionUnlockedIsLockedAgainWhateverTheRightsSay) {
    // The recyclers unlocked by the right, a hopper by a later screen; the closing rights hold none.
    Intervention b("221=1,0,60,60\n");
    (void)b.automaton->InitializeAgentTransaction(false);
    (void)b.automaton->AcceptBoxExtraction(3);
    // Box 3 comes from AcceptBoxExtraction(), boxes 5 to 10 from right 221 at opening.
    EXPECT_EQ(b.automaton->UnlockedBoxes(), (std::set<int>{3, 5, 6, 7, 8, 9, 10}));
    // Overwrites right 221 with empty rights after it has done its unlocking. From here on the
    // closing can know of these boxes only through the set of unlocked ones.
    b.automaton->SetAgentRights(3, 221, AgentFunctionRights{});
    const std::size_t opened = b.cash.Calls().size();
    (void)b.automaton->TerminateAgentTransaction();
    Calls denied;
    for (const std::string& call : b.CashCalls(opened))
        if (call.rfind("Hopper_DenyExtraction", 0) == 0) denied.push_back(call);
    // Ascending box order, not the order of unlocking: box 3 was opened last and is locked first.
    // Each box is denied once.
    EXPECT_EQ(denied, (Calls{"Hopper_DenyExtraction 3", "Hopper_DenyExtraction 5", "Hopper_DenyExtraction 6",
                             "Hopper_DenyExtraction 7", "Hopper_DenyExtraction 8", "Hopper_DenyExtraction 9",
                             "Hopper_DenyExtraction 10"}));
    EXPECT_TRUE(b.automaton->UnlockedBoxes().empty());
}

// The token dispenser's action screen opens it for an agent without the dispenser's right: both
// the end of the intervention and its failure lock it again.
TEST(MaintenanceInterventionTest, TheTokenDispenserOpenedByItsActionScreenIsLockedAtTheEnd) {
    // Both ways out of the intervention must lock the dispenser, so the same steps run for each.
    for (const bool failure : {false, true}) {
        SCOPED_TRACE(failure);
        Intervention b("");
        (void)b.automaton->InitializeAgentTransaction(false);
        (void)b.automaton->EnterState(STATE_MAINTENANCE_TD_ACTION);
        // The starting point of the check: one unlocking, caused by the screen's entry, since this
        // agent holds no right.
        ASSERT_EQ(b.tokens.Count("AcceptExtraction"), 1);
        if (failure)
            (void)b.automaton->BeginEndOfInterventionFailure();
        else
            (void)b.automaton->TerminateAgentTransaction();
        EXPECT_EQ(b.tokens.Count("DenyExtraction"), 1);
    }
}

TEST(MaintenanceInterventionTest, EnteringTheTestModeKeepsTheDoorTheLightsAndTheCentralSystemAsTheyAre) {
    // Right 207 adds a box call to the closing, which shows that the boxes are still locked when
    // the test mode is entered.
    Intervention b("207=1,0,60,60\n");
    (void)b.automaton->InitializeAgentTransaction(false);
    // Set after the opening, so just the closing runs under the test mode.
    b.mode.testMode = true;
    const std::size_t opened = b.cash.Calls().size();
    (void)b.automaton->TerminateAgentTransaction();
    // Compared with an ordinary closing, BoxSecuDenyOpening 0 is missing: the door stays as it is
    // while the maintenance mode still ends.
    EXPECT_EQ(b.CashCalls(opened),
              (Calls{"Hopper_DenyExtraction 1", "SetMaintenanceMode 0", "SuperviseHoppers 0", "ClearHopperMap"}));
    EXPECT_TRUE(b.servitude.Calls().empty());
    EXPECT_TRUE(b.proxy.StatusChanges().empty());
    EXPECT_TRUE(b.trace.Has(CTrace::kInfo,
                            "In TerminateAgentTransaction() - we are switching to mode test no change on lights"));
    EXPECT_EQ(b.session.DispatchedTypes(), (std::vector<int>{0, 1}));
    EXPECT_EQ(b.session.queued.size(), 1u);
}

TEST(MaintenanceInterventionTest, AfterAMainsPowerCutTheClosingPowersTheMachineOff) {
    Intervention b("");
    (void)b.automaton->InitializeAgentTransaction(false);
    // Set after the opening, which therefore runs as usual; the flag changes the closing.
    b.automaton->SetAgentPowerCut(true);
    (void)b.automaton->TerminateAgentTransaction();
    EXPECT_EQ(b.session.powerOffs, 1);
    // The power-off replaces the queued end of the intervention, while the closing session event
    // of type 1 is still dispatched.
    EXPECT_TRUE(b.session.queued.empty());
    EXPECT_EQ(b.session.DispatchedTypes(), (std::vector<int>{0, 1}));
    // Guards the reads below: lastMaintMsg says something about the closing only if message 145
    // was sent.
    ASSERT_GT(b.mmi.Count("SendMaintMsg 145"), 0);
    const MMIMaintMsg& message = b.mmi.lastMaintMsg;
    EXPECT_EQ(message.command, 145);
    EXPECT_EQ(maintmsg::GetInt(message, maintmsg::kFunction), 204);
    EXPECT_EQ(maintmsg::GetInt(message, 416), 202);
}

}  // namespace

namespace {

// Logs both arguments, so the test can match the exact call for error class 4 with value 0.
class ResetCash : public testsupport::FakeApplicationCash {
public:
    void setNumberAutoReset(int errorClass, int value) override {
        Record("setNumberAutoReset " + std::to_string(errorClass) + " " + std::to_string(value));
    }
};

// Ending behind closed doors renews the coin module's automatic resets; an open door or the test
// mode does not. The token-eject flags are cleared either way.
TEST(MaintenanceInterventionTest, TheEndBehindClosedDoorsRenewsTheAutomaticResetsAndClearsTheEjectFlags) {
    struct Case {
        bool doorOpen;
        bool testMode;
        int renewed;
    };
    // The second and third rows each change one condition of the first, so either an open door or
    // the test mode is enough to stop the renewal.
    for (const Case c : {Case{false, false, 1}, Case{true, false, 0}, Case{false, true, 0}}) {
        SCOPED_TRACE(testing::Message() << c.doorOpen << c.testMode);
        Bench b;
        ResetCash cash;
        cash.doorOpen = c.doorOpen;
        // Takes the place of the cash service the bench installs, and must do so before
        // Activate().
        b.mode.components[RORORODUZ_COMP] = &cash;
        Dispenser tokens;
        tokens.cardPrepared = true;
        b.mode.components[CST_DISPENSER_COMP] = &tokens;
        ASSERT_EQ(b.Activate(), AUTOMATON_OK);
        b.mode.testMode = c.testMode;
        // A test token thrown away: the card is kept and a second eject waits for it.
        b.automaton->EjectToken();
        // The first eject has to have trashed a card; otherwise there would be no flags for the
        // end of the intervention to clear.
        ASSERT_EQ(tokens.cardsTrashed, 1);
        (void)b.automaton->BeginEndOfIntervention();
        EXPECT_EQ(cash.Count("setNumberAutoReset 4 0"), c.renewed);
        // Both flags cleared: a kept card's answer is not awaited, and the next eject throws a token away again.
        CKIVEvent kept(CST_DISPENSER_COMP, AUTO_EVENT);
        kept.SetUserType(33);
        (void)b.automaton->TreatAllMediaDispenserAll(kept);
        EXPECT_FALSE(b.Traced(CTrace::kInfo, "TreatAllMediaDispenserAll - DISPENSER_EVT_USERTYPE_RW_KEEPCARD"));
        b.automaton->EjectToken();
        // The count goes from 1 to 2 only if the flag was cleared; with it still set, this eject
        // would wait and the count would stay at 1.
        EXPECT_EQ(tokens.cardsTrashed, 2);
    }
}

}  // namespace
