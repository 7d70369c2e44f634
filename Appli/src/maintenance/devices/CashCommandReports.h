#pragma once
// The equipment event reports of the cash service's command results: the
// banknote and coin encashments (kinds 113 and 114) and the hopper report
// (kind 115) of a dispense record, each naming the served agent, handed to the
// central proxy. Runs on the application's thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

struct EquipmentEventAgent;
class IAutomatonTrace;
class ICentralProxyKIV;
class IMaintenanceCounter;
struct SDisRecord;

// The agent the reports name.
class ICashReportAgent {
public:
    virtual ~ICashReportAgent() = default;
    virtual std::int32_t AgentId() = 0;
    virtual std::int32_t AgentType() = 0;
};

struct CashCommandReportsPorts {
    using Clock = std::function<std::uint32_t()>;
    // Each null when it is not there.
    ICentralProxyKIV* central = nullptr;
    // The unit values of the dispensed slots.
    IMaintenanceCounter* counters = nullptr;
    ICashReportAgent* agent = nullptr;
    IAutomatonTrace* trace = nullptr;
    // Empty: the programs' clock.
    Clock now;
};

class CashCommandReports {
public:
    explicit CashCommandReports(CashCommandReportsPorts ports) : m_ports(std::move(ports)) {}

    // A report handed to the central proxy; a null one is not.
    void Generate(const SDisRecord* report);
    void SendBanknoteEncash(std::int32_t amount);
    void SendCoinEncash(std::int32_t amount);
    // The cash service's 20-byte dispense record; one of another size is not used.
    void SendHopperReport(const std::uint8_t* dispenseRecord, std::size_t length);

private:
    void SendEncash(std::uint8_t kind, std::int32_t amount);
    EquipmentEventAgent Agent() const;
    std::uint32_t Now() const;
    void Line(int level, const std::string& text) const;

    const CashCommandReportsPorts m_ports;
};
