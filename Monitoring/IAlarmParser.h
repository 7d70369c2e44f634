#pragma once
// A node of a synthesis-rule expression tree (prefix notation over alarms).
#include <cstddef>
#include <cstdint>
#include <string_view>

struct SAlarmRecord;

class IAlarmParser {
public:
    // Deepest nesting of operators accepted; deeper texts do not parse.
    static constexpr int kMaxDepth = 64;

    // Deleting a node deletes its operands.
    virtual ~IAlarmParser() = default;
    // Reads the node and its operands from `position` (moved past them); `depth`
    // is the node's nesting level, 1 for the root.
    [[nodiscard]] virtual bool Parse(std::string_view text, std::size_t& position, int depth) = 0;
    // The node's value over a component-major table of rows x columns records.
    virtual bool Evaluate(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns) const = 0;
    // A leaf whose alarm makes the node take `wanted`; outputs written only when true.
    virtual bool FindUnitaryAlarm(const SAlarmRecord* table, std::uint32_t rows, std::uint32_t columns, bool wanted,
                                  std::int16_t& component, std::int16_t& alarm) const = 0;
    // 1 for an AND node, 0 otherwise.
    virtual int GetNodeType() const = 0;
};
