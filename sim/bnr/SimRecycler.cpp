/*
 * Imitates a banknote recycler in memory: calls change its state and report completion through
 * callbacks, and text commands steer it from outside. A call takes m_mutex, passes Enter, which
 * records it and may refuse it, updates the state and, if it is asynchronous, ends in Deliver.
 * Deliver applies the mode set for that function and passes the callbacks to Run, directly or on a
 * worker thread from Spawn. Control works on the same state under the same mutex. m_workersMutex
 * guards only the worker list and is not taken while m_mutex is held, so the two cannot deadlock.
 */
#include "sim/bnr/SimRecycler.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <sstream>

namespace sim {

namespace {

constexpr std::int32_t kError = -1;
constexpr std::int32_t kCancelled = 1;

// Copies the record into storage the callback owns, since the delivery may run long after the
// caller's local record is gone. Record must be trivially copyable for memcpy to be valid.
template <class Record>
std::vector<std::uint8_t> Bytes(const Record& record) {
    std::vector<std::uint8_t> bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// Base 0 lets the prefix choose the base: "16" and "0x10" both give 16, but "010" gives 8. Text
// that is no number gives 0.
std::int64_t Number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 0); }

}  // namespace

SimRecycler& SimRecycler::Instance() {
    static SimRecycler recycler;
    return recycler;
}

SimRecycler::SimRecycler() {
    m_device.deviceStatus = bnr::kDeviceNoResetNeeded;
    m_device.operationalStatus = bnr::kDeviceOperational;
}

SimRecycler::~SimRecycler() {
    // The list is taken out under the mutex and joined without it, because each worker needs that
    // mutex to mark itself done; joining while holding it would deadlock.
    std::list<Worker> workers;
    {
        std::lock_guard lock(m_workersMutex);
        workers.swap(m_workers);
    }
    for (Worker& worker : workers) worker.thread.join();
}

// Call with m_mutex held. The call is recorded before any refusal, so refused calls show up in the
// "calls" answer too. Apart from bnr_Open, a function is also refused while no completion function
// is registered.
bool SimRecycler::Enter(const std::string& function, const std::string& arguments) {
    m_calls.push_back(arguments.empty() ? function : function + " " + arguments);
    if (m_offline || m_refused.count(function)) return false;
    return function == "bnr_Open" || m_complete != nullptr;
}

// Call with m_mutex held through `lock`, as the last use of the state. In modes "never" and "late"
// the lock is still held on return; otherwise it is released before callbacks start, because they
// may call back into the recycler. An unknown mode behaves like "normal".
void SimRecycler::Deliver(const std::string& function, Delivery delivery, std::unique_lock<std::mutex>& lock) {
    const auto found = m_modes.find(function);
    const std::string mode = found == m_modes.end() ? "normal" : found->second;
    const std::int32_t id = m_nextId++;
    // The whole delivery shares one id, and "twice" copies it afterwards, so the repeats carry the
    // same id.
    for (Callback& callback : delivery) callback.id = id;
    if (mode == "null")
        for (Callback& callback : delivery) callback.data.clear();
    // The text after the seven characters of "result=" is the number: "result=5" makes completions
    // report 5. Status callbacks keep their own result.
    if (mode.rfind("result=", 0) == 0)
        for (Callback& callback : delivery)
            if (!callback.status) callback.result = static_cast<std::int32_t>(Number(mode.substr(7)));
    if (mode == "never") return;
    if (mode == "late") {
        // Kept until the "release" command hands it to a worker.
        m_held.push_back(std::move(delivery));
        return;
    }
    if (mode == "twice") {
        const Delivery again = delivery;
        delivery.insert(delivery.end(), again.begin(), again.end());
    }
    lock.unlock();
    // Runs on the calling thread, so the callbacks finish before the API function has returned to
    // its caller.
    if (mode == "early")
        Run(delivery);
    else
        Spawn(std::move(delivery));
}

// Copies the function pointers under the mutex and calls them without it, so a callback may use
// the recycler again. They are read at delivery time, so a held delivery goes to the functions of
// the latest Open.
void SimRecycler::Run(const Delivery& delivery) {
    bnr::OperationCompleteFn complete;
    bnr::StatusOccuredFn status;
    {
        std::lock_guard lock(m_mutex);
        complete = m_complete;
        status = m_status;
    }
    for (const Callback& callback : delivery) {
        // Empty data is passed as a null pointer. Otherwise the pointer leads into the delivery
        // and is valid only while that exists, so a receiver must copy what it wants to keep.
        void* data = callback.data.empty() ? nullptr : const_cast<std::uint8_t*>(callback.data.data());
        if (callback.status) {
            if (status) status(callback.code, callback.result, 0, data);
        } else if (complete) {
            complete(callback.id, callback.code, callback.result, 0, data);
        }
    }
}

