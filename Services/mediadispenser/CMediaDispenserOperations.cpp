// The operations of IDispenser: one driver command each, through the command frame.
#include <cstring>
#include <string>
#include <vector>

#include "Data/IMaintenanceCounter.h"
#include "kivtools/CTrace.h"
#include "Services/framework/IntaResultWords.h"
#include "Services/Inta/DispenserCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdCardDispenser.h"
#include "Services/Inta/ICmdHopper.h"
#include "Services/mediadispenser/CMediaDispenser.h"
#include "Services/mediadispenser/CMediaDispenserFrame.h"

using namespace dispenser;

namespace {

// Maintenance counter that DumpAll and ReplaceDispenser set back to 0.
constexpr int kReplaceCounter = 174;

}  // namespace

// Folds every driver answer other than INTA_RESULT_OK into kDriverFailed. The exact driver code
// survives only as words in the trace, so callers cannot tell one driver failure from another.
int CMediaDispenser::CheckIntaResult(const std::string& endText, std::uint32_t driverResult) {
    if (driverResult == INTA_RESULT_OK) {
        GetTrace()->Debug(endText, 0, __FILE__, __LINE__);
        return kDone;
    }
    GetTrace()->Error(endText + CommandResultWords(driverResult), kDriverFailed, __FILE__, __LINE__);
    return kDriverFailed;
}

// Tests the device pointer first and the start state second, so a missing device is reported even
// before start. Both failures return the command's own failure code, which lets each operation
// choose what its caller sees. The driver is not touched here.
int CMediaDispenser::Check(const SCommand& command) {
    CTrace& trace = *GetTrace();
    if (command.device == nullptr) {
        // An explicit missingName wins; otherwise the name in the trace follows from the needs
        // field, with m_pDispenser as the fallback.
        const char* missing = command.missingName                     ? command.missingName
                              : command.needs == ENeeds::ReaderWriter ? "m_pRW"
                              : command.needs == ENeeds::Hopper       ? "corresponding m_pHopper"
                                                                      : "m_pDispenser";
        std::string text = std::string("In ") + command.name + "(), Can't execute command, " + missing + " is NULL ";
        if (command.prefixName) text = GetComponentName() + " - " + text;
        trace.Error(text, command.failure, __FILE__, __LINE__);
        return command.failure;
    }
    // With checkStart false a command may run before the component has started, as PrepareCard and
    // DistributeMedia do.
    if (command.checkStart && m_startState.load() != kDone) {
        trace.Error(std::string("In ") + command.name + "(), Component not yet started !", command.failure, __FILE__,
                    __LINE__);
        return command.failure;
    }
    return kDone;
}

// --- The card dispenser's commands.

int CMediaDispenser::AcceptExtraction() {
    // The atomic pointer is loaded once, and the same copy is both checked and used by the lambda.
    // Loading it again inside the lambda could yield a pointer that Check has never seen. The
    // other operations follow the same pattern.
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"AcceptExtraction", ENeeds::CardDispenser, false};
    command.retry = ERetry::Thirty;
    command.prefixName = true;
    command.device = device;
    return RunCommand(command, [device] { return device->AcceptExtraction(); });
}

int CMediaDispenser::DenyExtraction() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"DenyExtraction", ENeeds::CardDispenser, false};
    command.retry = ERetry::Thirty;
    command.prefixName = true;
    command.device = device;
    return RunCommand(command, [device] { return device->DenyExtraction(); });
}

