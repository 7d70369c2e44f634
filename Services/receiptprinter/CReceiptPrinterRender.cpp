// The rendering of whole receipts: the item texts rewritten (dates, product
// texts, translations, amounts), placed on a line of 48 columns counted in
// Big5 bytes, and printed as one page.
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "Data/IParameters.h"
#include "kivtools/CTrace.h"
#include "kivtools/TimeConversion.h"
#include "platform/CodePage.h"
#include "platform/Format.h"
#include "platform/Utf16.h"
#include "Services/framework/IntaText.h"
#include "Services/Inta/ICmdPrinter.h"
#include "Services/receiptprinter/CReceiptPrinter.h"
#include "Services/receiptprinter/ReceiptTextConfig.h"

namespace {

constexpr unsigned kBig5CodePage = 950;
constexpr std::int32_t kStartY = 10;
// Used while the page is open and the receipt's height is still unknown; PrintReceipt sets the
// real length once all items are placed.
constexpr std::uint32_t kOpenPageLength = 30000;
constexpr std::size_t kDateChars = 30;  // with the terminating zero
constexpr std::size_t kTranslationCapacity = 1024;
constexpr int kProductTextBytes = 2048;
constexpr std::int32_t kTestReceiptGroup = 7;

constexpr std::int32_t kPrintDateItem = 3;
// The last five, 559 to 587, lie kTicketColumns apart: they are the third column of each ticket
// line, so they move if the ticket range moves.
constexpr std::int32_t kDateItems[] = {412, 418, 507, 517, 524, 548, 559, 566, 573, 580, 587};
// The range to kLastTicketLine holds 35 identifiers, five lines of seven columns.
constexpr std::int32_t kFirstTicketLine = 557;
constexpr std::int32_t kLastTicketLine = 591;
// The labels stand two identifiers apart, so the seven columns use 543, 545 and so on up to 555.
constexpr std::int32_t kFirstColumnLabel = 543;
constexpr std::int32_t kTicketColumns = 7;

bool IsDateItem(std::int32_t identifier) {
    for (const std::int32_t date : kDateItems)
        if (date == identifier) return true;
    return false;
}

// The number at the start of the text, as _wtoi reads it: 0 without digits.
long long LeadingNumber(std::string_view text) {
    // Skips leading blanks, takes one sign and then digits up to the first other character: "
    // -12abc" gives -12, "abc" gives 0.
    std::size_t pos = 0;
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    long long value = 0;
    for (; pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])); ++pos) {
        // Stops while the next step still fits into the type; further digits are ignored and the
        // value so far is returned.
        if (value > std::numeric_limits<long long>::max() / 10 - 10) break;
        value = value * 10 + (text[pos] - '0');
    }
    return negative ? -value : value;
}

// `format` applied to `tm` by the standard time conversions, in at most 29
// characters; empty when the result would not fit.
std::string FormatTime(const std::string& format, const std::tm& tm) {
    if (format.empty()) return {};
    // Room for 29 UTF-16 units in UTF-8, which need at most three bytes each, so the limit that
    // counts is the one tested below.
    char buffer[kDateChars * 4 + 1];
    const std::size_t written = std::strftime(buffer, sizeof buffer, format.c_str(), &tm);
    // strftime answers 0 when the result does not fit, and the buffer's content is then undefined.
    if (written == 0) return {};
    const std::string text(buffer, written);
    if (platform::ToUtf16(text).size() >= kDateChars) return {};
    return text;
}

// The local time of `seconds`; false when it cannot be broken down.
bool LocalTm(std::time_t seconds, std::tm& tm) {
    // Clearing first makes the test below work: a real day of the month is 1 to 31, so a remaining
    // 0 means that nothing was filled in.
    tm = std::tm{};
    TimeTToTm(seconds, tm);
    return tm.tm_mday != 0;
}

// The long date and the time of the zh-CN locale: "2024年3月5日 7:08:09".
std::string ChineseDateTime(const std::tm& tm) {
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 print as 2024 and 3. Only minutes
    // and seconds are padded to two digits.
    return platform::Format("%d年%d月%d日 %d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                            tm.tm_min, tm.tm_sec);
}

// The ticket-line column of an item, or -1.
int TicketColumn(std::int32_t identifier) {
    if (identifier < kFirstTicketLine || identifier > kLastTicketLine) return -1;
    // For example 557 gives column 0, 563 gives 6, and 564 starts the next line with 0 again.
    return (identifier - kFirstTicketLine) % kTicketColumns;
}

}  // namespace

