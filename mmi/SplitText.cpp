/*
 * Cuts a text at a delimiter into copied fields, which SplitText returns in a new list and
 * SplitTextInto appends to the caller's.
 */
#include "mmi/SplitText.h"

std::list<std::string> SplitText(std::string_view text, char delimiter) {
    std::list<std::string> fields;
    SplitTextInto(text, delimiter, fields);
    return fields;
}

void SplitTextInto(std::string_view text, char delimiter, std::list<std::string>& fields) {
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find(delimiter, start);
        if (end == std::string_view::npos) {
            fields.emplace_back(text.substr(start));
            return;
        }
        fields.emplace_back(text.substr(start, end - start));
        // After a final delimiter `start` equals the size, so the loop ends without adding an
        // empty last field.
        start = end + 1;
    }
}
