#pragma once
// The contactless card's (card type 1) step machines of the media commands:
// selection, read, read with controls, process, sale, write, information,
// check, field data input, the value commands, adjustment, black list, peak
// and off-peak, block card and undo. Each entry answers 1 for success and
// writes the command's result code.
#include <cstdint>

bool HlCsc_Select(std::uint16_t* result);
bool HlCsc_Read(std::uint16_t* result);
bool HlCsc_ReadWithControls(std::uint16_t* result);
bool HlCsc_Process(std::uint16_t* result);
bool HlCsc_Sale(std::uint16_t* result);
bool HlCsc_Write(std::uint16_t* result);
bool HlCsc_Info(std::uint16_t* result);
bool HlCsc_Check(std::uint16_t* result);
bool HlCsc_FieldDataInput(std::uint16_t* result);
bool HlCsc_TotalRefund(std::uint16_t* result);
bool HlCsc_AnalysisCheck(std::uint16_t* result);
bool HlCsc_Analysis(std::uint16_t* result);
bool HlCsc_Adjustment(std::uint16_t* result);
bool HlCsc_ComputeEv(std::uint16_t* result);
bool HlCsc_AddValue(std::uint16_t* result);
bool HlCsc_FareProductRefund(std::uint16_t* result);
bool HlCsc_Cancel(std::uint16_t* result);
bool HlCsc_BlackList(std::uint16_t* result);
bool HlCsc_PeakOffPeak(std::uint16_t* result);
bool HlCsc_BlockCard(std::uint16_t* result);
bool HlCsc_Undo(std::uint16_t* result);

// False, with refusal 127 recorded, before the card was read.
bool HlCsc_CheckReadDone(std::uint16_t* result);
// 7 unless a refusal aborts.
std::uint16_t HlCsc_Adjust(std::uint16_t product, std::uint16_t kind);
void HlCsc_SetValueChange(std::int32_t amount);
std::uint8_t HlCsc_DefaultFareProduct();
// 7 when a time slice of set 0 holds the transaction time, 8 otherwise.
std::uint16_t HlCsc_PeakStatus();

// Puts the entries above in the card-type dispatch for card type 1.
void HlCsc_RegisterHandlers();
