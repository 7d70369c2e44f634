// The user-interface component on a test installation: it starts the
// user-interface program's stand-in from the program folder, connects to it,
// and the answers become events at the dispatcher.
#include "mmi/CKIVMMI.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "mmi/CMMIFactory.h"
#include "mmi/MMICodes.h"
#include "platform/Process.h"
#include "sim/control/ControlClient.h"
#include "tests/mmi/ComponentFixture.h"
#include "tests/mmi/MmiPeerSupport.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/TestRoot.h"

namespace {

using namespace std::chrono_literals;
using mmitest::ComponentTest;
using testsupport::WaitFor;

TEST_F(ComponentTest, StartsTheProgramConnectsAndPostsItsAnswers) {
    StartComponent();
    ASSERT_TRUE(Connected());
    EXPECT_TRUE(WaitFor([&] { return !mmitest::LoggedLines(root).empty(); }));
    EXPECT_EQ(mmitest::LoggedLines(root).front(), "# connected");
    // Comparing the whole list proves that exactly one copy runs and that it is the one the
    // component started.
    EXPECT_EQ(platform::FindProcessesByName("KIV_MMI.exe"), std::vector<pid_t>{component->UiProgramPid()});
    ASSERT_EQ(Control("send <S><Panel ID=\"9999\"><KeyBoard ID=\"ESC\"/></Panel></S>"), "ok");
    EXPECT_TRUE(Sees(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)));
    // A document the component sends is answered from the script.
    EXPECT_GT(component->Link().Send("{\"ID\":\"Hello\"}"), 0);
    EXPECT_TRUE(Sees(MMICode(KIVMMI_EVT_USERTYPE_SCREEN_TOUCHED)));
    EXPECT_TRUE(component->LabelPaths().empty()) << "no parameters component: no language passes";
}

TEST_F(ComponentTest, EndsACopyLeftRunningBeforeItStartsItsOwn) {
    // The stale copy gets a port of its own, so the component cannot reach it by chance; it can be
    // found by process name only.
    const platform::StartResult stale =
        platform::StartDetached("KIV_MMI.exe", {"--port", std::to_string(mmitest::FreePort())}, {});
    ASSERT_TRUE(stale.Ok()) << stale.error;
    // The stale copy must be visible by name before the component starts, or there would be
    // nothing for it to find and end.
    ASSERT_TRUE(WaitFor([&] { return platform::FindProcessesByName("KIV_MMI.exe").size() == 1; }));
    StartComponent();
    ASSERT_TRUE(Connected());
    EXPECT_NE(component->UiProgramPid(), stale.pid);
    EXPECT_TRUE(WaitFor(
        [&] { return platform::FindProcessesByName("KIV_MMI.exe") == std::vector<pid_t>{component->UiProgramPid()}; }));
}

TEST_F(ComponentTest, WithoutTheProgramItKeepsTryingUntilItIsStopped) {
    // With the program file gone no process can start: the component still counts as alive, but
    // has no link and reports process id -1.
    std::filesystem::remove(root.Bin() / "KIV_MMI");
    StartComponent();
    EXPECT_TRUE(WaitFor([&] { return component->IsAlive(); }));
    EXPECT_FALSE(component->Link().IsConnected());
    EXPECT_EQ(component->UiProgramPid(), -1);
    component.reset();  // the start thread ends with the component
}

TEST_F(ComponentTest, ALostLinkRaisesItsAlarmUntilTheProgramStartedAgainIsConnected) {
    root.WriteFile("Data/Parameters/KIVMMI.ini", "[KIVMMI Component]\nUI Restart Pause=20\n");
    // Subscribed before the start, so that the clearing event of the first link-up is not missed.
    CDispatcher::GetInstance().Subscribe(KIVMMI_COMP, ALARM_EVENT, &recorder);
    // Lists the states of the link alarm in the order they were posted: 1 is raised, 0 is cleared.
    // Other alarms are filtered out.
    const auto alarms = [&] {
        std::vector<std::int16_t> states;
        for (const auto& event : recorder.Of(ALARM_EVENT))
            if (event.source == KIVMMI_COMP && event.userType == kUiLinkAlarm) states.push_back(event.status);
        return states;
    };
    StartConnected();
    ASSERT_TRUE(WaitFor([&] { return alarms() == std::vector<std::int16_t>{0}; })) << "cleared at the link-up";
    const pid_t first = component->UiProgramPid();
    // SIGKILL cannot be caught, so the program ends without any closing step of its own.
    ASSERT_EQ(kill(first, SIGKILL), 0);
    EXPECT_TRUE(WaitFor([&] { return alarms().size() >= 2; }));
    // Both conditions are needed: just after the kill the old link may still count as connected,
    // and a new process id alone does not mean a link.
    EXPECT_TRUE(WaitFor([&] { return component->Link().IsConnected() && component->UiProgramPid() != first; }));
    EXPECT_TRUE(WaitFor([&] { return alarms() == std::vector<std::int16_t>{0, 1, 0}; }));
    EXPECT_EQ(platform::FindProcessesByName("KIV_MMI.exe"), std::vector<pid_t>{component->UiProgramPid()});
    // The new link carries the answers.
    ASSERT_EQ(Control("send <S><Panel ID=\"9999\"><KeyBoard ID=\"ESC\"/></Panel></S>"), "ok");
    EXPECT_TRUE(Sees(MMICode(KIVMMI_EVT_ESCAPE_KEYBOARD)));
}

TEST_F(ComponentTest, TheOlderEntriesAnswerZeroAndTheFactoryMakesTheComponent) {
    StartComponent();
    MMIUserMsg user;
    user.command = E_KIV_SELECTION;
    EXPECT_EQ(component->SendUserMsg(&user), 0);
    EXPECT_EQ(component->SendMaintMsg(nullptr), 0);
    EXPECT_EQ(component->SendGenericMsg(nullptr), 0);
    EXPECT_EQ(component->DisplayTransactionEnd(0, 0, 20, 0, 3, 0), 0);
    std::uint8_t data[4] = {1, 2, 3, 4};
    // The event arrives under the number it was posted with, without passing through the
    // user-interface program.
    EXPECT_TRUE(component->PostMMIEvent(E_TEST_COIN, 0, data, sizeof data));
    EXPECT_TRUE(Sees(E_TEST_COIN));
    CMMIFactory factory;
    ComponentPtr made = factory.Create(KIVMMI_COMP);
    // The cast succeeds only if the factory made this concrete type, not merely some component.
    EXPECT_NE(dynamic_cast<CKIVMMI*>(made.get()), nullptr);
}

}  // namespace
