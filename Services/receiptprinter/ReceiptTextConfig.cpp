/*
 * Loads the receipt settings and answers text and font lookups for whichever language is current.
 * Load fills both languages at once, so SetLanguage switches between them without touching the
 * file, and a reload keeps the current language. That language starts empty: until SetLanguage
 * names one of the two, GetText returns 5 and GetFontName returns none. One mutex guards all
 * fields, and the getters hand out copies.
 */
#include "Services/receiptprinter/ReceiptTextConfig.h"

#include "kivtools/CIniFile.h"
#include "Services/framework/IntaText.h"

namespace {

constexpr const char* kReceiptSection = "RECEIPT";
constexpr std::size_t kMaxLanguageChars = 23;
constexpr std::size_t kFontCapacity = 256;

}  // namespace

// Reads into locals first, so other threads wait only for the assignments and never see new texts
// beside old fonts or counts.
void ReceiptTextConfig::Load() {
    const CIniFile settings(kSettingsName);
    std::map<std::string, std::string> english;
    std::map<std::string, std::string> chinese;
    settings.GetSection(kEnglish, english);
    settings.GetSection(kChinese, chinese);
    bool generation = false;
    settings.GetBoolKey(kReceiptSection, "EnableAgentActionGeneration", generation, false);
    std::string chineseFont;
    std::string englishFont;
    settings.GetKey(kReceiptSection, "ChineseFont", chineseFont, "HEI00BP", kFontCapacity);
    settings.GetKey(kReceiptSection, "EnglishFont", englishFont, "Arial", kFontCapacity);
    int transactions = 4;
    int incidents = 4;
    settings.GetIntKey(kReceiptSection, "NumberTransactionToPrint", transactions, 4);
    settings.GetIntKey(kReceiptSection, "NumberIncidentsToPrint", incidents, 4);

    std::lock_guard guard(m_lock);
    m_englishTexts = std::move(english);
    m_chineseTexts = std::move(chinese);
    m_agentActionGeneration = generation;
    m_chineseFont = chineseFont;
    m_englishFont = englishFont;
    m_transactionsToPrint = transactions;
    m_incidentsToPrint = incidents;
}

void ReceiptTextConfig::SetLanguage(std::string_view language) {
    std::lock_guard guard(m_lock);
    m_language = intatext::Cut(language, kMaxLanguageChars);
}

std::string ReceiptTextConfig::GetLanguage() const {
    std::lock_guard guard(m_lock);
    return m_language;
}

int ReceiptTextConfig::GetText(std::string_view key, std::string& text) const {
    text.clear();
    std::lock_guard guard(m_lock);
    const std::map<std::string, std::string>* texts = nullptr;
    // The comparison is exact and case-sensitive: "english" selects no table and gives 5.
    if (m_language == kEnglish) texts = &m_englishTexts;
    if (m_language == kChinese) texts = &m_chineseTexts;
    if (!texts) return 5;
    const auto found = texts->find(std::string(key));
    if (found == texts->end() || found->second.empty()) return 5;
    // Copied under the lock, because a later Load replaces the map that holds the string.
    text = found->second;
    return 0;
}

std::optional<std::string> ReceiptTextConfig::GetFontName() const {
    std::lock_guard guard(m_lock);
    if (m_language == kChinese) return m_chineseFont;
    if (m_language == kEnglish) return m_englishFont;
    return std::nullopt;
}

bool ReceiptTextConfig::IsAgentActionGenerationEnabled() const {
    std::lock_guard guard(m_lock);
    return m_agentActionGeneration;
}

int ReceiptTextConfig::GetNumberTransactionToPrint() const {
    std::lock_guard guard(m_lock);
    return m_transactionsToPrint;
}

int ReceiptTextConfig::GetNumberIncidentsToPrint() const {
    std::lock_guard guard(m_lock);
    return m_incidentsToPrint;
}
