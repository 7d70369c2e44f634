/*
 * Runs a banknote recycler through a library loaded at run time, turning its asynchronous
 * callbacks into blocking commands and notifications. A command claims m_token, and where it needs
 * an answer it arms a wait on m_completion or m_payback, makes the library call and blocks until a
 * callback offers the event or the limit runs out. Callbacks find the driver through g_instance,
 * update counts and flags, inform m_pBnaResp and then wake the waiter. In a payment, a separate
 * thread issues the cash-in calls, re-armed by cash-in completions. BNA_Start has to load the
 * library first.
 */
#include "rororoduz/src/bna6/CBNA6.h"

#include <cstring>
#include <ctime>
#include <shared_mutex>

#include "platform/Clock.h"
#include "platform/Format.h"
#include "rororoduz/include/IBnaResp.h"
#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/IRororoduzDriverOwner.h"
#include "rororoduz/src/PrivateProfileKit.h"

// A macro, so that __LINE__ is the line of the trace call and not that of a shared helper.
#define BNA_TRACE(...) Trace(platform::Format(__VA_ARGS__), __LINE__)

namespace {

// The position in this table is the index into m_NoteCount, and so the order of the counts handed
// to the response interface.
constexpr std::uint32_t kNoteValues[CBNA6::kNotes] = {5, 10, 50, 100, 200, 500, 1000};
// The position here is the number in the BillFacial_ keys. It differs from the note index: 5 is at
// index 1 in this table and at index 0 in kNoteValues.
constexpr std::uint32_t kBillListUnits[] = {1, 5, 10, 20, 50, 100};
constexpr std::int32_t kBanknoteErrors[] = {6081, 6085, 6087, 6088, 6089, 6092, 6192};

// The driver the library's callbacks reach; the lock keeps it alive during a callback.
std::shared_mutex g_callbackLock;
CBNA6* g_instance = nullptr;

// Copies the record out of the callback's buffer, so the buffer needs no particular alignment. The
// pointer must not be null and must cover the whole record; callers test for null first.
template <class Record>
Record ReadRecord(const void* data) {
    Record record;
    std::memcpy(&record, data, sizeof(Record));
    return record;
}

}  // namespace

CBNA6* CBNA6::GetInstance() { return GetInstance(Options{}); }

// The options count in the call that creates the driver; later calls get the existing instance and
// their options are ignored.
CBNA6* CBNA6::GetInstance(const Options& options) {
    std::unique_lock lock(g_callbackLock);
    if (!g_instance) g_instance = new CBNA6(options);
    return g_instance;
}

CBNA6::CBNA6(Options options)
    : m_options(std::move(options)), m_pTraceLog(std::make_unique<CDebugTracelog>(m_options.traceName, true)) {
    // Both lists start with all bills accepted, which matches the default of 1 that ReadBillLists
    // uses for an absent key.
    m_SalesBills.fill(true);
    m_AddValueBills.fill(true);
}

// The order matters. The stop flag is set before the event and the token are signalled, so the
// insertion thread sees it wherever it is waiting. Taking the lock exclusively then waits for
// running callbacks, and later ones find no instance. After that the library can be unloaded.
CBNA6::~CBNA6() {
    m_bStopThread = true;
    m_hOpenEscrowEvent.Set();
    m_token.Wake();
    if (m_insertionThread.joinable()) m_insertionThread.join();
    {
        std::unique_lock lock(g_callbackLock);
        if (g_instance == this) g_instance = nullptr;
    }
    m_library.Unload();
}

void CBNA6::Trace(const std::string& text, int line) const { m_pTraceLog->Write(text, __FILE__, line); }

BnaCommandOutcome CBNA6::Busy(const char* operation) const {
    BNA_TRACE("%s - refused, another recycler command is running", operation);
    return EDriverStatus::Refused;
}

// A completion awaited: Ok when it came, TimedOut when the wait ran out.
static BnaCommandOutcome Completed(bool done) { return done ? EDriverStatus::Ok : EDriverStatus::TimedOut; }

// The wait is armed before the call, because the completion may arrive on another thread before
// the call has returned. The call's return value is ignored, and true means that a completion
// came, not that its result was 0.
bool CBNA6::Await(std::int32_t operation, std::int32_t (*call)(), std::chrono::milliseconds limit) {
    CBnaArmedWait wait(m_completion, operation);
    call();
    return wait.Wait(limit);
}

bool CBNA6::Await(std::int32_t operation, std::int32_t (*call)(), std::chrono::milliseconds limit, const char* success,
                  const char* timeout) {
    const bool done = Await(operation, call, limit);
    Trace(done ? success : timeout, __LINE__);
    return done;
}

// For calls that return a positive number when accepted. A return of 0 gives Refused at once,
// without waiting; a return of 7 followed by a completion with result 5 gives Failed, and with
// result 0 gives Done.
CBNA6::CashInOutcome CBNA6::AwaitCashIn(std::int32_t operation, std::int32_t (*call)()) {
    CBnaArmedWait wait(m_completion, operation);
    if (call() <= 0) return CashInOutcome::Refused;
    if (!wait.Wait(m_options.commandWait)) return CashInOutcome::NoCompletion;
    return wait.Result() == 0 ? CashInOutcome::Done : CashInOutcome::Failed;
}