// Clears away finished workers before adding one, so the list does not grow with each delivery.
// Joining under the mutex is possible here because a worker sets its flag as its last step under
// that same mutex and needs nothing more from it.
void SimRecycler::Spawn(Delivery delivery) {
    std::lock_guard lock(m_workersMutex);
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if (*it->done) {
            it->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
    // Shared between the thread and its list entry, and read and written only under
    // m_workersMutex, which is why a plain bool is enough.
    auto done = std::make_shared<bool>(false);
    m_workers.push_back({std::thread([this, delivery = std::move(delivery), done] {
                             Run(delivery);
                             std::lock_guard finished(m_workersMutex);
                             *done = true;
                         }),
                         done});
}

SimRecycler::Callback SimRecycler::CashInCompletion(std::uint32_t amount) const {
    bnr::CashInData data{};
    data.amount = amount;
    return {false, bnr::kOpCashIn, 0, Bytes(data)};
}

std::uint32_t SimRecycler::EscrowAmount() const { return std::accumulate(m_escrow.begin(), m_escrow.end(), 0u); }

std::int32_t SimRecycler::Open(bnr::OperationCompleteFn complete, bnr::StatusOccuredFn status,
                               bnr::IntermediateOccuredFn) {
    std::unique_lock lock(m_mutex);
    if (!Enter("bnr_Open")) return kError;
    // Stored before Deliver, since Run takes the functions from these members to report this very
    // operation.
    m_complete = complete;
    m_status = status;
    Deliver("bnr_Open", {{false, bnr::kOpOpen, 0, {}}}, lock);
    return 0;
}

std::int32_t SimRecycler::SetDateTime(std::int64_t seconds) {
    std::lock_guard lock(m_mutex);
    return Enter("bnr_SetDateTime", std::to_string(seconds)) ? 0 : kError;
}

std::int32_t SimRecycler::QueryDenominations(bnr::DenominationList* list) {
    std::lock_guard lock(m_mutex);
    if (!Enter("bnr_QueryDenominations") || !list) return kError;
    // A count of 0 or more set by "denomcount" replaces the real one; a negative count restores
    // it. The reported size is not capped, but the entries written are. With denominations 500 and
    // 1000 and a count of 4, the values are 500, 1000, 300 and 400, as far as the array has room.
    const std::size_t count =
        m_denominationCount >= 0 ? static_cast<std::size_t>(m_denominationCount) : m_denominations.size();
    list->size = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < std::min<std::size_t>(count, bnr::kMaxDenominations); ++i) {
        bnr::Denomination& entry = list->items[i];
        entry.value = i < m_denominations.size() ? m_denominations[i] : 100u * static_cast<std::uint32_t>(i + 1);
        entry.accept = 1;
        entry.security = 0;
    }
    return 0;
}

// Records the list as value=accept pairs, such as "500=1,1000=0", for the "calls" command to show.
// The recycler's own denominations stay as they are.
std::int32_t SimRecycler::UpdateDenominations(const bnr::DenominationList* list) {
    std::lock_guard lock(m_mutex);
    std::string arguments;
    if (list) {
        const std::uint32_t count = std::min(list->size, bnr::kMaxDenominations);
        for (std::uint32_t i = 0; i < count; ++i) {
            if (i) arguments += ',';
            arguments += std::to_string(list->items[i].value) + "=" + std::to_string(list->items[i].accept);
        }
    }
    return Enter("bnr_UpdateDenominations", arguments) && list ? 0 : kError;
}

std::int32_t SimRecycler::GetSystemConfiguration(bnr::SystemConfiguration* config) {
    std::lock_guard lock(m_mutex);
    if (!Enter("bnr_GetSystemConfiguration") || !config) return kError;
    config->cashBoxType = m_cashBoxType;
    return 0;
}

std::int32_t SimRecycler::SetSystemConfiguration(const bnr::SystemConfiguration* config) {
    std::lock_guard lock(m_mutex);
    // Enter stands first so that a call with a null argument is still recorded.
    if (!Enter("bnr_SetSystemConfiguration", config ? std::to_string(config->cashBoxType) : "") || !config)
        return kError;
    m_cashBoxType = config->cashBoxType;
    return 0;
}

