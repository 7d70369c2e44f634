#pragma once
// The coin and the bank-note acceptance tests (states 19, 20, 61 to 65 and 98):
// the acceptor tested and opened, each coin or note shown, the coin escrow
// closed and the note given back, the payback and a new pass, and the agent's
// answers on the test screens. The automaton's state is the host's; the unit
// reads it and moves it where the test moves on. Runs on the application's thread.
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class CKIVEvent;
class IAutomatonTrace;
class IApplicationCash;
class ICashAcceptanceTest;
class IMaintenanceCash;

// What the acceptance tests show.
class IAcceptanceTestScreens {
public:
    virtual ~IAcceptanceTestScreens() = default;
    // The wait command of the test's function.
    virtual void SendWait(int function) = 0;
    // The coin acceptor open for the coin test.
    virtual void SendCoinAcceptorOpen() = 0;
    // The money inserted: its amount and whether the test is the note test.
    virtual void SendInserted(int function, int amount, bool noteTest) = 0;
    virtual void ShowCoinTest(int step, int coins10, int coins5) = 0;
    virtual void ShowNoteTest(int step, int amount) = 0;
    // The cash service reported the acceptor open for the test of `function`.
    virtual void ShowAcceptorOpened(int function, int kind) = 0;
    // The error screen of the test's function.
    virtual void ShowError(int function) = 0;
    virtual void ShowTestMenu() = 0;
};

// The cash service's alarms.
class IAcceptanceTestAlarms {
public:
    virtual ~IAcceptanceTestAlarms() = default;
    virtual void Signal(std::int16_t alarm, std::int16_t value) = 0;
};

// The rest of the automaton.
class IAcceptanceTestHost {
public:
    virtual ~IAcceptanceTestHost() = default;
    virtual int State() = 0;
    // The state moves without an entry; settled, the next state is set with it.
    virtual void Enter(int state) = 0;
    virtual void Settle(int state) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
    // Runs `then` after `pause` without holding the automaton's thread.
    virtual void AfterPause(std::chrono::milliseconds pause, std::function<void()> then) = 0;
    // A failure reported by the running operation.
    virtual bool OperationFailed() = 0;
};

struct AcceptanceTestPorts {
    IAcceptanceTestScreens* screens = nullptr;
    // The cash service as the tests see it; each null when it is not there.
    ICashAcceptanceTest* cash = nullptr;
    IMaintenanceCash* maintenanceCash = nullptr;
    IApplicationCash* applicationCash = nullptr;
    // Null without the alarm manager.
    IAcceptanceTestAlarms* alarms = nullptr;
    IAcceptanceTestHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

// The pauses of a pass: after a payback before the test starts again, and after the acceptor's
// test before it is shown open.
struct AcceptancePauses {
    std::chrono::milliseconds payback{3000};
    std::chrono::milliseconds coinAcceptor{5000};
};

class AcceptanceTest {
public:
    static constexpr int kCoinFunction = 30;
    static constexpr int kNoteFunction = 32;
    static constexpr int kCoinTest = 0;
    static constexpr int kNoteTest = 1;

    AcceptanceTest(const AcceptanceTestPorts& ports, AcceptancePauses pauses) : m_ports(ports), m_pauses(pauses) {}

    // The entries of the coin test (19) and the note test (20).
    void BeginCoin();
    void BeginNote();
    void ShowWait();
    void InitializeCoin();
    // False without the cash service.
    [[nodiscard]] bool InitializeNote();
    void OpenCoinAcceptor();
    void ShowCoinAcceptorOpen();
    // Kind 1 a coin, 2 a bank note.
    void Insert(int kind, int amount, int coins10, int coins5);
    void ShowInserted(int amount, int coins10, int coins5);
    void Deny();
    void FailCoin();
    void FailNote();
    void EndCoin(bool reopen);
    void EndNote();
    void GiveNoteBack(bool reopen);

    // A cash-service event in one of the tests' states; the menu selection next when the test ends.
    MaintenanceStep OnCashEvent(const CKIVEvent& event);
    // The states whose screen events the unit answers.
    static std::span<const ScreenRoute<AcceptanceTest>> ScreenRoutes();
    // The agent's answers: the coin test screen (19), the waits (61, 62), the failures (63, 64) and
    // the running tests (65, 98).
    MaintenanceStep OnCoinScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnWaitScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnFailureScreen(const MMIScreenEvent& screen);
    MaintenanceStep OnRunningScreen(const MMIScreenEvent& screen);

private:
    bool NoteTest() const { return m_kind == kNoteTest; }
    void Fail();
    // A command of the coin acceptor: the coin test waits for its answer, or fails without the
    // cash service or when it is refused.
    void CoinCommand(const char* name, const std::function<int(ICashAcceptanceTest&)>& command);
    void ClearChangeModuleMinorError();
    MaintenanceStep BackToMenu(bool showMenu = true);
    int State() const;
    void Enter(int state);
    void Settle(int state);
    void Trace(int level, const std::string& text) const;

    const AcceptanceTestPorts m_ports;
    const AcceptancePauses m_pauses;
    int m_kind = kCoinTest;
    int m_function = 0;
    bool m_returnPressed = false;
    bool m_moneyInserted = false;
    // A new pass after a payback: the acceptor was tested already.
    bool m_restarted = false;
    int m_coins10 = 0;
    int m_coins5 = 0;
    // The running value of the coins the coin module took in since the acceptor opened.
    std::int32_t m_coinModuleTakenIn = 0;
};
