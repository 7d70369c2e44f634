/*
 * Routes a command through one shared table of function pointers, indexed by command code and by
 * the card type found in the context. The table fills itself on first use, because lookup, set and
 * reset all pass through EnsureBuiltIn. A dispatch that finds no handler ends in Refuse and does
 * not return. The planning and decoding steps of a read use the same table through Run. The fare
 * query and the token sale bypass it, and the sale keeps page images, field values and prices in
 * step.
 */
#include "TpDll/tpef/TpCardDispatch.h"

#include <cstring>
#include <exception>

#include "TpDll/TpCodes.h"
#include "TpDll/tpef/HlCsc.h"
#include "TpDll/tpef/HlUltralight.h"
#include "TpDll/tpef/TpDictionary.h"
#include "TpDll/tptables/BmfLookups.h"
#include "TpDll/tpval/SimTrace.h"
#include "TpDll/tpval/TpCore.h"
#include "TpDll/tpval/TpRefuse.h"

namespace {

constexpr const char* kSource = "tpef\\efcardcommon";
constexpr unsigned kCardTypeNotAllowed = 137;
constexpr std::uint16_t kCommands = 107;
constexpr std::uint16_t kPlanReads = kTpPlanReadsSlot;
constexpr std::uint16_t kDecodeReads = kTpDecodeReadsSlot;
constexpr std::uint8_t kDurationKind = 3;

// Column 0 holds the contactless handlers, column 1 the Ultralight ones, as Slot numbers them. A
// null entry means the command is not served for that card type.
TpMediaHandler g_handlers[kCommands][2] = {};
bool g_builtIn = false;

// The handlers of the media this library serves, once.
void EnsureBuiltIn() {
    if (g_builtIn) return;
    // Set before the registrations: a registration that goes through TP_SetMediaHandler comes back
    // to EnsureBuiltIn, and must find the flag set or it would recurse.
    g_builtIn = true;
    HlCsc_RegisterHandlers();
    HlUl_RegisterHandlers();
}

// Gives -1 for any other card type, so the result must be tested before it is used as an index.
int Slot(std::int32_t cardType) {
    return cardType == kTpCardContactless ? 0 : (cardType == kTpCardUltralight ? 1 : -1);
}

// Only the wording depends on the command; each text has exactly one %d, which Refuse fills with
// its number.
const char* TraceText(std::uint16_t command) {
    switch (command) {
        case 32:
            return "## ERROR : CardType (%d) not defined/managed !\n";
        case 35:
            return "## ERROR : CardType (%d) not defined/managed!\n";
        case 27:
            return "## ERROR : CardType (%d) not defined or managed !\n";
        default:
            return "## ERROR : CardType (%d) not defined !\n";
    }
}

// The trace comes first because the aborting refusal does not come back. The number is usually the
// card type, but the fare query passes the product it could not select.
[[noreturn]] void Refuse(std::uint16_t command, int number) {
    SIM_Trace(kSource, __LINE__, TraceText(command), number);
    TP_Refuse(kCardTypeNotAllowed, kTpAbort);
    std::terminate();  // not reached: the abort does not return
}

// Runs a read step for which no caller wants a result: the handler still needs somewhere to write,
// hence the local. A missing handler is refused under command 0, which selects the default trace
// text.
void Run(std::uint16_t slot) {
    const std::int32_t cardType = TP_Context()->CardType;
    TpMediaHandler handler = TP_MediaHandler(slot, cardType);
    std::uint16_t ignored = 0;
    if (handler == nullptr) Refuse(0, cardType);
    (void)handler(&ignored);
}

// The decimal number of a sale option's text: leading blanks, a sign, digits.
std::int32_t ReadDecimal(const std::uint8_t* text, unsigned size) {
    // Stops at the first character that is not a digit or at the end of the field, so no
    // terminator is needed. "  -12x" gives -12, and a text without digits gives 0.
    unsigned i = 0;
    while (i < size && text[i] == ' ') ++i;
    bool negative = false;
    // The sign is consumed here whichever it is; only '-' sets the flag.
    if (i < size && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int32_t value = 0;
    for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// The packed context's field values are read and written by value, never through a reference.
std::int32_t WithLow8(std::int32_t field, std::uint32_t value) {
    // Replaces the low byte and keeps the upper 24 bits: 0x12345678 with 0xFF becomes 0x123456FF.
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(field) & ~0xFFu) | (value & 0xFFu));
}
std::int32_t WithLow16(std::int32_t field, std::uint32_t value) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(field) & ~0xFFFFu) | (value & 0xFFFFu));
}

}  // namespace

