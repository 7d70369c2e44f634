#pragma once
// The token-dispenser test: tokens of one container to the outlet or to the
// trash box, asked on the classic screen (state 24) in one answer or on the
// keyboard screens (states 106 to 110) one value after the other; the
// dispenser's end books the tokens distributed and shows the result. A token
// the reader holds prepared is trashed once before a test. Runs on the
// application's thread.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"
#include "Services/framework/IDispenser.h"

class IAutomatonTrace;
class IDeviceTestScreens;

// The classic test screen and the test menu.
class ITokenTestScreens {
public:
    virtual ~ITokenTestScreens() = default;
    // The legacy command of the test's function with its status and values.
    virtual void SendTestCommand(std::int32_t command, std::int32_t status,
                                 std::initializer_list<std::int32_t> values) = 0;
    virtual void ShowTestMenu() = 0;
};

// The token dispenser as the test uses it: the test distribution and the token in the reader.
class ITokenTestDispenser {
public:
    virtual ~ITokenTestDispenser() = default;
    // 0 when the dispenser took the request; its end comes as its events.
    virtual int TestDispenser(const DispenserTestRequest& request) = 0;
    virtual int RwIsCardPresent() = 0;
    virtual bool IsCardPrepared() = 0;
    virtual int TrashCard() = 0;
};

// The maintenance counters of the containers and of the tokens tested.
class ITokenTestCounters {
public:
    virtual ~ITokenTestCounters() = default;
    // False when the counter cannot be read.
    [[nodiscard]] virtual bool Read(int index, std::int32_t& value) = 0;
    virtual void Add(int index, std::int32_t delta) = 0;
};

// The rest of the automaton.
class ITokenTestHost {
public:
    virtual ~ITokenTestHost() = default;
    // The state moves back without an entry: the state and the next state are set.
    virtual void Settle(int state) = 0;
    virtual void RelaunchAgentTimer() = 0;
    virtual void DisarmAgentTimer() = 0;
    virtual bool DeviceTestRunning() = 0;
    virtual void SetDeviceTestRunning(bool running) = 0;
    // Where the dispenser sends a token it reports present during the test: 1 the outlet, -1 the trash.
    virtual void SetEjectMode(std::int32_t destination) = 0;
    // The end of the test counts as a failure of the running operation.
    virtual void MarkOperationFailed() = 0;
    // The tokens a container keeps back: the dispenser's empty threshold.
    virtual int EmptyThreshold() = 0;
};

struct TokenDispenserTestPorts {
    ITokenTestScreens* screens = nullptr;
    // The keyboard screens; null when there are none.
    IDeviceTestScreens* keyboard = nullptr;
    // Each null when it is absent.
    ITokenTestDispenser* dispenser = nullptr;
    ITokenTestCounters* counters = nullptr;
    ITokenTestHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class TokenDispenserTest {
public:
    static constexpr int kFunction = 34;

    explicit TokenDispenserTest(const TokenDispenserTestPorts& ports) : m_ports(ports) {}

    // The classic screen's and the keyboard screens' handlers by state.
    static std::span<const ScreenRoute<TokenDispenserTest>> ScreenRoutes();

    // The classic test (state 24): its entry and the agent's answers.
    void BeginClassic();
    MaintenanceStep OnClassicScreen(const MMIScreenEvent& screen);
    // The keyboard screens' entries: the container (106), its check (107), the number's (108), the
    // destination's (109) and the run (110).
    void BeginKeyboard();
    void CheckContainer();
    void CheckNumber();
    MaintenanceStep CheckDestination();
    void Execute();
    // A key typed on the keyboard screen of `screen.state`.
    MaintenanceStep OnKeyScreen(const MMIScreenEvent& screen);
    // The dispenser's report of the tokens it distributed and failed.
    void OnDistributeDone(std::int32_t distributed, std::int32_t failed);
    // The dispenser's end of the test; `state` is traced.
    void OnDispenserEnd(bool success, int state);
    // The agent's time-out on a keyboard screen: the result of a running test, else the test menu.
    MaintenanceStep OnKeyboardTimeout();

    // The end of an intervention: the next test trashes a prepared token again.
    void ForgetEjectedToken();
    // True, once, for the keep-card report that follows the token trashed before a test.
    [[nodiscard]] bool TakeKeepCardReport();

    // Trashes the token the reader holds prepared, once.
    void EjectToken();
    // The tokens container 1 or 2 can give: its counter less the empty threshold.
    std::int32_t TokensAvailable(int container) const;

private:
    int EmptyThreshold() const;
    // Hands the request to the dispenser; false when it refused it or there is none.
    bool Run();
    void SendCommand(std::int32_t step, bool withCounts, bool success);
    void ShowKeyboard(int step, const std::int32_t* values, int mode, std::uint8_t error);
    void RelaunchAgentTimer();
    void Trace(int level, const std::string& text) const;

    const TokenDispenserTestPorts m_ports;
    DispenserTestRequest m_request{};
    std::int32_t m_asked = 0;
    // The tokens of the test the dispenser reported.
    std::int32_t m_distributed = 0;
    std::int32_t m_failed = 0;
    // Typed on the keyboard screens: container 1 or 2, number, destination 1 outlet or 2 trash.
    std::int32_t m_container = 0;
    std::int32_t m_number = 0;
    std::int32_t m_destination = 0;
    // The tokens the chosen container can give.
    std::int32_t m_available = 0;
    bool m_tokenEjected = false;
    bool m_keepCardPending = false;
};
