#pragma once
// The validity tests of a medium's contract: first and last days, durations
// from the first day and from the first use, time slices, calendars, weeks,
// journeys, stations of entry and exit, the journey's fare, line groups and
// bus types. Each answers a bool and raises nothing; the date tests write
// the context's ValidityEnd as they go.
bool TP_ValidityStarted();
bool TP_PastLastValidDay();
bool TP_PastDurationFromFirstDay();
bool TP_PastDurationFromFirstUse();
bool TP_WithinLastValidDay();
bool TP_TimeSliceAllows();
bool TP_CalendarsAllow();
bool TP_WeekAllowsProduct();
bool TP_WeekOrCalendarsAllow();
bool TP_JourneysUsedUp();
bool TP_CountdownJourneysUsedUp();
bool TP_EntryAllowedHere();
bool TP_ExitAllowedHere();
bool TP_JourneyFareAbovePaid();
bool TP_EntryAndExitRecorded();
bool TP_LineGroupAllowed();
bool TP_BusTypeAllowed();
