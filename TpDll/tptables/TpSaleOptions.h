#pragma once
// The sale options of a fare product: their value lists, the sale-parameter
// items of the first sale phase and the sale parameters of the second.
#include <cstdint>
#include <string>

inline constexpr unsigned kSaleListChars = 80;

const std::uint8_t* SALE_FindOption(std::uint8_t kind, std::uint16_t product);
// Value lists: ";"-separated numbers and "lo_hi" ranges (ends in either order),
// read within their 80 characters.
bool SALE_ValueInList(const char* text, std::int32_t value);
std::int32_t SALE_ValueAt(const char* text, std::uint16_t position);
std::string SALE_ListItem(const char* text, unsigned n);
// The index of the first item of `kind`, or 0xFFFF.
std::uint16_t SALE_FindItem(std::uint8_t kind);
void SALE_PrepareParameters(std::uint16_t product);
void SALE_ApplyParameters(std::uint16_t product);
double SALE_DiscountedPrice(std::uint16_t product, std::int32_t amount, std::uint16_t usesPerPeriod,
                            std::uint16_t personsInGroup, std::uint16_t daysOfValidity, std::uint16_t numberOfRides);
std::uint8_t SALE_GroupByte(std::uint16_t product);
