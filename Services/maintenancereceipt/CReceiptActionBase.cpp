/*
 * Gives the action sections of the receipt their components, their keyed lines and their readers
 * of event data. The constructor stores pointers that may stay null, and the helpers here fall
 * back to zero or to no value when the one they need is missing. Generate has to run before any
 * line is made, as it clears the document and takes the base size and language, then hands over to
 * the derived GenerateLines.
 */
#include "Services/maintenancereceipt/CReceiptActionBase.h"

#include <cstring>
#include <optional>

#include "Data/IFinancialCounter.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IApplicationInfo.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Clock.h"
#include "Services/cash/IReceiptCash.h"
#include "Services/maintenancereceipt/ReceiptTimeTexts.h"
#include "Services/receiptprinter/IReceiptPage.h"
#include "Services/receiptprinter/ReceiptTextConfig.h"

namespace {

// The answer record of the agent screens (data tag 0, 496 bytes): the
// peripheral and the row range with their presence fields.
constexpr std::uint16_t kAnswerTag = 0;
constexpr std::size_t kAnswerBytes = 496;
// Each presence field starts eight bytes before its value: 184 and 192 for the first row, 212 and
// 220 for the last.
constexpr std::size_t kFirstRowPresent = 184;
constexpr std::size_t kFirstRow = 192;
constexpr std::size_t kLastRowPresent = 212;
constexpr std::size_t kLastRow = 220;
constexpr std::size_t kAgentTextChars = 512;

}  // namespace

CReceiptActionBase::CReceiptActionBase(EMaintenanceActionCode code, unsigned lookups)
    : m_document(FindComponent<IReceiptPage>(RECEIPT_COMP)), m_code(code) {
    const bool shortTexts = (lookups & kShortTexts) != 0;
    std::string failures;
    if (lookups & kAlarms) {
        m_alarms = FindComponent<IAlarmManager>(ALARM_COMP);
        if (!m_alarms)
            failures +=
                shortTexts ? "Could not retrieve ALARM_COMP interface" : "Could not retrieve ALARM_COMP interface\n";
    }
    if (lookups & kReceipt) {
        m_page = m_document.GetPage();
        if (!m_page) failures += "Could not retrieve RECEIPT_COMP interface\n";
    }
    if (lookups & kCash) {
        m_cash = FindComponent<IReceiptCash>(RORORODUZ_COMP);
        if (!m_cash) failures += "Could not retrieve RORORODUZ_COMP interface.";
    }
    if (lookups & kCounters) {
        m_counters = FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP);
        if (!m_counters) failures += "Could not retrieve MAINTENANCE_COUNTER_COMP interface\n";
    }
    if (lookups & kParameters) {
        m_parameters = FindComponent<IParameters>(PARAM_COMP);
        if (!m_parameters)
            failures +=
                shortTexts ? "Could not retrieve PARAM_COMP interface\n" : "Could not retrieve PARAM_COMP interface.\n";
    }
    if (lookups & kApplication) {
        m_application = FindComponent<IApplicationInfo>(APPLICATION_COMP);
        if (!m_application) failures += "Could not retrieve MAINTENANCE_APPLICATION_COMP interface\n";
    }
    if (lookups & kFinancial) {
        m_financial = FindComponent<IFinancialCounter>(FINANCIAL_COUNTER_COMP);
        if (!m_financial) failures += "Could not retrieve FINANCIAL_COUNTER_COMP interface\n";
    }
    // The trace comes from the page, so it is known only after the lookups and the failures are
    // gathered until then. A section without kReceipt, or without the printer service, has no
    // trace and reports none of them.
    if (m_page) m_trace = m_page->GetPageTrace();
    if (!failures.empty() && m_trace) m_trace->Error(failures, 0, __FILE__, __LINE__);
}

// Clearing first keeps a second generation from adding to the lines of the first. The language is
// set before GenerateLines because the lines look up their texts while they are being made.
void CReceiptActionBase::Generate() {
    m_document.Clear();
    m_baseSize = 0;
    if (m_page) {
        m_baseSize = m_page->GetTextSize();
        m_page->GetReceiptTexts().SetLanguage(m_page->GetReceiptLanguage());
    }
    // Without the printer service there are no texts and the section is not English.
    m_english = m_page && m_page->GetReceiptLanguage() == ReceiptTextConfig::kEnglish;
    GenerateLines();
}

