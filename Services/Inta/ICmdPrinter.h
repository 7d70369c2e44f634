#pragma once
// Page printer (ECMDTYPE_PRINTER): the receipt printer, or the printer of a
// ticket dispenser. A page is opened, texts are placed on it at (x, y) with
// the current font, its length is set and it is printed. Every operation
// answers at once; the page operations also complete later through
// IReturnEvent (event type 1 when they succeeded). Units of x, y, sizes and
// lengths belong to the library. Texts are UTF-8; the font name is narrow
// text of the machine's code page.
//
// The slots between the used ones are reserved: they answer
// INTA_RESULT_NOT_IMPLEMENTED unless a library gives them a meaning.
#include <cstdint>
#include <string>

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdPeripheral.h"

// Completions, and the command of the page-print automatic events.
constexpr std::uint32_t EXEC_PP_NEWPAGE = 201;
constexpr std::uint32_t EXEC_PP_PRINTPAGE = 202;  // its data may be a 2-byte print status
constexpr std::uint32_t EXEC_PP_CANCELPAGE = 203;
constexpr std::uint32_t EXEC_PP_PRINTTEXT = 230;
constexpr std::uint32_t EXEC_PP_DRAWIMAGE = 231;

// Event types of the automatic events of EXEC_PP_PRINTPAGE.
constexpr std::uint32_t PP_EVT_PRINT_DONE = 1101;
constexpr std::uint32_t PP_EVT_PRINT_CANCELLED = 1103;
constexpr std::uint32_t PP_EVT_PRINT_REPORT = 1106;

// Results of a printer library besides those of EIntaResult.
constexpr std::uint32_t PRINTER_RESULT_BUSY = 170;
constexpr std::uint32_t PRINTER_RESULT_OUT_OF_PAPER = 0x81010001;
constexpr std::uint32_t PRINTER_RESULT_PAGE_ALREADY_OPEN = 0x01010003;
constexpr std::uint32_t PRINTER_RESULT_NO_PAGE_OPEN = 0x81010004;
constexpr std::uint32_t PRINTER_RESULT_CONFIGURATION = INTA_RESULT_CONFIGURATION;
constexpr std::uint32_t PRINTER_RESULT_BAD_COPIES = 0x80002002;
constexpr std::uint32_t PRINTER_RESULT_THREAD_NOT_STARTED = 0x80002003;

// The rectangle a text takes when printed.
struct SPrintRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};
static_assert(sizeof(SPrintRect) == 16);

class ICmdPrinter : public virtual ICmdPeripheral {
public:
    virtual std::uint32_t PrinterReserved0() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t PrinterReserved1() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // Slot 2: the printable area. Outputs are never null.
    virtual std::uint32_t GetExtents(std::int32_t* width, std::int32_t* height) = 0;
    virtual std::uint32_t PrinterReserved3() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t PrinterReserved4() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // Slot 5: the length of the open page.
    virtual std::uint32_t SetPaperLength(std::uint32_t length) = 0;
    // Slot 6: completes with EXEC_PP_NEWPAGE.
    virtual std::uint32_t NewPage() = 0;
    // Slot 7: completes with EXEC_PP_PRINTPAGE.
    virtual std::uint32_t PrintPage(std::int32_t copies) = 0;
    virtual std::uint32_t PrinterReserved8() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t PrinterReserved9() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t PrinterReserved10() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // Slot 11: the font of the next texts.
    virtual std::uint32_t SetTextFont(std::string fontName, std::int32_t size) = 0;
    virtual std::uint32_t PrinterReserved12() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t PrinterReserved13() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t PrinterReserved14() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t PrinterReserved15() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // Slot 16: the meaning of the attributes belongs to the library.
    virtual std::uint32_t setLineAttributes(std::int32_t attributes) = 0;
    virtual std::uint32_t PrinterReserved17() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // Slot 18: completes with EXEC_PP_DRAWIMAGE.
    virtual std::uint32_t DrawImage(std::string imageFile, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                    std::uint32_t height) = 0;
    virtual std::uint32_t PrinterReserved19() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t PrinterReserved20() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // Slot 21: a dispenser's printer completes it with EXEC_PP_PRINTTEXT.
    virtual std::uint32_t PrintText(std::string text, std::int32_t x, std::int32_t y) = 0;
    // Slot 22: measures the text at (x, y) with the current font. `rect` is never null.
    virtual std::uint32_t CalcPrintLine(std::string text, std::int32_t x, std::int32_t y, SPrintRect* rect) = 0;
    virtual std::uint32_t PrinterReserved23() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t PrinterReserved24() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // Slot 25: 0 when the printer is ready.
    virtual std::uint32_t GetPrinterState() = 0;
};
