/*
 * Implements the three interfaces the tag test calls, so that TagsTest does not depend on the
 * automaton's class. One object plays screens, boxes and host at once, and being nested in the
 * automaton it may use its private members.
 */
#pragma once
// The tag test's ports on the rest of the maintenance automaton: its screens,
// alarms, bridge, timers and the cash service resolved at activation.
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devicetests/TagsTest.h"

class ICashAcceptanceTest;

class CMaintenanceAutomaton::TagsTestLinks final : public ITagsTestScreens,
                                                   public ITagsTestBoxes,
                                                   public ITagsTestHost {
public:
    TagsTestLinks(CMaintenanceAutomaton& automaton, const ICashAcceptanceTest* cash)
        : m_automaton(automaton), m_cash(cash) {}

    void ShowResults(const std::array<std::int32_t, MaintenanceTagTest::kResultCount>& results) override;
    void ShowWait() override;
    void ShowBoxResult(int screenBox) override;
    void ShowTestMenu() override;

    bool AlarmActive(std::int16_t component, std::int16_t alarm) override;
    bool Managed(int bridgeBox) override;
    bool CashStarted() override;
    void Read(int bridgeBox) override;

    void SetDeviceTestRunning(bool running) override;
    void RelaunchAgentTimer() override;
    void AfterRefusalPause(std::function<void()> then) override;

private:
    // The automaton is borrowed, not owned, and must outlive this object.
    CMaintenanceAutomaton& m_automaton;
    // The cash service is also borrowed, and through a pointer to const.
    const ICashAcceptanceTest* const m_cash;
};
