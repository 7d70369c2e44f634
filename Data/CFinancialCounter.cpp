/*
 * Keeps the audit registers in one memory block that is saved whole, and changes them along three
 * paths: transaction reports add to them, maintenance counters are copied over them, and resets
 * set them. Start must run first, because it loads the block and the rules, and a register without
 * a rule takes neither a booking nor a copy. The entry points that need maintenance counters look
 * them up, take the recursive lock, change the block and then save it. Group flags record which
 * groups changed since a group getter last ran.
 */
#include "Data/CFinancialCounter.h"

#include <bit>
#include <string>

#include "Data/AuditRegisterRuleParser.h"
#include "Data/IMaintenanceCounter.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"

// The context file is given the state as a raw block of memory, so the byte order of its numbers
// is that of the machine.
static_assert(std::endian::native == std::endian::little);

namespace {

// An inclusive run of counters mapped onto consecutive registers. In the table below, {370, 374,
// 40} sends counter 372 to register 40 + (372 - 370) = 42. Runs must not overlap in their
// registers, or the later copy would replace the earlier one, and must end below 200.
struct SLinkRange {
    int firstCounter;
    int lastCounter;
    int firstRegister;
};

// Maintenance counter ranges mirrored into registers, in booking order.
constexpr SLinkRange kLinkRanges[] = {
    {140, 140, 2},     {141, 141, 5},     {173, 173, 8},     {172, 172, 10},    {174, 174, 11},  {367, 367, 30},
    {366, 366, 31},    {369, 369, 50},    {368, 368, 51},    {370, 374, 40},    {386, 390, 60},  {607, 610, 70},
    {701, 704, 74},    {996, 996, 78},    {994, 994, 79},    {998, 998, 80},    {997, 997, 81},  {995, 995, 82},
    {999, 999, 83},    {1004, 1006, 84},  {601, 601, 100},   {602, 602, 101},   {707, 707, 103}, {708, 708, 104},
    {402, 402, 106},   {403, 403, 107},   {710, 710, 110},   {711, 711, 111},   {557, 559, 120}, {561, 561, 123},
    {562, 562, 124},   {563, 563, 125},   {560, 560, 126},   {53, 53, 20},      {960, 993, 128}, {1016, 1032, 165},
    {1009, 1009, 182}, {1010, 1010, 183}, {1040, 1040, 184}, {1041, 1041, 185},
};

constexpr const char* kSection = "AUDIT_REGISTER_RULES";

// Can yield null, so each user tests the pointer before calling through it.
IMaintenanceCounter* FindMaintenanceCounters() { return FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP); }

const char* ReasonText(EARResetReason reason) {
    switch (reason) {
        case RESET_UNAVAILABLE:
            return "RESET_UNAVAILABLE";
        case RESET_ON_FIRST_INIT:
            return "RESET_ON_FIRST_INIT";
        case RESET_DAILY:
            return "RESET_DAILY";
        case RESET_TOKEN_DUMP:
            return "RESET_TOKEN_DUMP";
        case RESET_TOKEN_WITHDRAW:
            return "RESET_TOKEN_WITHDRAW";
    }
    // Reached when the value matches none of the enumerators, which a cast integer can do.
    return "Reason Unknown...";
}

// Applies to type 20 bookings; type 21 has a narrower test of its own and takes product 310 alone.
bool IsBookedTokenProduct(std::uint16_t product) {
    return product == 310 || product == 311 || product == 301 || product == 300;
}

}  // namespace

// The context file receives the address of m_state, so the state must be declared ahead of
// m_context in the class: it is then built before the file object and destroyed after it.
CFinancialCounter::CFinancialCounter(std::uint32_t componentId)
    : m_componentId(componentId),
      m_trace(std::make_unique<CTrace>("FinancialCounter", CTrace::kPrintf)),
      m_context(std::make_unique<CContextFile>("FinancialCounter", "1.01", &m_state, sizeof(m_state))) {
    for (const auto& range : kLinkRanges) {
        for (int counter = range.firstCounter; counter <= range.lastCounter; ++counter) {
            m_links.push_back({counter, range.firstRegister + (counter - range.firstCounter)});
        }
    }
    m_trace->Debug("CFinancialCounter::CFinancialCounter end", 0, __FILE__, __LINE__);
}

