#pragma once
// The card layer's value and fare operations on a contactless card: profile
// discounts, the electronic value and autopay with their records, fines and
// travel time, the transfer discount and the fare of a journey.
#include <cstdint>

// --- Profile discount.
// The Profiles Benefaction record of (the work area's profile, AreaCode, CurrentFareProduct); null without table.
const std::uint8_t* TP_ProfileDiscountRecord();
// AccumulatedProfileDiscount back to 0 (marked) when the card's last use is not in this business month.
bool TP_ResetProfileDiscountOnNewMonth();
// While AccumulatedProfileDiscount is below the record's u16 limit: the amount less the
// record's percentage, rounded by rule 'E', the discount added to the accumulated value
// (marked). Otherwise, or without a record, the amount.
std::uint32_t TP_ProfileDiscountedAmount(std::uint32_t amount);
// A use counted against the record's byte 7: while below it, AccumulatedProfileDiscount one up (marked) and true.
bool TP_CountProfileUse();

// --- Electronic value and autopay.
// The u16 minimum of the overall parameters chosen by the extension's MinimumValueKind (record offsets 190 and 192).
std::int32_t TP_MinimumElectronicValue();
// AutopayAuthorization set and today's weekday in the mask of AutopaySetting (weekday 0 bit 7, 1 to 6 bits 1 to 6).
bool TP_IsAutopayDay();
// Refusal 31 (abort) for a value below the minimum.
void TP_CheckMinimumValue(std::int32_t value);
// MainElectronicValue as a change: a rise with modification kind 2, a fall with kind 3 (the amount's size), 0 unmarked.
void TP_SetValueChange(std::int32_t amount);
// The value-add record (VAR_TransactionNumberLSB to VAR_TransactionEquipmentID), each marked.
void TP_FillValueAddRecord(std::uint8_t number, std::uint8_t type, std::uint16_t value, std::uint8_t location);
// The last-used record (URT_TransactionNumberLSB to URT_TransactionEquipmentNumber), each marked; the
// transfer group goes into the low nibble of URT_TransferGroupCode, the previous one into its high nibble.
void TP_FillLastUsedRecord(std::uint8_t number, std::uint8_t type, std::uint16_t value, std::uint8_t location,
                           std::uint8_t transferGroup);
// By ActionType: 11 and 12 the value-add record, 3, 4, 5 and 21 the last-used record (with the
// extension's transfer group); 1 when one was written, else 0.
std::uint16_t TP_WriteTransactionRecord(std::uint8_t number, std::uint8_t type, std::uint16_t value,
                                        std::uint8_t location);

// --- Fines and travel time.
// Fine 1 to 5 of the fines table, 0 for another code or without table.
std::uint16_t TP_FineOf(std::uint32_t code);
// Whole minutes from the card's TransactionDateAndTime to TransactionTime (0 when not later).
std::uint32_t TP_TravelMinutes();
// Against the overall parameters' limits in minutes: at the station of entry above the stay
// limit (byte 202) FineCode 1 and refusal 153 (111 when fine 1 is 0); elsewhere above the
// travel limit (byte 203) FineCode 2 and refusal 154. FineCode is marked and FineAmount set first.
void TP_CheckTravelTime();
// Refusal 55 (abort) for an amount above MaxDeductedValuePerTransaction.
void TP_CheckDeductedValue(std::int32_t amount);

// --- Transfer discount and journey fare.
// On a new day DailyAccumulatedTransferDiscount 0 and TransferDiscountDate today (marked). The
// percentage of the product's time slice (option byte 45, low 4 bits) of `fare`, capped so that
// the day's discounts stay within the General Parameters' u16 at 167, added to the day's
// discounts (marked); ActionType 4 when a discount is given. The discount.
std::uint32_t TP_TransferDiscount(std::uint32_t fare);
// The price grid's fare from StationZone to StationCode on MetroLine, less the profile and then
// the transfer discount; kept as the current journey fare and its discounts in the extension.
std::int32_t TP_JourneyFare();