// Only a token dispenser takes this command; other kinds are refused before the device is looked
// at. A refusal and a missing device both return kStartStopFailed, while a driver error returns
// kDriverFailed.
int CMediaDispenser::PrepareCard(std::int32_t mediaType) {
    if (!IsTokenDispenser()) {
        GetTrace()->Error("PrepareCard is not allowed for this dispensor", kStartStopFailed, __FILE__, __LINE__);
        return kStartStopFailed;
    }
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"PrepareCard",    ENeeds::CardDispenser, false,        kStartStopFailed,
                     CMD_PERPARE_CARD, ERetry::Ten,           "PrepareCard"};
    command.prefixName = true;
    command.device = device;
    const int result =
        RunCommand(command, [device, mediaType] { return device->PrepareCard(static_cast<std::uint32_t>(mediaType)); });
    // The flag is set only after the driver has confirmed the card. The eject, drop, keep, trash
    // and CSC alarm commands clear it again, also only on success.
    if (result == kDone) m_bCardPrepared = true;
    return result;
}

// Sends either a record by address or, when record is null, a plain test code with 0 as its
// argument. size is passed on in both cases. The record must stay valid until this returns, as a
// busy driver can be given the same address again.
int CMediaDispenser::TestFunction(std::int32_t test, const void* record, std::int32_t size) {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"TestFunction", ENeeds::CardDispenser, false, kNotStarted, CMD_TEST, ERetry::Thirty};
    command.prefixName = true;
    command.device = device;
    return RunCommand(command, [device, test, record, size] {
        const auto code = static_cast<std::uint32_t>(test);
        const auto bytes = static_cast<std::uint32_t>(size);
        // A record goes by its address, which no 32-bit argument holds.
        return record != nullptr ? device->TestFunctionRecord(code, record, bytes)
                                 : device->TestFunction(code, 0, bytes);
    });
}

int CMediaDispenser::TestDispenser(const DispenserTestRequest* request) {
    // A local copy keeps the address passed below non-null: without a request the driver gets a
    // default-constructed one.
    DispenserTestRequest copy;
    if (request != nullptr) copy = *request;
    // Set before TestFunction runs its check, so CMD_TEST is the current command even when the
    // device turns out to be missing.
    m_currentCommand = CMD_TEST;
    // The library reads the request during the call, on this thread.
    if (TestFunction(2, &copy, static_cast<std::int32_t>(sizeof copy)) != kDone) {
        // Whatever the cause, the caller sees kStartStopFailed; TestFunction has already traced
        // the specific reason.
        GetTrace()->Error("TestDispenser failure on complete distribution", kStartStopFailed, __FILE__, __LINE__);
        return kStartStopFailed;
    }
    return kDone;
}

// Adapts media type and destination to the dispenser kind, then sends one distribute command. The
// end text is built from the caller's values before they are adapted, so the trace can show Type=3
// while the driver received 1.
int CMediaDispenser::DistributeMedia(std::int32_t quantity, std::int32_t mediaType, std::int32_t destination) {
    const std::string endText = GetComponentName() + " - DistributeMedia Command (" +
                                " qty=" + std::to_string(quantity) + " Type=" + std::to_string(mediaType) +
                                " dest=" + std::to_string(destination) + ")";
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"DistributeMedia", ENeeds::CardDispenser, false,           kNotStarted,
                     CMD_DISTRIBUTE,    ERetry::Limit,         "DistributeCard"};
    command.prefixName = true;
    command.device = device;
    auto type = static_cast<std::uint32_t>(mediaType);
    auto dest = static_cast<std::uint32_t>(destination);
    const char* debug = "DistributeMedia card CT_DISPENSER_COMP end  for debugghing";
    if (IsTokenDispenser()) {
        // A token dispenser gets type and destination unchanged, and code -1 keeps SendCommand
        // from overwriting m_currentCommand, so the command recorded before stays current.
        command.code = -1;
        debug = "DistributeMedia card CST_DISPENSER_COMP end for debugging";
    } else {
        // Other kinds know only the values 0 and 1. Type 3 becomes 1, and so does -1, which is
        // 4294967295 after the unsigned cast. For TFC_DISPENSER_COMP even type 0 becomes 1.
        if (GetComponentId() == TFC_DISPENSER_COMP || type > 1) type = 1;
        if (dest > 1) dest = 1;
    }
    return RunCommand(
        command,
        [this, device, quantity, type, dest, debug] {
            const std::uint32_t result = device->DistributeMedia(static_cast<std::uint32_t>(quantity), type, dest);
            // Traced once for each send, so repeats on a busy driver show up as repeated lines.
            GetTrace()->Debug(debug, 0, __FILE__, __LINE__);
            return result;
        },
        endText);
}

