/*
 * Prints alarm records on a maintenance receipt: either rows of the whole history or the alarms
 * active on one or all peripherals. The event handler stores a row range and a peripheral number,
 * and line generation later picks one of two listings from that number, so the event must be
 * handled first for its choice to count. Both listings sort newest first, treat rows as counted
 * from 1 and pass each chosen record to the same printing routine.
 */
#include "Services/maintenancereceipt/CAlarmHistoryAction.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Data/IParameters.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/maintenancereceipt/ReceiptTimeTexts.h"

namespace {

constexpr std::size_t kPeripheralField = 20;
constexpr int kPeripheralCount = 22;

// The sort is stable, so records with the same time keep the order in which they were delivered.
void NewestFirst(std::vector<SAlarmRecord>& records) {
    std::stable_sort(records.begin(), records.end(),
                     [](const SAlarmRecord& a, const SAlarmRecord& b) { return a.time > b.time; });
}

// Component 12 with alarm 5 gives 1205. The peripheral listing also uses this number to detect
// repeats, so it tells alarms apart only while alarm numbers stay below 100.
std::int32_t DisplayNumber(const SAlarmRecord& record) {
    return static_cast<std::int32_t>(record.componentNumber) * 100 + record.alarmNumber;
}

}  // namespace

CAlarmHistoryAction::CAlarmHistoryAction(EMaintenanceActionCode code)
    : CReceiptActionBase(code, kAlarms | kReceipt | kParameters | kShortTexts) {}

void CAlarmHistoryAction::SetEventData(const CKIVEvent& event) {
    CTrace* trace = Trace();
    const std::int16_t userType = event.GetUserType();
    if (trace) {
        if (userType == kReceiptAlarmHistoryEvent) trace->Info("E_ALARM_HIST", userType, __FILE__, __LINE__);
        if (userType == kReceiptPeripheralAlarmEvent) trace->Info("E_PERIPH_ALARM", userType, __FILE__, __LINE__);
        if (userType == kReceiptPrintEvent) trace->Info("E_PRINT", userType, __FILE__, __LINE__);
    }
    TakeRowRange(event);
    std::int32_t peripheral = 0;
    // Without a peripheral in the answer the earlier number stays, which is at first the whole
    // history.
    if (AnswerField(event, kPeripheralField, peripheral)) m_peripheralId = peripheral;
    if (trace) {
        trace->Info("m_firstRowtoPrint", m_firstRow, __FILE__, __LINE__);
        trace->Info("m_lastRowtoPrint", m_lastRow, __FILE__, __LINE__);
        trace->Info("m_peripheralId", m_peripheralId, __FILE__, __LINE__);
    }
}

void CAlarmHistoryAction::GenerateLines() {
    if (m_peripheralId == kWholeHistory) {
        if (Trace()) Trace()->Info("GenerateAlarmHisot", 0, __FILE__, __LINE__);
        GenerateAlarmHistory();
    } else {
        if (Trace()) Trace()->Info("GeneratePeripheralAlarm", 0, __FILE__, __LINE__);
        GeneratePeripheralAlarm();
    }
}

std::size_t CAlarmHistoryAction::FirstIndex() const {
    return m_firstRow > 1 ? static_cast<std::size_t>(m_firstRow - 1) : 0;
}

void CAlarmHistoryAction::GenerateAlarmHistory() {
    // One record is the least allowance: a missing parameter field or a configured 0 both leave it
    // at 1.
    std::size_t maximum = 1;
    if (m_parameters && m_parameters->DoesFieldExist(23, 0, 0)) {
        const std::uint8_t display = m_parameters->Get_TFA_NbAlarmDisplay(0);
        if (display > 0) maximum = display;
    }
    std::vector<SAlarmRecord> records;
    if (m_alarms) {
        m_alarms->ReadAlarmHistory(records);
        NewestFirst(records);
    }
    // The last row is inclusive and counts from 1, so it serves unchanged as an exclusive index:
    // rows 2 to 4 become indexes 1, 2 and 3. A last row of 0 or less prints nothing.
    const std::size_t last = m_lastRow > 0 ? static_cast<std::size_t>(m_lastRow) : 0;
    std::size_t printed = 0;
    for (std::size_t i = FirstIndex(); i < records.size() && printed < maximum && i < last; ++i, ++printed)
        PrintRecord(records[i], false);
}

void CAlarmHistoryAction::GeneratePeripheralAlarm() {
    // Without the alarm manager there is nothing to print.
    if (!m_alarms) return;
    const std::size_t last = m_lastRow > 0 ? static_cast<std::size_t>(m_lastRow) : 0;
    // Shared by all passes of the loop, so an alarm number found on several peripherals is handled
    // once.
    std::set<std::int32_t> handled;
    for (int p = 0; p < kPeripheralCount; ++p) {
        std::vector<SAlarmRecord> records;
        m_alarms->GetAlarmHistory(static_cast<std::int16_t>(p), records);
        NewestFirst(records);
        // The value for all peripherals equals the loop's bound of 22, so it can never be mistaken
        // for a single peripheral.
        if (m_peripheralId != kAllPeripherals && m_peripheralId != p) continue;
        for (std::size_t i = FirstIndex(); i < records.size() && i < last; ++i) {
            const SAlarmRecord& record = records[i];
            const std::int32_t number = DisplayNumber(record);
            // The number is marked before the value is tested, so the newest record within the
            // rows decides. If that one has value 0, an older record of the same alarm with value
            // 1 does not print.
            if (!handled.insert(number).second) continue;
            if (record.value == 1) PrintRecord(record, true);
        }
    }
}

void CAlarmHistoryAction::PrintRecord(const SAlarmRecord& record, bool withStatus) {
    Line("AlarmNumber", std::vector<ReceiptValue>{ReceiptValue(DisplayNumber(record))});
    ReceiptTimeTexts when;
    if (record.time > 0) when = ParameterTimeTexts(m_parameters, static_cast<std::time_t>(record.time));
    Line("AlarmDate", std::vector<ReceiptValue>{ReceiptValue(when.date)});
    Line("AlarmTime", std::vector<ReceiptValue>{ReceiptValue(when.time)});
    std::string description;
    std::string source;
    // Only a result of 0 means that the texts were found; otherwise both lines are left out and
    // the rest still prints.
    if (m_alarms && m_alarms->GetAlarmHistoryTexts(static_cast<std::int16_t>(record.componentNumber),
                                                   static_cast<std::int16_t>(record.alarmNumber), IsEnglish(),
                                                   description, source) == 0) {
        Line("AlarmSource", std::vector<ReceiptValue>{ReceiptValue(source)});
        Line("AlarmDescription", std::vector<ReceiptValue>{ReceiptValue(description)});
    }
    if (HasText("AlarmLevel")) {
        // A value of 0 forces the OK level whatever the severity. A severity outside 0 to 2 has no
        // key, so only the blank line is printed.
        const int level = record.value != 0 ? record.severity : 0;
        static constexpr const char* kLevelKeys[] = {"AlarmLevelOk", "AlarmLevelWarning", "AlarmLevelNOK"};
        if (level >= 0 && level <= 2)
            Line("AlarmLevel", std::vector<ReceiptValue>{ReceiptValue(Text(kLevelKeys[level]))});
        BlankLine();
    }
    if (withStatus) {
        if (HasText("AlarmIstatus")) Line("AlarmIstatus", std::vector<ReceiptValue>{ReceiptValue(Text("AlarmActive"))});
        BlankLine();
    }
}