// A code outside the table and an unknown card type both give null, just like an empty entry, so
// callers have one case to test.
TpMediaHandler TP_MediaHandler(std::uint16_t command, std::int32_t cardType) {
    EnsureBuiltIn();
    const int slot = Slot(cardType);
    return command < kCommands && slot >= 0 ? g_handlers[command][slot] : nullptr;
}

void TP_SetMediaHandler(std::uint16_t command, std::int32_t cardType, TpMediaHandler handler) {
    // The built-in handlers go in first; otherwise a later first lookup would register them over
    // the handler set here.
    EnsureBuiltIn();
    const int slot = Slot(cardType);
    if (command < kCommands && slot >= 0) g_handlers[command][slot] = handler;
}

void TP_ResetMediaHandlers() {
    std::memset(g_handlers, 0, sizeof g_handlers);
    // Clearing the flag is what makes the next call register again; handlers set by hand are lost
    // with the table.
    g_builtIn = false;
    EnsureBuiltIn();
}

void TP_ClearMediaHandlers() {
    std::memset(g_handlers, 0, sizeof g_handlers);
    // The flag is left true over an empty table so that no lookup brings the built-in handlers
    // back. Until a set or a reset, each lookup gives null.
    g_builtIn = true;
}

bool TP_DispatchMedia(std::uint16_t command, std::uint16_t* result) {
    const std::int32_t cardType = TP_Context()->CardType;
    // Command 25 shares the entry of 17. The replacement precedes the lookup, so a handler
    // registered under 25 is not reached from here, and a refusal is traced as 17.
    if (command == 25) command = 17;
    TpMediaHandler handler = TP_MediaHandler(command, cardType);
    if (handler == nullptr) Refuse(command, cardType);
    return handler(result);
}

bool TP_DispatchFareBetweenStations(std::uint16_t* result) {
    TpgContext& context = *TP_Context();
    const std::uint16_t product = context.FareQuery.FareProduct;
    // Selection must succeed before the option record is read below for the grid byte of this
    // product.
    if (!TP_SelectFareProduct(product)) Refuse(106, product);
    const std::uint8_t grid = TP_WorkArea()->ProductOptionRecord[46];
    context.Fare = static_cast<std::int32_t>(
        BMF_FareBetweenStops(context.FareQuery.Destination, context.StationCode, context.MetroLine, grid));
    *result = PROCESS_OK;
    return true;
}

bool TP_DispatchTokenSale(std::uint16_t* result) {
    // Tested here because this entry does not consult the handler table, which would otherwise
    // reject the card type.
    if (TP_Context()->CardType != kTpCardUltralight) Refuse(42, TP_Context()->CardType);
    return TP_BuildTokenSaleImage(result);
}

void TP_DispatchPlanReads() { Run(kPlanReads); }
void TP_DispatchDecodeReads() { Run(kDecodeReads); }