// Sends nothing to the driver: it checks the reader-writer and the start state, then records
// detection as the current command. duration is only traced.
int CMediaDispenser::RwDetect(std::int32_t duration) {
    SCommand command{"RwDetect", ENeeds::ReaderWriter};
    command.device = m_pRW.load();
    if (const int failed = Check(command); failed != kDone) return failed;
    // SendCommand, which otherwise records the code, is not used here, so it has to be set by
    // hand, and only once the check has passed.
    m_currentCommand = CMD_DETECT;
    GetTrace()->Debug("End of RwDetect() duration=" + std::to_string(duration), 0, __FILE__, __LINE__);
    return kDone;
}

int CMediaDispenser::RwEjectMedia() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"RwEjectMedia", ENeeds::ReaderWriter, true, kNotStarted, CMD_EJECT, ERetry::Limit, "EjectCard"};
    command.device = m_pRW.load();
    const int result = RunCommand(command, [this, device] {
        const std::uint32_t answer = device->EjectMedia();
        GetTrace()->Debug("RwEjectMedia for debuging", 0, __FILE__, __LINE__);
        return answer;
    });
    // A failed eject keeps the flag, since the card then still counts as prepared.
    if (result == kDone) m_bCardPrepared = false;
    return result;
}

// Uses the same command description as RwEjectMedia, so traces and the current command are the
// same for both; only the driver call differs.
int CMediaDispenser::RwDropToCustomer() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"RwEjectMedia", ENeeds::ReaderWriter, true, kNotStarted, CMD_EJECT, ERetry::Limit, "EjectCard"};
    command.device = m_pRW.load();
    const int result = RunCommand(command, [this, device] {
        const std::uint32_t answer = device->DropToCustomer();
        GetTrace()->Debug("RwEjectMedia for debuging", 0, __FILE__, __LINE__);
        return answer;
    });
    if (result == kDone) m_bCardPrepared = false;
    return result;
}

int CMediaDispenser::RwKeepCard() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"RwKeepCard", ENeeds::ReaderWriter, true, kNotStarted, CMD_KEEP, ERetry::Limit, "KeepCard"};
    command.device = m_pRW.load();
    const int result = RunCommand(command, [device] { return device->KeepCard(); });
    if (result == kDone) m_bCardPrepared = false;
    return result;
}

int CMediaDispenser::TrashCard() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"TrashCard", ENeeds::ReaderWriter, true, kNotStarted, CMD_KEEP, ERetry::Limit, "KeepCard"};
    // Replaces the name in the busy warning only. The check and end traces still say TrashCard,
    // while the current command is CMD_KEEP, the same as for RwKeepCard.
    command.busyName = "RwKeepCard";
    command.device = m_pRW.load();
    const int result = RunCommand(command, [device] { return device->TrashCard(); });
    if (result == kDone) m_bCardPrepared = false;
    return result;
}

// Code -1 leaves the current command as it was. A successful alarm also ends the prepared state of
// the card, as eject and keep do.
int CMediaDispenser::RaiseCSCAlarm() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"RaiseCSCAlarm", ENeeds::ReaderWriter, true, kNotStarted, -1, ERetry::Limit, "RaiseCSCAlarm"};
    command.device = m_pRW.load();
    const int result = RunCommand(command, [device] { return device->RaiseCSCAlarm(); });
    if (result == kDone) m_bCardPrepared = false;
    return result;
}

