#pragma once
// Look-ups in the bound fare tables, the lists the initialisation builds from
// them, and the diagnostic dump.
#include <cstddef>
#include <cstdint>

unsigned BMF_CountLines();
const std::uint8_t* BMF_NextLine(const std::uint8_t* line);
const std::uint8_t* BMF_FindLine(std::uint16_t lineCode);
// 0 to 254, or 255 when the line or the stop is not found.
std::uint8_t BMF_StopPosition(std::uint16_t lineCode, std::uint16_t stopCode);
// The fare between two stops of the line (first price grid), 0 when there is none.
std::uint32_t BMF_FareBetweenStops(std::uint16_t stopA, std::uint16_t stopB, std::uint16_t lineCode, unsigned grid);
std::uint8_t BMF_StopCodeAt(std::uint16_t lineCode, unsigned position);
const std::uint8_t* BMF_FindStop(std::uint16_t lineCode, std::uint16_t stopCode);
const std::uint8_t* BMF_HighestStop(std::uint16_t lineCode);
const std::uint8_t* BMF_LowestStop(std::uint16_t lineCode);
// 12 characters and a terminator; "XXXXX" when not found. `text` holds 13 bytes.
void BMF_StopName(std::uint16_t lineCode, std::uint16_t stopCode, char* text);
std::uint16_t BMF_FirstLineStopCode(unsigned position);

// The fare product's 56-byte option record, or null.
const std::uint8_t* BMF_ProductOption(unsigned product);
// The product's sale-option record (76 bytes and its options), or null.
const std::uint8_t* BMF_SaleRecord(unsigned product);
// The 83-byte sale option of `kind` of the product, or null.
const std::uint8_t* BMF_FindSaleOption(std::uint8_t kind, unsigned product);
std::uint16_t BMF_SaleGroupCode(unsigned product);
std::uint16_t BMF_SaleFamily(unsigned product);
std::uint16_t BMF_SaleValue72(unsigned product);
std::uint16_t BMF_SaleValue74(unsigned product);
const std::uint8_t* BMF_SaleText1(unsigned product);
const std::uint8_t* BMF_SaleText2(unsigned product);
std::uint8_t BMF_SaleByte5(unsigned product);

std::uint8_t BMF_BuildSaleableTokens();
std::uint8_t BMF_BuildSpecialTickets();
void BMF_Dump(const std::uint8_t* bmf, std::size_t size, const std::uint8_t* builtIn);
