#pragma once
// The page model of the receipt printer service as the maintenance receipts
// use it: texts placed and measured on an open page, then printed.
// Results: 0 done, else the service's failure result.
#include <cstdint>
#include <string>

class CTrace;
class ReceiptTextConfig;
struct SPrintRect;

class IReceiptPage {
public:
    virtual ~IReceiptPage() = default;

    virtual int PrintNewPage() = 0;
    virtual int PrintLine(std::string text, std::int32_t x, std::int32_t y) = 0;
    virtual int CalcPrintLine(std::string text, std::int32_t x, std::int32_t y, SPrintRect* rect) = 0;
    virtual int SetPaperLength(std::uint32_t length) = 0;
    virtual int PrintPage() = 0;

    virtual std::int32_t GetTextSize() const = 0;
    virtual void SetTextSize(std::int32_t size) = 0;
    virtual std::int32_t GetLineSpacing() const = 0;
    virtual std::int32_t GetParagraphSpacing() const = 0;
    // "Chinese" or "English".
    virtual std::string GetReceiptLanguage() const = 0;
    // Null leaves the font as it is.
    virtual void SetReceiptFont(const char* font) = 0;
    // The current date in the printed-date format of the parameters.
    virtual void GetDate(std::string& text) = 0;
    // The service's trace.
    virtual CTrace* GetPageTrace() const = 0;
    // The maintenance receipt texts and their language, shared by the
    // service's fonts and every receipt section.
    virtual ReceiptTextConfig& GetReceiptTexts() = 0;
};