void CReceiptPrinter::ChooseReceiptFont() {
    ReceiptTextConfig& texts = m_receiptTexts;
    // The language must be set before the font is asked for. If the language has no font, the
    // current one stays. The name goes into the shared page settings, so later PrintLine calls use
    // it too.
    texts.SetLanguage(GetReceiptLanguage());
    if (const std::optional<std::string> font = texts.GetFontName()) SetReceiptFont(font->c_str());
}

bool CReceiptPrinter::PrintAt(ICmdPrinter& printer, const std::string& font, std::int32_t size, const std::string& text,
                              std::int32_t x, std::int32_t y, std::string_view caller) {
    CTrace& trace = *GetTrace();
    if (CheckIntaResult(printer.SetTextFont(font, size), "SetTextFont Command") != kDone) {
        trace.Error("CReceiptPrinter::" + std::string(caller) + " SetTextFont command is failed", 0, __FILE__,
                    __LINE__);
        return false;
    }
    // A refused text is traced and still answers true; only a refused font gives false.
    // PrintReceipt ignores both, so one bad item does not stop the rest of the receipt.
    if (CheckIntaResult(printer.PrintText(text, x, y), "PrintText Command") != kDone)
        trace.Error("CReceiptPrinter::" + std::string(caller) + " PrintText command is failed", 0, __FILE__, __LINE__);
    return true;
}

std::string CReceiptPrinter::ProductText(int kind, const std::string& number) {
    IParameters* parameters = m_pParameters.load();
    if (!parameters) return {};
    // Copied out in a short block so that the lock is free again before the parameters are called.
    std::int32_t language = 2;
    {
        std::lock_guard guard(m_lock);
        language = m_languageNumber;
    }
    // The size passed on is in bytes: 2048 bytes are the 1024 UTF-16 units of this buffer.
    std::u16string buffer(kProductTextBytes / sizeof(char16_t), u'\0');
    const int code = static_cast<int>(LeadingNumber(number));
    if (parameters->GetProductText(kind, code, buffer.data(), kProductTextBytes, language) != 0) return {};
    // Cuts at the first zero. A buffer filled without a zero is kept whole.
    buffer.resize(buffer.find(u'\0') == std::u16string::npos ? buffer.size() : buffer.find(u'\0'));
    return platform::ToUtf8(buffer);
}

std::string CReceiptPrinter::RewriteItem(std::int32_t identifier, ReceiptItemConfig& item) {
    // The item itself is changed through SetText; the returned copy serves the caller's trace. For
    // the product items the text is a number on entry and the product's text afterwards, and a
    // failed lookup leaves the item empty.
    std::string written;
    if (identifier == kPrintDateItem) {
        GetDate(written);
        item.SetText(written);
    }
    if (IsDateItem(identifier)) {
        GetDate(written, identifier, item.GetText());
        item.SetText(written);
    } else if (identifier == 104 || identifier == 406 || identifier == 522) {
        written = ProductText(1, item.GetText());
        item.SetText(written);
    } else if (identifier == 602) {
        written = ProductText(5, item.GetText());
        item.SetText(written);
    } else if (identifier == 505) {
        written = ProductText(4, item.GetText());
        item.SetText(written);
    } else if (item.GetTextKind() == ReceiptItemConfig::kTextTranslated) {
        Translate(written, identifier);
        item.SetText(written);
    }
    return written;
}

