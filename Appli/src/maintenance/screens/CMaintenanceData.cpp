// The read-only screens of the agent's data menus: the transaction, incident
// and bank-note histories, the audit registers, the parameter versions and
// the request for new parameters.
#include <array>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "Appli/IModeNeighbours.h"
#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/devices/AuditRegisterText.h"
#include "Appli/src/maintenance/IMaintenanceHistories.h"
#include "Appli/src/maintenance/MaintenanceGrid.h"
#include "Data/IFinancialCounter.h"
#include "Data/IParameters.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "mmi/IMaintenanceMmi.h"
#include "mmi/MMICodes.h"
#include "platform/Utf16.h"

namespace {

// Each of these numbers goes into a screen's grid or message and also to RelaunchTimer, so both
// name the same function.
constexpr int kTransactionHistoryFunction = 17;
constexpr int kAccountingFunction = 18;
constexpr int kOperationDataFunction = 19;
constexpr int kLoadOperationDataFunction = 20;
constexpr int kIncidentHistoryFunction = 21;
constexpr int kBankNoteHistoryFunction = 22;
constexpr std::int32_t kOperationDataCommand = 117;
constexpr std::int32_t kLoadFailureCommand = 119;
constexpr std::int32_t kAuditGroup = 3;
constexpr std::int32_t kTransactionIconSet = 3;
constexpr std::int32_t kBankNoteIconSet = 4;
constexpr std::int32_t kCurrentVersion = 21;
constexpr std::int32_t kFutureVersion = 22;
constexpr int kDateFormatChars = 30;
constexpr std::size_t kDateTextChars = 258;
constexpr std::size_t kAccountingTextBytes = 20;

// A record's 32-bit words.
template <class Record>
std::int32_t Word(const Record& record, std::size_t index) {
    // The index counts four-byte words: index 6 reads bytes 24 to 27. Nothing checks it against
    // the record's size, so callers must keep 4 * index + 4 within it.
    std::int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&record) + 4 * index, sizeof value);
    return value;
}

// Takes a byte offset, unlike Word, which takes a word index.
std::int16_t Short(const IncidentRecord& record, std::size_t offset) {
    std::int16_t value = 0;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&record) + offset, sizeof value);
    return value;
}

// Word 14 at 0 is enough on its own; otherwise word 6 decides whether word 13 is compared with
// word 12 or word 11. With word 6 at 0, word 12 at 500 and word 13 at 450, the transaction is
// irregular.
bool IrregularTransaction(const TransactionHistoryRecord& r) {
    const std::int32_t ticketClass = Word(r, 6);
    return Word(r, 14) == 0 || (ticketClass == 0 && Word(r, 13) != Word(r, 12)) ||
           (ticketClass != 0 && Word(r, 11) != Word(r, 13));
}

// A time that cannot be converted gives empty text. The tm fields count years from 1900 and months
// from 0, hence the two additions.
std::string LocalDateText(std::int32_t seconds) {
    const std::time_t time = seconds;
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return {};
    return AutomatonText("%04d/%02d/%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour, local.tm_min, local.tm_sec);
}

// The time in the parameters' date-only format.
std::string FormattedDate(IParameters* parameters, std::int32_t seconds) {
    if (parameters == nullptr) return {};
    char16_t wide[kDateFormatChars + 1] = {};
    if (!parameters->GetDisplayedDateOnlyFormat(wide, kDateFormatChars)) return {};
    // Ends the text even if the call filled all 30 characters without a terminator.
    wide[kDateFormatChars] = u'\0';
    const std::string format = platform::ToUtf8(std::u16string_view(wide));
    if (format.empty()) return {};
    const std::time_t time = seconds;
    std::tm local{};
    if (localtime_r(&time, &local) == nullptr) return {};
    char text[kDateTextChars + 1] = {};
    // strftime answers 0 when the result does not fit, and the buffer's contents are then
    // unspecified; building the string from the length gives empty text in that case.
    const std::size_t length = std::strftime(text, sizeof text, format.c_str(), &local);
    return std::string(text, length);
}

}  // namespace

