/*
 * Joins two operands that are read one after the other, and picks the side in which to look for a
 * leaf that explains the result.
 */
#include "Monitoring/CAlarmParserOR.h"

#include "Monitoring/AlarmParser.h"

bool CAlarmParserOR::Parse(std::string_view text, std::size_t& position, int depth) {
    SkipOperator(text, position);
    // Reading the left operand moves position to the right one, so the order matters; if the left
    // fails, the right is not read.
    return ParseOperand(text, position, m_left, depth + 1) && ParseOperand(text, position, m_right, depth + 1);
}

bool CAlarmParserOR::Evaluate(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns) const {
    if (m_left && m_left->Evaluate(table, rows, columns)) return true;
    return m_right && m_right->Evaluate(table, rows, columns);
}

bool CAlarmParserOR::FindUnitaryAlarm(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns, bool wanted,
                                      std::int16_t& component, std::int16_t& alarm) const {
    if (!m_left || !m_right) return false;
    // An OR is false only when both sides are, so the left side can stand for the pair.
    if (!wanted) return m_left->FindUnitaryAlarm(table, rows, columns, false, component, alarm);
    // When both sides are true, the left one is reported.
    if (m_left->Evaluate(table, rows, columns)) {
        return m_left->FindUnitaryAlarm(table, rows, columns, true, component, alarm);
    }
    return m_right->FindUnitaryAlarm(table, rows, columns, true, component, alarm);
}
