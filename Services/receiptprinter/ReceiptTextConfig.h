#pragma once
// The receipt texts of the maintenance receipts in English and Chinese,
// keyed by name, and the receipt font of each language, from the settings
// file "MaintenanceReceiptPrinter". The receipt printer service owns one and
// its maintenance receipts reach it through the page; Load reads the file
// again each time.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include "platform/RecursiveLock.h"

class ReceiptTextConfig {
public:
    static constexpr std::string_view kSettingsName = "MaintenanceReceiptPrinter";
    static constexpr std::string_view kChinese = "Chinese";
    static constexpr std::string_view kEnglish = "English";

    // The two text sections whole and the "RECEIPT" keys; a missing file or
    // key leaves the defaults ("HEI00BP", "Arial", 4 and 4).
    void Load();
    // At most 23 characters are kept.
    void SetLanguage(std::string_view language);
    std::string GetLanguage() const;
    // 0 with the text of `key` in the current language; 5 with an empty
    // text when the key is missing, its text is empty or the language is
    // neither English nor Chinese.
    int GetText(std::string_view key, std::string& text) const;
    // The font of the current language; none for another language.
    std::optional<std::string> GetFontName() const;

    bool IsAgentActionGenerationEnabled() const;
    int GetNumberTransactionToPrint() const;
    int GetNumberIncidentsToPrint() const;

private:
    mutable platform::RankedMutex m_lock{platform::locks::kReceiptTexts};
    std::map<std::string, std::string> m_englishTexts;
    std::map<std::string, std::string> m_chineseTexts;
    bool m_agentActionGeneration = false;
    std::string m_language;
    std::string m_chineseFont = "HEI00BP";
    std::string m_englishFont = "Arial";
    int m_transactionsToPrint = 4;
    int m_incidentsToPrint = 4;
};