int CMediaDispenser::StartTDPolling() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"StartTDPolling", ENeeds::ReaderWriter, true, kNotStarted, -1, ERetry::Limit, "EjectCard"};
    // Busy repeats are logged as "In RwEjectMedia() - EjectCard was busy", so a search for this
    // operation's own name finds its check and end traces but not these warnings.
    command.busyName = "RwEjectMedia";
    command.device = device;
    return RunCommand(command, [device] { return device->StartTDPolling(); });
}

// Counterpart of StartTDPolling with the same retry rule and warning text. Neither of the two
// changes m_bCardPrepared or the current command.
int CMediaDispenser::StopTDPolling() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"StopTDPolling", ENeeds::ReaderWriter, true, kNotStarted, -1, ERetry::Limit, "EjectCard"};
    command.busyName = "RwEjectMedia";
    command.device = device;
    return RunCommand(command, [device] { return device->StopTDPolling(); });
}

int CMediaDispenser::ResetTrashBin() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"ResetTrashBin", ENeeds::ReaderWriter, true, kNotStarted, -1, ERetry::Limit, "ResetTrashBin"};
    command.device = device;
    return RunCommand(command, [device] { return device->ResetTrashBin(); });
}

// Sent at most once, with no repeat for a busy driver.
int CMediaDispenser::DumpAll() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"DumpAll", ENeeds::CardDispenser, true, kNotStarted, -1, ERetry::Once};
    command.device = device;
    const int result = RunCommand(
        command, [device] { return device->DumpAll(); }, "DumpAll Command");
    // Runs whatever the command returned, even if the check failed and nothing was sent. The
    // returned result therefore says nothing about the counter.
    if (IMaintenanceCounter* counters = Counters()) counters->SetValue(kReplaceCounter, 0, true);
    return result;
}

int CMediaDispenser::IntaInitialization() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"IntaInitialization", ENeeds::CardDispenser, true, kNotStarted, -1, ERetry::Thirty};
    command.device = device;
    return RunCommand(
        command, [device] { return device->IntaInitialization(); }, "IntaInitialization");
}

int CMediaDispenser::SendStartFirmwareDownload(std::string path) {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"SendStartFirmwareDownload", ENeeds::CardDispenser, true, kNotStarted, -1, ERetry::Once};
    command.device = device;
    // Capturing path by reference is enough because RunCommand sends before it returns, while the
    // parameter is still alive. A send deferred past this call would need its own copy.
    return RunCommand(
        command, [device, &path] { return device->SendStartFirmwareDownload(path); },
        "SendStartFirmwareDownload Command");
}

// Goes to the driver as ExecuteReserved(0) and, like DumpAll, zeroes the replace counter
// independently of the result.
int CMediaDispenser::ReplaceDispenser() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"ReplaceDispenser", ENeeds::CardDispenser, true, kNotStarted, -1, ERetry::Once};
    command.device = device;
    const int result = RunCommand(
        command, [device] { return device->ExecuteReserved(0); }, "ReplacePeripheral Command");
    if (IMaintenanceCounter* counters = Counters()) counters->SetValue(kReplaceCounter, 0, true);
    return result;
}

// Goes straight to the driver, without start check, busy retry or result trace, and returns kDone
// in every case.
int CMediaDispenser::ResetRetainedCounters() {
    // No check: a dispenser without its card dispenser has nothing to reset.
    if (ICmdCardDispenser* device = m_pDispenser.load())
        device->ResetCounters({"AVL_RETAINED_0", "AVL_RETAINED_1", "AVL_RETAINED_2", "AVL_RETAINED_3"});
    return kDone;
}

// --- Hoppers.

