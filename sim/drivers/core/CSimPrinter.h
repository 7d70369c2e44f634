#pragma once
// Model of a page printer. It keeps the open page (font, size, the texts at
// their x and y, the paper length) and writes each printed page as a text
// file "$KIV_ROOT/Run/sim/<instance>-page-<n>.txt" (the first free n): a
// line "paper <length> copies <n>", then one line "<x>\t<y>\t<font>\t<size>\t<text>"
// per text in the order printed. The page print completes with the 2-byte
// print status. Without an open page, texts and prints answer 0x81010004.
// Control: "device <p> status <n>" sets the print status (default 0).
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Services/Inta/ICmdPrinter.h"
#include "sim/drivers/core/CSimPeripheral.h"

class CSimPrinter : public CSimPeripheral, public ICmdPrinter {
public:
    using CSimPeripheral::CSimPeripheral;

    std::uint32_t GetExtents(std::int32_t* width, std::int32_t* height) override;
    std::uint32_t SetPaperLength(std::uint32_t length) override;
    std::uint32_t NewPage() override;
    std::uint32_t PrintPage(std::int32_t copies) override;
    std::uint32_t SetTextFont(std::string fontName, std::int32_t size) override;
    std::uint32_t setLineAttributes(std::int32_t attributes) override;
    std::uint32_t DrawImage(std::string imageFile, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                            std::uint32_t height) override;
    std::uint32_t PrintText(std::string text, std::int32_t x, std::int32_t y) override;
    std::uint32_t CalcPrintLine(std::string text, std::int32_t x, std::int32_t y, SPrintRect* rect) override;
    std::uint32_t GetPrinterState() override;

    bool Control(const std::vector<std::string>& words, std::string& answer) override;

private:
    // The page file written; empty when it could not be.
    std::filesystem::path WritePage(std::int32_t copies);

    std::mutex m_mutex;
    bool m_open = false;
    std::string m_font;
    std::int32_t m_size = 0;
    std::uint32_t m_paperLength = 0;
    std::vector<std::string> m_lines;
    std::uint16_t m_printStatus = 0;
};
