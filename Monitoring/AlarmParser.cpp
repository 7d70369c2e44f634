/*
 * Turns an alarm expression, operators before their operands, into a tree of nodes. CreateNode
 * only looks ahead and picks the node type; the node's Parse then gets the position by reference
 * to read its own part. ParseOperand joins the two steps for a child node, and a failure is passed
 * up as false or null.
 */
#include "Monitoring/AlarmParser.h"

#include <string>

#include "Monitoring/AlarmText.h"
#include "Monitoring/CAlarmParserAND.h"
#include "Monitoring/CAlarmParserNOT.h"
#include "Monitoring/CAlarmParserOR.h"
#include "Monitoring/CAlarmParserVALUE.h"

namespace {

bool IsBracket(char c) { return c == '(' || c == ')' || c == '[' || c == ']'; }

void SkipBlanks(std::string_view text, std::size_t& position) {
    while (position < text.size() && IsAlarmTextBlank(text[position])) ++position;
}

}  // namespace

std::unique_ptr<IAlarmParser> CreateParserNode(std::string_view expression) {
    if (expression.empty()) return nullptr;
    std::string copy(expression);
    // Brackets become blanks instead of being dropped, so neighbouring values stay apart:
    // "&(1:2)(3:4)" turns into "& 1:2  3:4 ".
    for (char& c : copy) {
        if (IsBracket(c)) c = ' ';
    }
    std::unique_ptr<IAlarmParser> root = CreateNode(copy, 0);
    if (!root) return nullptr;
    std::size_t position = 0;
    if (!root->Parse(copy, position, 1)) return nullptr;
    return root;
}

// The position is a copy, so the caller's still stands before the operator or value when Parse
// starts.
std::unique_ptr<IAlarmParser> CreateNode(std::string_view text, std::size_t position) {
    SkipBlanks(text, position);
    if (position >= text.size()) return nullptr;
    switch (text[position]) {
        case '&':
            return std::make_unique<CAlarmParserAND>();
        case '^':
            return std::make_unique<CAlarmParserOR>();
        case '!':
            return std::make_unique<CAlarmParserNOT>();
        default:
            break;
    }
    std::size_t scratch = position;
    std::int32_t component = 0;
    std::int32_t alarm = 0;
    if (ReadValue(text, scratch, component, alarm)) return std::make_unique<CAlarmParserVALUE>();
    return nullptr;
}

void SkipOperator(std::string_view text, std::size_t& position) {
    SkipBlanks(text, position);
    if (position < text.size() && (text[position] == '&' || text[position] == '^' || text[position] == '!')) {
        ++position;
    }
}

// The depth limit bounds the recursion on deeply nested text. When Parse fails, the slot still
// holds the new node, so the result must be checked.
bool ParseOperand(std::string_view text, std::size_t& position, std::unique_ptr<IAlarmParser>& slot, int depth) {
    if (position >= text.size() || depth > IAlarmParser::kMaxDepth) return false;
    slot = CreateNode(text, position);
    if (!slot) return false;
    return slot->Parse(text, position, depth);
}

// Position and outputs change only on success. From " 12:7 ^" it reads component 12 and alarm 7,
// and leaves the position on the blank after the 7.
bool ReadValue(std::string_view text, std::size_t& position, std::int32_t& component, std::int32_t& alarm) {
    std::size_t i = position;
    std::string componentText;
    while (i < text.size() && text[i] != ':') {
        if (!IsAlarmTextBlank(text[i])) componentText += text[i];
        ++i;
    }
    if (i >= text.size() || componentText.empty()) return false;
    const std::size_t alarmStart = ++i;
    while (i < text.size() && !IsAlarmTextBlank(text[i])) ++i;
    // A colon followed by a blank or the end of the text has no alarm number.
    if (i == alarmStart) return false;
    position = i;
    component = AlarmTextToInt(componentText);
    alarm = AlarmTextToInt(text.substr(alarmStart, i - alarmStart));
    return true;
}