// Success here is the payback amount arriving as a status event, not the completion of the
// rollback. The pending flag must be set before the call, since OnStatus drops amounts that nobody
// is waiting for; clearing it afterwards makes a late amount be dropped as well.
bool CBNA6::AwaitPayback() {
    CBnaArmedWait wait(m_payback, bnr::kStatusPaybackAmount);
    m_bPaybackPending = true;
    m_library.Api().CashInRollback();
    const bool announced = wait.Wait(m_options.commandWait);
    m_bPaybackPending = false;
    return announced;
}

void CBNA6::SetRespInterface(IBnaResp* resp) {
    // Null is ignored and the earlier receiver stays, whereas SetPeripheral does accept null.
    if (resp) m_pBnaResp = resp;
}

void CBNA6::SetPeripheral(IRororoduzDriverOwner* owner) { m_pPeriph = owner; }

// ---- Start and status poll ----

void CBNA6::ReadBillLists() {
    for (int n = 0; n < kNotes; ++n) {
        const std::string key = platform::Format("BillFacial_%d", n);
        m_SalesBills[n] = ReadPrivateProfileInt("Bill", key, 1, m_options.iniFile) != 0;
        m_AddValueBills[n] = ReadPrivateProfileInt("Bill_AddValue", key, 1, m_options.iniFile) != 0;
    }
}

// Can be called again after a lost connection: the bill lists are read anew, while the library is
// loaded and the insertion thread created just when they are not there yet. Even if Open fails,
// the denominations are traced and the configuration is checked.
BnaCommandOutcome CBNA6::BNA_Start() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("BNA_Start");
    ReadBillLists();
    if (!m_library.IsLoaded()) {
        std::string error;
        if (!m_library.Load(m_options.library, error)) {
            BNA_TRACE("BNA_Start - BnrCtlW32 not loaded: %s", error);
            return EDriverStatus::Disconnected;
        }
    }
    const BnrFunctions& bnr = m_library.Api();
    BnaCommandOutcome result = EDriverStatus::Refused;
    std::int32_t opened;
    {
        // The inner scope ends this wait before BNA_REset below arms its own on the same
        // m_completion. The start goes by Open's return value; if openWait runs out, it carries
        // on.
        CBnaArmedWait wait(m_completion, bnr::kOpOpen);
        opened = bnr.Open(&operationCompleteOccured, &statusOccured, &intermediateOccured);
        if (opened == 0) wait.Wait(m_options.openWait);
    }
    if (opened == 0) {
        // The exchange makes the connection be announced on the change from closed to open, not on
        // repeated starts.
        if (!m_bOpened.exchange(true))
            if (IBnaResp* resp = m_pBnaResp) resp->OnBnaDisconnectResp(true);
        bnr.SetDateTime(static_cast<std::int64_t>(platform::NowSeconds()));
        EnableDenominations(BillList::Sales);
        // Runs before BNA_REset, which relies on the transaction status read in here.
        CloseOpenTransaction();
        result = BNA_REset();
    } else {
        BNA_TRACE("BNA_Start - bnr_Open ERROR: %d", opened);
    }
    TraceDenominations();
    CheckSystemConfiguration();
    if (!m_insertionThread.joinable()) m_insertionThread = std::thread([this] { InsertionThread(); });
    return result;
}

void CBNA6::TraceDenominations() {
    bnr::DenominationList list{};
    const std::int32_t rc = m_library.Api().QueryDenominations(&list);
    if (rc != 0) {
        BNA_TRACE("ERROR Get BILL List: %02x", rc);
        return;
    }
    BNA_TRACE("GetList No Error");
    for (std::uint32_t i = 0; i < bnr::kMaxDenominations; ++i) {
        const bnr::Denomination& entry = list.items[i];
        // Packed fields go to the trace as copies, never as references.
        const auto value = entry.value;
        const auto accept = entry.accept;
        BNA_TRACE(" Currency_%02d :\n value: %d, CashType: %d , Security: %s ", i + 1, value, accept,
                  entry.security == 0 ? "High" : "Low");
    }
}

void CBNA6::CheckSystemConfiguration() {
    bnr::SystemConfiguration config{};
    if (m_library.Api().GetSystemConfiguration(&config) != 0) return;
    BNA_TRACE("GetSystemConfiguration No Error");
    if (config.cashBoxType == bnr::kCashBoxTypeSmart) return;
    BNA_TRACE("bnr_GetSystemConfiguration Not CBT_SMART");
    // The configuration just read is written back with this one field changed, so the other
    // settings keep their values.
    config.cashBoxType = bnr::kCashBoxTypeSmart;
    if (m_library.Api().SetSystemConfiguration(&config) == 0) BNA_TRACE("bnr_SetSystemConfiguration No Error");
}

