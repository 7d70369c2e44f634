#include "sim/drivers/core/CSimPrinter.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "platform/PathMap.h"
#include "sim/drivers/core/CSimInstance.h"

namespace {

constexpr std::int32_t kWidth = 576;
constexpr std::int32_t kHeight = 30000;
constexpr std::int32_t kDefaultLineHeight = 24;

std::string Words(std::initializer_list<long long> values) {
    std::string text;
    for (const long long value : values) text += (text.empty() ? "" : " ") + std::to_string(value);
    return text;
}

std::string SafeName(const std::string& name) {
    std::string safe;
    for (const char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') safe += c;
    return safe.substr(0, 64);
}

}  // namespace

std::uint32_t CSimPrinter::GetExtents(std::int32_t* width, std::int32_t* height) {
    const std::uint32_t result = Call("GetExtents");
    if (result == 0) {
        if (width) *width = kWidth;
        if (height) *height = kHeight;
    }
    return result;
}

std::uint32_t CSimPrinter::SetPaperLength(std::uint32_t length) {
    const std::uint32_t result = Call("SetPaperLength", Words({length}));
    if (result == 0) {
        std::lock_guard guard(m_mutex);
        m_paperLength = length;
    }
    return result;
}

std::uint32_t CSimPrinter::NewPage() {
    const std::uint32_t result = Call("NewPage");
    if (result != 0) return result;
    {
        std::lock_guard guard(m_mutex);
        m_open = true;
        m_lines.clear();
    }
    Complete("NewPage", EXEC_PP_NEWPAGE);
    return result;
}

std::uint32_t CSimPrinter::PrintPage(std::int32_t copies) {
    const std::uint32_t result = Call("PrintPage", Words({copies}));
    if (result != 0) return result;
    std::uint16_t status = 0;
    {
        std::lock_guard guard(m_mutex);
        if (!m_open) return PRINTER_RESULT_NO_PAGE_OPEN;
        status = m_printStatus;
    }
    WritePage(copies);
    Complete("PrintPage", EXEC_PP_PRINTPAGE,
             {static_cast<std::uint8_t>(status & 0xFF), static_cast<std::uint8_t>(status >> 8)});
    return result;
}

std::filesystem::path CSimPrinter::WritePage(std::int32_t copies) {
    std::lock_guard guard(m_mutex);
    m_open = false;
    const std::filesystem::path folder = platform::InstallRoot() / "Run" / "sim";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string prefix = SafeName(Instance().Name()) + "-page-";
    std::filesystem::path file;
    for (int n = 1; file.empty() || std::filesystem::exists(file, error); ++n)
        file = folder / (prefix + std::to_string(n) + ".txt");
    std::ofstream out(file, std::ios::binary);
    out << "paper " << m_paperLength << " copies " << copies << "\n";
    for (const std::string& line : m_lines) out << line << "\n";
    return out ? file : std::filesystem::path();
}

std::uint32_t CSimPrinter::SetTextFont(std::string fontName, std::int32_t size) {
    const std::uint32_t result = Call("SetTextFont", fontName + " " + std::to_string(size));
    if (result == 0) {
        std::lock_guard guard(m_mutex);
        m_font = std::move(fontName);
        m_size = size;
    }
    return result;
}

std::uint32_t CSimPrinter::setLineAttributes(std::int32_t attributes) {
    return Call("setLineAttributes", Words({attributes}));
}

std::uint32_t CSimPrinter::DrawImage(std::string imageFile, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                     std::uint32_t height) {
    const std::uint32_t result = Call("DrawImage", imageFile + " " + Words({x, y, width, height}));
    if (result == 0) Complete("DrawImage", EXEC_PP_DRAWIMAGE);
    return result;
}

std::uint32_t CSimPrinter::PrintText(std::string text, std::int32_t x, std::int32_t y) {
    const std::uint32_t result = Call("PrintText", Words({x, y}) + " " + text);
    if (result != 0) return result;
    std::lock_guard guard(m_mutex);
    if (!m_open) return PRINTER_RESULT_NO_PAGE_OPEN;
    m_lines.push_back(std::to_string(x) + "\t" + std::to_string(y) + "\t" + m_font + "\t" + std::to_string(m_size) +
                      "\t" + text);
    return result;
}

std::uint32_t CSimPrinter::CalcPrintLine(std::string text, std::int32_t x, std::int32_t y, SPrintRect* rect) {
    const std::uint32_t result = Call("CalcPrintLine", Words({x, y}) + " " + text);
    if (result == 0 && rect) {
        std::lock_guard guard(m_mutex);
        const std::int32_t height = m_size > 0 ? m_size : kDefaultLineHeight;
        *rect = SPrintRect{x, y, x + static_cast<std::int32_t>(text.size()) * height / 2, y + height};
    }
    return result;
}

std::uint32_t CSimPrinter::GetPrinterState() { return Call("GetPrinterState"); }

bool CSimPrinter::Control(const std::vector<std::string>& words, std::string& answer) {
    if (words.size() != 2 || words[0] != "status") return false;
    char* end = nullptr;
    const unsigned long status = std::strtoul(words[1].c_str(), &end, 0);
    if (end == words[1].c_str() || *end != '\0' || status > 0xFFFF) return false;
    std::lock_guard guard(m_mutex);
    m_printStatus = static_cast<std::uint16_t>(status);
    answer = "OK";
    return true;
}
