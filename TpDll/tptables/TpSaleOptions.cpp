/*
 * Turns the sale-option records of a fare product into sale items, and those items into sale
 * parameters and discounts. SALE_PrepareParameters rebuilds SaleItems and SaleItemCount in the
 * context; SALE_ApplyParameters later walks the same items and folds their values into the work
 * area's SaleParameters, so prepare has to come first, with the same product. Between the two
 * phases the choice travels in an item's Position or Given bytes. The value-list readers share one
 * item walker, which copes with texts that fill their 80 characters without a terminator.
 * SALE_DiscountedPrice uses neither phase: it takes its quantities as arguments.
 */
#include "TpDll/tptables/TpSaleOptions.h"

#include <cstdio>
#include <cstring>

#include "TpDll/tpef/TpFieldIds.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tptables/BmfTables.h"
#include "TpDll/tptables/TpLookups.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

// The flags take bytes 1 and 2 of an option record, so its text starts at byte 3.
constexpr std::size_t kOptionFlags = 1;
constexpr std::size_t kOptionText = 3;
// Parsed numbers saturate here, so they fit the 32-bit values the list readers return.
constexpr std::int64_t kNumberLimit = 0x7FFFFFFF;

// The mode tells SALE_ApplyParameters where an item's value lies: Position and Fixed read the
// item's text at its Position, Value and Value32 read Given, TwoBytes and Stations read one byte
// from Given and one from Given2, and Informative yields nothing.
enum Mode : std::int32_t {
    Informative = 0,
    Position = 2,
    TwoBytes = 3,
    Value = 4,
    Value32 = 5,
    Fixed = 8,
    Stations = 9
};

TpgContext& Ctx() { return *TP_Context(); }

// One ";"-separated item of a list: no value, a number, or a range lo..hi.
struct Item {
    bool has = false;
    // A single number has lo equal to hi, and ForEachItem sorts the ends of a range, so lo never
    // exceeds hi.
    std::int64_t lo = 0;
    std::int64_t hi = 0;
};

// Reads a decimal number at text[i] (within `end`); false without a digit.
bool Number(const char* text, std::size_t& i, std::size_t end, std::int64_t& value) {
    std::size_t start = i;
    value = 0;
    while (i < end && text[i] >= '0' && text[i] <= '9') {
        // Testing before multiplying keeps the value far inside 64 bits, while surplus digits are
        // still consumed. For 99999999999 the tenth digit gives 9999999999, the eleventh is
        // skipped, and the result is cut to 2147483647.
        if (value < kNumberLimit) value = value * 10 + (text[i] - '0');
        ++i;
    }
    if (value > kNumberLimit) value = kNumberLimit;
    return i > start;
}

// Stops at the terminator or after 80 characters, whichever comes first, because an option text
// may have no terminator.
std::size_t ListEnd(const char* text) {
    std::size_t end = 0;
    while (end < kSaleListChars && text[end] != '\0') ++end;
    return end;
}

// Calls visit(item) for each item in order; stops when visit answers false.
template <class Visit>
void ForEachItem(const char* text, Visit visit) {
    if (text == nullptr) return;
    const std::size_t end = ListEnd(text);
    std::size_t i = 0;
    // The bound is inclusive, so an empty text yields one item without a value, and "5;" yields 5
    // followed by an empty item.
    while (i <= end) {
        std::size_t stop = i;
        while (stop < end && text[stop] != ';') ++stop;
        Item item;
        std::size_t p = i;
        std::int64_t a = 0;
        // An item that doesn't start with a digit keeps has = false. Anything after the number or
        // range is ignored.
        if (Number(text, p, stop, a)) {
            item = {true, a, a};
            std::int64_t b = 0;
            if (p < stop && text[p] == '_') {
                ++p;
                if (Number(text, p, stop, b)) {
                    // Accepts the ends in either order: "9_3" becomes 3 to 9. With no digit after
                    // the underscore, "5_" stays the single number 5.
                    item.lo = a < b ? a : b;
                    item.hi = a < b ? b : a;
                }
            }
        }
        // The start and stop offsets let SALE_ListItem copy the raw text of an item, whether or
        // not it parsed.
        if (!visit(item, i, stop)) return;
        i = stop + 1;
    }
}

const char* OptionText(const std::uint8_t* option) { return reinterpret_cast<const char*>(option + kOptionText); }
std::uint16_t OptionFlags(const std::uint8_t* option) { return BmfGet16(option + kOptionFlags); }

