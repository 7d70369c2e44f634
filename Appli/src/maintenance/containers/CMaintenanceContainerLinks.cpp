// The container units on the automaton: the units made at activation with
// their ports, and the ports on the screens, counters, alarms, dispensers,
// the bridge, the token receipts, the state and the agent's timer.
#include <memory>

#include "Appli/src/maintenance/containers/ContainerLinks.h"
#include "Data/IMaintenanceCounter.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/framework/IDispenser.h"
#include "Services/maintenancereceipt/CTokenExtractAction.h"
#include "Services/maintenancereceipt/CTokenInsertAction.h"

void CMaintenanceAutomaton::MakeContainerUnits() {
    m_containerStock.reset();
    m_containerLinks = std::make_unique<ContainerLinks>(*this);
    ContainerLinks* const links = m_containerLinks.get();
    m_containerStock = std::make_unique<ContainerStock>(
        ContainerStockPorts{links, links, links, links, links, links, links, m_pTrace});
}

void CMaintenanceAutomaton::ContainerLinks::SendCommand(std::int32_t command, int function,
                                                        std::initializer_list<std::int32_t> values,
                                                        const std::string& text) {
    m_automaton.SendEntryCommand(command, function, values, text);
}

void CMaintenanceAutomaton::ContainerLinks::ShowManagementMenu() {
    (void)m_automaton.ShowMaintenanceKivManagementMenu();
}

std::int32_t CMaintenanceAutomaton::ContainerLinks::Value(int index) { return m_automaton.CounterValue(index); }

void CMaintenanceAutomaton::ContainerLinks::Set(int index, std::int32_t value) {
    if (m_automaton.m_n.maintenanceCounter != nullptr)
        (void)m_automaton.m_n.maintenanceCounter->SetValue(index, value, true);
}

void CMaintenanceAutomaton::ContainerLinks::Add(int index, std::int32_t delta) {
    if (m_automaton.m_n.maintenanceCounter != nullptr)
        (void)m_automaton.m_n.maintenanceCounter->Add(index, delta, true);
}

bool CMaintenanceAutomaton::ContainerLinks::Raised(std::int16_t component, std::int16_t alarm) {
    SAlarmRecord record{};
    return m_automaton.m_n.alarmManager != nullptr &&
           m_automaton.m_n.alarmManager->GetAlarmState(component, alarm, record) == 0 && record.value == 1;
}

std::optional<int> CMaintenanceAutomaton::ContainerLinks::ReportExtraction(const CKIVEvent& extraction) {
    IMaintenanceBridge* const bridge = m_automaton.m_pMaintenanceBridge.get();
    if (bridge == nullptr) return std::nullopt;
    int reference = 0;
    (void)bridge->ReportTokenContainerExtraction(extraction, reference);
    (void)bridge->SendTokenContainerData(extraction);
    return reference;
}

std::optional<int> CMaintenanceAutomaton::ContainerLinks::ReportInsertion(std::uint16_t containerId,
                                                                          std::uint16_t quantity) {
    IMaintenanceBridge* const bridge = m_automaton.m_pMaintenanceBridge.get();
    if (bridge == nullptr) return std::nullopt;
    int reference = 0;
    (void)bridge->ReportTokenContainerInsertion(containerId, quantity, reference);
    (void)bridge->SendTokenContainerMessage109(containerId, quantity);
    return reference;
}

bool CMaintenanceAutomaton::ContainerLinks::Enabled() {
    return m_automaton.m_pMaintenanceReceiptPrinter && m_automaton.m_settings.tokenReceiptsEnabled;
}

void CMaintenanceAutomaton::ContainerLinks::Print(std::unique_ptr<IAction> action) {
    if (!m_automaton.m_pMaintenanceReceiptPrinter) return;
    m_automaton.m_pMaintenanceReceiptPrinter->Reset();
    m_automaton.m_pMaintenanceReceiptPrinter->PushAction(std::move(action));
    (void)m_automaton.BuildMaintenanceReceipt(-1, -1);
    (void)m_automaton.PrintReceipt();
}

void CMaintenanceAutomaton::ContainerLinks::PrintExtraction(const TokenExtractValues& values) {
    Print(std::make_unique<CTokenExtractAction>(values));
}

void CMaintenanceAutomaton::ContainerLinks::PrintInsertion(const TokenInsertValues& values) {
    Print(std::make_unique<CTokenInsertAction>(values));
}

int CMaintenanceAutomaton::ContainerLinks::State() { return m_automaton.m_state; }

void CMaintenanceAutomaton::ContainerLinks::Enter(int state) { m_automaton.m_state = state; }

void CMaintenanceAutomaton::ContainerLinks::RelaunchAgentTimer(int function) { m_automaton.RelaunchTimer(function); }

void CMaintenanceAutomaton::ContainerLinks::SetTokenHopperContent(bool secondHopper, std::int32_t serial,
                                                                  std::int32_t quantity) {
    if (m_automaton.m_n.cstDispenser != nullptr)
        (void)m_automaton.m_n.cstDispenser->SetHopperContent(secondHopper, serial, quantity);
}

void CMaintenanceAutomaton::ContainerLinks::FillCardHopper(std::int32_t serial, std::int32_t value,
                                                           std::int32_t quantity, std::int32_t hopper) {
    if (m_automaton.m_n.cscDispenser != nullptr)
        (void)m_automaton.m_n.cscDispenser->FillHopper(serial, value, quantity, hopper);
}

// ---- the entries and answers ---------------------------------------------------------

int CMaintenanceAutomaton::BeginStockManagement() {
    if (m_containerStock != nullptr) m_containerStock->BeginTokens();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginCscStockManagement() {
    if (m_containerStock != nullptr) m_containerStock->BeginCards();
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::TreatStockManagementScreen(const CKIVEvent&, const MMIScreenEvent& screen) {
    return m_containerStock != nullptr ? Follow(m_containerStock->OnScreen(screen)) : AUTOMATON_OK;
}
