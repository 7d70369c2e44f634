// The software versions' screen through its ports: the entry asks the version
// store and sends the list naming its file, or opens the operation data menu
// when the name does not fit; the screen's keys go back, show it again or
// relaunch the agent's timer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Appli/src/maintenance/IMaintenanceVersions.h"
#include "Appli/src/maintenance/MaintenanceState.h"
#include "Appli/src/maintenance/systemcontrol/AgentTimer.h"
#include "Appli/src/maintenance/systemcontrol/SoftwareVersions.h"
#include "mmi/MMICodes.h"

namespace {

using VersionCalls = std::vector<std::string>;

struct VersionRecorder : ISoftwareVersionScreens, IMaintenanceVersions, IAgentTimer {
    std::string TemporaryName() override { return name; }
    bool NameFits(const std::string& file) override { return file.size() < 8; }
    void SendVersionList(const std::string& file) override { calls.push_back("list " + file); }
    void ShowOperationDataMenu() override { calls.push_back("operation data menu"); }
    void ShowManagementMenu() override { calls.push_back("management menu"); }
    int GetVersionMap(VersionMap&, bool useSecondLabel) override {
        calls.push_back(useSecondLabel ? "versions second" : "versions");
        return 0;
    }
    void Relaunch(int function) override { calls.push_back("timer " + std::to_string(function)); }
    std::string name = "TO_MMI";
    VersionCalls calls;
};

TEST(SoftwareVersionsTest, TheEntrySendsTheListNamingItsFileOrOpensTheMenuWhenTheNameDoesNotFit) {
    VersionRecorder r;
    SoftwareVersions unit(SoftwareVersionPorts{&r, &r, &r, nullptr});
    EXPECT_EQ(unit.Begin(), MaintenanceStep::Stay());
    EXPECT_EQ(r.calls, (VersionCalls{"versions", "list TO_MMI", "timer 77"}));
    r.calls.clear();
    r.name = "TO_MMI_LONG";
    EXPECT_EQ(unit.Begin(), MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION));
    EXPECT_EQ(r.calls, VersionCalls{"operation data menu"});
    // Without a version store the list is sent all the same.
    r.calls.clear();
    r.name = "TO_MMI";
    SoftwareVersions bare(SoftwareVersionPorts{&r, nullptr, &r, nullptr});
    EXPECT_EQ(bare.Begin(), MaintenanceStep::Stay());
    EXPECT_EQ(r.calls, (VersionCalls{"list TO_MMI", "timer 77"}));
}

TEST(SoftwareVersionsTest, TheScreensKeysGoBackShowTheListAgainOrRelaunchTheTimer) {
    const struct {
        std::int16_t code;
        MaintenanceStep step;
        VersionCalls calls;
    } cases[] = {
        {E_KIV_MANAGEMENT, MaintenanceStep::To(STATE_MAINTENANCE_MENU_SELECTION), {"management menu"}},
        {E_CHANGE_LANGAGE, MaintenanceStep::To(STATE_MAINTENANCE_SW_VERSION), {}},
        {E_BUTTON_SELECTED, MaintenanceStep::Stay(), {"timer 77"}},
        {E_OS_ACCESS, MaintenanceStep::Stay(), {}},
    };
    for (const auto& c : cases) {
        VersionRecorder r;
        SoftwareVersions unit(SoftwareVersionPorts{&r, &r, &r, nullptr});
        MMIScreenEvent screen;
        screen.code = c.code;
        screen.state = STATE_MAINTENANCE_SW_VERSION;
        EXPECT_EQ(unit.OnScreen(screen), c.step) << c.code;
        EXPECT_EQ(r.calls, c.calls) << c.code;
    }
}

}  // namespace