// The state changes first; the timer is relaunched and the result is AUTOMATON_OK even when there
// are no records or no screens.
int CMaintenanceAutomaton::BeginTransactionHistory() {
    Line(CTrace::kInfo,
         "Begin of CMaintenanceAutomaton::BeginTransactionHistory - new state = STATE_MAINTENANCE_TRANSACTION_HISTORY");
    m_state = STATE_MAINTENANCE_TRANSACTION_HISTORY;
    std::vector<TransactionHistoryRecord> records;
    (m_pHistories != nullptr ? *m_pHistories : m_keptHistories).GetTransactions(records);
    MaintenanceGrid grid(kTransactionHistoryFunction);
    for (const TransactionHistoryRecord& r : records) {
        // A record whose first word has a low byte of 0 is passed over before it can take up room
        // in the grid.
        if ((Word(r, 0) & 0xFF) == 0) continue;
        // A row is nine cells: a number, a date, four numbers, a text and two icons. Asking for
        // all nine at once keeps out a half-filled row, so this count must change with the cells
        // below.
        if (!grid.Fits(9)) break;
        grid.AddNumber(Word(r, 3));
        grid.AddDate(Word(r, 4));
        // Integer division drops the last digit: 1234 is shown as 123.
        for (std::size_t field : {8, 10, 11, 13}) grid.AddNumber(Word(r, field) / 10);
        grid.AddText(AutomatonText("%d/%d", Word(r, 15), Word(r, 16)));
        grid.AddIcon(kTransactionIconSet, Word(r, 6) != 0 ? 3 : 2);
        grid.AddIcon(kTransactionIconSet, IrregularTransaction(r) ? 1 : 0);
    }
    IMaintenanceMmi* const screens = Screens();
    if (screens != nullptr) (void)screens->SendMaintGridMsg(&grid.Record());
    RelaunchTimer(kTransactionHistoryFunction);
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginTransactionHistory");
    if (screens != nullptr) (void)screens->DisplayTransactionHistory(grid.Record());
    return AUTOMATON_OK;
}

// Serves both the incident and the abnormal-transaction states: they show the same incident
// records under the same function number, and only the state and the traced names differ.
int CMaintenanceAutomaton::BeginHistoryGrid(int state, const char* name, const char* stateName) {
    Line(CTrace::kInfo, AutomatonText("Begin of CMaintenanceAutomaton::%s - new state = %s", name, stateName));
    m_state = state;
    std::vector<IncidentRecord> records;
    (m_pHistories != nullptr ? *m_pHistories : m_keptHistories).GetIncidents(records);
    MaintenanceGrid grid(kIncidentHistoryFunction);
    for (const IncidentRecord& r : records) {
        if (!grid.Fits(10)) break;
        grid.AddNumber(Word(r, 0));
        grid.AddDate(Word(r, 2));
        grid.AddNumber(Word(r, 5));
        // Divided as unsigned, so a word with its top bit set stays positive; the result is at
        // most 429496729 and fits the signed cell.
        for (std::size_t word : {7, 8, 10, 78, 11})
            grid.AddNumber(static_cast<std::int32_t>(static_cast<std::uint32_t>(Word(r, word)) / 10u));
        grid.AddText(AutomatonText("%d/%d", Word(r, 6), Word(r, 5)));
        // Two shorts make one number: 2 at offset 316 and 5 at offset 318 give 205. They follow
        // straight after word 78, which ends at byte 315.
        grid.AddText(AutomatonText("%d", Short(r, 318) + 100 * Short(r, 316)));
    }
    IMaintenanceMmi* const screens = Screens();
    if (screens != nullptr) (void)screens->SendMaintGridMsg(&grid.Record());
    RelaunchTimer(kIncidentHistoryFunction);
    Line(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::%s", name));
    if (screens != nullptr) (void)screens->DisplayIncidentHistory(grid.Record());
    return AUTOMATON_OK;
}

int CMaintenanceAutomaton::BeginIncidentHistory() {
    return BeginHistoryGrid(STATE_MAINTENANCE_INCIDENT_HISTORY, "BeginIncidentHistory",
                            "STATE_MAINTENANCE_INCIDENT_HISTORY");
}

int CMaintenanceAutomaton::BeginAbnormalHistory() {
    return BeginHistoryGrid(STATE_MAINTENANCE_ABNORMAL_TXN, "BeginAbnormalHistory", "STATE_MAINTENANCE_ABNORMAL_TXN");
}

// Unlike the other two history grids, this one is only sent as a message, with no display call
// after it.
int CMaintenanceAutomaton::BeginBNAHistory() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginBNAHistory - new state = STATE_MAINTENANCE_BNA_HISTORY");
    m_state = STATE_MAINTENANCE_BNA_HISTORY;
    std::vector<BNAHistoryRecord> records;
    (m_pHistories != nullptr ? *m_pHistories : m_keptHistories).GetBankNotes(records);
    MaintenanceGrid grid(kBankNoteHistoryFunction);
    for (const BNAHistoryRecord& r : records) {
        if (!grid.Fits(3)) break;
        grid.AddDate(r.m_reportTime);
        // The bill value is shown undivided, unlike the transaction amounts, and the status serves
        // directly as the icon number.
        grid.AddNumber(r.m_insertedBillValue);
        grid.AddIcon(kBankNoteIconSet, r.m_insertedBillStatus);
    }
    if (IMaintenanceMmi* const screens = Screens()) (void)screens->SendMaintGridMsg(&grid.Record());
    RelaunchTimer(kBankNoteHistoryFunction);
    Line(CTrace::kInfo, "End of CMaintenanceAutomaton::BeginBNAHistory");
    return AUTOMATON_OK;
}

