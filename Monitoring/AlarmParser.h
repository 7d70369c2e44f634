#pragma once
// Building synthesis-rule expression trees. Grammar (prefix notation):
//   "&" expr expr | "^" expr expr | "!" expr | component ":" alarm
// The brackets ( ) [ ] count as blanks; text after a complete expression is ignored.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "Monitoring/IAlarmParser.h"

// The tree of a whole expression, or null when the text is empty or does not parse
// (also when it nests deeper than IAlarmParser::kMaxDepth).
std::unique_ptr<IAlarmParser> CreateParserNode(std::string_view expression);

// The node that starts at `position` (after blanks), not yet parsed; null when none does.
std::unique_ptr<IAlarmParser> CreateNode(std::string_view text, std::size_t position);

// Moves over blanks, then over one operator character when one stands there.
void SkipOperator(std::string_view text, std::size_t& position);

// Creates the node at `position` into `slot` and parses it at nesting level `depth`.
bool ParseOperand(std::string_view text, std::size_t& position, std::unique_ptr<IAlarmParser>& slot, int depth);

// Reads "component:alarm"; the position moves behind the alarm text only on success.
bool ReadValue(std::string_view text, std::size_t& position, std::int32_t& component, std::int32_t& alarm);
