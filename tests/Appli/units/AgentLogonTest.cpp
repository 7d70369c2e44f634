// The agent's log-on through its ports: the sealed password verdicts, the PIN
// retries and their refused-logon pause, the degraded identifier's white list,
// its attempt limit and the lock-out of an identifier across attempts, the
// degraded password's retries and the buzzer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Appli/src/maintenance/identification/AgentLogon.h"
#include "Appli/src/maintenance/identification/IAgentLogonValues.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Data/AgentAuthorizationData.h"
#include "kivtools/CTrace.h"
#include "mmi/MMICodes.h"
#include "tests/Appli/SaleTestSupport.h"

namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

constexpr std::uint32_t kAbcCheck = 0x1EE4;  // CRC-16/XMODEM of "abc"

// Every port in one, each call noted in order.
class LogonRig : public IAgentLogonScreens,
                 public IAgentLogonDevices,
                 public IAgentLogonHost,
                 public IAgentLogonValues {
public:
    // The rig passes itself as four of the ports and the clock captures its address, so it must
    // stay where it was built. The clock reads the now member at each call, which lets a test move
    // time forward without waiting.
    LogonRig() {
        profile.agentType = 3;
        profile.passwordCheck = kAbcCheck;
        AgentLogonPorts ports;
        ports.screens = this;
        ports.devices = this;
        ports.host = this;
        ports.application = this;
        ports.trace = &trace;
        ports.now = [this] { return now; };
        logon = std::make_unique<AgentLogon>(ports, 1500ms);
    }

    void ShowOutOfService() override { Note("OutOfService"); }
    void ShowIdentification(int mode) override { Note("Identification " + std::to_string(mode)); }
    void ShowIdentifierEntry() override { Note("IdentifierEntry"); }
    void SendIdentificationCommand(bool retry) override { Note(retry ? "Command retry" : "Command"); }
    // The call list shows only the number, but an accepted record is kept whole: its seal must
    // come back unchanged for the logon to take the answer. A refused password keeps no record.
    void PostVerdict(bool accepted, const MMIAnswerRecord& record) override {
        Note(accepted ? "Verdict ok " + std::to_string(record.number) : "Verdict error");
        if (accepted) verdicts.push_back(record);
    }

    void ReportLogon(std::int32_t value) override { Note("Report " + std::to_string(value)); }
    void CountRefusedLogon() override { Note("Refused"); }
    LogonBuzzer SwitchBuzzer(bool on) override {
        Note(on ? "Buzzer on" : "Buzzer off");
        return LogonBuzzer::kSwitched;
    }
    void HoldPolling() override { Note("HoldPolling"); }
    bool HasWhiteList() override { return whiteList; }
    // An unlisted agent gets 1 and is left untouched. The listed one gets level 7 and PIN 1234,
    // which then appear in "Prepare 5 7 1234".
    int CheckWhiteList(AgentAuthorizationData& agent) override {
        Note("WhiteList " + std::to_string(agent.GetAgentId()));
        if (agent.GetAgentId() != listedAgent) return 1;
        agent.SetAccessLevel(7);
        agent.SetPin(1234);
        return 0;
    }

    // State changes go to the state member and not to the call list, so the expected lists never
    // mention them.
    void Enter(int next) override { state = next; }
    void Settle(int next) override { state = next; }
    // Read afresh at each call, so a test that changes the profile midway affects the next
    // password.
    MaintenanceAgentProfile Agent() override { return profile; }
    void ServeAgentType(std::int32_t type) override { Note("Serve " + std::to_string(type)); }
    void AskPassword() override { Note("AskPassword"); }
    // Returns a move, so a test can tell a verdict that logged on from a refused one by the step
    // alone.
    MaintenanceStep LogOn(bool degraded) override {
        Note(degraded ? "LogOn degraded" : "LogOn");
        return MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE);
    }
    void EndDegradedIdentification() override { Note("EndDegradedIdentification"); }
    void EndDegradedSession() override { Note("EndDegradedSession"); }
    void ArmInactivity(std::uint32_t ms) override { Note("Arm " + std::to_string(ms)); }
    void DisarmInactivity() override { Note("Disarm"); }
    // The continuation is held until EndPause, so a test can check what is done before the pause
    // apart from what is done after it. A new pause replaces one still held.
    MaintenanceStep AfterPause(std::chrono::milliseconds pause, std::function<MaintenanceStep()> then) override {
        Note("Pause " + std::to_string(pause.count()));
        paused = std::move(then);
        return MaintenanceStep::Stay();
    }

    int GetSpsLogonFailedValue() const override { return 9; }
    int GetPinEntryRetries() const override { return pinRetries; }
    // In milliseconds, unlike the degraded time-out below: 30000 is armed as it is, while 60
    // becomes "Arm 60000" and is also the lock-out time of an identifier.
    std::int32_t GetPinEntryTimeout() const override { return 30000; }
    int GetDegradedIdentificationRetries() const override { return degradedRetries; }
    int GetDegradedIdentificationTimeout() const override { return 60; }
    // The arguments are noted before the answer, so a missing profile still shows its "Prepare"
    // entry. The logon goes on with 2 and counts 3 as a failure.
    int PrepareAgentIdentificationDEG(int agentId, int, int level, int pin) override {
        Note("Prepare " + std::to_string(agentId) + " " + std::to_string(level) + " " + std::to_string(pin));
        return profileFound ? 2 : 3;
    }

    void Note(std::string call) { calls.push_back(std::move(call)); }
    // Hands over the calls and empties the list, so each check sees only what happened since the
    // last one.
    Strings Fresh() { return std::exchange(calls, {}); }
    // The held function is taken out before it runs, so one that asks for another pause does not
    // have it wiped afterwards. A pause must be pending: calling an empty std::function throws.
    MaintenanceStep EndPause() { return std::exchange(paused, nullptr)(); }

    // Only the key is sent; the verdict it causes waits in verdicts until Answer brings it back.
    MaintenanceStep Key(const std::string& text, int screenState) {
        MMIScreenEvent screen;
        screen.code = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
        screen.typed = text;
        return On(screen, screenState);
    }
    // Without a record the answer carries a default one with no seal, which is how the forged
    // verdict is made.
    MaintenanceStep Answer(std::int16_t code, int screenState, const MMIAnswerRecord& record = {}) {
        MMIScreenEvent screen;
        screen.code = code;
        screen.record = record;
        return On(screen, screenState);
    }
    MaintenanceStep On(const MMIScreenEvent& screen, int screenState) {
        switch (screenState) {
            case STATE_MAINTENANCE_IDENTIFICATION:
                return logon->OnIdentificationScreen(screen);
            case STATE_MAINTENANCE_IDENTIFICATION_DEGRADED:
                return logon->OnDegradedIdentificationScreen(screen);
            default:
                return logon->OnDegradedPasswordScreen(screen);
        }
    }
    // The identifier keyed and its posted verdict taken back.
    MaintenanceStep KeyIdentifier(int agent) {
        (void)Key(std::to_string(agent), STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
        // Uses the newest accepted verdict, so the key just sent must have posted one; otherwise
        // an older record would be answered, or the vector would be empty.
        return Answer(E_PASSWORD_OK, STATE_MAINTENANCE_IDENTIFICATION_DEGRADED, verdicts.back());
    }
    // The password keyed and the verdict posted for it answered.
    MaintenanceStep KeyPassword(const std::string& text, int screenState) {
        (void)Key(text, screenState);
        // The prefix test on the last call decides which answer to send, so the verdict must be
        // the last thing the key caused to be noted.
        const bool accepted = !calls.empty() && calls.back().rfind("Verdict ok", 0) == 0;
        return accepted ? Answer(E_PASSWORD_OK, screenState, verdicts.back()) : Answer(E_PASSWORD_ERROR, screenState);
    }

    saletest::TraceRecorder trace;
    std::unique_ptr<AgentLogon> logon;
    MaintenanceAgentProfile profile;
    Strings calls;
    std::vector<MMIAnswerRecord> verdicts;
    std::function<MaintenanceStep()> paused;
    platform::TimePoint now = platform::TimePoint{} + std::chrono::hours(1);
    int state = 0;
    // A limit of 3 allows two wrong entries to be asked again; the third ends the attempt. The
    // degraded limit counts the same way.
    int pinRetries = 3;
    int degradedRetries = 3;
    int listedAgent = 5;
    bool whiteList = true;
    bool profileFound = true;
};