std::int32_t SimRecycler::GetTransactionStatus(bnr::TransactionStatus* status) {
    std::lock_guard lock(m_mutex);
    if (!Enter("bnr_GetTransactionStatus") || !status) return kError;
    *status = m_transaction;
    return 0;
}

std::int32_t SimRecycler::CashInStart() {
    std::unique_lock lock(m_mutex);
    if (!Enter("bnr_CashInStart")) return kError;
    m_transaction.inTransaction = 1;
    m_transaction.currentOperation = bnr::kOpCashInStart;
    const std::int32_t id = m_nextId++;
    Deliver("bnr_CashInStart", {{false, bnr::kOpCashInStart, 0, {}}}, lock);
    return id;
}

// Completes at once if the "note" command has queued a note, taking the oldest first. Otherwise
// the operation stays open until a later "note" completes it or Cancel ends it; CashInEnd,
// rollback and Reset close it without a completion of its own.
std::int32_t SimRecycler::CashIn(std::int32_t a, std::int32_t b) {
    std::unique_lock lock(m_mutex);
    if (!Enter("bnr_CashIn", std::to_string(a) + " " + std::to_string(b))) return kError;
    const std::int32_t id = m_nextId++;
    m_transaction.currentOperation = bnr::kOpCashIn;
    if (m_pendingNotes.empty()) {
        m_cashInPending = true;
        return id;
    }
    const std::uint32_t note = m_pendingNotes.front();
    m_pendingNotes.erase(m_pendingNotes.begin());
    m_escrow.push_back(note);
    Deliver("bnr_CashIn", {CashInCompletion(note)}, lock);
    return id;
}

// Moves the escrow into the box and reports the total with a count per note value. The amount is
// summed before the escrow is emptied.
std::int32_t SimRecycler::CashInEnd() {
    std::unique_lock lock(m_mutex);
    if (!Enter("bnr_CashInEnd")) return kError;
    bnr::CashInEndData data{};
    data.amount = EscrowAmount();
    for (std::uint32_t note : m_escrow) {
        const auto place = std::find(m_denominations.begin(), m_denominations.end(), note);
        // A note's slot is its position in the denomination list: with 500 and 1000 listed, two
        // notes of 1000 give slot 1 a count of 2. An unlisted note lands just past the listed
        // ones, here slot 2, and the minimum keeps the slot inside the array.
        const std::size_t index = std::min<std::size_t>(place - m_denominations.begin(), bnr::kCashInEndCounts - 1);
        data.notes[index].value = note;
        ++data.notes[index].count;
        ++m_box[note];
    }
    m_escrow.clear();
    m_cashInPending = false;
    m_transaction = {};
    const std::int32_t id = m_nextId++;
    Deliver("bnr_CashInEnd", {{false, bnr::kOpCashInEnd, 0, Bytes(data)}}, lock);
    return id;
}

// Empties the escrow without adding to the box. The payback status comes before the completion in
// the same delivery, so a receiver learns the amount first.
std::int32_t SimRecycler::CashInRollback() {
    std::unique_lock lock(m_mutex);
    if (!Enter("bnr_CashInRollback")) return kError;
    bnr::PaybackData data{};
    data.amount = EscrowAmount();
    m_escrow.clear();
    m_cashInPending = false;
    Deliver("bnr_CashInRollback",
            {{true, bnr::kStatusPaybackAmount, 0, Bytes(data)}, {false, bnr::kOpCashInRollback, 0, Bytes(data)}}, lock);
    return 0;
}

std::int32_t SimRecycler::Cancel() {
    std::unique_lock lock(m_mutex);
    if (!Enter("bnr_Cancel")) return kError;
    Delivery delivery;
    // An open cash-in is completed as cancelled before the cancel itself completes. Both are in
    // one delivery, so a single thread reports them in that order.
    if (m_cashInPending) delivery.push_back({false, bnr::kOpCashIn, kCancelled, {}});
    m_cashInPending = false;
    delivery.push_back({false, bnr::kOpCancel, 0, {}});
    Deliver("bnr_Cancel", std::move(delivery), lock);
    return 0;
}

