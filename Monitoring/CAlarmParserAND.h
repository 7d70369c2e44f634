/*
 * Declares the two-operand node of a rule tree, which callers can tell from the other nodes
 * through the base class by its type 1.
 */
#pragma once
// "&": true when both operands are true.
#include <memory>

#include "Monitoring/IAlarmParser.h"

class CAlarmParserAND : public IAlarmParser {
public:
    bool Parse(std::string_view text, std::size_t& position, int depth) override;
    bool Evaluate(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns) const override;
    bool FindUnitaryAlarm(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns, bool wanted,
                          std::int16_t& component, std::int16_t& alarm) const override;
    int GetNodeType() const override { return 1; }

private:
    // This node alone owns each operand, so deleting it deletes the whole subtree below.
    std::unique_ptr<IAlarmParser> m_left;
    std::unique_ptr<IAlarmParser> m_right;
};