int CMediaDispenser::FillHopper(std::int32_t hopperNumber, std::int32_t mediaType, std::int32_t quantity,
                                std::int32_t containerIndex) {
    // The hopper is chosen by dispenser kind: a token dispenser uses containerIndex, every other
    // kind uses the first hopper and ignores the index.
    ICmdHopper* hopper = nullptr;
    std::uint32_t number = static_cast<std::uint32_t>(hopperNumber);
    if (IsTokenDispenser()) {
        // An index other than 0 or 1 names no hopper.
        if (containerIndex == 0 || containerIndex == 1) hopper = m_pHopper[containerIndex].load();
        if (hopper == nullptr)
            GetTrace()->Error(GetComponentName() + " - In FillHopper(), Can't execute command, m_pHopper is NULL ",
                              kNotStarted, __FILE__, __LINE__);
    } else {
        hopper = m_pHopper[0].load();
        if (hopper == nullptr)
            GetTrace()->Error("In FillHopper(), Can't execute command, m_pHopper is NULL ", kNotStarted, __FILE__,
                              __LINE__);
        // The number sent is separate from the pointer chosen above. For a ticket dispenser it is
        // 1; for other non-token kinds 0 and 1 pass and anything else becomes 1, so 3 gives 1, as
        // does -1 after the unsigned cast. A token dispenser's number is sent as given.
        if (IsTicketDispenser() || number > 1) number = 1;
    }
    // Preset to a failure so that a missing hopper still reaches CheckIntaResult below. The caller
    // then gets kDriverFailed, although the trace above carries kNotStarted.
    std::uint32_t result = INTA_RESULT_PERIPHERAL_FAILURE;
    if (hopper != nullptr) {
        SCommand command{"FillHopper",       ENeeds::Hopper, false,           kNotStarted,
                         CMD_PUTINTOSERVICE, ERetry::Limit,  "PutIntoService"};
        // Calls SendCommand directly because the pointer has been tested above. Check is skipped,
        // so filling does not depend on the start state.
        result = SendCommand(command, [hopper, number, mediaType, quantity] {
            return hopper->PutIntoService(static_cast<std::int32_t>(number), static_cast<std::uint32_t>(mediaType),
                                          static_cast<std::uint32_t>(quantity), 0);
        });
    }
    return CheckIntaResult("End of FillHopper() hopper=" + std::to_string(number) +
                               " mediaType=" + std::to_string(mediaType) + " qty=" + std::to_string(quantity),
                           result);
}

int CMediaDispenser::Dump(std::int32_t containerIndex, std::int32_t destination, std::int32_t maxTokens) {
    // The index is tested before the array is read. Any value other than 0 or 1 becomes a null
    // hopper, which Check then reports like a hopper that is not there.
    ICmdHopper* hopper = containerIndex == 0 || containerIndex == 1 ? m_pHopper[containerIndex].load() : nullptr;
    SCommand command{"Dump", ENeeds::Hopper, true, kNotStarted, -1, ERetry::Thirty};
    command.device = hopper;
    // Check and SendCommand are called separately so that the trace with the arguments appears
    // only for a command that is really sent, and once even when a busy driver needs repeats.
    if (const int failed = Check(command); failed != kDone) return failed;
    GetTrace()->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Dump() - containerID=%d destination=%d maxNumberToken=%d",
                      containerIndex, destination, maxTokens);
    const std::uint32_t result = SendCommand(command, [hopper, destination, maxTokens] {
        return hopper->Dump(static_cast<std::uint32_t>(destination), static_cast<std::uint32_t>(maxTokens));
    });
    return CheckIntaResult("Dump Command", result);
}

// Treats an invalid index as Dump does, but reports a missing hopper or a component not yet
// started as kStartStopFailed. It is sent at most once and leaves the current command unchanged.
int CMediaDispenser::CancelAsyncCommand(std::int32_t containerIndex) {
    ICmdHopper* hopper = containerIndex == 0 || containerIndex == 1 ? m_pHopper[containerIndex].load() : nullptr;
    SCommand command{"CancelAsyncCommand", ENeeds::Hopper, true, kStartStopFailed, -1, ERetry::Once};
    command.device = hopper;
    return RunCommand(
        command, [hopper] { return hopper->CommandReserved(); }, "CancelAsyncCommand Command");
}

