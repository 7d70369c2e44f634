#pragma once
// The coin dump and checkout units of the maintenance automaton and their
// adapters, held by the automaton and made at its activation from the ports
// below; complete in CMaintenanceCheckout.cpp only.
#include <cstdint>
#include <functional>
#include <string>

class CHistories;
class CMaintenanceReceiptPrinter;
class IAlarmManager;
class IApplicationCash;
class ICentralProxyKIV;
class IDispenser;
class IFinancialCounter;
class IMaintenanceCash;
class IMaintenanceCounter;
class IMaintenanceMmi;

// What the coin dump and checkout adapters ask of the rest of the automaton.
class IMaintenanceCashHost {
public:
    virtual ~IMaintenanceCashHost() = default;
    virtual void Trace(int level, const std::string& text) = 0;
    virtual int State() = 0;
    virtual void RelaunchAgentTimer(int function) = 0;
    virtual void DisarmAgentTimer() = 0;
    virtual void PostScreenEvent(std::int16_t code) = 0;
    // The coins dumped from a recycler, reported to the central system.
    virtual void ReportDumpedCoins(int recycler, std::int32_t count) = 0;
    // The maintenance receipt, reset and given to `fill`; built and printed when it answers true.
    virtual void PrintReceipt(const std::function<bool(CMaintenanceReceiptPrinter&)>& fill) = 0;
    virtual void RecalculateGlobalAmount() = 0;
    virtual void AcceptBoxExtraction(int box) = 0;
    virtual std::int32_t AgentId() = 0;
};

// The adapters' collaborators; any component may be null, the host and the command flag may not.
struct MaintenanceCashPorts {
    IApplicationCash* cash = nullptr;
    IMaintenanceCash* maintenanceCash = nullptr;
    IMaintenanceCounter* counters = nullptr;
    IAlarmManager* alarms = nullptr;
    IDispenser* tokenDispenser = nullptr;
    IFinancialCounter* financialCounter = nullptr;
    ICentralProxyKIV* centralProxy = nullptr;
    IMaintenanceMmi* screens = nullptr;
    CHistories* histories = nullptr;
    // The automaton's "a device command runs" flag, which the checkout sets and clears.
    std::uint8_t* commandInProgress = nullptr;
    IMaintenanceCashHost* host = nullptr;
};

struct MaintenanceCashOperations;

struct MaintenanceCashOperationsDeleter {
    void operator()(MaintenanceCashOperations* operations) const;
};
