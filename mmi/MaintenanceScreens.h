#pragma once
// Screen documents of the maintenance lists and label screens: the menus and
// history grids, the base panel, the end of intervention, the first-initialisation
// key-in screens and the device test screens. Each answers 0 when the link
// queued its document and 5 otherwise.
#include <cstdint>
#include <string>
#include <vector>

#include "mmi/MaintenancePanels.h"
#include "mmi/MMIRecords.h"

class IMMILink;

// The history grids, each a panel, its grid and the columns of one row.
enum class EHistoryGrid { Transaction, Event, Incident, OperationData, AccountingState };

inline constexpr std::size_t kGridCellSize = 19;

// Panel 102: the map's functions with their captions' reference, and the keyboard.
int SendPeripheralStatesMenu(IMMILink& link, const MenuEntries& entries);
// Panel 107.
int SendTestPeripheralMenu(IMMILink& link, const MenuEntries& entries);
// Panels 300 ("FunctionDetail") and 306 ("FirstInitDetail"): caption, line number from 1.
int SendCaptionMenu(IMMILink& link, int panel, const char* grid, const std::vector<std::int32_t>& captions);
// Panels 301 to 305: whole rows of the record's items (the count bounded by the record).
int SendHistoryGrid(IMMILink& link, EHistoryGrid grid, const MMIMaintGridMsg& record);

// The text of a grid cell of each form, at most 19 characters.
std::string GridNumber(const MMIGridItem& item);
std::string GridText(const MMIGridItem& item);
std::string GridDate(const MMIGridItem& item);

// Panel 116, with the declaration and nothing in it.
int SendBasePanel(IMMILink& link);
// Panel 106.
int SendEndOfIntervention(IMMILink& link, bool flag);
// Panels 307 to 309: `word` is "LogicalID", "DeviceID" or "UdpPort"; keyed -1 when none.
int SendFirstInitKeyIn(IMMILink& link, int panel, const char* word, std::int32_t current, std::int32_t keyed);
// Panel 104; `values` holds four values (null: zeros).
int SendTokenDispenserTest(IMMILink& link, int step, const std::int32_t* values, int subStep, bool error);
// Panel 320.
int SendPrinterTestResult(IMMILink& link, int result);
// Panel 321.
int SendTouchScreenTestResult(IMMILink& link, int result, const char* text);
// Panel 108.
int SendCoinTest(IMMILink& link, int state, int first, int second);
// Panel 109; the amount in tenths, shown in whole units.
int SendNoteTest(IMMILink& link, int state, int amount);