bool CBNA6::ReadTransactionStatus() {
    bnr::TransactionStatus status{};
    if (m_library.Api().GetTransactionStatus(&status) != 0) {
        BNA_TRACE("BNA_GetTransactionStatus - ERROR");
        return false;
    }
    // Replaced on success alone; after a failed query the members still hold the previous status,
    // which BNA_REset and Initializing then go by.
    m_TransactionStatus = status;
    BNA_TRACE("BNA_GetTransactionStatus - OK");
    return true;
}

void CBNA6::CloseOpenTransaction() {
    if (!ReadTransactionStatus() || m_TransactionStatus.inTransaction != 1) return;
    BNA_TRACE("Currently in cash in transaction");
    if (m_TransactionStatus.currentOperation == bnr::kOpCashIn) (void)BNA_Cancel();
    // Sent without waiting for its completion, unlike the cash-in end in BNA_StopPayment.
    m_library.Api().CashInEnd();
}

// The periodic poll, which also handles reconnection. A failed query clears m_bOpened, so the next
// poll goes through BNA_Start again. It calls other commands while holding its claim, so the token
// has to admit the thread that already holds it.
void CBNA6::BNA_GetSystemStatus() {
    CBnaCommandClaim claim(m_token);
    if (!claim) {
        (void)Busy("BNA_GetSystemStatus");
        return;
    }
    if (!m_bOpened) (void)BNA_Start();
    bool ok = m_library.IsLoaded();
    bnr::SystemStatus system{};
    bnr::DeviceStatus device{};
    if (ok) {
        CheckCashBox();
        system.requestedItems = 13;
        ok = m_library.Api().GetSystemStatus(&system) == 0 && m_library.Api().GetStatus(&device) == 0;
    }
    if (!ok) {
        // The loss is reported once, on the change from open to closed, however many polls fail
        // after it.
        if (m_bOpened.exchange(false))
            if (IBnaResp* resp = m_pBnaResp) resp->OnBnaDisconnectResp(false);
        BNA_TRACE("BNA_GetSystemStatus - ERROR");
        return;
    }
    BNA_TRACE("BNA_GetSystemStatus - OK");
    IBnaResp* resp = m_pBnaResp;
    // The first matching case wins. System status 0 with outOfService 1 is reported as out of
    // service, because that test comes before the one for status 0. Status 1 with a non-zero
    // detail and an otherwise healthy device reports nothing.
    if (system.systemStatus == 1 && system.systemDetail == 0) {
        (void)BNA_REset();
    } else if (system.systemStatus == 2 || system.outOfService == 1 ||
               device.deviceStatus != bnr::kDeviceNoResetNeeded || device.hardwareStatus == bnr::kDeviceHardwareFault ||
               device.operationalStatus != bnr::kDeviceOperational) {
        if (resp) resp->OnBnaOOSResp(true);
    } else if (system.systemStatus == 0) {
        if (resp) resp->OnBnaOOSResp(false);
    }
}

void CBNA6::CheckCashBox() {
    bnr::ModuleStatus status{};
    if (m_library.Api().ModuleGetStatus(bnr::kCashBoxModule, &status) != 0) return;
    IBnaResp* resp = m_pBnaResp;
    const std::int32_t state = status.cashBoxState;
    // Removal and insertion are reported as changes against m_bBoxIn, so a steady state is not
    // repeated. A state that is neither removed nor in place leaves everything as it was.
    if (m_bBoxIn && state == bnr::kCashBoxRemoved) {
        m_bBoxIn = false;
        if (resp) resp->OnBnaSensorResp(false, false);
    } else if (!m_bBoxIn && state == bnr::kCashBoxInPlace) {
        m_bBoxIn = true;
        if (resp) resp->OnBnaSensorResp(true, false);
    } else if (m_bBoxIn && state == bnr::kCashBoxInPlace) {
        IRororoduzDriverOwner* owner = m_pPeriph;
        // The box is in and was in before. If the owner believes otherwise, the insertion is
        // reported again, and on later polls too, until the owner agrees.
        if (!owner || owner->IsBanknoteBoxIn()) return;
        // The flag is cleared here, at the first mismatch with the owner, and not by the first
        // poll. That one report has true as its second argument.
        if (m_bFirstPolling.exchange(false)) {
            BNA_TRACE("Detect Box In, but SW think Out on first polling");
            if (resp) resp->OnBnaSensorResp(true, true);
        } else {
            BNA_TRACE("Detect Box In, but SW think Out");
            if (resp) resp->OnBnaSensorResp(true, false);
        }
    }
}

// ---- Denominations ----

int CBNA6::GetBillListIndex(std::uint32_t wholeUnits) {
    for (int i = 0; i < static_cast<int>(std::size(kBillListUnits)); ++i)
        if (kBillListUnits[i] == wholeUnits) return i;
    // A value missing from the table shares index 0 with the value 1, so 200 follows the setting
    // of BillFacial_0.
    return 0;
}

