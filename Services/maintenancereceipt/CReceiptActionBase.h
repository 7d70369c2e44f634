#pragma once
// What the action sections of the maintenance receipt share: the components
// each looks up at construction (one failure message for those missing; a
// section reads only what it found), the opening of every generation, the
// line notation over the receipt texts, the row range of the history screens
// and the agent screen texts.
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "Services/maintenancereceipt/IAction.h"
#include "Services/maintenancereceipt/MaintenanceReceiptDocument.h"

class CTrace;
class IAlarmManager;
class IReceiptCash;
class IApplicationInfo;
class IFinancialCounter;
class IMaintenanceCounter;
class IParameters;

class CReceiptActionBase : public IAction {
public:
    // The components a section looks up.
    enum ELookup : unsigned {
        kReceipt = 1u << 0,
        kParameters = 1u << 1,
        kCounters = 1u << 2,
        kApplication = 1u << 3,
        kAlarms = 1u << 4,
        kFinancial = 1u << 5,
        kCash = 1u << 6,
        // The alarm-history and operational-data wording of the failure texts.
        kShortTexts = 1u << 7,
    };

    bool Print(std::int32_t& x, std::int32_t& y) override { return m_document.Print(x, y); }
    EMaintenanceActionCode GetActionCode() const override { return m_code; }
    void Generate() override;

    const MaintenanceReceiptDocument& GetDocument() const { return m_document; }
    std::int32_t GetFirstRow() const { return m_firstRow; }
    std::int32_t GetLastRow() const { return m_lastRow; }

protected:
    CReceiptActionBase(EMaintenanceActionCode code, unsigned lookups);

    // The section's own lines, after the opening.
    virtual void GenerateLines() = 0;

    // The line notation.
    void Line(std::string_view key, ReceiptValues values = {});
    void LargeLine(std::string_view key, ReceiptValues values = {});
    // One line with the text of each key found.
    void Pair(std::string_view key1, ReceiptValues values1, std::string_view key2, ReceiptValues values2);
    void BlankLine() { m_document.AddEmptyLine(); }
    // A line holding `text` as it is, at column 0.
    ReceiptLine& AddPlainLine(const std::string& text) {
        ReceiptLine& line = m_document.NewLine();
        line.AddPlainText(CutToChars(text, kReceiptLineChars), 0);
        return line;
    }
    // A line layout of the section's own (no key).
    void AddLayout(std::string_view layout) { m_document.AddLine(layout); }
    // True when `key` has a text in the receipt language.
    bool HasText(std::string_view key) const;
    std::string Text(std::string_view key) const;

    // The row range of the screen's answer record (data tag 0 of the event).
    void TakeRowRange(const CKIVEvent& event);
    // The rows [begin, end) of a history of `size` records that the range
    // chooses: rows count from 1 (a first row of 0 or less is 1), the last
    // row included; a last row below the first chooses none.
    std::pair<std::size_t, std::size_t> ChosenRows(std::size_t size) const;
    // A face value in tenths from the cash service; 0 without it or when unknown.
    std::int32_t FaceValue(std::uint32_t kind, std::int32_t index) const;
    // The four money blocks of a claim or an incident (inserted coins and
    // bills, returned coins and bills), a pair for each denomination with a
    // face value; the coin and note pairs start with the texts of the labels.
    struct MoneyArrays {
        std::span<const std::int32_t, 16> insertedCoins, insertedBills, returnedCoins, returnedBills;
    };
    void MoneyBlocks(const MoneyArrays& money, std::string_view coinLabel, std::string_view noteLabel);
    // A signed 32-bit field of the answer record; false when the event has none.
    static bool AnswerField(const CKIVEvent& event, std::size_t offset, std::int32_t& value);
    // True, with `out` filled, when the event holds the tag with exactly `size` bytes.
    static bool ReadTag(const CKIVEvent& event, std::uint16_t tag, void* out, std::size_t size);
    // The four drums of a recycler replenishment, per drum its face value and counts.
    struct ReplenishmentDrums {
        std::int32_t faceValues[4] = {};
        std::int32_t unitValues[4] = {};
        std::int32_t initialCounts[4] = {};
        std::int32_t finalCounts[4] = {};
    };
    // The five row blocks of a replenishment (initial, inserted, total, inserted and sub-total amounts).
    void ReplenishmentRows(const ReplenishmentDrums& drums);

    // The shared lines: "OperatorId" (the logged-on agent's id, 0 without the
    // application), "DateAndTime" (now, or a stored time) and "LastDateAndTime"
    // (a stored time), the times in the fixed form.
    void OperatorLine();
    void DateAndTimeLine();
    void DateAndTimeLine(std::time_t seconds);
    void LastDateAndTimeLine(std::time_t seconds);
    // A maintenance counter's value; 0 without the counters or when it cannot be read.
    std::int32_t Counter(int index) const;
    std::int64_t Counter64(int index) const;
    // A stand-in code once the section's data said it prints nothing.
    void SetActionCode(EMaintenanceActionCode code) { m_code = code; }

    // A text of the agent screen settings ("MMI_Maint_English" or "MMI_Maint_LgLocal").
    std::string AgentScreenText(std::string_view section, std::string_view key) const;

    CTrace* Trace() const { return m_trace; }
    bool IsEnglish() const { return m_english; }
    std::int32_t BaseSize() const { return m_baseSize; }

    IReceiptPage* m_page = nullptr;
    IParameters* m_parameters = nullptr;
    IMaintenanceCounter* m_counters = nullptr;
    IApplicationInfo* m_application = nullptr;
    IAlarmManager* m_alarms = nullptr;
    IFinancialCounter* m_financial = nullptr;
    IReceiptCash* m_cash = nullptr;
    std::int32_t m_firstRow = 0;
    std::int32_t m_lastRow = 0;

private:
    MaintenanceReceiptDocument m_document;
    CTrace* m_trace = nullptr;
    EMaintenanceActionCode m_code;
    std::int32_t m_baseSize = 0;
    bool m_english = false;
};
