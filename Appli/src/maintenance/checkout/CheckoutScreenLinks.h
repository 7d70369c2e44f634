#pragma once
// The checkout screens' ports on the rest of the maintenance automaton: the
// bridge's screens, the running checkout and coin dump, the newer screens'
// rules, the agent's timer, the command flag and the maintenance receipt.
#include "Appli/src/maintenance/checkout/CheckoutScreens.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"

class CMaintenanceAutomaton::CheckoutScreenLinks final : public ICheckoutScreenDisplay,
                                                         public ICheckoutRun,
                                                         public ICheckoutScreenHost {
public:
    explicit CheckoutScreenLinks(CMaintenanceAutomaton& automaton) : m_automaton(automaton) {}

    void ShowCheckout() override;
    void ShowCheckoutHistory() override;

    bool InProgress() override;
    void Push(int kind) override;
    void ClearCoinSelections() override;

    void StateLine() override;
    MaintenanceStep Escape(std::int16_t code) override;
    std::string KeyedText(const CKIVEvent& event) override;
    void RelaunchAgentTimer(int function) override;
    void SetCommandInProgress(bool running) override;
    MaintenanceStep OpenPrintKeyIn(int function) override;
    void PostScreenEvent(std::int16_t code) override;
    void PrintCheckoutHistory(const CKIVEvent& event) override;

private:
    CMaintenanceAutomaton& m_automaton;
};