// Shows the audit registers of one group. Without a financial counter both maps stay empty and the
// grid has no rows. If the temporary name cannot be stored, the agent goes back to the menu
// instead.
int CMaintenanceAutomaton::BeginConsultAccountingState() {
    Line(CTrace::kInfo, "Begin of CMaintenanceAutomaton::BeginConsultAccountingState");
    std::map<std::int32_t, std::int64_t> values;
    std::map<std::int32_t, std::int32_t> displayIds;
    if (auto* const counters = m_n.financialCounter) {
        (void)counters->GetGroupRegisterValues(kAuditGroup, values);
        (void)counters->GetGroupRegisterAttributes(kAuditGroup, displayIds);
    }
    Line(CTrace::kInfo, "In BeginConsultAccountingState() - new state = STATE_MAINTENANCE_ACCOUNTING_STATE");
    m_state = STATE_MAINTENANCE_ACCOUNTING_STATE;
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = E_ACCOUNTING_LIST;
    maintmsg::PutInt(*message, maintmsg::kFunction, kAccountingFunction);
    int result = AUTOMATON_OK;
    if (!maintmsg::PutText(*message, MaintenanceTemporaryName("TO_MMI_"))) {
        Line(CTrace::kError, "In BeginConsultAccountingState() - error computing temporary path : ");
        (void)ShowMaintenanceOperationDataMenu();
        m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
        result = AUTOMATON_NEXT_STATE;
    } else {
        MaintenanceGrid grid(kAccountingFunction);
        // The two maps are walked in step by position, not looked up by key, so they need to hold
        // the same registers. A differing key is traced and the row is still shown; the shorter
        // map ends the list.
        auto value = values.begin();
        for (auto display = displayIds.begin(); display != displayIds.end() && value != values.end();
             ++display, ++value) {
            const std::int64_t amount = value->second;
            // Registers picked out by IsTenths pass their full 64-bit amount on; the others are
            // cut to 32 bits for the %d format.
            const std::string text =
                IsTenths(display->second) ? TenthsText(amount) : AutomatonText("%d", static_cast<std::int32_t>(amount));
            if (display->first != value->first)
                Line(CTrace::kError,
                     AutomatonText("In BeginConsultAccountingState() - Mismatch between MMI ID = %d and AuditRegister "
                                   "ID = %d ",
                                   display->first, value->first));
            if (!grid.Fits(2)) break;
            // Sent as one more than the stored number: 0 becomes 1.
            grid.AddNumber(display->second + 1);
            grid.AddText(std::string_view(text).substr(0, kAccountingTextBytes));
        }
        if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
        if (IMaintenanceMmi* const screens = Screens()) (void)screens->DisplayAccountingState(grid.Record());
        RelaunchTimer(kAccountingFunction);
        // Offered only once the screen is up, so the fallback to the menu does not add the print
        // action.
        if (m_config.allowAccountingRatesPrinting) (void)AddConsultAccountingRatesAction();
    }
    Line(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::BeginConsultAccountingState - %d", result));
    return result;
}

// Lists the parameter versions, one row per named record. Two things send the agent back to the
// menu: a temporary name that cannot be stored and a missing version component.
int CMaintenanceAutomaton::BeginConsultOperationData() {
    Line(CTrace::kInfo, "BeginConsultOperationData - START");
    m_state = STATE_MAINTENANCE_CONSULT_OPERATION_DATA;
    Line(CTrace::kInfo, "BeginConsultOperationData - State change : STATE_MAINTENANCE_CONSULT_OPERATION_DATA");
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = kOperationDataCommand;
    maintmsg::PutInt(*message, maintmsg::kFunction, kOperationDataFunction);
    IModeVersion* const version = m_peers.version;
    // Shared by both failures. It puts up the menu and sets the next state; its return value has
    // to reach the caller along with m_nextState.
    const auto backToMenu = [this](const char* error) {
        Line(CTrace::kError, error);
        (void)ShowMaintenanceOperationDataMenu();
        m_nextState = STATE_MAINTENANCE_MENU_SELECTION;
        Line(CTrace::kInfo, "BeginConsultOperationData - State change : STATE_MAINTENANCE_MENU_SELECTION");
        return AUTOMATON_NEXT_STATE;
    };
    int result = AUTOMATON_OK;
    if (!maintmsg::PutText(*message, MaintenanceTemporaryName("TO_MMI_"))) {
        result = backToMenu("BeginConsultOperationData - error computing temporary path : ");
    } else if (version == nullptr) {
        result = backToMenu("In BeginConsultOperationData - Unable to get Version component interface");
    } else {
        auto records = std::make_unique<std::array<SVersionRecord, kVersionRecordCount>>();
        int count = 0;
        version->GetCurrentVersions(*records, count);
        MaintenanceGrid grid(kOperationDataFunction);
        // Bounded by the array as well as by count, so a larger count cannot run past the end.
        for (int i = 0; i < count && i < kVersionRecordCount; ++i) {
            const SVersionRecord& entry = (*records)[static_cast<std::size_t>(i)];
            // A name may fill its array without a terminator, so the search also stops at the
            // array's end.
            std::size_t length = 0;
            while (length < std::size(entry.name) && entry.name[length] != u'\0') ++length;
            const std::u16string_view name(entry.name, length);
            if (name.empty()) continue;
            if (!grid.Fits(5)) break;
            grid.AddText(platform::ToUtf8(name));
            grid.AddNumber(entry.version);
            // value1 is shown as a date in the configured format, value2 further down as local
            // date and time in a fixed one.
            grid.AddText(FormattedDate(m_n.parameters, entry.value1));
            grid.AddNumber(entry.future != 0 ? kFutureVersion : kCurrentVersion);
            grid.AddText(LocalDateText(entry.value2));
        }
        if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
        if (IMaintenanceMmi* const screens = Screens()) (void)screens->DisplayOperationData(grid.Record());
        RelaunchTimer(kOperationDataFunction);
        if (m_config.allowOperationalParametersPrinting) (void)AddConsultOperationalParametersAction();
    }
    Line(CTrace::kInfo, AutomatonText("End of CMaintenanceAutomaton::BeginConsultOperationData - %d", result));
    return result;
}

// Asks for a download of new parameters and shows a failure at once if it does not start. The
// result is AUTOMATON_OK in both cases, so it does not tell callers whether the download began.
int CMaintenanceAutomaton::BeginLoadOperationData() {
    Line(CTrace::kInfo, "BeginLoadOperationData - START");
    m_state = STATE_MAINTENANCE_LOAD_OPERATION_DATA;
    Line(CTrace::kInfo, "BeginLoadOperationData - State change : STATE_MAINTENANCE_LOAD_OPERATION_DATA");
    // Cleared first so that flags from an earlier attempt do not carry over.
    m_load.operationFailed = false;
    m_load.loadTimeoutShown = false;
    IModeVersion* const version = m_peers.version;
    const int download = version != nullptr ? version->DownloadEODbyAgent() : AUTOMATON_FAILED;
    // Set on each attempt, so an attempt that does not start also clears it.
    SetParameterLoadRunning(download == IModeVersion::kDownloadStarted);
    if (download != IModeVersion::kDownloadStarted) {
        auto message = std::make_unique<MMIMaintMsg>();
        InitMMIMaintMsg(*message);
        message->command = kLoadFailureCommand;
        maintmsg::PutInt(*message, maintmsg::kFunction, kLoadOperationDataFunction);
        // An unconnected central system leads to two messages: this one with the text, then the
        // one common to all failures, built on the same object. Only this case sets
        // operationFailed here.
        if (download == IModeVersion::kDownloadCentralNotConnected) {
            maintmsg::PutInt(*message, maintmsg::kStatus, 2);
            (void)maintmsg::PutText(*message, "Central Not Connected !");
            if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
            m_load.operationFailed = true;
        }
        maintmsg::PutInt(*message, maintmsg::kStatus, 2);
        maintmsg::PutInt(*message, maintmsg::kSecondStatus, 2);
        if (m_n.mmi != nullptr) (void)m_n.mmi->SendMaintMsg(message.get());
        if (IMaintenanceMmi* const screens = Screens()) {
            // Emptied before its address is handed over, so the failure display starts without
            // lines of an earlier load.
            m_load.loadResultLines.clear();
            (void)screens->DisplayLoadOperationData(&m_load.loadResultLines, 1);
        }
    }
    RelaunchTimer(kLoadOperationDataFunction);
    Line(CTrace::kInfo, "BeginLoadOperationData - END - 0");
    return AUTOMATON_OK;
}
