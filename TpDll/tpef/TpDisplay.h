#pragma once
// The passenger display: two lines of 25 characters in the context, a
// positioned writer with alignment and continuation codes, number formats,
// display-name tables and the small wide-text helpers of the core.
#include <cstdint>

// Column codes: right-aligned, centred, current column.
inline constexpr std::uint8_t kTpColumnRight = 250;
inline constexpr std::uint8_t kTpColumnCentre = 251;
inline constexpr std::uint8_t kTpColumnCurrent = 252;
// Line codes: line 2, the line after the current one, the current line.
inline constexpr std::uint8_t kTpLineSecond = 253;
inline constexpr std::uint8_t kTpLineNext = 254;
inline constexpr std::uint8_t kTpLineCurrent = 255;
// The padding character of the number formats.
inline constexpr char16_t kTpPadding = 0xFF20;

void TP_DisplayTextAt(const char16_t* text, std::uint8_t column, std::uint8_t line, int digitOption);
void TP_DisplayText(const char16_t* text, std::uint8_t column, std::uint8_t line);
void TP_DisplayNumber(std::int32_t value, std::uint8_t column, std::uint8_t line, unsigned width, int mode,
                      int digitOption);
void TP_DisplayNumberZeroPadded(std::int32_t value, std::uint8_t column, std::uint8_t line, unsigned width,
                                int digitOption);
void TP_DisplayChar(char16_t character, std::uint8_t column, std::uint8_t line, int digitOption);
void TP_DisplayDateTime(std::int64_t seconds, std::uint8_t column, std::uint8_t line);
void TP_DisplayDate(std::uint16_t date, std::uint8_t column, std::uint8_t line);
void TP_DisplayProfileName(unsigned code, std::uint8_t column, std::uint8_t line);
void TP_DisplayTransportMode(unsigned code, std::uint8_t column, std::uint8_t line);
void TP_DisplayBusType(unsigned code, std::uint8_t column, std::uint8_t line);
void TP_DisplayOperatorName(unsigned code, std::uint8_t column, std::uint8_t line);
void TP_DisplayBackspace(unsigned n);
void TP_TrimDisplayLines();
// The write position (column and line of the next continuation).
std::uint8_t TP_DisplayColumn();
std::uint8_t TP_DisplayLine();
void TP_SetDisplayPosition(std::uint8_t column, std::uint8_t line);

// `output` needs room for max(width, digits + sign) + 1 characters.
void TP_FormatNumber(std::int32_t value, char16_t* output, unsigned width, int mode);
char* TP_IntToText(std::int32_t value, char* output);
char16_t* TP_IntToWideText(std::int32_t value, char16_t* output);
// Each byte one character, at most 52, in a buffer shared by every call.
const char16_t* TP_ToWide(const char* text);
std::uint32_t TP_WideLength(const char16_t* text);
void TP_WideCopy(char16_t* destination, const char16_t* source);
void TP_WideAppend(char16_t* destination, const char16_t* source);
char16_t* TP_WideCopyN(char16_t* destination, const char16_t* source, unsigned n);
void TP_WideAppendN(char16_t* destination, const char16_t* source, unsigned n);
char16_t* TP_WideFill(char16_t* destination, char16_t character, unsigned n);
void TP_WideTrimRight(char16_t* text);
const char* TP_LibraryVersionText();
const char* TP_LibraryDateText();