int CReceiptPrinter::PrintReceipt(ReceiptLayout& layout) {
    CTrace& trace = *GetTrace();
    // Comes before the font is read below, because it may replace the name in the page settings.
    // The layout is changed while printing, so once printed it no longer holds the raw numbers and
    // seconds it came with.
    ChooseReceiptFont();
    ICmdPrinter* printer = UsablePrinter("PrintReceipt");
    if (!printer) return kStartStopFailed;
    std::int32_t y = kStartY;
    // The generous length is set before the page is opened, as the final one depends on the items.
    int result = SetPaperLength(kOpenPageLength);
    if (result != kDone) {
        trace.Error(std::string(kComponentName) + "CReceiptPrinter::PrintReceipt SetPaperLength Command is failed ",
                    result, __FILE__, __LINE__);
        return result;
    }
    result = CheckIntaResult(printer->NewPage(), "NewPage Command");
    if (result != kDone) {
        trace.Error("CReceiptPrinter::PrintReceipt NewPage Command is failed ", result, __FILE__, __LINE__);
        return result;
    }
    // Font and size are read once for the whole receipt, so a reload in the middle does not mix
    // two fonts on one page.
    const std::string font = NarrowFontName();
    const std::int32_t size = GetTextSize();
    const std::string language = GetReceiptLanguage();
    std::string money;
    m_translations.GetKey(language, "Money", money, "Money", kTranslationCapacity);

    for (auto& [group, items] : layout) {
        for (auto& [identifier, item] : items) {
            // A skipped item is not rewritten and takes no height. It may still be printed as a
            // column label, since the label lookup does not ask this.
            if (!item.IsPrinted()) continue;
            // The call inside the trace argument does the rewriting of the item, so it must stay
            // even if the trace line goes.
            trace.Info("PrintReceipt::item--------------->" + RewriteItem(identifier, item), 0, __FILE__, __LINE__);
            if (item.GetValueFormat() == ReceiptItemConfig::kValueAmount) {
                const std::size_t chars = platform::ToUtf16(item.GetText()).size();
                // Fills one to three characters up to four: "5" becomes "0005" and "500" becomes
                // "0500". Longer and empty texts stay as they are before the money word is
                // appended.
                if (chars >= 1 && chars <= 3) item.PrependText(std::string(4 - chars, '0'));
                item.AppendText(money);
            } else if (item.GetValueFormat() == ReceiptItemConfig::kValuePercentage) {
                item.AppendText("%");
            }
            const int column = TicketColumn(identifier);
            if (column >= 0) {
                // Item 560 is column 3, so its label is 543 + 2 * 3 = 549, searched in the item's
                // own group. The label is placed first, with its own advance, and is repeated for
                // each ticket line.
                const auto label = items.find(kFirstColumnLabel + 2 * column);
                if (label != items.end()) {
                    y += label->second.GetLineAdvance();
                    const std::int32_t x = GetTextAlignment(label->second.GetAlignment(), label->second.GetText());
                    PrintAt(*printer, font, size, label->second.GetText(), x, y, "PrintReceipt");
                }
            }
            y += item.GetLineAdvance();
            // Must follow the rewriting and the amount or percentage suffix, because the column
            // depends on the final length of the text.
            const std::int32_t x = GetTextAlignment(item.GetAlignment(), item.GetText());
            PrintAt(*printer, font, size, item.GetText(), x, y, "PrintReceipt");
        }
    }

    // `y` is now the position of the last text, the start offset plus all advances. SetPaperLength
    // adds the bottom margin and applies the minimal length.
    result = SetPaperLength(static_cast<std::uint32_t>(y));
    if (result != kDone) {
        trace.Error("CReceiptPrinter::PrintReceipt SetPaperLength command is failed", result, __FILE__, __LINE__);
        return result;
    }
    // The result speaks for the page as a whole; texts refused on the way were only traced.
    result = CheckIntaResult(printer->PrintPage(1), "PrintPage Command");
    if (result != kDone)
        trace.Error("CReceiptPrinter::PrintReceipt PrintPage command is failed", result, __FILE__, __LINE__);
    return result;
}

int CReceiptPrinter::PrintTestReceipt(ReceiptLayout& layout) {
    CTrace& trace = *GetTrace();
    // Gives a printer that was not ready another chance. UsablePrinter below would turn it down on
    // the old state.
    if (m_startState.load() != 0 && m_pPRNT.load()) CheckPrinterState();
    ChooseReceiptFont();
    ICmdPrinter* printer = UsablePrinter("PrintTestReceipt");
    if (!printer) return kStartStopFailed;
    std::int32_t y = kStartY;
    const std::string font = NarrowFontName();
    const std::int32_t size = GetTextSize();
    int result = CheckIntaResult(printer->NewPage(), "NewPage Command");
    if (result != kDone) {
        trace.Error("CReceiptPrinter::PrintTestReceipt NewPage command is failed", result, __FILE__, __LINE__);
        return result;
    }
    const auto group = layout.find(kTestReceiptGroup);
    // If the layout lacks the test group, the page is still printed, without texts.
    if (group != layout.end()) {
        for (auto& [identifier, item] : group->second) {
            std::string text;
            // Each item shows the translation of its own identifier, whatever text or kind it has;
            // a missing translation leaves it empty.
            Translate(text, identifier);
            item.SetText(text);
            const std::int32_t x = GetTextAlignment(item.GetAlignment(), item.GetText());
            if (CheckIntaResult(printer->SetTextFont(font, size), "SetTextFont Command") != kDone) {
                trace.Error("CReceiptPrinter::PrintTestReceipt SetTextFont command is failed", 0, __FILE__, __LINE__);
                // The advance comes after this point, so an item whose font was refused leaves no
                // gap and the next one takes its place.
                continue;
            }
            y += item.GetLineAdvance();
            if (CheckIntaResult(printer->PrintText(item.GetText(), x, y), "PrintText Command") != kDone)
                trace.Error("CReceiptPrinter::PrintTestReceipt PrintText command is failed", 0, __FILE__, __LINE__);
        }
    }
    result = CheckIntaResult(printer->PrintPage(1), "PrintPage Command");
    if (result != kDone)
        trace.Error("CReceiptPrinter::PrintTestReceipt PrintPage command is failed", result, __FILE__, __LINE__);
    return result;
}