// Takes no claim of its own; the caller must hold one. An entry value of 2000 is divided to 20,
// which has index 3, so BillFacial_3 in the chosen ini section decides. For BillList::All,
// acceptance in either section is enough.
void CBNA6::EnableDenominations(BillList which) {
    if (!m_library.IsLoaded()) return;
    bnr::DenominationList list{};
    list.maxSize = bnr::kMaxDenominations;
    m_library.Api().QueryDenominations(&list);
    // The size comes from the library, so it is capped to keep the loop inside the fixed array.
    const std::uint32_t count = std::min(list.size, bnr::kMaxDenominations);
    for (std::uint32_t i = 0; i < count; ++i) {
        bnr::Denomination& entry = list.items[i];
        const int index = GetBillListIndex(entry.value / 100);
        const bool sales = m_SalesBills[index];
        const bool addValue = m_AddValueBills[index];
        const bool accept = which == BillList::Sales      ? sales
                            : which == BillList::AddValue ? addValue
                                                          : sales || addValue;
        entry.accept = accept ? 1 : 0;
    }
    m_library.Api().UpdateDenominations(&list);
}

void CBNA6::EnableSalesDenominations() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return (void)(Busy("EnableSalesDenominations"));
    EnableDenominations(BillList::Sales);
}

void CBNA6::EnableAddValueDenominations() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return (void)(Busy("EnableAddValueDenominations"));
    EnableDenominations(BillList::AddValue);
}

void CBNA6::EnableAllDenominations() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return (void)(Busy("EnableAllDenominations"));
    EnableDenominations(BillList::All);
}

// ---- Notes ----

int CBNA6::GetNoteIndex(std::uint32_t value) {
    for (int i = 0; i < kNotes; ++i)
        if (kNoteValues[i] == value) return i;
    // An unknown value gives the same index as 5, so the result does not tell the two apart.
    return 0;
}

std::uint32_t CBNA6::GetNoteValue(std::int32_t noteIndex) {
    return noteIndex >= 0 && noteIndex < kNotes ? kNoteValues[noteIndex] : 0;
}

void CBNA6::CountNote(std::uint32_t amount) {
    const int index = GetNoteIndex(amount);
    std::uint32_t count;
    {
        std::lock_guard lock(m_countsMutex);
        // The new count is copied while the lock is held, so the trace can be written after it is
        // released.
        count = ++m_NoteCount[index];
    }
    BNA_TRACE("Increace Index[%d] Number Record[%d]", index, count);
}

void CBNA6::ZeroNoteCount() {
    std::lock_guard lock(m_countsMutex);
    m_NoteCount.fill(0);
}

// Returns a copy, so callers can add up or pass on the counts without holding the mutex while
// callbacks go on counting.
std::array<std::uint32_t, CBNA6::kNotes> CBNA6::NoteCounts() {
    std::lock_guard lock(m_countsMutex);
    return m_NoteCount;
}

// The sum is in the units of kNoteValues: two notes of 50 and one of 100 give 200.
std::int32_t CBNA6::GetTotalAmount() {
    const auto counts = NoteCounts();
    std::int32_t total = 0;
    for (int i = 0; i < kNotes; ++i) total += static_cast<std::int32_t>(counts[i] * kNoteValues[i]);
    return total;
}

// ---- Callbacks ----

void CBNA6::operationCompleteOccured(std::int32_t identificationId, std::int32_t operationId, std::int32_t result,
                                     std::int32_t extendedResult, void* data) {
    // Callbacks share the lock, so several may run at once. A response handler called from inside
    // one must not call GetInstance or destroy the driver, as both take this lock exclusively and
    // would block on their own callback.
    std::shared_lock lock(g_callbackLock);
    if (g_instance) g_instance->OnOperationComplete(identificationId, operationId, result, extendedResult, data);
}

void CBNA6::statusOccured(std::int32_t status, std::int32_t result, std::int32_t extendedResult, void* data) {
    std::shared_lock lock(g_callbackLock);
    if (g_instance) g_instance->OnStatus(status, result, extendedResult, data);
}

