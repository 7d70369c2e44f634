/*
 * Fills the settings structure from the ini file, with the values already in the structure as
 * fallbacks. ReadParameterSettings sets the trace level first, so that it applies to the echoes
 * that follow, then reads the single values, the product text sections and the language list
 * through one CReader. A failed read does not stop the later ones. Certain text reads decide the
 * returned flag; the numbers, the product texts and the language list do not affect it.
 */
#include "Data/SParameterSettings.h"

#include <algorithm>

#include "Data/AuditRegisterRuleParser.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Utf16.h"

namespace {

constexpr const char* kSection = "PARAMETERS_GENERAL_CONFIG";
// The lengths below are limits handed to CIniFile with each text read.
constexpr std::size_t kPathLength = 260;
constexpr std::size_t kDisVersionLength = 40;
constexpr std::size_t kFormatLength = 30;
constexpr std::size_t kLanguageListLength = 1024;
constexpr int kProductTypeSections = 50;

// Ties the settings file to the trace, so that one call reads a value and echoes it. It keeps a
// reference to the trace, which must outlive it.
class CReader {
public:
    CReader(CTrace& trace) : m_trace(trace), m_ini("Parameters") {}

    // The current value is also passed as the fallback, so the caller has to set its default
    // beforehand. Zero and negative numbers are accepted here, unlike in Positive.
    void Int(const char* key, int& value, const char* echo) {
        m_ini.GetIntKey(kSection, key, value, value);
        Echo(echo, value);
    }
    // Replaces the default only with a value above 0.
    void Positive(const char* section, const char* key, int& value, const char* echo) {
        int read = value;
        m_ini.GetIntKey(section, key, read, value);
        // With a default of 3, a setting of 0 or -5 leaves 3 in place. The echo then shows the
        // value in use, not the rejected one.
        if (read > 0) value = read;
        Echo(echo, value);
    }
    void Bool(const char* key, bool& value, const char* echo) {
        m_ini.GetBoolKey(kSection, key, value, value);
        Echo(echo, value ? 1 : 0);
    }
    // The fallback is a separate copy of the value, so writing the output cannot change it during
    // the read. A null echo skips the trace.
    bool Text(const char* key, std::string& value, std::size_t capacity, const char* echo) {
        const bool ok = m_ini.GetKey(kSection, key, value, std::string(value), capacity);
        if (echo) m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, echo, value);
        return ok;
    }
    // The file holds narrow text, so the default is turned into UTF-8 for the read and the outcome
    // back into UTF-16. The value is replaced whatever the returned flag says, and nothing is
    // echoed.
    bool WideText(const char* key, std::u16string& value) {
        std::string text;
        const bool ok = m_ini.GetKey(kSection, key, text, platform::ToUtf8(value), kFormatLength);
        value = platform::ToUtf16(text);
        return ok;
    }
    const CIniFile& Ini() const { return m_ini; }

private:
    void Echo(const char* echo, int value) { m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, echo, value); }

    CTrace& m_trace;
    CIniFile m_ini;
};

}  // namespace