bool TP_BuildTokenSaleImage(std::uint16_t* result) {
    TpgContext& c = *TP_Context();
    // The code below sets bytes 0 to 3 of each of these images; the copy carries over the rest of
    // each block as it was read.
    for (unsigned page = 4; page <= 7; ++page) std::memcpy(c.WriteImage[page], c.ReadImage[page], kTpBlockBytes);
    const std::uint16_t product = c.SaleFareProduct;
    c.FieldValue[0] = product;  // FareProductType
    // The product takes ten bits: the low eight fill byte 0 and the next two the top of byte 1.
    // Product 677 (0x2A5) gives 0xA5 and 0x80.
    c.WriteImage[4][0] = static_cast<std::uint8_t>(product & 0xFF);
    c.WriteImage[4][1] = static_cast<std::uint8_t>(((product >> 8) & 0x03) << 6);
    c.FieldValue[29] = static_cast<std::int32_t>(c.TransactionDate);  // CSCIssueDate
    // The page takes the low 16 bits of the date, low byte first, while the field value above
    // keeps the whole number.
    c.WriteImage[4][2] = static_cast<std::uint8_t>(c.TransactionDate & 0xFF);
    c.WriteImage[4][3] = static_cast<std::uint8_t>((c.TransactionDate >> 8) & 0xFF);

    c.WriteImage[5][0] = c.WriteImage[5][1] = 0;
    // Only the low half belongs to this field value's update; the upper 16 bits stay as they were.
    c.FieldValue[103] = WithLow16(c.FieldValue[103], 0);                    // FirstPossibleUtilizationDate
    c.FieldValue[162] = static_cast<std::int32_t>(c.TransactionTimeOfDay);  // UtilizationTime
    c.WriteImage[5][2] = static_cast<std::uint8_t>(c.TransactionTimeOfDay & 0xFF);
    c.WriteImage[5][3] = static_cast<std::uint8_t>((c.TransactionTimeOfDay >> 8) & 0xFF);

    c.WriteImage[6][0] = 0xFF;
    c.FieldValue[106] = WithLow8(c.FieldValue[106], 0xFF);  // Entry
    c.WriteImage[6][1] = 0xFF;
    c.FieldValue[107] = WithLow8(c.FieldValue[107], 0xFF);  // Exit
    c.WriteImage[6][2] = c.WriteImage[6][3] = 0;
    c.FieldValue[104] = WithLow16(c.FieldValue[104], 0);  // LastPossibleUtilizationDate

    // Without a duration option the duration is 0.
    const std::uint8_t* option = BMF_FindSaleOption(kDurationKind, product);
    // The option's text starts at byte 3 of its record and is read over at most 80 characters.
    const std::int32_t duration = option != nullptr ? ReadDecimal(option + 3, 80) : 0;
    c.FieldValue[110] = WithLow16(c.FieldValue[110], static_cast<std::uint32_t>(duration));  // Duration
    c.FieldValue[118] = WithLow8(c.FieldValue[118], 0);  // CurrentUsedNumberOfJourneys
    c.FieldValue[105] = WithLow8(c.FieldValue[105], 0);  // FareFixedPrice

    const std::int32_t p = BMF_SaleValue74(product);
    const std::int32_t q = BMF_SaleValue72(product);
    // The three amounts take the sum, but FinalPrice16 takes only the first part, cut to 16 bits.
    // With parts 500 and 100 they hold 600 and FinalPrice16 holds 500.
    c.SaleAmount = c.SalePrice = c.FinalPrice = p + q;
    c.FinalPrice16 = static_cast<std::uint16_t>(p);

    // Taken back from the field values, so this page must be packed after the updates above.
    const auto d = static_cast<std::uint32_t>(c.FieldValue[110]);
    const auto journeys = static_cast<std::uint32_t>(c.FieldValue[118]);
    const auto fixed = static_cast<std::uint32_t>(c.FieldValue[105]);
    // Nine bits of the duration reach the page, so it can hold 0 to 511. A duration of 300 (0x12C)
    // gives 0x2C in byte 0 and 0x80 in byte 1.
    c.WriteImage[7][0] = static_cast<std::uint8_t>(d % 256);
    c.WriteImage[7][1] = static_cast<std::uint8_t>(((d >> 8) & 1u) << 7);
    // The fixed price straddles two bytes: its top two bits sit below the journey count and its
    // low six bits fill the top of byte 3. With 3 journeys and a price of 200 the bytes would be
    // 15 and 32; this sale has set the low byte of both to 0.
    c.WriteImage[7][2] = static_cast<std::uint8_t>(journeys * 4 + fixed / 64);
    c.WriteImage[7][3] = static_cast<std::uint8_t>((fixed % 64) * 4);
    *result = PROCESS_OK;
    return true;
}