// Defaulted here rather than in the header, where CTrace is only declared and a unique_ptr could
// not delete it.
CFinancialCounter::~CFinancialCounter() = default;

// Returns 0 even when the context can be neither loaded nor created; the counter then runs on
// zeroed registers and the warnings are the only sign.
int CFinancialCounter::Start() {
    platform::RecursiveGuard guard(m_lock);
    if (!m_context || m_context->Open(false) != 0) {
        m_trace->Warning("In CFinancialCounter::Start(), could not load context", 1, __FILE__, __LINE__);
        if (m_context) {
            // Clears whatever a failed load may have left behind, so that the forced creation
            // starts from zeros in both totals and flags.
            m_state = SState{};
            if (m_context->Open(true) != 0) {
                m_trace->Warning("In CFinancialCounter::Start(), could not force context creation", 1, __FILE__,
                                 __LINE__);
            }
        }
    }
    LoadConfig();
    m_trace->Debug("CFinancialCounter::Start end", 0, __FILE__, __LINE__);
    return 0;
}

int CFinancialCounter::Stop() {
    m_trace->Debug("CFinancialCounter::Stop end", 0, __FILE__, __LINE__);
    return 0;
}

int CFinancialCounter::OnEvent(const CKIVEvent&) {
    m_trace->Debug("CFinancialCounter::OnEvent end", 0, __FILE__, __LINE__);
    return 0;
}

int CFinancialCounter::ReloadConfig() {
    m_trace->Debug("CFinancialCounter::ReloadConfig end", 0, __FILE__, __LINE__);
    return 0;
}

// Sets the trace level first, so that it already governs the warnings about rules. A bad rule is
// skipped and the rest still load.
void CFinancialCounter::LoadConfig() {
    const CIniFile settings("FinancialCounter");
    int level = CTrace::kPrintf;
    settings.GetIntKey("FINANCIAL_COUNTER", "TraceLevel", level, CTrace::kPrintf);
    m_trace->SetTraceLevel(level);

    std::map<std::string, std::string> entries;
    settings.GetSection(kSection, entries);
    for (const auto& [key, value] : entries) {
        SAuditRegisterRule rule;
        switch (ParseAuditRegisterRule(key, value, rule)) {
            case ERuleParse::KeyTooShort:
                m_trace->Warning(
                    "In CFinancialCounter::LoadConfig(), rule of AR '" + key + "' doesn't have anough arguments", 1,
                    __FILE__, __LINE__);
                continue;
            case ERuleParse::Incomplete:
                m_trace->Warning("In CFinancialCounter::LoadConfig(), rule of AR '" + key + "' doesn't seem complete",
                                 1, __FILE__, __LINE__);
                continue;
            case ERuleParse::Ok:
                break;
        }
        // emplace leaves an existing entry alone: when two keys parse to the same register number,
        // the one that sorts first as text wins and the other is reported.
        if (!m_rules.emplace(rule.registerNumber, rule).second) {
            m_trace->Warning("In CFinancialCounter::LoadConfig(), the AR '" + key + "' has already been loaded", 1,
                             __FILE__, __LINE__);
        }
    }
}

