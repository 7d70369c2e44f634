/*
 * Declares the leaf of the rule tree, which holds one pair of numbers and has no operands, so it
 * ignores the nesting depth.
 */
#pragma once
// A leaf "component:alarm": true while that alarm is active (value not 0).
#include "Monitoring/IAlarmParser.h"

class CAlarmParserVALUE : public IAlarmParser {
public:
    bool Parse(std::string_view text, std::size_t& position, int depth) override;
    bool Evaluate(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns) const override;
    bool FindUnitaryAlarm(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns, bool wanted,
                          std::int16_t& component, std::int16_t& alarm) const override;
    int GetNodeType() const override { return 0; }

    std::int32_t Component() const { return m_component; }
    std::int32_t Alarm() const { return m_alarm; }

private:
    // Kept at 32 bits; FindUnitaryAlarm narrows them to 16 bits only after checking them against
    // the table size.
    std::int32_t m_component = 0;
    std::int32_t m_alarm = 0;
};
