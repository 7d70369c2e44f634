#pragma once
// The service of the receipt printer: a page model over the printer
// library's ICmdPrinter (open a page, place texts, measure them, set the
// paper length, print), the sales receipt layouts of its settings, the
// rendering of a whole receipt from a layout, and the printer's alarms,
// counters and events. Owns no thread: the print operations come from the
// application's thread, the reload from the mode manager's, the library's
// callbacks from its own threads. No lock is held across a library call.
//
// Page results: 0 done, 3 the library refused the command, 5 no printer
// interface, not started, or the paper length refused.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include "Services/receiptprinter/IApplicationReceiptPrinter.h"

#include "kivtools/CIniFile.h"
#include "platform/RecursiveLock.h"
#include "Services/framework/CServiceBase.h"
#include "Services/receiptprinter/CReceiptLayouts.h"
#include "Services/receiptprinter/IReceiptLayoutPrinter.h"
#include "Services/receiptprinter/IReceiptPage.h"
#include "Services/receiptprinter/IReceiptPrinterTest.h"
#include "Services/receiptprinter/ReceiptTextConfig.h"

class CKIVEvent;
class ICmdPrinter;
class IParameters;
struct SPrintRect;

class CReceiptPrinter : public CServiceBase,
                        public IApplicationReceiptPrinter,
                        public IReceiptPage,
                        public IReceiptPrinterTest,
                        public IReceiptLayoutPrinter {
public:
    static constexpr std::string_view kComponentName = "ReceiptPrinter";
    static constexpr std::string_view kSection = "COMP_RECEIPTPRINTER";
    static constexpr std::string_view kTranslationFile = "I18N";
    static constexpr int kNotStartedState = 7;
    static constexpr std::int32_t kLineAttributes = 540;
    static constexpr int kLineColumns = 48;

    // Maintenance counters.
    static constexpr int kCounterPrintOk = 740;
    static constexpr int kCounterPrintFail = 741;
    static constexpr int kCounterOperatingMinutes = 743;
    static constexpr int kCounterPages = 744;
    static constexpr int kCounterRefusals = 745;
    static constexpr int kCounterOperatingStart = 746;

    explicit CReceiptPrinter(EComponentId id = RECEIPT_COMP, SServiceLinks links = SServiceLinks::Process());
    ~CReceiptPrinter() override;

    // IComponent
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    // Layouts and language.
    int GetReceiptLayout(std::int32_t receipt, ReceiptLayout& layout) const override;
    // 2 selects English, any other number Chinese.
    void SetReceiptLanguage(std::int32_t language) override;
    std::string GetReceiptLanguage() const override;
    // Null leaves the font as it is.
    void SetReceiptFont(const char* font) override;

    std::int32_t GetTextSize() const override;
    void SetTextSize(std::int32_t size) override;
    std::int32_t GetLineWidth() const;
    std::int32_t GetLineSpacing() const override;
    std::int32_t GetParagraphSpacing() const override;

    // The page model.
    int PrintNewPage() override;
    int PrintLine(std::string text, std::int32_t x, std::int32_t y) override;
    int CalcPrintLine(std::string text, std::int32_t x, std::int32_t y, SPrintRect* rect) override;
    // The length plus the bottom margin, at least the minimal length.
    int SetPaperLength(std::uint32_t length) override;
    int PrintPage() override;
    // 0 when the printer answers ready (the service is then usable), else 5.
    int CheckPrinterState();
    // 0 for 0; any other driver result gives 3, counted and traced after `label`.
    int CheckIntaResult(std::uint32_t driverResult, std::string_view label);

    // Rendering of whole receipts; the item texts of the layout are rewritten.
    int PrintReceipt(ReceiptLayout& layout) override;
    int PrintTestReceipt(ReceiptLayout& layout) override;
    // The current date and time in the printed-date format of the parameters.
    void GetDate(std::string& text) override;
    CTrace* GetPageTrace() const override { return GetTrace(); }
    ReceiptTextConfig& GetReceiptTexts() override { return m_receiptTexts; }
    // The text of a date item whose text holds seconds since 1970 (UTC).
    void GetDate(std::string& text, std::int32_t identifier, std::string_view value);
    void Translate(std::string& text, std::int32_t identifier);
    // The column of the text on a line of 48 columns counted in Big5 bytes.
    std::int32_t GetTextAlignment(std::int32_t alignment, const std::string& text);

    // INTA operations (the alarms by the service's table).
    int IntaOnAutoEvent(const std::string& package, const std::string& component, const std::string& key,
                        std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                        std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaOnReturnEvent(const std::string& package, const std::string& component, const std::string& key,
                          std::uint32_t xfsCommand, std::uint32_t reserved, std::uint32_t typeCode,
                          std::uint32_t eventType, const void* data, std::uint32_t dataLength) override;
    int IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) override;

    int GetStartState() const { return m_startState.load(); }

protected:
    // The current time in seconds since 1970; tests fix it.
    virtual std::time_t CurrentTime() const;

private:
    // The settings of the page model that the reload may change.
    struct SPageSettings {
        std::string fontName;
        std::int32_t textSize = 0;
        std::uint32_t bottomMargin = 150;
        std::uint32_t minimalLength = 0;
    };

    void LoadConfig();
    int SetReceiptConfig(const CIniFile& settings);
    // The printer when a page operation may go on, else null (traced with `operation`).
    ICmdPrinter* UsablePrinter(std::string_view operation);
    SPageSettings PageSettings() const;
    std::string NarrowFontName() const;
    // Selects the font and prints the text at (x, y); false when the font was refused.
    bool PrintAt(ICmdPrinter& printer, const std::string& font, std::int32_t size, const std::string& text,
                 std::int32_t x, std::int32_t y, std::string_view caller);
    // Step 1 of both receipts: the font of the receipt language.
    void ChooseReceiptFont();
    // The rewriting of one item's text before it is printed; the text written, or empty.
    std::string RewriteItem(std::int32_t identifier, ReceiptItemConfig& item);
    std::string ProductText(int kind, const std::string& number);
    void AccountOperatingTime();
    // The printer's alarm table.
    static AlarmTable Alarms();
    int FindCounter(const std::string& package, const std::string& component, const std::string& key);
    void CounterSet(int index, std::int64_t value, bool save);
    void CounterAdd(int index, std::int64_t delta);

    CReceiptLayouts m_layouts;
    std::atomic<ICmdPrinter*> m_pPRNT{nullptr};
    std::string m_dllPath;
    bool m_simulation = false;
    const CIniFile m_translations{kTranslationFile};

    mutable platform::RankedMutex m_lock{platform::locks::kReceiptPrinter};  // guards the members below it
    std::string m_language = "English";
    std::int32_t m_languageNumber = 2;
    SPageSettings m_page;
    std::int32_t m_lineWidth = 30;
    std::int32_t m_lineSpacing = 0;
    std::int32_t m_paragraphSpacing = 0;
    std::int32_t m_appearsCharacters = 0;

    std::atomic<int> m_startState{kNotStartedState};
    std::atomic<IParameters*> m_pParameters{nullptr};
    ReceiptTextConfig m_receiptTexts;
};
