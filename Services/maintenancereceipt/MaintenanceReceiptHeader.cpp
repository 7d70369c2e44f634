/*
 * Builds the head of a maintenance receipt as a list of text lines chosen by the receipt kind.
 * Generate empties the list, adds the title with a warning above it when an extraction alarm is
 * raised, then the identification lines of the kind's group. The wording is looked up by key in
 * m_lines, and a key without a text drops its line. The numbers come from the maintenance counters
 * found at construction and from the application component. Setters only store, so a changed kind
 * or agent id shows after the next Generate.
 */
#include "Services/maintenancereceipt/MaintenanceReceiptHeader.h"

#include <initializer_list>
#include <span>
#include <vector>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/IApplicationInfo.h"
#include "KivCore/ModeAccess.h"
#include "Monitoring/IAlarmManager.h"
#include "Services/maintenancereceipt/MaintenanceReceiptCodes.h"
#include "Services/maintenancereceipt/ReceiptTimeTexts.h"

namespace {

// The cash service's unauthorised-extraction alarms of the extraction kinds.
std::span<const std::int16_t> ExtractionAlarms(std::int32_t kind) {
    // Static storage is required: the returned span only points at these arrays and is read after
    // the call has ended.
    static constexpr std::int16_t kCoinBox[] = {11};
    static constexpr std::int16_t kBillBox[] = {18};
    static constexpr std::int16_t kHoppers[] = {35, 36};
    static constexpr std::int16_t kBankNoteHoppers[] = {37, 94};
    static constexpr std::int16_t kBillTrashBox[] = {124};
    switch (kind) {
        case MAINT_ACTION_COIN_BOX_EXTRACTION:
            return kCoinBox;
        case MAINT_ACTION_BILL_BOX_EXTRACTION:
            return kBillBox;
        case MAINT_ACTION_HOPPER_EXTRACTION:
            return kHoppers;
        case MAINT_ACTION_BANKNOTE_HOPPER_EXTRACTION:
            return kBankNoteHoppers;
        case MAINT_ACTION_BILL_TRASH_BOX:
            return kBillTrashBox;
        // Other kinds have no alarm to look up, so UnauthorizedExtraction loops over nothing and
        // answers false.
        default:
            return {};
    }
}

bool IsOneOf(std::int32_t kind, std::initializer_list<std::int32_t> kinds) {
    for (const std::int32_t k : kinds)
        if (k == kind) return true;
    return false;
}

}  // namespace

MaintenanceReceiptHeader::MaintenanceReceiptHeader(std::int32_t kind)
    : m_kind(kind), m_counters(FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP)) {}

// The target keeps its own lines, trace and extra number, so lines generated earlier still show
// the old kind until Generate runs again.
MaintenanceReceiptHeader& MaintenanceReceiptHeader::operator=(const MaintenanceReceiptHeader& other) {
    if (this == &other) return *this;
    m_kind = other.m_kind;
    m_text1 = other.m_text1;
    m_stationName = other.m_stationName;
    m_stationId = other.m_stationId;
    m_dateText = other.m_dateText;
    m_equipmentId = other.m_equipmentId;
    m_agentId = other.m_agentId;
    m_logicalId = other.m_logicalId;
    m_counters = other.m_counters;
    return *this;
}

void MaintenanceReceiptHeader::SetStationName(std::string_view name) { m_stationName = CutToChars(name, kTextChars); }

void MaintenanceReceiptHeader::SetDateText(std::string_view text) { m_dateText = CutToChars(text, kTextChars); }

void MaintenanceReceiptHeader::Line(std::string_view key, ReceiptValues values) {
    std::string text;
    if (m_lines.GetText(key, text) == 0) m_lines.AddLine(text, values);
}

// 0 stands for a missing counter component and for a failed read as well as for a real zero.
std::int64_t MaintenanceReceiptHeader::Counter(int index) const {
    std::int64_t value = 0;
    if (!m_counters || m_counters->GetValue64(index, value) != 0) return 0;
    return value;
}

bool MaintenanceReceiptHeader::UnauthorizedExtraction() const {
    IAlarmManager* alarms = FindComponent<IAlarmManager>(ALARM_COMP);
    if (!alarms) return false;
    // One raised alarm is enough; an alarm whose state can't be read counts as not raised.
    for (const std::int16_t alarm : ExtractionAlarms(m_kind)) {
        SAlarmRecord record{};
        if (alarms->GetAlarmState(RORORODUZ_COMP, alarm, record) == 0 && record.value != 0) return true;
    }
    return false;
}

void MaintenanceReceiptHeader::Generate() {
    m_lines.Clear();
    if (const char* title = MaintenanceTitleKey(m_kind)) {
        std::string text;
        // The warning goes above the title, and a kind without a title key gets neither.
        if (UnauthorizedExtraction() && m_lines.GetText("UnauthorizedTitle", text) == 0) m_lines.AddLine(text);
        if (m_lines.GetText(title, text) == 0) {
            m_lines.AddLine(text);
            m_lines.AddEmptyLine();
        }
    }
    IApplicationInfo* application = FindComponent<IApplicationInfo>(APPLICATION_COMP);
    const std::vector<ReceiptValue> device = {ReceiptValue(application ? application->GetDeviceId() : 0)};
    const std::int64_t transaction = Counter(kCounterTransaction);
    // The number goes out as its low half, then its high half, the order in which the formatter
    // joins two 32-bit values: 4294967298 becomes 2 and 1.
    const std::vector<ReceiptValue> number = {ReceiptValue(static_cast<std::int32_t>(transaction & 0xFFFFFFFF)),
                                              ReceiptValue(static_cast<std::int32_t>(transaction >> 32))};
    // A kind found in none of the three groups gets no identification lines.
    if (IsOneOf(m_kind, {0, 2, 30, 31, 42, 50, 51, 52, 53, 54, 56, 57, 58, 59, 60, 62, 68})) {
        Line("EquipementId", device);
    } else if (IsOneOf(m_kind, {3, 10, 11, 20, 21, 41, 55, 61, 63, 65, 66, 67})) {
        Line("EquipementId", device);
        Line("KivNumTxNum", number);
    } else if (m_kind == MAINT_ACTION_CHECKOUT_PRINT) {
        Line("EquipementId", device);
        Line("KivNumTxNum", number);
        if (m_agentId != 0) Line("OperatorId", std::vector<ReceiptValue>{ReceiptValue(m_agentId)});
        // A counter that can't be read gives 0, which prints as the epoch in local time.
        const ReceiptTimeTexts last = FixedTimeTexts(static_cast<std::time_t>(Counter(kCounterLastCheckout)));
        Line("LastCheckoutDateAndTime", std::vector<ReceiptValue>{ReceiptValue(last.date), ReceiptValue(last.time)});
        const ReceiptTimeTexts now = FixedTimeTexts(static_cast<std::time_t>(Counter(kCounterCheckout)));
        Line("CheckoutDateAndTime", std::vector<ReceiptValue>{ReceiptValue(now.date), ReceiptValue(now.time)});
        m_lines.AddEmptyLine();
    }
}