bool ReadParameterSettings(CTrace& trace, SParameterSettings& s) {
    CReader read(trace);
    bool ok = true;
    // Read directly instead of through Int, because Int would echo the value before the new level
    // is applied.
    read.Ini().GetIntKey(kSection, "PARAM_DEFAULT_TRACE_LEVEL", s.traceLevel, s.traceLevel);
    trace.SetTraceLevel(s.traceLevel);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> traceLevel = %d", s.traceLevel);
    read.Int("PARAM_DEFAULT_MAX_NUMBER_RECORD", s.maxNumberRecord, "From .ini -> MaxNumberRecord in a log file = %d");
    // The &= evaluates its right side in any case, so the read takes place even after an earlier
    // failure. The DIS Version read below leaves the flag alone.
    ok &= read.Text("EOD_DEFAULT_PATH", s.eodPath, kPathLength, "From .ini -> EOD current folder = %s");
    read.Text("DIS Version", s.disVersion, kDisVersionLength, "From .ini -> DIS Version = %s");
    read.Int("PARAM_DEFAULT_NB_DAYS_MAX", s.nbDaysMax, "From .ini -> StandaloneMaxDuration = %d");
    read.Int("PARAM_DEFAULT_ERROR_MSG_TIMEOUT", s.errorMsgTimeout, "From .ini -> ErrorMsgTimeout = %d");
    read.Int("PARAM_DEFAULT_WARNING_MSG_TIMEOUT", s.warningMsgTimeout, "From .ini -> WarningMsgTimeOut = %d");
    read.Int("PARAM_DEFAULT_CANCEL_TIMEOUT_PERIOD", s.cancelTimeoutPeriod, "From .ini -> CancelTimeOutPeriod = %d");
    read.Int("PARAM_DEFAULT_TICKET_PURCHASING_TIMEOUT_PERIOD", s.ticketPurchasingTimeout,
             "From .ini -> TicketPurchasingTimeout = %d");
    read.Int("PARAM_DEFAULT_NB_AMOUNT_MAX", s.nbAmountMax, "From .ini -> StandaloneMaxAmount = %d");
    read.Int("PARAM_DEFAULT_NB_TRANSACTION_MAX", s.nbTransactionMax, "From .ini -> StandaloneMaxTransactionNb = %d");
    read.Int("PARAM_DEFAULT_TIMETABLE_OPERATION_MODE", s.timeTableOperationMode,
             "From .ini -> TimeTableOperationMode = %d");
    read.Int("PARAM_DEFAULT_TIMETABLE_START_TIME", s.timeTableStartTime, "From .ini -> TimeTableStartTime = %d");
    read.Int("PARAM_DEFAULT_EQUIPMENT_TIMETABLE_NB_RECORDS", s.timeTableNbRecords,
             "From .ini -> EquipmentTimeTable_nb_records = %d");
    read.Int("PARAM_DEFAULT_LANGUAGE", s.defaultLanguage, "From .ini -> DefaultLanguage = %d");
    read.Bool("useVoiceGuidance", s.useVoiceGuidance, "From .ini -> useVoiceGuidance = %d");
    ok &= read.WideText("PRINTED_DATE_FORMAT", s.printedDateFormat);
    ok &= read.WideText("PRINTED_DATE_ONLY_FORMAT", s.printedDateOnlyFormat);
    ok &= read.WideText("PRINTED_TIME_ONLY_FORMAT", s.printedTimeOnlyFormat);
    ok &= read.WideText("DISPLAYED_DATE_FORMAT", s.displayedDateFormat);
    ok &= read.WideText("DISPLAYED_DATE_ONLY_FORMAT", s.displayedDateOnlyFormat);
    read.Positive(kSection, "nbTransactionDisplay", s.nbTransactionDisplay, "From .ini -> nbTransactionDisplay = %d");
    read.Positive(kSection, "nbAlarmDisplay", s.nbAlarmDisplay, "From .ini -> nbAlarmDisplay = %d");
    read.Positive(kSection, "nbElementsInIncidentHistory", s.nbElementsInIncidentHistory,
                  "From .ini -> nbElementsInIncidentHistory = %d");
    read.Positive(kSection, "nbElementsInBNAHistory", s.nbElementsInBNAHistory,
                  "From .ini -> nbElementsInBNAHistory = %d");
    read.Positive(kSection, "nbAgentPinRetry", s.nbAgentPinRetry, "From .ini -> nbAgentPinRetry = %d");
    read.Positive(kSection, "agentPinTimeout", s.agentPinTimeout, "From .ini -> agentPinTimeout = %d");
    read.Positive(kSection, "maxTimeWithoutCentralAnswer", s.maxTimeWithoutCentralAnswer,
                  "From .ini -> maxTimeWithoutCentralAnswer = %d");
    read.Int("operatorCode", s.operatorCode, "From .ini -> operatorCode = %d");
    read.Int("DefaultServiceProviderID", s.defaultServiceProviderId, "From .ini -> DefaultServiceProviderID = %d");

    // Tries ProductType_0 to ProductType_49. A section that cannot be read is skipped without
    // ending the loop, so gaps in the numbering do no harm.
    for (int n = 0; n < kProductTypeSections; ++n) {
        const std::string section = "ProductType_" + std::to_string(n);
        std::map<std::string, std::string> entries;
        if (!read.Ini().GetSection(section, entries)) continue;
        // Creates the entry even if the section turns out to hold no keys. Texts already stored
        // under other keys remain.
        auto& texts = s.productTypes[section];
        for (const auto& [key, value] : entries) texts[platform::ToUtf16(key)] = platform::ToUtf16(value);
    }
    // Comes from a section of its own, not from the general one.
    read.Positive("ADD_MAX_VALUE", "Issuer_0", s.addValueMaxAmount, "From .ini -> MaxAmount = %d");

    std::string list;
    // Without the key the list is the single item "1", so the language list does not depend on the
    // file having one.
    read.Ini().GetKey(kSection, "Language List", list, "1", kLanguageListLength);
    std::vector<std::string> items;
    SplitCommaList(list, items);
    for (const auto& item : items) {
        const int language = RuleInteger(item);
        // Compares the converted numbers, so a repeated language is added once and the order of
        // first appearance is kept: "2,1,2" gives 2, then 1. Languages already in the structure on
        // entry count as present and stay in front.
        if (std::find(s.languages.begin(), s.languages.end(), language) == s.languages.end()) {
            s.languages.push_back(language);
        }
    }
    return ok;
}
