/*
 * Splits a comma list and copies its fields by position into a rule, after checking that there are
 * enough of them.
 */
#include "Monitoring/SAlarmGenRule.h"

#include <vector>

#include "kivtools/CIniFile.h"
#include "Monitoring/AlarmText.h"

bool ApplyGenRuleText(std::string_view text, SAlarmGenRule& rule) {
    std::vector<std::string> fields;
    SplitCommaList(text, fields);
    if (fields.size() < 10) return false;
    auto number = [&fields](std::size_t i) { return AlarmTextToInt(fields[i]); };
    rule.forward = number(0) != 0;
    const std::int32_t reset = number(1);
    // A value of 2 or more is replaced by 0, while 1 is kept.
    rule.resetAtStart = reset < 2 ? reset : 0;
    rule.emitOnNextStart = number(2) != 0;
    rule.history = number(3) != 0;
    rule.severity = number(4);
    rule.descriptionTextId = number(5);
    rule.sourceTextId = number(6);
    rule.peripheralId = number(7);
    // Only the low byte is kept, so 257 becomes 1.
    rule.clearFunction = static_cast<std::uint8_t>(number(8) & 0xFF);
    rule.flag = number(9) != 0;
    // With exactly 10 fields the label keeps its former value.
    if (fields.size() > 10) rule.label = fields[10];
    return true;
}
