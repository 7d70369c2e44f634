// The receipt printer's INTA operations: alarms, counters, completions and
// automatic events of its library.
#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "Services/framework/ServiceSteps.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ICmdPrinter.h"
#include "Services/receiptprinter/CReceiptPrinter.h"
#include "Services/receiptprinter/ReceiptPrinterEvents.h"

namespace {

// Pairs the library's alarm keys with the service's alarm numbers. The array size is part of the
// type, so it must grow with each added row.
constexpr std::array<std::pair<std::string_view, std::int16_t>, 7> kAlarms = {{
    {"TIME_OUT", RECEIPTPRINTER_ALARM_TIME_OUT},
    {"OUT_OF_PAPER", RECEIPTPRINTER_ALARM_OUT_OF_PAPER},
    {"ALMOST_OUT_OF_PAPER", RECEIPTPRINTER_ALARM_ALMOST_OUT_OF_PAPER},
    {"PAPER_JAM", RECEIPTPRINTER_ALARM_PAPER_JAM},
    {"DEVICE_ERROR", RECEIPTPRINTER_ALARM_DEVICE_ERROR},
    {"DEVICE_MISSING", RECEIPTPRINTER_ALARM_DEVICE_MISSING},
    {"DEVICE_BLOCKED", RECEIPTPRINTER_ALARM_DEVICE_BLOCKED},
}};

// The printer's completions: their user type, name and words.
struct SReturnRow {
    // Compared with the xfsCommand of a completion to find its row.
    std::uint32_t command;
    // Tells listeners of the RETURN_EVENT which command has completed.
    std::int16_t userType;
    const char* name;
    // Both outcome texts start with a blank because the trace text appends them directly.
    const char* good;
    const char* bad;
    // Adds a debug line with the command's name ahead of the one that gives the outcome.
    bool tracedOnArrival;
};
// A command without a row here is traced as not understood and posts no event, so a new completion
// needs its own row.
constexpr SReturnRow kReturnRows[] = {
    {EXEC_LOCK, RECEIPTPRINTER_EVT_USERTYPE_LOCK, "EXEC_LOCK", " Printer Lock Ok", " Printer Lock Failed", false},
    {EXEC_UNLOCK, RECEIPTPRINTER_EVT_USERTYPE_UNLOCK, "EXEC_UNLOCK", " Printer UnLock Ok", " Printer UnLock Failed",
     false},
    {EXEC_PP_CANCELPAGE, RECEIPTPRINTER_EVT_USERTYPE_CANCEL_PAGE, "EXEC_PP_CANCELPAGE", " Printer Cancel Ok",
     " Printer Cancel Failed", true},
    {EXEC_PP_NEWPAGE, RECEIPTPRINTER_EVT_USERTYPE_NEW_PAGE, "EXEC_PP_NEWPAGE", " Printer NewPage Ok",
     " Printer NewPage Failed", true},
    {EXEC_PP_PRINTPAGE, RECEIPTPRINTER_EVT_USERTYPE_PRINT_PAGE, "EXEC_PP_PRINTPAGE", " Printer PrintPage Ok",
     " Printer PrintPage Failed", false},
};

}  // namespace

// The constructor passes this table to the base class. The text is the start of the message for a
// key that has no row.
CServiceBase::AlarmTable CReceiptPrinter::Alarms() {
    return {AlarmKeys(kAlarms), "In FindAlarm(), Could not find corresponding internal alarm : "};
}

// The key alone decides; package and component only complete the trace of an unknown counter. The
// -1 cannot collide with a counter index, as those are positive, and IntaIncCounter tests for it.
int CReceiptPrinter::FindCounter(const std::string& package, const std::string& component, const std::string& key) {
    if (key == "PRINT_OK") return kCounterPrintOk;
    if (key == "PRINT_FAIL") return kCounterPrintFail;
    std::string text = "FindCounter - Counter not found! => ";
    AppendIntaKey(package, component, key, text);
    GetTrace()->Error(text, kNotImplemented, __FILE__, __LINE__);
    return -1;
}

int CReceiptPrinter::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    const int counter = FindCounter(package, component, key);
    if (counter < 0) return kNotImplemented;
    // Adds 1 to the counter found: "PRINT_OK" leads to 740, "PRINT_FAIL" to 741.
    return InternalIntaIncCounter(package, component, key, counter, 1);
}

