/*
 * Declares the one-operand node of the rule tree, which owns its subtree and answers by asking it.
 */
#pragma once
// "!": true when its operand is false.
#include <memory>

#include "Monitoring/IAlarmParser.h"

class CAlarmParserNOT : public IAlarmParser {
public:
    bool Parse(std::string_view text, std::size_t& position, int depth) override;
    bool Evaluate(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns) const override;
    bool FindUnitaryAlarm(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns, bool wanted,
                          std::int16_t& component, std::int16_t& alarm) const override;
    int GetNodeType() const override { return 0; }

private:
    // Null until Parse fills it; without it both Evaluate and FindUnitaryAlarm answer false.
    std::unique_ptr<IAlarmParser> m_operand;
};
