/*
 * Reads one pair of numbers and looks it up in the alarm table, which gives the operators above it
 * their values.
 */
#include "Monitoring/CAlarmParserVALUE.h"

#include "Monitoring/AlarmParser.h"
#include "Monitoring/SAlarmRecord.h"

bool CAlarmParserVALUE::Parse(std::string_view text, std::size_t& position, int) {
    return ReadValue(text, position, m_component, m_alarm);
}

bool CAlarmParserVALUE::Evaluate(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns) const {
    // A negative number turns into a huge unsigned one, so the range test also rejects it: -1
    // becomes 4294967295.
    const auto component = static_cast<std::uint32_t>(m_component);
    const auto alarm = static_cast<std::uint32_t>(m_alarm);
    if (table == nullptr || component >= rows || alarm >= columns) return false;
    // With 300 columns, component 2 and alarm 5 give record 2 * 300 + 5 = 605.
    return table[component * columns + alarm].value != 0;
}

bool CAlarmParserVALUE::FindUnitaryAlarm(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns,
                                         bool wanted, std::int16_t& component, std::int16_t& alarm) const {
    // Evaluate answers false for a pair outside the table too, so a search for false needs this
    // separate test to avoid reporting a pair that has no record.
    const bool inTable =
        static_cast<std::uint32_t>(m_component) < rows && static_cast<std::uint32_t>(m_alarm) < columns;
    if (!inTable || Evaluate(table, rows, columns) != wanted) return false;
    component = static_cast<std::int16_t>(m_component);
    alarm = static_cast<std::int16_t>(m_alarm);
    return true;
}