// Gate for both register setters: it refuses a number outside 0 to 199, a register without a rule,
// and a rule whose group is 5 or more, tracing each case under the caller's name. The result
// points into m_rules, so use it while holding the lock and don't keep it.
const SAuditRegisterRule* CFinancialCounter::CheckedRule(std::int32_t registerNumber, const char* operation) const {
    const std::string prefix = std::string("In ") + operation + "( sint32 arID, sint64 value ), ";
    const std::string number = std::to_string(registerNumber);
    if (registerNumber < 0 || registerNumber >= kRegisterCount) {
        m_trace->Error(prefix + "AR ID is out of range '" + number + "' ", 1, __FILE__, __LINE__);
        return nullptr;
    }
    const auto found = m_rules.find(registerNumber);
    if (found == m_rules.end()) {
        m_trace->Error(prefix + "UNKNOWN AR '" + number + "' ", 1, __FILE__, __LINE__);
        return nullptr;
    }
    if (found->second.group >= kGroupCount) {
        m_trace->Error(prefix + "AR Group is out of range '" + number + "' ", found->second.group, __FILE__, __LINE__);
        return nullptr;
    }
    return &found->second;
}

// Adds to the total, unlike SetMaintenanceRegister, which replaces it. A rule with count set adds
// 1 whatever the amount: from 500, an amount of 250 gives 750 under a plain rule but 501 under a
// counting one. Only memory changes here; SetFinancialReport saves once its bookings are done.
void CFinancialCounter::SetFinancialRegister(std::int32_t registerNumber, std::int64_t amount) {
    platform::RecursiveGuard guard(m_lock);
    const SAuditRegisterRule* rule = CheckedRule(registerNumber, "SetFinancialRegister");
    if (!rule) return;
    // The sum below goes through unsigned arithmetic because signed overflow is undefined in C++.
    std::int64_t& value = m_state.registers[registerNumber];
    const std::int64_t before = value;
    // Totals wrap as 64-bit two's complement.
    value = static_cast<std::int64_t>(static_cast<std::uint64_t>(value) +
                                      static_cast<std::uint64_t>(rule->count ? 1 : amount));
    // An amount of 0 under a plain rule leaves the total as it was and so raises no flag.
    if (value != before) m_state.groupFlags[rule->group] = 1;
}

void CFinancialCounter::SetMaintenanceRegister(std::int32_t registerNumber, std::int64_t value) {
    platform::RecursiveGuard guard(m_lock);
    const SAuditRegisterRule* rule = CheckedRule(registerNumber, "SetMaintenanceRegister");
    if (!rule) return;
    // Must compare before the assignment below, otherwise the values would always match and the
    // flag would never be raised.
    if (m_state.registers[registerNumber] != value) m_state.groupFlags[rule->group] = 1;
    m_state.registers[registerNumber] = value;
}

// Expects the caller to hold the lock; the setter takes it again for each link, which works
// because it is recursive. With null counters the registers keep their last values and the block
// is still saved.
void CFinancialCounter::UpdateFromMaintenanceCounters(IMaintenanceCounter* counters) {
    if (counters) {
        // Has to precede the loop, so that the values it updates are the ones read there.
        counters->UpdateDurationCounters();
        for (const auto& link : m_links) {
            std::int64_t value = 0;
            if (counters->GetValue64(link.maintenanceCounter, value) != 0) {
                m_trace->Error(
                    "In CFinancialCounter::UpdateMaintenanceCounter, could not retrieve value from Maintenance Counter",
                    1, __FILE__, __LINE__);
                // Skipping keeps the register's previous total instead of overwriting it with the
                // 0 that value starts from.
                continue;
            }
            SetMaintenanceRegister(link.auditRegister, value);
        }
    }
    // One save covers the whole pass, rather than one for each register copied.
    m_context->Save();
}

void CFinancialCounter::UpdateMaintenanceCounter() {
    // Looked up before the lock: the mode manager's directory has a lock of its own.
    IMaintenanceCounter* const counters = FindMaintenanceCounters();
    platform::RecursiveGuard guard(m_lock);
    UpdateFromMaintenanceCounters(counters);
}

