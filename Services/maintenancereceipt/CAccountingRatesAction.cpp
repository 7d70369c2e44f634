/*
 * Fills the accounting rates section with one label and value pair per register of the accounting
 * group.
 */
#include "Services/maintenancereceipt/CAccountingRatesAction.h"

#include <map>

#include "Data/IFinancialCounter.h"
#include "platform/Format.h"

// Pads to three digits, so 7 gives "007"; numbers outside 0 to 999 give an empty label.
std::string CAccountingRatesAction::RegisterLabel(std::int32_t number) {
    if (number < 0 || number > 999) return {};
    return platform::Format("%03d", number);
}

void CAccountingRatesAction::GenerateLines() {
    m_registers.clear();
    // Without the financial counters the section is empty.
    if (!m_financial) return;
    std::map<std::int32_t, std::int64_t> values;
    if (!m_financial->GetGroupRegisterValues(kAccountingGroup, values)) return;
    for (const auto& [number, value] : values) {
        // The map is ordered by number, so the cap keeps the lowest-numbered registers.
        if (m_registers.size() == kMaxRegisters) break;
        m_registers.emplace_back(number, value);
    }
    for (const auto& [number, value] : m_registers)
        Pair("ArLabel", Values(RegisterLabel(number)), "ArValue", Values(value));
}