int CReceiptPrinter::IntaOnReturnEvent(const std::string&, const std::string&, const std::string&,
                                       std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                       const void* data, std::uint32_t dataLength) {
    // The row of the command supplies the user type and the words, and the event type decides
    // between success and failure. Both go into one RETURN_EVENT, posted at the end together with
    // the trace text.
    CTrace& trace = *GetTrace();
    const bool succeeded = eventType == INTA_EVENT_SUCCESS;
    CKIVEvent event(GetComponentId(), RETURN_EVENT);
    std::string text = std::string(kComponentName) + " - Returned Event : ";
    const auto row =
        std::find_if(std::begin(kReturnRows), std::end(kReturnRows),
                     [xfsCommand](const SReturnRow& candidate) { return candidate.command == xfsCommand; });
    // Answers 0 although nothing is posted, unlike IntaOnAutoEvent, which returns kNotImplemented
    // for a command it does not know.
    if (row == std::end(kReturnRows)) {
        trace.Debug("IntaOnReturnEvent - other xfscommand", 0, __FILE__, __LINE__);
        text += servicesteps::NotUnderstood(xfsCommand, eventType, dataLength);
        trace.Error(text, 0, __FILE__, __LINE__);
        return 0;
    }
    // The lock completes the start that Start began, so its outcome is also posted as the
    // START_EVENT, in addition to the RETURN_EVENT below.
    if (xfsCommand == EXEC_LOCK) PostServiceEvent(START_EVENT, 0, succeeded ? 1 : 0);
    if (row->tracedOnArrival) trace.Debug(std::string("IntaOnReturnEvent - ") + row->name, 0, __FILE__, __LINE__);
    event.SetUserType(row->userType);
    const char* words = succeeded ? row->good : row->bad;
    // Only a completed page carries a status, and only when the data is exactly two bytes long. In
    // other cases the event goes out without the status tag, so a receiver must not rely on it.
    if (xfsCommand == EXEC_PP_PRINTPAGE && dataLength == 2 && data) {
        std::uint16_t status = 0;
        // Copied bytewise because `data` is untyped and need not be aligned for a 16-bit read.
        std::memcpy(&status, data, sizeof status);
        event.AddShort(RECEIPTPRINTER_EVT_TAG_STATUS, static_cast<std::int16_t>(status));
    }
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "IntaOnReturnEvent - %s : %s", row->name, words);
    text += words;
    event.SetStatus(succeeded ? 1 : 0);
    return PostCallbackEvent(event, succeeded, text, __FILE__, __LINE__);
}

int CReceiptPrinter::IntaOnAutoEvent(const std::string&, const std::string&, const std::string&,
                                     std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                     const void*, std::uint32_t dataLength) {
    CTrace& trace = *GetTrace();
    std::string text = std::string(kComponentName) + " - Auto Event : ";
    // Automatic events are expected for the print command only; the event type then selects the
    // user type.
    if (xfsCommand != EXEC_PP_PRINTPAGE) {
        text += servicesteps::NotUnderstood(xfsCommand, eventType, dataLength);
        trace.Error(text, 0, __FILE__, __LINE__);
        return kNotImplemented;
    }
    std::int16_t userType = 0;
    switch (eventType) {
        case PP_EVT_PRINT_DONE:
            userType = RECEIPTPRINTER_EVT_USERTYPE_PRINT_DONE;
            text += "Print Done";
            break;
        case PP_EVT_PRINT_CANCELLED:
            userType = RECEIPTPRINTER_EVT_USERTYPE_PRINT_CANCELLED;
            text += "Print Cancelled";
            break;
        case PP_EVT_PRINT_REPORT:
            userType = RECEIPTPRINTER_EVT_USERTYPE_PRINT_REPORT;
            text += "Print Report";
            break;
        // A known command with an unknown event type is traced and answered with 0, and no event
        // is posted.
        default:
            text += "Print Eventype unknown : " + std::to_string(eventType);
            trace.Error(text, 0, __FILE__, __LINE__);
            return 0;
    }
    // The status is 0 for all three outcomes, so a listener must tell done, cancelled and report
    // apart by the user type.
    PostServiceEvent(AUTO_EVENT, userType, 0);
    trace.Info(text, 0, __FILE__, __LINE__);
    return 0;
}