// Runs on the library's callback. Counts, flags and notifications are dealt with before the
// completion is offered, so a command that wakes from its wait already sees their effects.
void CBNA6::OnOperationComplete(std::int32_t identificationId, std::int32_t operationId, std::int32_t result,
                                std::int32_t extendedResult, const void* data) {
    BNA_TRACE("operationCompleteOccured  -  identificationId: %d  operationId: %d  extendedResult: %d",
              identificationId, operationId, extendedResult);
    if (result != 0) BNA_TRACE("operationCompleteOccured - operationId: %d  result: %d", operationId, result);
    const bool dataNeeded =
        operationId == bnr::kOpCashIn || operationId == bnr::kOpCashInEnd || operationId == bnr::kOpCashInRollback;
    if (dataNeeded && !data) BNA_TRACE("operationCompleteOccured - operationId: %d without data", operationId);
    IBnaResp* resp = m_pBnaResp;
    switch (operationId) {
        case bnr::kOpCashIn:
            if (data) {
                // A record amount of 500 becomes 50, which kNoteValues has at index 2. Anything
                // below 10 becomes 0 and is neither counted nor reported.
                const std::uint32_t amount = ReadRecord<bnr::CashInData>(data).amount / 10;
                if (resp && amount > 0) {
                    CountNote(amount);
                    if (m_bMaintenanceMode)
                        resp->OnBnaMaintEscrowResp(amount);
                    else
                        resp->OnBnaEscrowResp(amount);
                }
            }
            // This keeps a payment going: once a cash-in has completed, the next is requested,
            // with or without data, until the payment ends or insertion is stopped.
            if (m_bPaymentActive && !m_bStopInsertion) BNA_OpenEscrow();
            break;
        case bnr::kOpCashInEnd:
            if (data && resp) {
                const auto end = ReadRecord<bnr::CashInEndData>(data);
                std::uint32_t notes = 0;
                // The number of notes is summed over the record's entries, and its amount is
                // divided by 100, so 15000 is reported as 150. The counts passed along are the
                // driver's own, and the pointer to them is valid during the call only.
                for (const bnr::NoteCount& entry : end.notes) notes += entry.count;
                const auto counts = NoteCounts();
                if (m_bMaintenanceMode)
                    resp->OnBnaMaintBoxResp(end.amount / 100, notes, counts.data());
                else
                    resp->OnBnaBoxResp(end.amount / 100, notes, counts.data());
            }
            break;
        case bnr::kOpCashInRollback:
            // Merely traced. The amount that AwaitPayback waits for comes through OnStatus.
            if (data)
                BNA_TRACE("operationCompleteOccured SetPaybackAmount[%d]", ReadRecord<bnr::PaybackData>(data).amount);
            break;
        case bnr::kOpUpdateFirmware:
            if (result == 0) {
                BNA_TRACE("Firmware update SUCESS");
                m_bFirmwareUpdateOk = true;
            } else {
                BNA_TRACE("Firmware update Failure: [%d] ", result);
                m_bFirmwareUpdateOk = false;
            }
            break;
        default:
            break;
    }
    // Has to stay last: UpdateFirmware, for one, reads m_bFirmwareUpdateOk as soon as its wait
    // returns.
    m_completion.Offer(operationId, identificationId, result);
}

void CBNA6::OnStatus(std::int32_t status, std::int32_t result, std::int32_t extendedResult, const void* data) {
    BNA_TRACE("statusOccured  -  status: %d  result: %d  extendedResult: %d", status, result, extendedResult);
    for (std::int32_t error : kBanknoteErrors)
        if (status == error) BNA_TRACE("Error Banknote");
    if (status != bnr::kStatusPaybackAmount || !m_bPaybackPending) return;
    // Without data nothing is offered, so the waiting command goes on until a usable amount
    // arrives or its limit runs out.
    if (!data) {
        BNA_TRACE("statusOccured - payback amount without data");
        return;
    }
    const std::uint32_t amount = ReadRecord<bnr::PaybackData>(data).amount;
    BNA_TRACE("SetPaybackAmount[%d]", amount);
    // Stored before the offer, so the amount is in place when the waiter wakes. 5000 is stored as
    // 500, the same scaling as for inserted notes.
    m_PaybackAmount = amount / 10;
    m_payback.Offer(status, 0, result);
}

// ---- Insertion ----

void CBNA6::BNA_OpenEscrow() {
    m_hOpenEscrowEvent.Reset();
    m_hOpenEscrowEvent.Set();
}

// Cash-in calls are made here because the requests come from callbacks, which should not block,
// and from BNA_StartPayment, which still holds the token when it signals.
void CBNA6::InsertionThread() {
    for (;;) {
        m_hOpenEscrowEvent.Wait();
        // The destructor sets the same event to end the thread, so the stop flag is tested before
        // the wake-up is taken as a request.
        if (m_bStopThread) return;
        // Reset before the token is claimed, so a request signalled in the meantime brings another
        // round instead of being wiped out.
        m_hOpenEscrowEvent.Reset();
        BNA_TRACE("Open Escrow event received");
        if (!m_token.ClaimInsertion(m_bStopThread)) return;
        // A cancel that came in between has disarmed the insertion.
        if (m_bPaymentActive && !m_bStopInsertion) {
            // Just starts the insertion. The note arrives later as a cash-in completion, so the
            // token is not held while the customer takes time.
            if (m_library.Api().CashIn(0, 0) > 0)
                BNA_TRACE("Insertion banknote On");
            else
                BNA_TRACE("Insertion banknote impossible");
        } else {
            BNA_TRACE("Open Escrow - insertion no longer armed");
        }
        m_token.Release();
    }
}

// ---- Payment cash-in ----

BnaCommandOutcome CBNA6::BNA_StartPayment() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("BNA_StartPayment");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    // Counts restart at zero for the new payment, before any note can be accepted.
    ZeroNoteCount();
    // A transaction that is still open is reused: insertion is armed again without a second
    // CashInStart.
    if (m_bCashInStarted) {
        m_bPaymentActive = true;
        BNA_OpenEscrow();
        return EDriverStatus::Ok;
    }
    switch (AwaitCashIn(bnr::kOpCashInStart, m_library.Api().CashInStart)) {
        case CashInOutcome::Refused:
            BNA_TRACE("Init insertion error");
            m_bPaymentActive = false;
            return EDriverStatus::Refused;
        case CashInOutcome::NoCompletion:
            BNA_TRACE("Start insertion event error");
            m_bPaymentActive = false;
            return EDriverStatus::TimedOut;
        case CashInOutcome::Failed:
            BNA_TRACE("Start insertion result error");
            return EDriverStatus::Refused;
        case CashInOutcome::Done:
            break;
    }
    m_bCashInStarted = true;
    m_bPaymentActive = true;
    m_PaybackAmount = 0;
    // The flags are set before the event is signalled, because the insertion thread skips the
    // cash-in unless the payment is active and insertion is not stopped.
    m_bStopInsertion = false;
    BNA_OpenEscrow();
    return EDriverStatus::Ok;
}

