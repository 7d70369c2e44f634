// The agent's exits through their ports: each confirmation acts only with its
// function's right, in order the command, the screen, the shutdown recorded
// and the session's end; the keys post the confirmation or the way back.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/systemcontrol/AgentExits.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/SystemControlHost.h"
#include "mmi/MMICodes.h"

namespace {

// Every call of every port, in one order.
class ExitRecorder : public IAgentExitCommands,
                     public IAgentExitScreens,
                     public IAgentExitSession,
                     public ISystemControlHost,
                     public IAgentTimer {
public:
    // Numbers are kept in decimal, so SendCommand(190, 72) reads "command 190 72" and a wrong
    // code, function or order fails the list comparison.
    void SendCommand(std::int32_t command, int function) override {
        Add("command " + std::to_string(command) + " " + std::to_string(function));
    }
    void SendPowerOff() override { Add("power off"); }
    void SendOutOfService() override { Add("out of service"); }
    void ShowOsAccess(int step) override { Add("os access " + std::to_string(step)); }
    void ShowReboot(int step) override { Add("reboot " + std::to_string(step)); }
    void ShowShutdown(int step) override { Add("shutdown " + std::to_string(step)); }
    void RecordShutdown(int shutdown) override { Add("record " + std::to_string(shutdown)); }
    void EndSession() override { Add("session end"); }
    // Asking for a right leaves no entry, so a refused exit can be checked by an empty call list.
    // The right's text is ignored: only the function number is looked up.
    bool Granted(int function, const char*) override { return granted.count(function) != 0; }
    void ShowManagementMenu() override { Add("management menu"); }
    // The event is noted but not delivered, so a test hands the posted code to the handler itself
    // when it wants the next step.
    void PostScreenEvent(std::int16_t code) override { Add("post " + std::to_string(code)); }
    void Relaunch(int function) override { Add("timer " + std::to_string(function)); }
    void Add(std::string call) { calls.push_back(std::move(call)); }
    // Empty at the start, so no function has its right until a test puts it here.
    std::set<int> granted;
    std::vector<std::string> calls;
};

MMIScreenEvent ExitScreen(std::int16_t code, std::string typed = {}) {
    MMIScreenEvent screen;
    screen.code = code;
    screen.typed = std::move(typed);
    return screen;
}

class AgentExitsTest : public ::testing::Test {
protected:
    // The ports are filled by position, so a change in the order of AgentExitPorts must be
    // followed here. Only the screens, the second port, can be left out; the last one stays null
    // in both cases.
    AgentExitPorts Ports(bool withScreens) {
        return AgentExitPorts{&recorder, withScreens ? &recorder : nullptr, &recorder, &recorder, &recorder, nullptr};
    }
    // Declared before exits because members are built in order and Ports() hands out its address
    // converted to the port interfaces.
    ExitRecorder recorder;
    AgentExits exits{Ports(true)};
};

using Handler = MaintenanceStep (AgentExits::*)(const MMIScreenEvent&);

// Each row runs three times: with no right, with another function's right, then with its own. Only
// the third may leave calls.
TEST_F(AgentExitsTest, AConfirmationWithItsRightSendsTheCommandShowsTheScreenRecordsTheShutdownAndEndsTheSession) {
    // Reboot and shutdown share the confirmation code and expect the same command with 71; the
    // handler, the right, the screen and the recorded value, 2 against 3, tell them apart. The
    // power cut records 3 too, but expects no screen and no numbered command.
    const struct {
        const char* name;
        Handler handler;
        std::int16_t confirmation;
        int function;
        std::vector<std::string> calls;
    } cases[] = {
        {"shell",
         &AgentExits::OnOsAccessScreen,
         E_OS_ACCESS,
         AgentExits::kOsAccessFunction,
         {"command " + std::to_string(E_OS_ACCESS_WAIT) + " 72", "os access 2", "record 1", "session end"}},
        {"reboot",
         &AgentExits::OnRebootScreen,
         E_CONFIRM_REBOOT,
         AgentExits::kRebootFunction,
         {"command " + std::to_string(E_OS_REBOOT_IN_PROGRESS) + " 71", "reboot 2", "out of service", "record 2",
          "session end"}},
        {"shutdown",
         &AgentExits::OnShutdownScreen,
         E_CONFIRM_REBOOT,
         AgentExits::kShutdownFunction,
         {"command " + std::to_string(E_OS_REBOOT_IN_PROGRESS) + " 71", "shutdown 2", "out of service", "record 3",
          "session end"}},
        {"power cut",
         &AgentExits::OnPowerCutScreen,
         E_POWER_OFF_CONFIRMATION,
         AgentExits::kPowerCutFunction,
         {"power off", "record 3", "session end"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One recorder serves all the rows, so the rights and calls of the row before must go
        // first.
        recorder.granted.clear();
        recorder.calls.clear();
        // The step is Stay for a refused exit and for a completed one, so only the recorded calls
        // show which happened.
        EXPECT_EQ((exits.*c.handler)(ExitScreen(c.confirmation)), MaintenanceStep::Stay());
        EXPECT_TRUE(recorder.calls.empty()) << "no right, no exit";
        // Another function's right does not count.
        recorder.granted = {c.function == AgentExits::kRebootFunction ? AgentExits::kShutdownFunction
                                                                      : AgentExits::kRebootFunction};
        EXPECT_EQ((exits.*c.handler)(ExitScreen(c.confirmation)), MaintenanceStep::Stay());
        EXPECT_TRUE(recorder.calls.empty());
        recorder.granted = {c.function};
        EXPECT_EQ((exits.*c.handler)(ExitScreen(c.confirmation)), MaintenanceStep::Stay());
        // The two refused passes left the list empty, so it holds this pass alone and is compared
        // whole, order included.
        EXPECT_EQ(recorder.calls, c.calls);
    }
}

TEST_F(AgentExitsTest, WithoutTheMaintenanceScreensAnExitShowsNothingAndSendsNoServiceStatus) {
    // A second object on the same recorder, built with a null screens port; the fixture's own
    // exits plays no part.
    AgentExits bare{Ports(false)};
    recorder.granted = {AgentExits::kRebootFunction};
    bare.BeginReboot();
    EXPECT_EQ(bare.OnRebootScreen(ExitScreen(E_CONFIRM_REBOOT)), MaintenanceStep::Stay());
    // The list runs from the entry to the confirmation. Against a reboot with screens, "reboot 0",
    // "reboot 2" and "out of service" are gone, while the commands, the timer, the record and the
    // session's end stay in order.
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"command 110 71", "timer 71",
                                                        "command " + std::to_string(E_OS_REBOOT_IN_PROGRESS) + " 71",
                                                        "record 2", "session end"}));
}