// The bool can only select index 0 or 1, so no range test is needed. This call bypasses the frame:
// no start check, no repeats and no trace, and a missing hopper and a driver error both return
// kStartStopFailed.
int CMediaDispenser::SetHopperContent(bool secondHopper, std::int32_t serialNumber, std::int32_t quantity) {
    ICmdHopper* hopper = m_pHopper[secondHopper ? 1 : 0].load();
    if (hopper == nullptr) return kStartStopFailed;
    const std::uint32_t result =
        hopper->HopperReserved(static_cast<std::uint32_t>(serialNumber), static_cast<std::uint32_t>(quantity));
    return result == 0 ? kDone : kStartStopFailed;
}

// --- Alarms and versions.

int CMediaDispenser::RaiseTrashBoxExtractionAlarm(std::int32_t state) {
    CTrace& trace = *GetTrace();
    trace.Info("Begin of RaiseTrashBoxExtractionAlarm", 0, __FILE__, __LINE__);
    const std::string package = "PERIPHERAL", component = "TokenDispenser", key = "DISPENSER_ALARM_TRASHBOX_EXTRACTION";
    // The internal alarm number is given directly, so the key strings need no lookup in the table
    // from Alarms(). They go along with the call and into the error text.
    const int result = InternalIntaSetAlarm(package, component, key, 54, state);
    if (result != kDone) {
        std::string text = "RaiseTrashBoxExtractionAlarm:, Could not find corresponding internal alarm : ";
        AppendIntaKey(package, component, key, text);
        trace.Error(text, result, __FILE__, __LINE__);
    }
    trace.Info("End of RaiseTrashBoxExtractionAlarm", 0, __FILE__, __LINE__);
    return result;
}

// Asks the driver for the version, then stores its text for GetVersionText. The text is replaced
// whatever the driver's result; if the driver has no text, the stored one becomes empty.
int CMediaDispenser::SendGetVersion() {
    ICmdCardDispenser* device = m_pDispenser.load();
    SCommand command{"SendGetVersion", ENeeds::CardDispenser, true, kNotStarted, -1, ERetry::Once};
    command.device = device;
    if (const int failed = Check(command); failed != kDone) return failed;
    const std::uint32_t result = device->SendGetVersion();
    // At most 7 bytes of a present text, up to its end.
    char text[sizeof m_versionText] = {};
    // The buffer starts zeroed and its last byte is never written, so the text always ends in a
    // zero. "1.02.0345" is kept as "1.02.03".
    if (const char* version = device->GetVersionText()) std::strncpy(text, version, sizeof text - 1);
    {
        // The lock covers only the copy into the member. The driver calls above run without it, so
        // a slow driver does not hold up readers of the version.
        std::lock_guard guard(m_lock);
        std::memcpy(m_versionText, text, sizeof text);
    }
    return CheckIntaResult("SendGetVersion Command", result);
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later
// SendGetVersion. The length is bounded by the buffer as well as by the terminating zero.
std::string CMediaDispenser::GetVersionText() {
    std::lock_guard guard(m_lock);
    return std::string(m_versionText, strnlen(m_versionText, sizeof m_versionText - 1));
}

// Copies the whole stored array, so buffer must have room for m_rwFirmwareVersion.size() bytes.
int CMediaDispenser::GetRwFirmwareVersion(std::uint8_t* buffer) {
    GetTrace()->Info("Begin of GetRwFirmwareVersion", 0, __FILE__, __LINE__);
    std::lock_guard guard(m_lock);
    // A first byte of 0 counts as no version stored. In that case, and for a null buffer, nothing
    // is copied.
    if (buffer == nullptr || m_rwFirmwareVersion[0] == 0) return kStartStopFailed;
    std::memcpy(buffer, m_rwFirmwareVersion.data(), m_rwFirmwareVersion.size());
    return kDone;
}