std::int32_t SimRecycler::Retract() {
    std::unique_lock lock(m_mutex);
    if (!Enter("bnr_Retract")) return kError;
    Deliver("bnr_Retract", {{false, bnr::kOpRetract, 0, {}}}, lock);
    return 0;
}

// Drops the escrow without banking it and ends an open cash-in silently. Queued notes, held
// deliveries, modes and refusals survive a reset.
std::int32_t SimRecycler::Reset() {
    std::unique_lock lock(m_mutex);
    if (!Enter("bnr_Reset")) return kError;
    m_escrow.clear();
    m_cashInPending = false;
    m_transaction = {};
    m_device.deviceStatus = bnr::kDeviceNoResetNeeded;
    Deliver("bnr_Reset", {{false, bnr::kOpReset, 0, {}}}, lock);
    return 0;
}

std::int32_t SimRecycler::GetStatus(bnr::DeviceStatus* status) {
    std::lock_guard lock(m_mutex);
    if (!Enter("bnr_GetStatus") || !status) return kError;
    *status = m_device;
    return 0;
}

std::int32_t SimRecycler::GetSystemStatus(bnr::SystemStatus* status) {
    std::lock_guard lock(m_mutex);
    if (!Enter("bnr_GetSystemStatus", status ? std::to_string(status->requestedItems) : "") || !status) return kError;
    // requestedItems is the caller's input, so it is saved across the copy that overwrites the
    // whole record.
    const std::int32_t requested = status->requestedItems;
    *status = m_system;
    status->requestedItems = requested;
    return 0;
}

std::int32_t SimRecycler::QueryCashUnit(bnr::CashUnit* unit) {
    std::lock_guard lock(m_mutex);
    if (!Enter("bnr_QueryCashUnit") || !unit) return kError;
    // The number of entries in the tally that CashInEnd keeps by note value, not the number of
    // notes.
    unit->size = static_cast<std::uint32_t>(m_box.size());
    return 0;
}

std::int32_t SimRecycler::GetModules(bnr::ModuleList* modules) {
    std::lock_guard lock(m_mutex);
    if (!Enter("bnr_GetModules") || !modules) return kError;
    modules->size = 2;
    modules->moduleIds[0] = 0x10100;
    modules->moduleIds[1] = bnr::kCashBoxModule;
    return 0;
}

std::int32_t SimRecycler::GetFirmwarePackageVersion(bnr::FirmwarePackageVersion* version, std::uint32_t* extra) {
    std::lock_guard lock(m_mutex);
    if (!Enter("bnr_GetFirmwarePackageVersion") || !version) return kError;
    version->major = m_version[0];
    version->minor = m_version[1];
    version->build = m_version[2];
    if (extra) *extra = 0;
    return 0;
}

std::int32_t SimRecycler::ModuleGetStatus(std::uint32_t moduleId, bnr::ModuleStatus* status) {
    std::lock_guard lock(m_mutex);
    if (!Enter("module_GetStatus", std::to_string(moduleId)) || !status || moduleId != bnr::kCashBoxModule)
        return kError;
    status->cashBoxState = m_cashBoxState;
    return 0;
}

std::int32_t SimRecycler::ModuleGetIdentification(std::uint32_t moduleId, bnr::ModuleIdentification* identification) {
    std::lock_guard lock(m_mutex);
    if (!Enter("module_GetIdentification", std::to_string(moduleId)) || !identification ||
        moduleId != bnr::kCashBoxModule)
        return kError;
    std::memcpy(identification->text, m_identification.data(),
                std::min(m_identification.size(), sizeof(identification->text) - 1));
    return 0;
}

std::int32_t SimRecycler::ModuleUpdateFirmware(std::uint32_t moduleId, const char* path) {
    std::unique_lock lock(m_mutex);
    if (!Enter("module_UpdateFirmware", std::to_string(moduleId) + " " + (path ? path : ""))) return kError;
    Deliver("module_UpdateFirmware", {{false, bnr::kOpUpdateFirmware, 0, {}}}, lock);
    return 0;
}

