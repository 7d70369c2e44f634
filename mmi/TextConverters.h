#pragma once
// The converters of the screen builders: a wide text into the narrow text of
// a document, in the machine's OEM or ANSI code page ('?' for a character the
// code page lacks). Inside the program text is UTF-8; documents carry these bytes.
#include <string>
#include <string_view>

void WideToOemString(std::string& out, std::u16string_view text);
void WideToAnsiString(std::string& out, std::u16string_view text);
// The same from the program's own UTF-8 text.
std::string Utf8ToOem(std::string_view text);
std::string Utf8ToAnsi(std::string_view text);
