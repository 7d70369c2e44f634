/*
 * Maps command codes to the functions that run them and to the texts traced when they fail. Both
 * live in one table filled from kRows; an entry can be replaced and later reset, while its failure
 * text stays. TP_CommandEntry is the lookup the dispatcher uses, and a null entry marks a code
 * that doesn't exist.
 */
#include "TpDll/tpval/TpCommandTable.h"

#include "TpDll/tpef/TpCardDispatch.h"
#include "TpDll/tpval/TpCore.h"

namespace {

// The card-type dispatch of the running command.
bool MediaEntry(std::uint16_t* result) { return TP_DispatchMedia(TP_Context()->Command, result); }

struct Row {
    std::uint16_t command;
    const char* failure;
};

// Reset uses these codes as array indexes without a check, so a new row must not exceed
// kTpLastCommand.
const Row kRows[] = {
    {7, "Sale operation fails !!!\n"},
    {12, "Field Data Input fails !!!\n"},
    {17, "Read fails !!!\n"},
    {18, "Process fails !!!\n"},
    {19, "Info fails !!!\n"},
    {20, "Check fails !!!\n"},
    {26, "Select CSC fails !!!\n"},
    {27, "Read With Controls fails !!!\n"},
    {28, "PCST card read fails !!!\n"},
    {29, "Total Refund fails !!!\n"},
    {30, "Compute EV fails !!!\n"},
    {31, "Fare Product Refund fails !!!\n"},
    {32, "Adjustement operation fails !!!\n"},
    {33, "Analysis operation fails !!!\n"},
    {34, "Cancel operation fails !!!\n"},
    {35, "Add-value fails !!!\n"},
    {36, "Analisys check fails !!!\n"},
    {40, "Write operation fails !!!\n"},
    {41, "CSC card write fails !!!\n"},
    {42, "Sale operation fails !!!\n"},
    {43, "Write operation fails !!!\n"},
    {44, "Sale operation fails !!!\n"},
    {90, "BlackList fails !!!\n"},
    {91, "Peak OffPeak Status fails !!!\n"},
    {92, "BlockCard fails !!!\n"},
    {100, "Undo fails !!!\n"},
    {102, "Replacement operation fails !!!\n"},
    {106, "Sale operation fails !!!\n"},
};

struct Table {
    TpCommandEntry entries[kTpLastCommand + 1] = {};
    const char* failures[kTpLastCommand + 1] = {};
    Table() { Reset(); }
    // Rewrites just the listed codes. That is enough, since TP_SetCommandEntry refuses to fill an
    // empty slot.
    void Reset() {
        for (const Row& row : kRows) {
            entries[row.command] = MediaEntry;
            failures[row.command] = row.failure;
        }
        // Has to follow the loop, which gives these two commands MediaEntry as well; their failure
        // texts from kRows remain.
        entries[42] = TP_DispatchTokenSale;
        entries[106] = TP_DispatchFareBetweenStations;
    }
};

Table& TheTable() {
    static Table table;
    return table;
}

// Commands 17 and 25 are one read.
std::uint16_t Slot(std::uint16_t command) { return command == 25 ? 17 : command; }

}  // namespace

TpCommandEntry TP_CommandEntry(std::uint16_t command) {
    // The range is checked before indexing: the arrays have 107 slots, 0 to 106.
    return command <= kTpLastCommand ? TheTable().entries[Slot(command)] : nullptr;
}

TpCommandEntry TP_SetCommandEntry(std::uint16_t command, TpCommandEntry entry) {
    TpCommandEntry previous = TP_CommandEntry(command);
    // A null entry is ignored, so a command can't be removed this way. Setting 25 also replaces
    // 17, as they share a slot.
    if (previous != nullptr && entry != nullptr) TheTable().entries[Slot(command)] = entry;
    return previous;
}

void TP_ResetCommandEntries() { TheTable().Reset(); }

const char* TP_CommandFailureText(std::uint16_t command) {
    return command <= kTpLastCommand ? TheTable().failures[Slot(command)] : nullptr;
}