// Appends a zeroed item, or answers null when the array is full, which callers must check.
// Position starts at 0, so an untouched item stands for the first value of its list.
TpSaleItem* AddItem(std::uint8_t kind, std::int32_t mode) {
    TpgContext& c = Ctx();
    if (c.SaleItemCount >= kTpSaleItems) return nullptr;
    TpSaleItem* item = &c.SaleItems[c.SaleItemCount++];
    std::memset(static_cast<void*>(item), 0, sizeof *item);
    item->EntryMode = mode;
    item->Kind = kind;
    return item;
}

void AddText(std::uint8_t kind, std::int32_t mode, const char* text) {
    TpSaleItem* item = AddItem(kind, mode);
    // With a null text the item has already been added and keeps its empty text.
    if (item == nullptr || text == nullptr) return;
    // Option texts fill 80 characters without a terminator; the fixed texts are shorter.
    const std::size_t length = ListEnd(text);
    std::memcpy(item->Text, text, length);
    // A full text puts the terminator at index 80, so Text has to hold 81 characters.
    item->Text[length] = '\0';
}

// Stores the number as decimal text so that ItemValue can read it back through the same list
// parser as an option text.
void AddNumber(std::uint8_t kind, std::int32_t mode, long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    TpSaleItem* item = AddItem(kind, mode);
    if (item != nullptr) std::memcpy(item->Text, text, std::strlen(text) + 1);
}

// Takes the four bytes in the machine's own order; memcpy avoids relying on the alignment of
// Given.
std::int32_t Given32(const TpSaleItem& item) {
    std::int32_t v = 0;
    std::memcpy(&v, item.Given, sizeof v);
    return v;
}

std::int32_t ItemValue(const TpSaleItem& item) { return SALE_ValueAt(item.Text, item.Position); }

std::uint32_t CardField(TpField f) { return static_cast<std::uint32_t>(Ctx().FieldValue[f]); }

// The fare product comes from the work area's CurrentFareProduct, not from the product argument of
// the calling function.
std::uint16_t ProfilePercent() {
    return TP_ProfileValue(static_cast<std::uint8_t>(CardField(F_PersonalProfile) & 0xFF),
                           static_cast<std::uint8_t>(Ctx().ZoneInput & 0xFF), TP_WorkArea()->CurrentFareProduct);
}

}  // namespace

const std::uint8_t* SALE_FindOption(std::uint8_t kind, std::uint16_t product) {
    return BMF_FindSaleOption(kind, product);
}

bool SALE_ValueInList(const char* text, std::int32_t value) {
    bool found = false;
    ForEachItem(text, [&](const Item& item, std::size_t, std::size_t) {
        // Overwritten for each item, but the walk stops at the first match, so the last assignment
        // is the answer. Items without a value never match.
        found = item.has && item.lo <= value && value <= item.hi;
        return !found;
    });
    return found;
}

// Positions count single values from 0 with ranges expanded, and items without a value take no
// position. In "1;3_5", position 2 skips the one value of the first item and gives 3 + (2 - 1) =
// 4. A position past the end gives 0.
std::int32_t SALE_ValueAt(const char* text, std::uint16_t position) {
    std::int64_t count = 0;
    std::int32_t value = 0;
    ForEachItem(text, [&](const Item& item, std::size_t, std::size_t) {
        if (!item.has) return true;
        const std::int64_t span = item.hi - item.lo + 1;
        if (position < count + span) {
            value = static_cast<std::int32_t>(item.lo + (position - count));
            return false;
        }
        count += span;
        return true;
    });
    return value;
}

// Counts raw items from 0, empty ones included, unlike SALE_ValueAt: in "10;;30", item 1 is empty
// and item 2 is "30". An index past the end also gives an empty string.
std::string SALE_ListItem(const char* text, unsigned n) {
    std::string found;
    unsigned index = 0;
    ForEachItem(text, [&](const Item&, std::size_t start, std::size_t stop) {
        if (index++ != n) return true;
        found.assign(text + start, stop - start);
        return false;
    });
    return found;
}

std::uint16_t SALE_FindItem(std::uint8_t kind) {
    const TpgContext& c = Ctx();
    for (std::uint16_t i = 0; i < c.SaleItemCount && i < kTpSaleItems; ++i)
        if (c.SaleItems[i].Kind == kind) return i;
    return 0xFFFF;
}

