#pragma once
// The checkout's screens: the checkout of a shift (state 120, a key for each
// of its two kinds), the checkout history (217) and the abnormal
// transactions (212). Runs on the application's thread.
#include <cstdint>
#include <span>
#include <string>

#include "Appli/src/maintenance/MaintenanceScreenEvent.h"
#include "Appli/src/maintenance/MaintenanceStep.h"
#include "Appli/src/maintenance/ScreenRoutes.h"

class CKIVEvent;
class IAutomatonTrace;

// The checkout screens on the user interface.
class ICheckoutScreenDisplay {
public:
    virtual ~ICheckoutScreenDisplay() = default;
    // The checkout screen with no checkout shown yet.
    virtual void ShowCheckout() = 0;
    virtual void ShowCheckoutHistory() = 0;
};

// The running checkout and the coin dump's selections.
class ICheckoutRun {
public:
    virtual ~ICheckoutRun() = default;
    virtual bool InProgress() = 0;
    // Kind 0 without, 1 with the token dispenser.
    virtual void Push(int kind) = 0;
    virtual void ClearCoinSelections() = 0;
};

// What the screens ask of the automaton.
class ICheckoutScreenHost {
public:
    virtual ~ICheckoutScreenHost() = default;
    // The newer screens' state line and escape to the state's parent.
    virtual void StateLine() = 0;
    virtual MaintenanceStep Escape(std::int16_t code) = 0;
    // The newer screen's keyed text of a key, read and traced as the state does.
    virtual std::string KeyedText(const CKIVEvent& event) = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
    virtual void SetCommandInProgress(bool running) = 0;
    virtual MaintenanceStep OpenPrintKeyIn(int function) = 0;
    virtual void PostScreenEvent(std::int16_t code) = 0;
    // The rows the agent chose on the checkout history, printed on the maintenance receipt.
    virtual void PrintCheckoutHistory(const CKIVEvent& event) = 0;
};

struct CheckoutScreenPorts {
    // Null without the maintenance screens.
    ICheckoutScreenDisplay* display = nullptr;
    ICheckoutRun* run = nullptr;
    ICheckoutScreenHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class CheckoutScreens {
public:
    static constexpr int kHistoryFunction = 493;

    explicit CheckoutScreens(const CheckoutScreenPorts& ports) : m_ports(ports) {}

    static std::span<const ScreenRoute<CheckoutScreens>> ScreenRoutes();

    // The entries of states 120 and 217.
    void BeginCheckout();
    void BeginHistory();

    MaintenanceStep OnCheckoutScreen(const CKIVEvent& event, const MMIScreenEvent& screen);
    MaintenanceStep OnHistoryScreen(const CKIVEvent& event, const MMIScreenEvent& screen);
    MaintenanceStep OnAbnormalTransactionsScreen(const MMIScreenEvent& screen);

private:
    void Line(int level, const std::string& text) const;

    CheckoutScreenPorts m_ports;
};