std::int32_t CReceiptPrinter::GetTextAlignment(std::int32_t alignment, const std::string& text) {
    CTrace& trace = *GetTrace();
    ICmdPrinter* printer = m_pPRNT.load();
    // Column 0 is the answer to every failure in this method, so the text is still printed, at the
    // left edge.
    if (!printer) return 0;
    if (printer->setLineAttributes(kLineAttributes) != 0) {
        trace.Error("CReceiptPrinter::GetTextAlignment setLineAttributes command is failed", 0, __FILE__, __LINE__);
        return 0;
    }
    // A Chinese character takes two Big5 bytes and so two columns. Two of them followed by "12"
    // are 6 bytes: right alignment gives 48 - 6 = 42, centred gives 21.
    const auto bytes = static_cast<std::int32_t>(platform::Utf8ToCodePage(kBig5CodePage, text).size());
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (printer->GetExtents(&width, &height) != 0) {
        trace.Error("CReceiptPrinter::GetTextAlignment GetExtents command is failed", 0, __FILE__, __LINE__);
        return 0;
    }
    switch (alignment) {
        case ReceiptItemConfig::kAlignLeft:
            return 0;
        case ReceiptItemConfig::kAlignRight:
            return kLineColumns - bytes;
        case ReceiptItemConfig::kAlignCentre:
            return (kLineColumns - bytes) / 2;
        default:
            trace.Error("CReceiptPrinter::GetTextAlignment align command is unknow", alignment, __FILE__, __LINE__);
            return 0;
    }
}

void CReceiptPrinter::Translate(std::string& text, std::int32_t identifier) {
    const std::string key = std::to_string(identifier);
    const std::string language = GetReceiptLanguage();
    // The language name is the section and the identifier the key. The identifier is also the
    // default, but a failed read clears the text, so the bare number is not printed as a label.
    if (!m_translations.GetKey(language, key, text, key, kTranslationCapacity)) {
        text.clear();
        GetTrace()->Error("CReceiptPrinter::Translate getKey command is failed", identifier, __FILE__, __LINE__);
        return;
    }
    GetTrace()->Debug(std::string(kComponentName) + " Label translation : " + key + " to " + text, 0, __FILE__,
                      __LINE__);
}

void CReceiptPrinter::GetDate(std::string& text) {
    text.clear();
    IParameters* parameters = m_pParameters.load();
    std::u16string format(kDateChars, u'\0');
    // The parameters are null until Start has found them. The capacity is passed in UTF-16 units,
    // in contrast to the byte count in ProductText.
    if (!parameters || !parameters->GetPrintedDateFormat(format.data(), static_cast<int>(format.size()))) {
        GetTrace()->Error("CReceiptPrinter::GetDate GetPrintedDateFormat command is failed", 0, __FILE__, __LINE__);
        return;
    }
    format.resize(format.find(u'\0') == std::u16string::npos ? format.size() : format.find(u'\0'));
    std::tm tm{};
    // The text stays empty when the time cannot be broken down or the formatted date exceeds 29
    // characters.
    if (LocalTm(CurrentTime(), tm)) text = FormatTime(platform::ToUtf8(format), tm);
}

void CReceiptPrinter::GetDate(std::string& text, std::int32_t identifier, std::string_view value) {
    text.clear();
    std::tm tm{};
    if (GetReceiptLanguage() == ReceiptTextConfig::kChinese) {
        if (LocalTm(CurrentTime(), tm))
            text = ChineseDateTime(tm);
        else
            GetTrace()->Error("CReceiptPrinter::GetDate GetDateFormat command is failed", 0, __FILE__, __LINE__);
        return;
    }
    const long long seconds = LeadingNumber(value);
    // A text without digits also reads as 0, so an item without a date prints nothing.
    if (seconds == 0) return;
    // The value is an instant (UTC): broken down once into local time.
    if (seconds < 0 || !LocalTm(static_cast<std::time_t>(seconds), tm)) return;
    std::string format;
    // The format is itself a translation stored under the item's identifier, so each date item can
    // have its own per language. A missing one gives an empty format, and FormatTime then returns
    // an empty text.
    Translate(format, identifier);
    text = FormatTime(format, tm);
}