TEST_F(AgentExitsTest, TheEntriesAskTheQuestionAndTheKeysPostTheConfirmationOrTheWayBack) {
    exits.BeginOsAccess();
    exits.BeginReboot();
    exits.BeginShutdown();
    // No right has been granted, so asking the question needs none. Each entry sends its command,
    // shows its screen, then arms its timer; shutdown sends 71 like reboot but arms 73.
    EXPECT_EQ(recorder.calls,
              (std::vector<std::string>{"command 190 72", "os access 1", "timer 72", "command 110 71", "reboot 0",
                                        "timer 71", "command 110 71", "shutdown 0", "timer 73"}));
    const struct {
        Handler handler;
        std::int16_t confirmation;
    } screens[] = {{&AgentExits::OnOsAccessScreen, E_OS_ACCESS},
                   {&AgentExits::OnRebootScreen, E_CONFIRM_REBOOT},
                   {&AgentExits::OnShutdownScreen, E_CONFIRM_REBOOT}};
    for (const auto& s : screens) {
        SCOPED_TRACE(s.confirmation);
        recorder.calls.clear();
        const std::int16_t key = MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD);
        EXPECT_EQ((exits.*s.handler)(ExitScreen(key, "1")), MaintenanceStep::Stay());
        EXPECT_EQ((exits.*s.handler)(ExitScreen(key, "2")), MaintenanceStep::Stay());
        EXPECT_EQ((exits.*s.handler)(ExitScreen(key, "")), MaintenanceStep::Stay());
        // Only "1" posts the confirmation; "2" and an empty entry both post the way back, so a key
        // pressed without text does not confirm.
        EXPECT_EQ(recorder.calls, (std::vector<std::string>{"post " + std::to_string(s.confirmation),
                                                            "post " + std::to_string(E_KIV_MANAGEMENT),
                                                            "post " + std::to_string(E_KIV_MANAGEMENT)}));
        // This is the code the keys above posted, now handed over by the test: it shows the
        // management menu and moves, where escape leads to the system control menu instead.
        EXPECT_EQ((exits.*s.handler)(ExitScreen(E_KIV_MANAGEMENT)),
                  MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
        EXPECT_EQ(recorder.calls.back(), "management menu");
        EXPECT_EQ((exits.*s.handler)(ExitScreen(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD))),
                  MaintenanceStep::To(STATE_MAINTENANCE_SYSTEM_CONTROL_MENU));
    }
    EXPECT_EQ(exits.OnPowerCutScreen(ExitScreen(E_POWER_OFF_DENY)),
              MaintenanceStep::To(STATE_MAINTENANCE_END_OF_INTERVENTION));
    // Typing "1" here gives no move; the other three screens post their confirmation for the same
    // key.
    EXPECT_EQ(exits.OnPowerCutScreen(ExitScreen(MMICode(KIVMMI_EVT_USERTYPE_KEYBOARD), "1")), MaintenanceStep::Stay());
}

}  // namespace
