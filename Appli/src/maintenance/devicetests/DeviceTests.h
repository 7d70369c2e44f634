#pragma once
// The device tests' own state and the light and peripheral tests: whether a
// device test runs (its time-out waits for it), whether the reader test saw a
// card or warned of its first time-out, the five lights of the light test
// (state 73) switched one by one and put back as they were, and the peripheral
// test's grid (state 75) drawn from the cash elements' states, the token
// dispenser's alarms and the counters, drawn again when an element it showed
// lost its state. Runs on the application's thread.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class IAutomatonTrace;
struct MMIMaintGridMsg;

// What the tests show.
class IDeviceTestsScreens {
public:
    virtual ~IDeviceTestsScreens() = default;
    // The legacy command of a test's function with its status and values.
    virtual void SendTestCommand(std::int32_t command, int function, std::int32_t status,
                                 std::initializer_list<std::int32_t> values) = 0;
    virtual void SendGrid(const MMIMaintGridMsg& grid) = 0;
    virtual void ShowTestMenu() = 0;
};

// The servitude's indicators.
class ILightTestIndicators {
public:
    virtual ~ILightTestIndicators() = default;
    // Sets indicator `id` to `state`; 0 when done.
    virtual int StartSignal(std::int32_t id, std::int32_t state) = 0;
};

// What the peripheral test reads of the devices.
class IPeripheralTestSources {
public:
    static constexpr std::size_t kElementWords = 21;
    using ElementWords = std::array<std::uint32_t, kElementWords>;
    virtual ~IPeripheralTestSources() = default;
    // The cash elements' state record as 21 words; false when it cannot be read.
    [[nodiscard]] virtual bool ReadElementState(ElementWords& words) = 0;
    virtual bool AlarmActive(std::int16_t component, std::int16_t alarm) = 0;
    // A maintenance counter; 0 when it cannot be read.
    virtual std::uint32_t Counter(int index) = 0;
    virtual bool HasTokenDispenser() = 0;
};

// The rest of the automaton.
class IDeviceTestsHost {
public:
    virtual ~IDeviceTestsHost() = default;
    // The state moves without an entry: the state and the next state are set.
    virtual void Settle(int state) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
    // The application's unavailability flags; null without the application.
    virtual const std::uint8_t* UnavailabilityFlags() = 0;
};

struct DeviceTestsPorts {
    IDeviceTestsScreens* screens = nullptr;
    // Null without the servitude: the light test does not start.
    ILightTestIndicators* indicators = nullptr;
    IPeripheralTestSources* sources = nullptr;
    IDeviceTestsHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class DeviceTests {
public:
    static constexpr int kLightFunction = 49;
    static constexpr int kPeripheralGrid = 48;

    explicit DeviceTests(const DeviceTestsPorts& ports) : m_ports(ports) {}

    // The light and peripheral tests' screens.
    static std::span<const ScreenRoute<DeviceTests>> ScreenRoutes();

    // A device test runs: its agent's time-out waits for its end.
    bool Running() const { return m_running; }
    void SetRunning(bool running) { m_running = running; }
    // The reader test's entry: no card seen and no time-out warned of yet.
    void BeginReaderTest() {
        m_cardDetected = false;
        m_readerWarned = false;
    }
    // The reader test saw a card.
    void SetCardDetected() { m_cardDetected = true; }
    // True, once a reader test, for its first time-out while no card was seen; its next one leaves.
    [[nodiscard]] bool TakeReaderWarning();

    // The light test: its entry, the agent's answers, and the lights put back as they were before
    // it (a failure traced with `failure`).
    void BeginLightTest();
    MaintenanceStep OnLightScreen(const MMIScreenEvent& screen);
    void RestoreLights(const char* failure);

    // The peripheral test: the grid drawn afresh, the agent's answers, and the icon of a row (0 to
    // 10) from the devices' states read afresh.
    void ShowPeripheralTest();
    MaintenanceStep OnPeripheralScreen(const MMIScreenEvent& screen);
    int PeripheralRowValue(int row);

private:
    struct Light {
        std::int32_t id = 0;
        std::int32_t state = 0;
    };
    MaintenanceStep BackToTestMenu();
    bool ReadElementState(IPeripheralTestSources::ElementWords& words);
    bool AlarmActive(std::int16_t component, std::int16_t alarm);
    std::uint32_t Counter(int index);
    void RelaunchAgentTimer(int function);
    void Trace(int level, const std::string& text) const;

    const DeviceTestsPorts m_ports;
    bool m_running = false;
    bool m_cardDetected = false;
    bool m_readerWarned = false;
    // The five lights of the light test and their states before it.
    std::array<Light, 5> m_lights{};
    std::array<std::int32_t, 5> m_lightStates{};
    // The element-state words last read for the peripheral-test rows 0, 1 and 2.
    std::array<std::int32_t, 3> m_keptElementWords{1, 1, 1};
};
