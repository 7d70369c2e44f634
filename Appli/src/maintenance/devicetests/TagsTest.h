#pragma once
// The tag test of the cash boxes (state 69): the agent picks a box on the test
// screen, the maintenance bridge reads its tag when nothing stands in the way,
// and the result of each box is kept until the agent leaves for the test menu.
// The bridge writes a read's end into the slot it is given; the next cash event
// draws it. Runs on the application's thread.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "Appli/src/maintenance/devicetests/MaintenanceTagTest.h"
#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;

// What the tag test shows.
class ITagsTestScreens {
public:
    virtual ~ITagsTestScreens() = default;
    // The test screen with the result of each box.
    virtual void ShowResults(const std::array<std::int32_t, MaintenanceTagTest::kResultCount>& results) = 0;
    virtual void ShowWait() = 0;
    // The grid line of the screen box just tested.
    virtual void ShowBoxResult(int screenBox) = 0;
    virtual void ShowTestMenu() = 0;
};

// The boxes as the alarms, the bridge and the cash service see them.
class ITagsTestBoxes {
public:
    virtual ~ITagsTestBoxes() = default;
    virtual bool AlarmActive(std::int16_t component, std::int16_t alarm) = 0;
    // The bridge manages the box's tag.
    virtual bool Managed(int bridgeBox) = 0;
    // The cash service is there and started.
    virtual bool CashStarted() = 0;
    // Asks the bridge to read the box's tag.
    virtual void Read(int bridgeBox) = 0;
};

// The rest of the automaton.
class ITagsTestHost {
public:
    virtual ~ITagsTestHost() = default;
    virtual void SetDeviceTestRunning(bool running) = 0;
    virtual void RelaunchAgentTimer() = 0;
    // Runs `then` after the pause that follows a refused read.
    virtual void AfterRefusalPause(std::function<void()> then) = 0;
};

struct TagsTestPorts {
    ITagsTestScreens* screens = nullptr;
    // Null when the alarms cannot be read: no read starts.
    ITagsTestBoxes* boxes = nullptr;
    ITagsTestHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
    // The automaton's component number, the owner of the refused- and changed-tag alarms.
    std::int16_t ownerId = 0;
};

class TagsTest {
public:
    static constexpr int kFunction = 45;
    static constexpr int kReadFailed = 5;

    // Where the bridge writes a read's end.
    struct BridgeSlot {
        std::uint8_t done = 0;
        std::uint8_t success = 0;
        std::array<std::uint8_t, 16> data{};
    };

    explicit TagsTest(const TagsTestPorts& ports) : m_ports(ports) {}

    // The entry of the state: the screen with the results kept so far.
    void Begin();
    // The states whose screen events the unit answers.
    static std::span<const ScreenRoute<TagsTest>> ScreenRoutes();
    // The agent's answer on the test screen; the menu selection next when the agent leaves.
    MaintenanceStep OnScreen(const MMIScreenEvent& screen);
    // A cash event in the state: draws the read's end when the bridge wrote one.
    void OnCashEvent();
    // The result of the box under test (failed 0 or kReadFailed), drawn on the screen.
    void ShowResult(int failed);

    // Handed to the bridge once, when it is made.
    BridgeSlot& Slot() { return m_slot; }

private:
    bool MayRead(int bridgeBox) const;
    void Trace(int level, const std::string& text) const;

    const TagsTestPorts m_ports;
    std::array<std::int32_t, MaintenanceTagTest::kResultCount> m_results{};
    // The bridge's number of the box under test; -1 none.
    int m_boxUnderTest = 0;
    BridgeSlot m_slot;
};
