/*
 * Stands in for a receipt page so that printing code can run without a printer. The text, layout
 * and paper calls answer 0 and drop their arguments; only PrintPage leaves an entry, through the
 * recorder base.
 */
#pragma once
// A receipt printer's page model that accepts every text and records each
// printed page, for the maintenance automaton's receipts on recording
// neighbours.
#include <cstdint>
#include <string>

#include "Services/receiptprinter/IReceiptPage.h"
#include "Services/receiptprinter/ReceiptTextConfig.h"
#include "tests/support/ApplicationNeighbourFakes.h"

namespace testsupport {

class FakeReceiptPage : public CallRecorder, public IReceiptPage {
public:
    int PrintNewPage() override { return 0; }
    int PrintLine(std::string, std::int32_t, std::int32_t) override { return 0; }
    // Answers 0 without writing the rectangle, so the caller keeps whatever it held before.
    int CalcPrintLine(std::string, std::int32_t, std::int32_t, SPrintRect*) override { return 0; }
    int SetPaperLength(std::uint32_t) override { return 0; }
    int PrintPage() override {
        Record("PrintPage");
        return 0;
    }
    std::int32_t GetTextSize() const override { return 10; }
    // The size is dropped, so GetTextSize still answers 10 afterwards.
    void SetTextSize(std::int32_t) override {}
    std::int32_t GetLineSpacing() const override { return 1; }
    std::int32_t GetParagraphSpacing() const override { return 1; }
    std::string GetReceiptLanguage() const override { return "English"; }
    void SetReceiptFont(const char*) override {}
    void GetDate(std::string& text) override { text = "2026/12/16"; }
    CTrace* GetPageTrace() const override { return nullptr; }
    // Hands out the public member itself, so texts a test sets there reach the printing code.
    ReceiptTextConfig& GetReceiptTexts() override { return texts; }

    ReceiptTextConfig texts;
};

}  // namespace testsupport