BnaCommandOutcome CBNA6::CancelIfEscrowOpen() {
    // Set even if the answer is Refused, so from here on cash-in completions no longer request
    // another note.
    m_bStopInsertion = true;
    return m_bMaintCashInOn ? BNA_Cancel() : BnaCommandOutcome(EDriverStatus::Refused);
}

// With insertion already stopped, no Cancel is sent and the outcome is Ok. Otherwise up to two
// attempts are made, each with the full commandWait, so the call can block for twice that time.
BnaCommandOutcome CBNA6::BNA_Cancel() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("BNA_Cancel");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    // Cleared first, so a cash-in completion arriving during the cancel does not arm insertion
    // again. It also keeps BNA_StopPayment, called below, from calling back into this method.
    m_bPaymentActive = false;
    bool result = false;
    if (m_bStopInsertion) {
        BNA_TRACE("Escrow full bna is already disable");
        result = true;
    } else {
        for (int attempt = 0; attempt < 2 && !result; ++attempt)
            result = Await(bnr::kOpCancel, m_library.Api().Cancel, m_options.commandWait, "Cancel success",
                           "Cancel ERROR - Timeout");
    }
    // With no notes counted there is nothing to keep or return, so the transaction is closed too.
    // With notes it stays open for BNA_Return or BNA_StopPayment to settle.
    if (m_bCashInStarted && GetTotalAmount() <= 0) (void)BNA_StopPayment();
    return Completed(result);
}

BnaCommandOutcome CBNA6::BNA_StopPayment() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("BNA_StopPayment");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    if (m_bPaymentActive) (void)BNA_Cancel();
    // The cancel above may already have closed an empty transaction, and then nothing is left to
    // end.
    if (!m_bCashInStarted) return EDriverStatus::Ok;
    const CashInOutcome outcome = AwaitCashIn(bnr::kOpCashInEnd, m_library.Api().CashInEnd);
    if (outcome == CashInOutcome::Refused) {
        BNA_TRACE("Close escrow ERROR - bnr_CashInEnd refused");
        return EDriverStatus::Refused;
    }
    if (outcome == CashInOutcome::NoCompletion) {
        BNA_TRACE("Close escrow ERROR - Timeout");
        return EDriverStatus::TimedOut;
    }
    BNA_TRACE("Close escrow success");
    // Reached once a completion has come, whatever its result. After a refusal or a timeout the
    // flag stays set, so a later call tries the close again.
    m_bCashInStarted = false;
    return EDriverStatus::Ok;
}

// Gives the notes back and then closes the transaction. Ok says that the payback amount was
// announced; the outcome of the closing BNA_StopPayment is not passed on.
BnaCommandOutcome CBNA6::BNA_Return() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("BNA_Return");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    BnaCommandOutcome result = EDriverStatus::TimedOut;
    if (AwaitPayback()) {
        // Zeroed before the transaction is closed, so the box response reports no counted notes
        // and a cancel inside BNA_StopPayment sees an empty total.
        ZeroNoteCount();
        m_bStopInsertion = false;
        BNA_TRACE("BNA_Return escrow success");
        (void)BNA_StopPayment();
        result = EDriverStatus::Ok;
    } else {
        BNA_TRACE("Payback escrow ERROR - Timeout");
    }
    BNA_TRACE("BNA_Return - entry Leave");
    return result;
}

BnaCommandOutcome CBNA6::BNA_Intake() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("BNA_Intake");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    return Completed(Await(bnr::kOpRetract, m_library.Api().Retract, m_options.commandWait, "Intake outlet success",
                           "Intake outlet ERROR - Timeout"));
}

// ---- Reset and initialisation ----

bool CBNA6::ResetNow() {
    // The transaction is taken as gone once a reset is requested, even if its completion never
    // comes. The caller must hold the claim and have checked that the library is loaded.
    m_bCashInStarted = false;
    return Await(bnr::kOpReset, m_library.Api().Reset, m_options.resetWait, "Reset success", "Reset ERROR - Timeout");
}

// Resets unconditionally. BNA_REset, which differs by one capital letter, resets when the device
// status asks for it.
BnaCommandOutcome CBNA6::BNA_Reset() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("BNA_Reset");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    return Completed(ResetNow());
}