// Brings the mirrored registers up to date before reading, so the values include the latest
// counters. Groups from 5 up are refused before any work is done. A group without rules gives
// false and an empty map.
bool CFinancialCounter::GetGroupRegisterValues(std::int32_t group, std::map<std::int32_t, std::int64_t>& values) {
    values.clear();
    if (group >= kGroupCount) return false;
    IMaintenanceCounter* const counters = FindMaintenanceCounters();
    platform::RecursiveGuard guard(m_lock);
    UpdateFromMaintenanceCounters(counters);
    for (const auto& [number, rule] : m_rules) {
        if (number < kRegisterCount && rule.group == group) values[number] = m_state.registers[number];
    }
    // Cleared under the same lock as the reading, so a change made by another thread afterwards
    // raises the flag again and isn't lost.
    if (group >= 0) m_state.groupFlags[group] = 0;
    return !values.empty();
}

// Reads the rules only and doesn't refresh the registers. It clears the group's flag just as the
// value getter does, so IsGroupChanged has to be asked before either of them.
bool CFinancialCounter::GetGroupRegisterAttributes(std::int32_t group,
                                                   std::map<std::int32_t, std::int32_t>& attributes) {
    attributes.clear();
    if (group >= kGroupCount) return false;
    platform::RecursiveGuard guard(m_lock);
    for (const auto& [number, rule] : m_rules) {
        if (number < kRegisterCount && rule.group == group) attributes[number] = rule.attribute;
    }
    if (group >= 0) m_state.groupFlags[group] = 0;
    return !attributes.empty();
}

// Resets in two passes, both only when the maintenance counters are available. A mirrored register
// needs both: if its counter kept the old value, the next update would copy that back over the
// reset register.
void CFinancialCounter::ResetAR(EARResetReason reason) {
    IMaintenanceCounter* const counters = FindMaintenanceCounters();
    platform::RecursiveGuard guard(m_lock);
    if (counters) {
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "In ResetAR() - Reset Reason = %s", ReasonText(reason));
        // Takes the links whose register has a reset value for this reason. If register 8 has the
        // value 0, for example, its counter 173 is set to 0 here and the register itself in the
        // next loop.
        for (const auto& link : m_links) {
            const auto rule = m_rules.find(link.auditRegister);
            if (rule == m_rules.end()) continue;
            const auto reset = rule->second.resetValues.find(reason);
            if (reset == rule->second.resetValues.end()) continue;
            m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "ResetAR() - AR %3d MaintCnt %3d => val %d desc=%s",
                           link.auditRegister, link.maintenanceCounter, reset->second, rule->second.description.data());
            counters->SetValue(link.maintenanceCounter, reset->second, true);
        }
        // Goes through all the rules, so registers without a linked counter are reset too. Because
        // of the unsigned conversion, a reset value of -1 would be stored as 4294967295.
        for (const auto& [number, rule] : m_rules) {
            if (number < 0 || number >= kRegisterCount) continue;
            const auto reset = rule.resetValues.find(reason);
            if (reset == rule.resetValues.end()) continue;
            // The reset value is taken as an unsigned 32-bit number.
            m_state.registers[number] = static_cast<std::uint32_t>(reset->second);
            m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "ResetAR() - AR %3d MaintCnt %3d => val %d ", number,
                           number, reset->second);
        }
    }
    m_context->Save();
}

// Dispatches on the transaction type. An unknown type returns kNoHandler before the save, as
// nothing was changed; for the others the caller gets the result of the save, whether or not a
// register moved.
int CFinancialCounter::SetFinancialReport(const STransactionReport& report) {
    IMaintenanceCounter* const counters = FindMaintenanceCounters();
    platform::RecursiveGuard guard(m_lock);
    const std::uint8_t type = report.Tx.Body.TransactionType;
    switch (type) {
        case 9:
            SetArSaleForRejectedTicket(report);
            break;
        case 11:
            SetArSaleForUnusableTicket(report);
            break;
        case 20:
            SetArSaleForTokenIssue(report, counters);
            break;
        case 21:
            SetArSaleForTokenIssue21(report);
            break;
        default:
            m_trace->Warning("In CFinancialCounter::SetFinancialReport, transaction type is unknown (cf arg)!", type,
                             __FILE__, __LINE__);
            return kNoHandler;
    }
    // Answered only once the booking is on disk.
    return m_context->Save();
}

