#pragma once
// Text conversions between wide text and a code page's bytes. Wide text is
// UTF-16 (std::u16string) or, inside the programs, UTF-8 (std::string); the
// code page numbers are Windows' (0 the machine's ANSI code page, 950 Big5).
// Characters a code page lacks become '?'.
#include <string>
#include <string_view>

// 0 when converted; 1 when the conversion gives nothing or is longer than
// 19999 bytes (`bytes` is then empty).
int WideToMultiByte(std::u16string_view text, std::string& bytes, unsigned codePage);
int WideToMultiByte(std::string_view utf8, std::string& bytes, unsigned codePage);

// `bytes` ends at its first zero byte. 0 when converted; 1 when the
// conversion gives nothing or is longer than 9999 UTF-16 units (the output
// is then empty).
int MultiByteToWide(std::string_view bytes, std::u16string& text, unsigned codePage);
int MultiByteToWide(std::string_view bytes, std::string& utf8, unsigned codePage);

void WideToCp950(std::u16string_view text, std::string& bytes);
void WideToCp950(std::string_view utf8, std::string& bytes);
void Cp950ToWide(std::string_view bytes, std::u16string& text);
void Cp950ToWide(std::string_view bytes, std::string& utf8);

void WideToAnsi(std::u16string_view text, std::string& bytes);
void WideToAnsi(std::string_view utf8, std::string& bytes);
void AnsiToWide(std::string_view bytes, std::u16string& text);
void AnsiToWide(std::string_view bytes, std::string& utf8);