void SALE_PrepareParameters(std::uint16_t product) {
    TpgContext& c = Ctx();
    std::memset(static_cast<void*>(c.SaleItems), 0, sizeof c.SaleItems);
    c.SaleItemCount = 0;
    // SALE_ApplyParameters overwrites just the parameters that have a matching item, so the rest
    // of these defaults survive into the sale.
    TP_WorkArea()->SaleParameters = TpSaleParameters{255, 255, 0, 1, 1, 1, 1, 0};

    // Without an option of kind 4 there is no profile check. A profile outside the list aborts
    // here, before an item has been added.
    if (const std::uint8_t* profiles = SALE_FindOption(4, product)) {
        if (!SALE_ValueInList(OptionText(profiles), static_cast<std::int32_t>(CardField(F_PersonalProfile))))
            TP_Refuse(138, kTpAbort);
    }
    if (const std::uint8_t* o = SALE_FindOption(2, product)) {
        // The flags are compared as a whole value here, not bit by bit, so a combination such as 3
        // adds no item.
        switch (OptionFlags(o)) {
            case 1:
                // The word holds no digit, so ItemValue reads it as 0 and UsesPerPeriod becomes 0.
                AddText(2, Fixed, "Unlimited");
                break;
            case 2:
                // Here the first text byte is the count itself in binary, not a digit character: a
                // byte of 5 becomes the text "5".
                AddNumber(2, Fixed, static_cast<std::uint8_t>(OptionText(o)[0]));
                break;
            case 4:
                // SaleMode 1 offers the option's list for a choice by position, SaleMode 2 takes
                // the value already on the card, and other modes add an item that leaves the
                // parameters alone.
                if (c.SaleMode == 1) {
                    AddText(2, Position, OptionText(o));
                } else if (c.SaleMode == 2) {
                    AddNumber(2, Fixed, CardField(F_MaximuNumberOfUsesPerPeriod));
                } else {
                    AddItem(2, Informative);
                }
                break;
            default:
                break;
        }
    }
    if (const std::uint8_t* o = SALE_FindOption(3, product)) {
        if (OptionFlags(o) == 1 || OptionFlags(o) == 2) AddText(3, Fixed, OptionText(o));
    }
    // SALE_ApplyParameters has no case for kind 5, so this item carries its text without changing
    // a parameter.
    if (const std::uint8_t* o = SALE_FindOption(5, product)) AddText(5, Fixed, OptionText(o));
    if (const std::uint8_t* o = SALE_FindOption(6, product)) {
        const std::uint16_t flags = OptionFlags(o);
        // The first matching bit wins, in the order 8, 4, 1: flags 0xC give the fixed price "0"
        // and ignore the option text.
        if ((flags & 0x8) != 0) {
            AddText(6, Fixed, "0");
        } else if ((flags & 0x4) != 0) {
            AddText(6, Fixed, OptionText(o));
        } else if ((flags & 0x1) != 0) {
            if (c.SaleMode == 1) {
                AddText(6, TwoBytes, OptionText(o));
                // This makes a second item of kind 6, so SALE_FindItem(6) answers the index of the
                // two-byte item before it.
                if ((flags & 0x2) != 0) AddText(6, Value32, OptionText(o));
            } else {
                if (TpSaleItem* item = AddItem(6, Stations)) {
                    // The bytes come from the card at once, so no input is needed before
                    // SALE_ApplyParameters reads them as it does a TwoBytes item.
                    item->Given[0] = static_cast<std::uint8_t>(CardField(F_Entry));
                    item->Given2[0] = static_cast<std::uint8_t>(CardField(F_Exit));
                }
                if ((flags & 0x2) != 0) AddNumber(6, Fixed, CardField(F_FareFixedPrice));
            }
        }
    }
    if (const std::uint8_t* o = SALE_FindOption(8, product)) {
        const std::uint16_t flags = OptionFlags(o);
        // Bits 1 and 2 together mean a choice from the list, bit 1 alone a directly given number,
        // and other combinations the first value of the text.
        AddText(8, (flags & 0x3) == 0x3 ? Position : ((flags & 0x1) != 0 ? Value : Fixed), OptionText(o));
    }
    if (const std::uint8_t* o = SALE_FindOption(9, product)) {
        switch (OptionFlags(o)) {
            case 1:
                AddText(9, Fixed, "0");
                break;
            case 2:
                AddText(9, Fixed, OptionText(o));
                break;
            case 4:
                AddText(9, Position, OptionText(o));
                break;
            default:
                break;
        }
    }
    if (SALE_FindOption(7, product) != nullptr) AddItem(7, Informative);
}