bool CReceiptActionBase::HasText(std::string_view key) const {
    std::string text;
    return m_document.GetText(key, text) == 0;
}

std::string CReceiptActionBase::Text(std::string_view key) const {
    std::string text;
    (void)m_document.GetText(key, text);
    return text;
}

void CReceiptActionBase::Line(std::string_view key, ReceiptValues values) {
    std::string text;
    if (m_document.GetText(key, text) == 0) m_document.AddLine(text, values);
}

// The size is one step above the base size taken by Generate: a base size of 2 gives 3, and
// without the page the line gets size 1.
void CReceiptActionBase::LargeLine(std::string_view key, ReceiptValues values) {
    std::string text;
    if (m_document.GetText(key, text) == 0) m_document.AddLineWithSize(text, m_baseSize + 1, values);
}

// The line is made before the texts are looked up, so it stays in the document even when neither
// key is found. Line, in contrast, adds nothing for a missing key.
void CReceiptActionBase::Pair(std::string_view key1, ReceiptValues values1, std::string_view key2,
                              ReceiptValues values2) {
    ReceiptLine& line = m_document.NewLine();
    std::string text;
    if (m_document.GetText(key1, text) == 0) line.AddText(text, values1);
    if (m_document.GetText(key2, text) == 0) line.AddText(text, values2);
}

// The record may be longer than 496 bytes but not shorter, and the four bytes at `offset` must lie
// inside it. On false `value` is left as it was. The copy avoids reading through a pointer that
// may not be aligned.
bool CReceiptActionBase::AnswerField(const CKIVEvent& event, std::size_t offset, std::int32_t& value) {
    std::uint16_t at = 0;
    std::uint16_t length = 0;
    if (event.FindTag(kAnswerTag, at, length) != 0 || length < kAnswerBytes || offset + 4 > length) return false;
    std::memcpy(&value, event.UsedData().data() + at + offset, sizeof value);
    return true;
}

// `out` must have room for `size` bytes; nothing is written to it on false. Unlike AnswerField, a
// longer tag is refused too.
bool CReceiptActionBase::ReadTag(const CKIVEvent& event, std::uint16_t tag, void* out, std::size_t size) {
    std::uint16_t at = 0;
    std::uint16_t length = 0;
    if (event.FindTag(tag, at, length) != 0 || length != size) return false;
    std::memcpy(out, event.UsedData().data() + at, size);
    return true;
}

// Each pass of `r` prints one block and picks the matching entry of `values` for every drum. With
// 10 initial, 25 final and a unit value of 200, the five entries are 10, 15, 25, 3000 and 5000.
void CReceiptActionBase::ReplenishmentRows(const ReplenishmentDrums& drums) {
    static constexpr const char* kTitles[] = {"ReplenishmentRecyclerInitial", "ReplenishmentRecyclerInserted",
                                              "ReplenishmentRecyclerTotal", "ReplenishmentRecyclerSeparator",
                                              "ReplenishmentRecyclerSubTotalAmount"};
    const std::string row = Text("ReplenishmentRecycler");
    for (int r = 0; r < 5; ++r) {
        Line(kTitles[r]);
        // The fourth title is only a separator, so the heading of the inserted amounts has to
        // follow it here.
        if (r == 3) {
            BlankLine();
            Line("ReplenishmentRecyclerInsertedAmount");
        }
        for (int j = 0; j < 4; ++j) {
            const std::int32_t initial = drums.initialCounts[j];
            const std::int32_t final = drums.finalCounts[j];
            const std::int32_t unit = drums.unitValues[j];
            const std::int32_t values[] = {initial, final - initial, final, unit * (final - initial), unit * final};
            // Without a row text the titles and blank lines are still printed, only the drum rows
            // are left out.
            if (row.empty()) continue;
            // The text takes the drum's three numbers, then places them as a layout.
            const std::optional<std::string> formatted =
                FormatReceiptText(row, Values(j + 1, drums.faceValues[j], values[r]), kReceiptLineChars);
            AddLayout(formatted ? *formatted : std::string(ReceiptLine::kFormatError));
        }
        BlankLine();
    }
}

// The two ends are taken independently. An end whose presence field is zero or unreadable keeps
// its earlier value.
void CReceiptActionBase::TakeRowRange(const CKIVEvent& event) {
    std::int32_t present = 0;
    std::int32_t row = 0;
    if (AnswerField(event, kFirstRowPresent, present) && present != 0 && AnswerField(event, kFirstRow, row))
        m_firstRow = row;
    if (AnswerField(event, kLastRowPresent, present) && present != 0 && AnswerField(event, kLastRow, row))
        m_lastRow = row;
}