BnaCommandOutcome CBNA6::BNA_REset() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("BNA_REset");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    bnr::DeviceStatus device{};
    if (m_library.Api().GetStatus(&device) != 0) {
        BNA_TRACE("BNA_REset - bnr_GetStatus ERROR");
        return EDriverStatus::Refused;
    }
    if (device.deviceStatus != bnr::kDeviceNoResetNeeded) return Completed(ResetNow());
    BNA_TRACE("Reset Not required");
    // Goes by the last status that ReadTransactionStatus stored; it is not read again here.
    if (m_TransactionStatus.inTransaction == 1) {
        BNA_TRACE("Currently in cash in transaction");
        if (m_TransactionStatus.currentOperation == bnr::kOpCashIn) (void)BNA_Cancel();
        (void)BNA_StopPayment();
    }
    return EDriverStatus::Ok;
}

BnaCommandOutcome CBNA6::Initializing() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("Initializing");
    // A reset or cash-in end at this point would cut into a customer's payment.
    if (PaymentCashInOpen()) {
        BNA_TRACE("Initializing - refused during a payment cash-in");
        return EDriverStatus::Refused;
    }
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    const BnrFunctions& bnr = m_library.Api();
    bnr::DeviceStatus device{};
    if (bnr.GetStatus(&device) != 0) {
        BNA_TRACE("Initializing - bnr_GetStatus ERROR");
        return EDriverStatus::Refused;
    }
    if (device.deviceStatus != bnr::kDeviceNoResetNeeded) {
        m_bCashInStarted = false;
        return Completed(Await(bnr::kOpReset, bnr.Reset, m_options.resetWait, "Initializing - Reset success",
                               "Initializing - Reset ERROR - Timeout"));
    }
    BNA_TRACE("Initializing - Reset Not required");
    // Unlike BNA_REset, this refreshes the transaction status before deciding whether something
    // has to be closed.
    ReadTransactionStatus();
    if (m_TransactionStatus.inTransaction != 1) return EDriverStatus::Ok;
    BNA_TRACE("Currently in cash in transaction");
    // A running cash-in is cancelled before the transaction is ended. The mode flags are cleared
    // when the matching completion came; a timeout is traced and leaves its flag, but the method
    // still returns Ok.
    if (m_TransactionStatus.currentOperation == bnr::kOpCashIn) {
        if (Await(bnr::kOpCancel, bnr.Cancel, m_options.commandWait, "Initializing - Cancel success",
                  "Initializing - Cancel ERROR - Timeout"))
            m_bMaintCashInOn = false;
    }
    if (Await(bnr::kOpCashInEnd, bnr.CashInEnd, m_options.commandWait, "Initializing - bnr_CashInEnd success",
              "Initializing - bnr_CashInEnd ERROR - Timeout"))
        m_bMaintenanceMode = false;
    return EDriverStatus::Ok;
}

// ---- Maintenance cash-in ----

BnaCommandOutcome CBNA6::Maint_CashInStart() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("Maint_CashInStart");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    const CashInOutcome outcome = AwaitCashIn(bnr::kOpCashInStart, m_library.Api().CashInStart);
    // Failed and NoCompletion share the trace text, yet give Refused and TimedOut respectively.
    if (outcome != CashInOutcome::Done) {
        Trace(outcome == CashInOutcome::Refused ? "Maint_CashInStart error" : "Maint_CashInStart Event error",
              __LINE__);
        return outcome == CashInOutcome::NoCompletion ? EDriverStatus::TimedOut : EDriverStatus::Refused;
    }
    // From here on, cash-in callbacks go to the maintenance responses instead of the payment ones.
    m_bMaintenanceMode = true;
    ZeroNoteCount();
    return EDriverStatus::Ok;
}

BnaCommandOutcome CBNA6::Maint_CashIn() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("Maint_CashIn");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    // Requests a single cash-in and does not wait for it. The automatic re-arming depends on
    // m_bPaymentActive, so outside a payment another note needs another call.
    if (m_library.Api().CashIn(0, 0) <= 0) {
        BNA_TRACE("Maint_CashIn impossible");
        return EDriverStatus::Refused;
    }
    m_bMaintCashInOn = true;
    BNA_TRACE("Maint_CashIn On");
    return EDriverStatus::Ok;
}

BnaCommandOutcome CBNA6::Maint_CashInEnd() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("Maint_CashInEnd");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    const CashInOutcome outcome = AwaitCashIn(bnr::kOpCashInEnd, m_library.Api().CashInEnd);
    if (outcome != CashInOutcome::Done) {
        Trace(outcome == CashInOutcome::Refused ? "Maint_CashInEnd error" : "Maint_CashInEnd Event error", __LINE__);
        return outcome == CashInOutcome::NoCompletion ? EDriverStatus::TimedOut : EDriverStatus::Refused;
    }
    m_bMaintenanceMode = false;
    // The box response has been sent by now, since the completion handler runs before the wait
    // ends, so zeroing does not affect the counts it reported.
    ZeroNoteCount();
    return EDriverStatus::Ok;
}

BnaCommandOutcome CBNA6::Maint_Cancel() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("Maint_Cancel");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    // One attempt, and m_bMaintCashInOn stays set if it times out, so the cancel can be repeated.
    if (!Await(bnr::kOpCancel, m_library.Api().Cancel, m_options.commandWait, "Maint_Cancel success",
               "Maint_Cancel ERROR - Timeout"))
        return EDriverStatus::TimedOut;
    m_bMaintCashInOn = false;
    return EDriverStatus::Ok;
}