// Books nothing: a status other than 0 or 4 is traced as an error, and the report is still
// answered with the result of the save.
void CFinancialCounter::SetArSaleForRejectedTicket(const STransactionReport& report) {
    m_trace->Debug("Entering in CFinancialCounter::SetArSaleForRejectedTicket(  STransactionReport& rTransaction )", 0,
                   __FILE__, __LINE__);
    const std::uint32_t status = report.Tx.Body.RejectedTicket.TransactionStatus;
    if (status != 0 && status != 4) {
        m_trace->Error(" In CFinancialCounter::SetArSaleForRejectedTicket(), Transaction status unknown", 1, __FILE__,
                       __LINE__);
    }
}

void CFinancialCounter::SetArSaleForUnusableTicket(const STransactionReport& report) {
    m_trace->Debug("Entering in CFinancialCounter::SetArSaleForUnusableTicket(  STransactionReport& rTransaction )", 0,
                   __FILE__, __LINE__);
    const std::uint8_t status = report.Tx.Body.UnusableTicket.TransactionStatus;
    if (status != 0 && status != 4) {
        m_trace->Error(" In CFinancialCounter::SetArSaleForUnusableTicket(), Transaction status unknown", 1, __FILE__,
                       __LINE__);
    }
}

// Books one issue as a count and a value, in one of two register pairs. A value of 250 adds 1 to
// register 7 and 250 to register 12, or to 87 and 88 when Field14 is 3, given plain rules. None of
// these four is a target in kLinkRanges, so counter copies don't overwrite them.
void CFinancialCounter::SetArSaleForTokenIssue(const STransactionReport& report, IMaintenanceCounter* counters) {
    const TxTokenIssue issue = report.Tx.Body.TokenIssue;
    std::int32_t transactionValue = issue.TransactionValue;  // an aligned copy of the packed field
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "SetArSaleForTokenIssue() - l_rIssue.TransactionValue %d",
                   transactionValue);
    if (issue.BookingFlag == 0 || !IsBookedTokenProduct(issue.ProductCode)) return;
    // Goes to maintenance counter 173 instead of a register; the link {173, 173, 8} brings it into
    // register 8 at the next update. Adding to register 8 directly would be undone by that copy.
    if (issue.Field2 != 0) {
        if (counters) counters->Add64(173, 1, true);
        return;
    }
    if (issue.Field14 == 3) {
        SetFinancialRegister(87, 1);
        SetFinancialRegister(88, issue.TransactionValue);
    } else {
        SetFinancialRegister(7, 1);
        SetFinancialRegister(12, issue.TransactionValue);
    }
}

// Uses the same record layout as type 20 but its own pair, registers 13 and 14, which are not link
// targets either.
void CFinancialCounter::SetArSaleForTokenIssue21(const STransactionReport& report) {
    m_trace->Debug("Entering in CFinancialCounter::SetArSaleForTokenIssue(  STransactionReport& rTransaction )", 0,
                   __FILE__, __LINE__);
    const TxTokenIssue issue = report.Tx.Body.TokenIssue;
    if (issue.BookingFlag != 0 && issue.ProductCode == 310) {
        SetFinancialRegister(13, 1);
        SetFinancialRegister(14, issue.TransactionValue);
    }
}

// An out-of-range number gives 0, which a caller can't tell from an empty total.
std::int64_t CFinancialCounter::GetRegister(int registerNumber) const {
    platform::RecursiveGuard guard(m_lock);
    return registerNumber >= 0 && registerNumber < kRegisterCount ? m_state.registers[registerNumber] : 0;
}

// Bounded by the eight stored flags rather than by kGroupCount, so groups 5 to 7 can be asked for,
// although the setters refuse to flag them.
bool CFinancialCounter::IsGroupChanged(int group) const {
    platform::RecursiveGuard guard(m_lock);
    return group >= 0 && group < static_cast<int>(m_state.groupFlags.size()) && m_state.groupFlags[group] != 0;
}
