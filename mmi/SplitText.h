#pragma once
// The fields of a delimited line. Reading stops at the end of the text: "a,,b"
// gives three fields (the middle one empty), "a,b," two, an empty text none.
#include <list>
#include <string>
#include <string_view>

std::list<std::string> SplitText(std::string_view text, char delimiter);
// Appends the fields of `text` to `fields`.
void SplitTextInto(std::string_view text, char delimiter, std::list<std::string>& fields);