void SALE_ApplyParameters(std::uint16_t product) {
    const TpgContext& c = Ctx();
    // Works on a copy of the stored parameters and writes it back whole after the loop, so a
    // parameter without an item keeps its value.
    TpSaleParameters p = TP_WorkArea()->SaleParameters;
    for (std::uint16_t i = 0; i < c.SaleItemCount && i < kTpSaleItems; ++i) {
        const TpSaleItem& item = c.SaleItems[i];
        const bool listed = item.EntryMode == Position || item.EntryMode == Fixed;
        switch (item.Kind) {
            case 2:
                // The cast keeps the low byte: a listed 300 would become 44.
                if (listed) p.UsesPerPeriod = static_cast<std::uint8_t>(ItemValue(item));
                break;
            case 3:
                // Two bytes, low one first: 0x2C and 0x01 give 300.
                if (item.EntryMode == Value)
                    p.Duration = static_cast<std::uint16_t>(item.Given[0] | (item.Given[1] << 8));
                if (item.EntryMode == Fixed) p.Duration = static_cast<std::uint16_t>(ItemValue(item));
                break;
            case 6:
                if (item.EntryMode == TwoBytes || item.EntryMode == Stations) {
                    p.PriceByteA = item.Given[0];
                    p.PriceByteB = item.Given2[0];
                } else if (item.EntryMode == Value32) {
                    p.PriceValue = Given32(item);
                } else if (item.EntryMode == Fixed) {
                    p.PriceValue = ItemValue(item);
                }
                break;
            case 8:
                if (listed) p.PersonsInGroup = static_cast<std::uint8_t>(ItemValue(item));
                if (item.EntryMode == Value) p.PersonsInGroup = item.Given[0];
                break;
            case 9:
                if (listed) p.NumberOfRides = static_cast<std::uint8_t>(ItemValue(item));
                break;
            default:
                break;
        }
    }
    // Stored before the early return below, so products without an option of kind 7 get their
    // parameters too.
    TP_WorkArea()->SaleParameters = p;
    const std::uint8_t* benefaction = SALE_FindOption(7, product);
    if (benefaction == nullptr) return;
    const std::uint16_t flags = OptionFlags(benefaction);
    if ((flags & 0x1) != 0)
        std::printf("\n\tNb of rides per day ...... : %d%%",
                    TP_DiscountPercent(TpDiscount::RidesPerDay, p.UsesPerPeriod));
    if ((flags & 0x2) != 0)
        std::printf("\n\tNb of persons in a group . : %d%%",
                    TP_DiscountPercent(TpDiscount::PersonsInGroup, p.PersonsInGroup));
    if ((flags & 0x4) != 0)
        std::printf("\n\tNb of days of validity ... : %d%%",
                    TP_DiscountPercent(TpDiscount::DaysOfValidity, p.Duration));
    // One bit governs both the rides and the owner-profile percentage, here and in
    // SALE_DiscountedPrice.
    if ((flags & 0x10) != 0) {
        std::printf("\n\tNb of rides .............. : %d%%",
                    TP_DiscountPercent(TpDiscount::NumberOfRides, p.NumberOfRides));
        std::printf("\n\tOwner profile ............ : %d%%", ProfilePercent());
    }
    // The option text may fill all 80 characters, so %s needs this terminated copy.
    char text[kSaleListChars + 1];
    std::memcpy(text, OptionText(benefaction), kSaleListChars);
    text[kSaleListChars] = '\0';
    std::printf("\n\tAssociated benefaction ... : %s%%", text);
}

// Applies the percentages selected by the option of kind 7, then the option's own number. Without
// that option the amount comes back unchanged, and the result is not rounded.
double SALE_DiscountedPrice(std::uint16_t product, std::int32_t amount, std::uint16_t usesPerPeriod,
                            std::uint16_t personsInGroup, std::uint16_t daysOfValidity, std::uint16_t numberOfRides) {
    const std::uint8_t* o = SALE_FindOption(7, product);
    if (o == nullptr) return amount;
    const std::uint16_t flags = OptionFlags(o);
    double price = amount;
    // A discount whose bit is clear counts as 100, so the number of factors stays the same and the
    // division below needs no cases.
    price *= (flags & 0x1) != 0 ? TP_DiscountPercent(TpDiscount::RidesPerDay, usesPerPeriod) : 100;
    price *= (flags & 0x2) != 0 ? TP_DiscountPercent(TpDiscount::PersonsInGroup, personsInGroup) : 100;
    price *= (flags & 0x4) != 0 ? TP_DiscountPercent(TpDiscount::DaysOfValidity, daysOfValidity) : 100;
    price *= (flags & 0x10) != 0 ? TP_DiscountPercent(TpDiscount::NumberOfRides, numberOfRides) : 100;
    price *= (flags & 0x10) != 0 ? ProfilePercent() : 100;
    std::size_t i = 0;
    std::int64_t number = 0;
    // A text that doesn't start with a digit leaves the number at 0, which makes the price 0.
    Number(OptionText(o), i, ListEnd(OptionText(o)), number);
    price *= static_cast<double>(number);
    // Six divisions match the five percentages above and the option's number. An amount of 1000
    // with 90 for rides per day, 100 for the others and "80" in the text gives 720.
    for (int f = 0; f < 6; ++f) price /= 100;
    return price;
}

std::uint8_t SALE_GroupByte(std::uint16_t product) { return BMF_SaleByte5(product); }