BnaCommandOutcome CBNA6::Maint_Retrack() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("Maint_Retrack");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    return Completed(Await(bnr::kOpRetract, m_library.Api().Retract, m_options.commandWait, "Maint_Retrack success",
                           "Maint_Retrack ERROR - Timeout"));
}

// Returns the notes but leaves the transaction open, unlike BNA_Return; Maint_CashInEnd closes it.
BnaCommandOutcome CBNA6::Maint_CashInRollback() {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("Maint_CashInRollback");
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    if (!AwaitPayback()) {
        BNA_TRACE("Maint_CashInRollback ERROR - Timeout");
        return EDriverStatus::TimedOut;
    }
    ZeroNoteCount();
    m_bStopInsertion = false;
    BNA_TRACE("Maint_CashInRollback escrow success");
    return EDriverStatus::Ok;
}

// ---- Cash box number, version, firmware ----

std::int32_t CBNA6::CashBoxNumber(const bnr::ModuleIdentification& identification) {
    // Joins characters 0 to 3 with 6 to 10 and skips the two between: 0012xx34567 becomes
    // 001234567 and gives 1234567. Nine digits at most fit in 32 bits.
    std::string text(identification.text, 4);
    text.append(identification.text + 6, 5);
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    std::int64_t value = 0;
    // Parsing ends at the first character that is not a digit, a null included, and text without
    // leading digits gives 0.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::int32_t CBNA6::QueryCashUnit() {
    CBnaCommandClaim claim(m_token);
    if (!claim) {
        (void)Busy("QueryCashUnit");
        return 0;
    }
    if (!m_library.IsLoaded()) return 0;
    const BnrFunctions& bnr = m_library.Api();
    bnr::CashUnit unit{};
    // The cash unit and module queries serve the trace; the number comes from the identification
    // alone.
    BNA_TRACE(bnr.QueryCashUnit(&unit) == 0 ? "bnr_QueryCashUnit - Success" : "bnr_QueryCashUnit - Failed");
    bnr::ModuleList modules{};
    BNA_TRACE(bnr.GetModules(&modules) == 0 ? "bnr_GetModules - Success" : "bnr_GetModules - Failed");
    auto identification = std::make_unique<bnr::ModuleIdentification>();
    std::memset(identification.get(), 0, sizeof(bnr::ModuleIdentification));
    if (bnr.ModuleGetIdentification(bnr::kCashBoxModule, identification.get()) != 0) {
        BNA_TRACE("module_GetIdentification - Failed");
        // 0 stands for a failure, a busy recycler or an unloaded library, and equally for a box
        // whose text has no number.
        return 0;
    }
    BNA_TRACE("module_GetIdentification - Success");
    return CashBoxNumber(*identification);
}

std::string CBNA6::GetVersion() {
    CBnaCommandClaim claim(m_token);
    if (!claim) {
        (void)Busy("GetVersion");
        return {};
    }
    bnr::FirmwarePackageVersion version{};
    std::uint32_t extra = 0;
    // The loaded test comes first, so the function table is not used without a library. Failure
    // gives an empty string.
    if (!m_library.IsLoaded() || m_library.Api().GetFirmwarePackageVersion(&version, &extra) != 0) {
        BNA_TRACE("GetVersion error");
        return {};
    }
    return platform::FormatN(19, "%d.%d.%d", version.major, version.minor, version.build);
}

BnaCommandOutcome CBNA6::UpdateFirmware(const char* path) {
    CBnaCommandClaim claim(m_token);
    if (!claim) return Busy("UpdateFirmware");
    if (PaymentCashInOpen()) {
        BNA_TRACE("UpdateFirmware - refused during a payment cash-in");
        return EDriverStatus::Refused;
    }
    if (!m_library.IsLoaded()) return EDriverStatus::Disconnected;
    const BnrFunctions& bnr = m_library.Api();
    bnr::ModuleList modules{};
    bnr.GetModules(&modules);
    // Armed before the update starts, like the other waits. The call's return value is not used;
    // success is what the completion handler stored in m_bFirmwareUpdateOk.
    CBnaArmedWait wait(m_completion, bnr::kOpUpdateFirmware);
    bnr.ModuleUpdateFirmware(modules.moduleIds[0], path ? path : "");
    if (!wait.Wait(m_options.firmwareWait)) {
        BNA_TRACE("UpdateFirmware ERROR - Timeout");
        return EDriverStatus::TimedOut;
    }
    const bool ok = m_bFirmwareUpdateOk;
    BNA_TRACE(ok ? "UpdateFirmware success" : "UpdateFirmware ERROR");
    m_bCashInStarted = false;
    // After a completed update, good or bad, the device is reset without waiting for the end, and
    // any open transaction is forgotten. A timeout returns earlier, without this reset.
    bnr.Reset();
    return ok ? EDriverStatus::Ok : EDriverStatus::Refused;
}
