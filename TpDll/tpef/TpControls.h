#pragma once
// The medium controls: black list, test mode, business day, the validity
// checks selected by a mask, and the further controls of contactless cards.
#include <cstdint>

#include "TpDll/tpval/TpDates.h"

bool CTL_BlackList();
void CTL_TestMode();
void CTL_BusinessDayOfTransaction(TP_DateTime& dt);
void CTL_BusinessDayOfLastTransaction(TP_DateTime& dt);
// 1 when every check the mask selects passes; 0 at the first failure unless abort is 85.
std::uint8_t CTL_Validity(std::uint32_t mask, std::uint8_t abort);
bool CTL_AtSaleStation();
void CTL_SetProductText(std::uint16_t product);

void CTL_MediumControls(std::uint32_t flags);
std::uint8_t CTL_ValidityStart();
bool CTL_PassBack();
bool CTL_InJourney();
void CTL_ElectronicValue(std::uint32_t flags, std::uint8_t abort);
void CTL_CheckExitSameStation();
void CTL_AntiPassBack();
void CTL_SetFirstUseDates();
void CTL_SetFirstUse(std::uint32_t packedDate);
bool CTL_TestEntryExitRequested();

// Business days end at the General Parameters' packed time (offset 43) when
// the option's bit 0x80 is set; `dt` at or before it belongs to the day before.
void TP_MoveToBusinessDay(TP_DateTime& dt);

// The exit-control values of a fare product's definition and the least delay
// before an exit in the same station (minutes, overall parameters).
std::uint16_t TP_ExitControlMinimumStay(std::uint16_t product);
std::uint8_t TP_ExitControlDivisor(std::uint16_t product);
std::uint8_t TP_ExitSameStationDelayMinutes();
