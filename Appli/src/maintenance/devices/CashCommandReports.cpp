/*
 * Turns the cash service's amounts and dispense records into equipment event reports and hands
 * them to the central proxy. A Send method builds its record with the agent and the time read at
 * that moment, then passes it through Generate(), the single way out. No state is kept between
 * reports. The proxy's result is not returned, and without a proxy the report is dropped.
 */
#include "Appli/src/maintenance/devices/CashCommandReports.h"

#include <array>
#include <cstring>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Data/EquipmentEventRecords.h"
#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "Services/Inta/CashPayloads.h"

namespace {

// Counter of slot 0; the slot number is added, so slot 3 reads counter 688.
constexpr int kUnitValueCounter = 685;

}  // namespace

void CashCommandReports::Generate(const SDisRecord* report) {
    Line(CTrace::kInfo, "GenerateMaintenanceReport - START");
    if (report != nullptr && m_ports.central != nullptr) {
        // The proxy takes a non-const pointer, so it gets a copy and the caller's record stays as
        // it was.
        STransactionReport copy = *report;
        (void)m_ports.central->setTransactionEvent(&copy);
    }
    Line(CTrace::kInfo, "GenerateMaintenanceReport - END");
}

void CashCommandReports::SendBanknoteEncash(std::int32_t amount) {
    SendEncash(equipmentevent::kBanknoteEncashment, amount);
}

void CashCommandReports::SendCoinEncash(std::int32_t amount) { SendEncash(equipmentevent::kCoinEncashment, amount); }

void CashCommandReports::SendHopperReport(const std::uint8_t* dispenseRecord, std::size_t length) {
    cash::RororoduzTestDispense dispense;
    // The exact size is required because the copy below fills the whole structure; a shorter
    // buffer would be read past its end.
    if (dispenseRecord == nullptr || length != sizeof dispense) {
        Line(CTrace::kError, "SendHopperReport - hopper report of another size, not used");
        return;
    }
    std::memcpy(&dispense, dispenseRecord, sizeof dispense);
    const std::array<equipmentevent::DispensedSlot, 2> pairs = {
        equipmentevent::DispensedSlot{dispense.notesCassette1, dispense.itemTypeCassette1},
        equipmentevent::DispensedSlot{dispense.notesCassette2, dispense.itemTypeCassette2}};
    // Slots the record does not name stay 0, as does a named one when there are no counters.
    std::array<std::uint16_t, 5> units{};
    for (std::size_t slot = 0; slot < units.size(); ++slot) {
        std::int32_t unit = 0;
        // Only a slot the report names reads its unit value.
        const bool named = pairs[0].slot == slot || pairs[1].slot == slot;
        if (named && m_ports.counters != nullptr)
            (void)m_ports.counters->GetValue(kUnitValueCounter + static_cast<int>(slot), unit);
        units[slot] = static_cast<std::uint16_t>(unit);
    }
    const STransactionReport report =
        equipmentevent::HopperReportRecord(static_cast<std::int32_t>(dispense.amount), pairs, units, Agent(), Now());
    Generate(&report);
}

void CashCommandReports::SendEncash(std::uint8_t kind, std::int32_t amount) {
    const STransactionReport report = equipmentevent::EncashmentRecord(kind, amount, Agent(), Now());
    Generate(&report);
}

// Without an agent port a default EquipmentEventAgent is returned, so the report is still sent.
EquipmentEventAgent CashCommandReports::Agent() const {
    EquipmentEventAgent agent;
    if (m_ports.agent == nullptr) return agent;
    agent.agentId = static_cast<std::uint16_t>(m_ports.agent->AgentId());
    agent.agentType = static_cast<std::uint8_t>(m_ports.agent->AgentType());
    return agent;
}

std::uint32_t CashCommandReports::Now() const {
    return m_ports.now ? m_ports.now() : static_cast<std::uint32_t>(platform::NowSeconds());
}

void CashCommandReports::Line(int level, const std::string& text) const {
    if (m_ports.trace != nullptr) m_ports.trace->Line(level, text);
}
