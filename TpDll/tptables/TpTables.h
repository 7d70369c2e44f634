#pragma once
// The table binding: the fare tables built from the bound parameter records,
// the built-in block's fare-product index, object lists and block maps.
#include <cstdint>

// With build 1: checks the built-in block (22), builds the fare tables (10)
// and binds every table, raising its refusal with abort on failure; 1 on success.
// Any other value answers 1 and does nothing.
std::uint8_t TP_InitTables(int build);
// The token fares and the special tickets of the context; false on failure.
bool BMF_BuildSaleableTokensOk();
bool BMF_BuildSpecialTicketsOk();

// The bound fare-product index (null when absent), its index byte (255 when
// absent or unknown) and the record of a product it lists.
const std::uint8_t* TP_FareProductIndex();
std::uint8_t TP_FareProductIndexByte(unsigned product);
const std::uint8_t* TP_FareProductRecord(unsigned product);
// The object list and block map of (card type, version): a card type other than
// 1 and 5 raises refusal 15 with abort; a version without one answers null.
const std::uint8_t* TP_ObjectListOf(std::int32_t cardType, unsigned version);
const std::uint8_t* TP_BlockMapOf(std::int32_t cardType, unsigned version);