TEST(AgentLogonTest, OnlyAVerdictThisLogonPostedLogsOnAndOnlyOnce) {
    LogonRig rig;
    rig.logon->BeginIdentification();
    EXPECT_EQ(rig.Key("abc", STATE_MAINTENANCE_IDENTIFICATION), MaintenanceStep::Stay());
    ASSERT_EQ(rig.Fresh(), Strings{"Verdict ok 0"});
    const MMIAnswerRecord sealed = rig.verdicts.back();
    // A forged verdict (no seal) and the sealed one taken back twice: only the first logs on.
    EXPECT_EQ(rig.Answer(E_PASSWORD_OK, STATE_MAINTENANCE_IDENTIFICATION), MaintenanceStep::Stay());
    EXPECT_TRUE(rig.trace.Has(
        CTrace::kWarning, "TreatAllMMIAll - E_PASSWORD_OK not posted by the maintenance automaton refused - State[2]"));
    // The refused forgery did not use up the real verdict: the sealed record still logs on here,
    // and its second use just below only stays.
    EXPECT_EQ(rig.Answer(E_PASSWORD_OK, STATE_MAINTENANCE_IDENTIFICATION, sealed),
              MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    EXPECT_EQ(rig.Answer(E_PASSWORD_OK, STATE_MAINTENANCE_IDENTIFICATION, sealed), MaintenanceStep::Stay());
    EXPECT_EQ(rig.Fresh(), Strings{"LogOn"});
    // Keys typed ahead of their verdicts each have their seal.
    (void)rig.Key("abc", STATE_MAINTENANCE_IDENTIFICATION);
    (void)rig.Key("abc", STATE_MAINTENANCE_IDENTIFICATION);
    const std::vector<MMIAnswerRecord> ahead(rig.verdicts.end() - 2, rig.verdicts.end());
    // The later verdict is answered first and the earlier one still works, so taking one seal must
    // not cancel the other.
    EXPECT_TRUE(rig.Answer(E_PASSWORD_OK, STATE_MAINTENANCE_IDENTIFICATION, ahead[1]).Moves());
    EXPECT_TRUE(rig.Answer(E_PASSWORD_OK, STATE_MAINTENANCE_IDENTIFICATION, ahead[0]).Moves());
    // A wrong password, and any password without a profile, is refused; no text or check value is traced.
    rig.Fresh();
    (void)rig.Key("abd", STATE_MAINTENANCE_IDENTIFICATION);
    // Without an agent type even the right password is refused.
    rig.profile.agentType = 0;
    (void)rig.Key("abc", STATE_MAINTENANCE_IDENTIFICATION);
    EXPECT_EQ(rig.Fresh(), (Strings{"Verdict error", "Verdict error"}));
    // The list covers both passwords typed and the check value in hexadecimal and decimal, since
    // 0x1EE4 is 7908.
    for (const auto& [level, text] : rig.trace.lines)
        for (const char* secret : {"abc", "abd", "1EE4", "7908"}) EXPECT_EQ(text.find(secret), std::string::npos);
}

TEST(AgentLogonTest, WrongPinsAskAgainUntilTheLimitEndsTheInterventionAfterThePause) {
    LogonRig rig;
    rig.logon->BeginIdentification();
    for (int attempt = 1; attempt < 3; ++attempt) {
        EXPECT_EQ(rig.KeyPassword("abd", STATE_MAINTENANCE_IDENTIFICATION), MaintenanceStep::Stay());
        // The old inactivity time is disarmed before the new 30 seconds are armed, and the
        // identification is shown again last.
        EXPECT_EQ(rig.Fresh(), (Strings{"Verdict error", "Disarm", "OutOfService", "Arm 30000", "Identification 2"}));
    }
    EXPECT_EQ(rig.KeyPassword("abd", STATE_MAINTENANCE_IDENTIFICATION), MaintenanceStep::Stay());
    // At the limit nothing is armed or shown again. The refusal is counted and reported only once
    // the pause has ended.
    EXPECT_EQ(rig.Fresh(), (Strings{"Verdict error", "Disarm", "Pause 1500"}));
    EXPECT_EQ(rig.EndPause(), MaintenanceStep::To(STATE_MAINTENANCE_END_OF_INTERVENTION_FAILURE));
    EXPECT_EQ(rig.Fresh(), (Strings{"Refused", "Report 9"}));
    // A new identification counts again; cancel ends it.
    rig.logon->BeginIdentification();
    // Had the three earlier failures still counted, this one would end the intervention instead of
    // asking again.
    EXPECT_EQ(rig.KeyPassword("abd", STATE_MAINTENANCE_IDENTIFICATION), MaintenanceStep::Stay());
    EXPECT_EQ(rig.Fresh().back(), "Identification 2");
    EXPECT_EQ(rig.Answer(E_PASSWORD_CANCEL, STATE_MAINTENANCE_IDENTIFICATION),
              MaintenanceStep::To(STATE_MAINTENANCE_END_OF_INTERVENTION_FAILURE));
}

TEST(AgentLogonTest, AListedIdentifierIsAskedItsPasswordAndLogsOnDegraded) {
    LogonRig rig;
    rig.logon->BeginDegradedIdentification();
    EXPECT_EQ(rig.state, STATE_MAINTENANCE_IDENTIFICATION_DEGRADED);
    EXPECT_EQ(rig.Fresh(), (Strings{"Disarm", "Arm 60000", "Command", "IdentifierEntry"}));
    EXPECT_EQ(rig.KeyIdentifier(5), MaintenanceStep::Stay());
    // The white list is asked before the profile is prepared, and the password only once the agent
    // type is served. The number 5 is the identifier carried back by the verdict's record.
    EXPECT_EQ(rig.Fresh(),
              (Strings{"Verdict ok 5", "WhiteList 5", "HoldPolling", "Prepare 5 7 1234", "Serve 3", "AskPassword"}));
    EXPECT_EQ(rig.state, STATE_MAINTENANCE_PASSWORD_DEGRADED);
    EXPECT_EQ(rig.logon->DegradedAgentId(), 5);
    EXPECT_EQ(rig.KeyPassword("abc", STATE_MAINTENANCE_PASSWORD_DEGRADED),
              MaintenanceStep::To(STATE_MAINTENANCE_PERIPH_STATE));
    EXPECT_EQ(rig.Fresh(), (Strings{"Verdict ok 0", "LogOn degraded"}));
    // Called by hand, because the rig's LogOn only notes the call and moves; this is the step that
    // switches the buzzer off.
    rig.logon->DegradedLoggedOn();
    EXPECT_EQ(rig.Fresh(), Strings{"Buzzer off"});
    EXPECT_TRUE(rig.trace.Has(CTrace::kDebug, "LogInSuccess_BuzzerOff - Success"));
}

TEST(AgentLogonTest, RefusedIdentifiersRetryUntilTheAttemptsLimitEndsIt) {
    LogonRig rig;
    rig.logon->BeginDegradedIdentification();
    rig.Fresh();
    // Identifiers 101 and 102 are not the listed 5, so both are reported and asked again; 103 is
    // the third failure and ends the attempt.
    for (int attempt = 1; attempt < 3; ++attempt) {
        EXPECT_EQ(rig.KeyIdentifier(100 + attempt), MaintenanceStep::Stay());
        EXPECT_EQ(rig.Fresh(),
                  (Strings{"Verdict ok " + std::to_string(100 + attempt), "WhiteList " + std::to_string(100 + attempt),
                           "Report 9", "Command retry", "OutOfService", "Identification 4"}));
    }
    EXPECT_EQ(rig.KeyIdentifier(103), MaintenanceStep::Stay());
    EXPECT_EQ(rig.Fresh(), (Strings{"Verdict ok 103", "WhiteList 103", "Report 9", "EndDegradedSession", "Buzzer on",
                                    "EndDegradedIdentification"}));
    EXPECT_TRUE(rig.trace.Has(CTrace::kError, "In LogonIDFailure() - Error : Identification Max Try Reached  - 3"));
    // A listed agent without a profile counts as a failure, its attempt counted from there.
    rig.logon->BeginDegradedIdentification();
    (void)rig.KeyIdentifier(101);
    rig.profileFound = false;
    rig.Fresh();
    // Identifier 101 was the first failure of this attempt and 5, listed but without a profile, is
    // the second. Two are under the limit of 3, so the identifier is asked again.
    EXPECT_EQ(rig.KeyIdentifier(5), MaintenanceStep::Stay());
    EXPECT_EQ(rig.Fresh(), (Strings{"Verdict ok 5", "WhiteList 5", "HoldPolling", "Prepare 5 7 1234", "Report 9",
                                    "Command retry", "OutOfService", "Identification 4"}));
    // Without the parameters nothing is asked.
    rig.whiteList = false;
    // The identifier comes back unchanged and no port is called.
    EXPECT_EQ(rig.logon->CheckDegradedIdentifier(5), 5);
    EXPECT_TRUE(rig.Fresh().empty());
    EXPECT_TRUE(rig.trace.Has(CTrace::kError, "In TreatDegradedLogonId() - m_pParameters is null"));
}

TEST(AgentLogonTest, AnIdentifierThatReachedTheLimitIsRefusedInEveryAttemptUntilTheTimeOut) {
    LogonRig rig;
    // With a limit of 2, the second wrong password both ends the attempt and locks the identifier
    // out.
    rig.degradedRetries = 2;
    rig.logon->BeginDegradedIdentification();
    (void)rig.KeyIdentifier(5);
    // Two wrong passwords: the first asks again after the pause, the second ends the attempt and locks 5 out.
    EXPECT_EQ(rig.KeyPassword("abd", STATE_MAINTENANCE_PASSWORD_DEGRADED), MaintenanceStep::Stay());
    EXPECT_EQ(rig.EndPause(), MaintenanceStep::To(STATE_MAINTENANCE_PASSWORD_DEGRADED));
    rig.Fresh();
    EXPECT_EQ(rig.KeyPassword("abd", STATE_MAINTENANCE_PASSWORD_DEGRADED), MaintenanceStep::Stay());
    // The session ends before the pause; the refusal, the report and the buzzer wait until it is
    // over.
    EXPECT_EQ(rig.Fresh(), (Strings{"Verdict error", "EndDegradedSession", "Pause 1500"}));
    EXPECT_EQ(rig.EndPause(), MaintenanceStep::To(STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION));
    EXPECT_EQ(rig.Fresh(), (Strings{"Refused", "Report 9", "Buzzer on"}));
    EXPECT_TRUE(
        rig.trace.Has(CTrace::kWarning, "LogonIDFailure - agent 5 refused for 60 s: too many failed degraded logons"));
    // A new attempt: 5 is refused without the white list, another identifier is asked.
    rig.logon->BeginDegradedIdentification();
    rig.Fresh();
    (void)rig.KeyIdentifier(5);
    // No "WhiteList 5" appears, so the lock-out is tested first, and it outlives the new attempt.
    // The refusal still counts as a failure of that attempt.
    EXPECT_EQ(rig.Fresh(), (Strings{"Verdict ok 5", "Report 9", "Command retry", "OutOfService", "Identification 4"}));
    rig.now += 59s;
    (void)rig.KeyIdentifier(5);
    // The second call, after the verdict, tells the cases apart: "Report 9" is a refusal,
    // "WhiteList 5" a real check. At 59 of the 60 seconds it is still refused.
    EXPECT_EQ(rig.Fresh()[1], "Report 9");
    // Once the time-out has passed it is asked again.
    rig.now += 2s;
    // The clock now stands at 61 seconds, past the 60. A new attempt is begun because the two
    // refusals above have used up the limit of 2.
    rig.logon->BeginDegradedIdentification();
    rig.Fresh();
    (void)rig.KeyIdentifier(5);
    EXPECT_EQ(rig.Fresh()[1], "WhiteList 5");
    EXPECT_EQ(rig.state, STATE_MAINTENANCE_PASSWORD_DEGRADED);
}

TEST(AgentLogonTest, CancelEndsEachScreenAndOtherCodesChangeNothing) {
    const struct {
        int state;
        int next;
        Strings calls;
    } cases[] = {
        {STATE_MAINTENANCE_IDENTIFICATION, STATE_MAINTENANCE_END_OF_INTERVENTION_FAILURE, {"Disarm"}},
        {STATE_MAINTENANCE_IDENTIFICATION_DEGRADED,
         STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION,
         {"Disarm", "EndDegradedSession"}},
        {STATE_MAINTENANCE_PASSWORD_DEGRADED,
         STATE_MAINTENANCE_END_OF_DEGRADED_INTERVENTION,
         {"Disarm", "EndDegradedSession"}},
    };
    for (const auto& c : cases) {
        // A new rig for each row, with no Begin call: the screens must answer cancel even when no
        // identification was started.
        LogonRig rig;
        for (const std::int16_t code : {std::int16_t{E_MAINTENANCE}, std::int16_t{E_BUTTON_SELECTED},
                                        std::int16_t{E_EP_BLACKLIST}, std::int16_t{999}})
            EXPECT_EQ(rig.Answer(code, c.state), MaintenanceStep::Stay()) << c.state << " " << code;
        // The four other codes must leave no trace in the calls, so the list compared after the
        // cancel is the cancel's alone.
        EXPECT_TRUE(rig.Fresh().empty()) << c.state;
        EXPECT_EQ(rig.Answer(E_PASSWORD_CANCEL, c.state), MaintenanceStep::To(c.next)) << c.state;
        // Every cancel disarms the timer first; only the two degraded screens also have a degraded
        // session to end.
        EXPECT_EQ(rig.Fresh(), c.calls) << c.state;
    }
}

}  // namespace