// Runs one text command and returns its answer, beginning with "ok" or "error". A known verb with
// the wrong number of words falls through to the unknown command answer. Settings take effect for
// the next call that reads them.
std::string SimRecycler::Control(const std::string& command) {
    const std::vector<std::string> w = Words(command);
    if (w.empty()) return "error empty command";
    std::unique_lock lock(m_mutex);
    const std::string& verb = w[0];
    if (verb == "note" && w.size() == 2) {
        const auto note = static_cast<std::uint32_t>(Number(w[1]));
        // With no cash-in waiting, the note is queued for the next CashIn. Otherwise it completes
        // the waiting one, under the mode set for bnr_CashIn, just as if the note had been there
        // from the start.
        if (!m_cashInPending) {
            m_pendingNotes.push_back(note);
            return "ok queued";
        }
        m_cashInPending = false;
        m_escrow.push_back(note);
        Deliver("bnr_CashIn", {CashInCompletion(note)}, lock);
        return "ok escrowed";
    }
    if (verb == "box" && w.size() == 2 && (w[1] == "in" || w[1] == "out")) {
        m_cashBoxState = w[1] == "in" ? bnr::kCashBoxInPlace : bnr::kCashBoxRemoved;
        return "ok";
    }
    if (verb == "device" && w.size() == 4) {
        m_device.deviceStatus = static_cast<std::int32_t>(Number(w[1]));
        m_device.hardwareStatus = static_cast<std::int32_t>(Number(w[2]));
        m_device.operationalStatus = static_cast<std::int32_t>(Number(w[3]));
        return "ok";
    }
    if (verb == "system" && w.size() == 4) {
        m_system.systemStatus = static_cast<std::int32_t>(Number(w[1]));
        m_system.systemDetail = static_cast<std::int32_t>(Number(w[2]));
        m_system.outOfService = static_cast<std::int32_t>(Number(w[3]));
        return "ok";
    }
    if (verb == "config" && w.size() == 2) {
        m_cashBoxType = static_cast<std::int32_t>(Number(w[1]));
        return "ok";
    }
    if (verb == "transaction" && w.size() == 3) {
        m_transaction.inTransaction = static_cast<std::int32_t>(Number(w[1]));
        m_transaction.currentOperation = static_cast<std::int32_t>(Number(w[2]));
        return "ok";
    }
    // Takes any number of values; "denoms" alone leaves the list empty.
    if (verb == "denoms") {
        m_denominations.clear();
        for (std::size_t i = 1; i < w.size(); ++i) m_denominations.push_back(static_cast<std::uint32_t>(Number(w[i])));
        return "ok";
    }
    if (verb == "denomcount" && w.size() == 2) {
        m_denominationCount = Number(w[1]);
        return "ok";
    }
    if (verb == "ident") {
        // Cut from the raw command rather than the split words, so inner spaces survive: "ident AB
        // 12" stores "AB  12".
        m_identification = command.size() > 6 ? command.substr(6) : "";
        return "ok";
    }
    if (verb == "version" && w.size() == 4) {
        for (int i = 0; i < 3; ++i) m_version[i] = static_cast<std::uint32_t>(Number(w[i + 1]));
        return "ok";
    }
    // The name must be the exported one, such as bnr_CashIn, because Enter compares it as it
    // stands. A refusal lasts until "pass" removes it.
    if ((verb == "fail" || verb == "pass") && w.size() == 2) {
        if (verb == "fail")
            m_refused.insert(w[1]);
        else
            m_refused.erase(w[1]);
        return "ok";
    }
    if (verb == "mode" && w.size() == 3) {
        // Stays in force for that function until replaced; "normal" restores the usual delivery.
        m_modes[w[1]] = w[2];
        return "ok";
    }
    if (verb == "release") {
        std::vector<Delivery> held;
        // The held deliveries are taken out under the mutex and started without it. Each gets its
        // own worker, so their order among themselves is not fixed. Moving the elements leaves the
        // vector's size unchanged, so the answer still gives the number released.
        held.swap(m_held);
        lock.unlock();
        for (Delivery& delivery : held) Spawn(std::move(delivery));
        return "ok " + std::to_string(held.size());
    }
    if (verb == "offline" && w.size() == 2) {
        // While offline, Enter refuses every function, bnr_Open included, but control commands
        // still work.
        m_offline = Number(w[1]) != 0;
        return "ok";
    }
    if (verb == "calls") {
        std::string answer = "ok ";
        // Joins the recorded calls, oldest first, as in "ok bnr_Open|bnr_CashIn 1 2".
        for (std::size_t i = 0; i < m_calls.size(); ++i) answer += (i ? "|" : "") + m_calls[i];
        return answer;
    }
    if (verb == "clearcalls") {
        m_calls.clear();
        return "ok";
    }
    if (verb == "escrow") return "ok " + std::to_string(EscrowAmount());
    return "error unknown command: " + command;
}

}  // namespace sim
