#pragma once
// Further operations of the card layer on a medium's contract: the current
// product from a byte, the days left, the journey counter's reset on a new
// business day or month, the kept social security code, and the entry and
// exit values of a journey.
#include <cstdint>

#include "TpDll/tpval/TpDates.h"

// CurrentFareProduct and TPCtxOut.FareProductType = product, then its layout
// and family made current; false for an unknown product.
bool TP_MakeCurrentProduct(std::uint8_t product);
// Whole days from now to the end of Duration days after `packedDate`, plus 1
// when the last transaction was not today; 0 when that end is past; Duration for a zero date.
std::uint16_t TP_DaysLeft(std::uint32_t packedDate);
// CurrentUsedNumberOfJourneys = 0 on a new business day (option bit 0x4 at 29)
// or a new month (0x8), marked modified; true when reset.
bool TP_ResetJourneysOnNewPeriod();

void TP_SaveSocialCode();
void TP_ClearSocialCode();
// The kept code equals the card's and is not zero.
bool TP_SameSocialCode();

bool TP_EntryRecorded();            // EntryExit bit 0
bool TP_LastTransactionRecorded();  // TransactionDateAndTime is not all ones
bool TP_FirstUseRecorded();         // DateOfFirstTransaction is not 0
// Stops between two stations of the line (255 when either is not on it).
std::uint8_t TP_StopDistance(std::uint16_t line, std::uint16_t stationA, std::uint16_t stationB);
// Entry and Exit (both marked) by the extension's ZoneOverlapChoice: 0 both the
// station's, 1 the exit in the zone input, 2 the entry in the zone input.
void TP_SetEntryAndExit();
// The business day of now and of the card's last use.
void TP_BusinessDaysOfUse(TP_DateTime& today, TP_DateTime& last);
// The entry or exit of a journey here and now: StationZone, TransactionDateAndTime,
// LogicalBusNumber and CurrentUsedNumberOfJourneys, each marked modified.
void TP_WriteJourneyPoint();
