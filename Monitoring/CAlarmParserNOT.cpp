/*
 * Negates one operand: parsing skips the operator and reads the operand one level deeper, while
 * evaluation and search pass the question down and turn it round.
 */
#include "Monitoring/CAlarmParserNOT.h"

#include "Monitoring/AlarmParser.h"

bool CAlarmParserNOT::Parse(std::string_view text, std::size_t& position, int depth) {
    SkipOperator(text, position);
    return ParseOperand(text, position, m_operand, depth + 1);
}

bool CAlarmParserNOT::Evaluate(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns) const {
    // A missing operand gives false, not true.
    return m_operand && !m_operand->Evaluate(table, rows, columns);
}

bool CAlarmParserNOT::FindUnitaryAlarm(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns,
                                       bool wanted, std::int16_t& component, std::int16_t& alarm) const {
    // The node is true when its operand is false, so the search below looks for the opposite
    // value.
    return m_operand && m_operand->FindUnitaryAlarm(table, rows, columns, !wanted, component, alarm);
}