// The file is chosen by the language flag that Generate sets; before the first generation the flag
// is false and the local file is read.
std::string CReceiptActionBase::AgentScreenText(std::string_view section, std::string_view key) const {
    const CIniFile settings(m_english ? "MMI_Maint_English" : "MMI_Maint_LgLocal", "..\\Data\\MMI\\MMI Agent\\");
    std::string text;
    settings.GetKey(section, key, text, "", kAgentTextChars);
    return text;
}

// Rows 3 to 5 of 10 give {2, 5}, and a last row of 0 gives an empty range. The begin is not
// limited to `size`: a first row of 8 with 5 records gives {7, 7}, so a caller must compare begin
// with end before it reads a record.
std::pair<std::size_t, std::size_t> CReceiptActionBase::ChosenRows(std::size_t size) const {
    const std::size_t begin = m_firstRow > 1 ? static_cast<std::size_t>(m_firstRow - 1) : 0;
    std::size_t end = m_lastRow > 0 ? static_cast<std::size_t>(m_lastRow) : 0;
    if (end > size) end = size;
    return {begin, end < begin ? begin : end};
}

std::int32_t CReceiptActionBase::FaceValue(std::uint32_t kind, std::int32_t index) const {
    std::uint32_t value = 0;
    if (!m_cash || index < 0 || index > 15 ||
        m_cash->GetReceiptFacialValue(kind, static_cast<std::uint32_t>(index), value) != 0)
        return 0;
    return static_cast<std::int32_t>(value);
}

// Only the face value decides whether a denomination is listed, so a count of zero is still
// printed. Faces are in tenths: a coin of 5 is passed as the double 0.5, a note of 200 as the
// integer 20, and the label texts must suit those types.
void CReceiptActionBase::MoneyBlocks(const MoneyArrays& money, std::string_view coinLabel, std::string_view noteLabel) {
    auto coins = [&](std::string_view title, std::span<const std::int32_t, 16> counts) {
        Line(title);
        for (int i = 0; i < 16; ++i) {
            const std::int32_t face = FaceValue(IReceiptCash::kCoin, i);
            if (face != 0) Pair(coinLabel, Values(face / 10.0), "CoinBoxItemValue", Values(counts[i]));
        }
        BlankLine();
    };
    auto notes = [&](std::string_view title, std::span<const std::int32_t, 16> counts) {
        Line(title);
        for (int i = 0; i < 16; ++i) {
            const std::int32_t face = FaceValue(IReceiptCash::kBill, i);
            if (face != 0) Pair(noteLabel, Values(face / 10), "NoteBoxItemValue", Values(counts[i]));
        }
        BlankLine();
    };
    coins("InsertedCoinsLabel", money.insertedCoins);
    notes("InsertedNotesLabel", money.insertedBills);
    coins("ReturnedCoinsLabel", money.returnedCoins);
    notes("ReturnedNotesLabel", money.returnedBills);
}

void CReceiptActionBase::OperatorLine() { Line("OperatorId", Values(m_application ? m_application->GetAgentId() : 0)); }

void CReceiptActionBase::DateAndTimeLine() { DateAndTimeLine(platform::NowSeconds()); }

void CReceiptActionBase::DateAndTimeLine(std::time_t seconds) {
    // Date and time come from the same seconds value, so they cannot disagree around midnight.
    const ReceiptTimeTexts when = FixedTimeTexts(seconds);
    Line("DateAndTime", Values(when.date, when.time));
}

void CReceiptActionBase::LastDateAndTimeLine(std::time_t seconds) {
    const ReceiptTimeTexts last = FixedTimeTexts(seconds);
    Line("LastDateAndTime", Values(last.date, last.time));
}

// A result of 0 does not tell a counter that stands at zero from one that could not be read.
std::int32_t CReceiptActionBase::Counter(int index) const {
    std::int32_t value = 0;
    if (!m_counters || m_counters->GetValue(index, value) != 0) return 0;
    return value;
}

std::int64_t CReceiptActionBase::Counter64(int index) const {
    std::int64_t value = 0;
    if (!m_counters || m_counters->GetValue64(index, value) != 0) return 0;
    return value;
}
