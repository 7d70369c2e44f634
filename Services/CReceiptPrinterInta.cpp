// The receipt printer's INTA operations: alarms, counters, completions and
// automatic events of its library.
#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "Services/CReceiptPrinter.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ICmdPrinter.h"
#include "Services/ReceiptPrinterEvents.h"
#include "Services/ServiceSteps.h"

namespace {

// The array size must match the rows: a spare entry would hold an empty name and alarm 0, and an
// empty key would then match it.
constexpr std::array<std::pair<std::string_view, std::int16_t>, 7> kAlarms = {{
    {"TIME_OUT", RECEIPTPRINTER_ALARM_TIME_OUT},
    {"OUT_OF_PAPER", RECEIPTPRINTER_ALARM_OUT_OF_PAPER},
    {"ALMOST_OUT_OF_PAPER", RECEIPTPRINTER_ALARM_ALMOST_OUT_OF_PAPER},
    {"PAPER_JAM", RECEIPTPRINTER_ALARM_PAPER_JAM},
    {"DEVICE_ERROR", RECEIPTPRINTER_ALARM_DEVICE_ERROR},
    {"DEVICE_MISSING", RECEIPTPRINTER_ALARM_DEVICE_MISSING},
    {"DEVICE_BLOCKED", RECEIPTPRINTER_ALARM_DEVICE_BLOCKED},
}};

}  // namespace

// Only the key decides, by exact and case-sensitive comparison; package and component serve the
// error text alone. The callers take any negative result as not found, so an alarm number in the
// table must not be negative.
int CReceiptPrinter::FindAlarm(const std::string& package, const std::string& component, const std::string& key) {
    for (const auto& [name, alarm] : kAlarms)
        if (key == name) return alarm;
    std::string text = "In FindAlarm(), Could not find corresponding internal alarm : ";
    AppendIntaKey(package, component, key, text);
    GetTrace()->Error(text, kNotImplemented, __FILE__, __LINE__);
    return -1;
}

// Works as FindAlarm does, with -1 for an unknown key, so the counter numbers must not be negative
// either.
int CReceiptPrinter::FindCounter(const std::string& package, const std::string& component, const std::string& key) {
    if (key == "PRINT_OK") return kCounterPrintOk;
    if (key == "PRINT_FAIL") return kCounterPrintFail;
    std::string text = "FindCounter - Counter not found! => ";
    AppendIntaKey(package, component, key, text);
    GetTrace()->Error(text, kNotImplemented, __FILE__, __LINE__);
    return -1;
}

// Setting and clearing share one operation and differ only in the last argument, 1 here and 0 in
// IntaClearAlarm. For example, the key "PAPER_JAM" gives RECEIPTPRINTER_ALARM_PAPER_JAM with state
// 1. An unknown key is traced by FindAlarm and changes no alarm.
int CReceiptPrinter::IntaSetAlarm(const std::string& package, const std::string& component, const std::string& key) {
    const int alarm = FindAlarm(package, component, key);
    if (alarm < 0) return kNotImplemented;
    return InternalIntaSetAlarm(package, component, key, static_cast<std::int16_t>(alarm), 1);
}

int CReceiptPrinter::IntaClearAlarm(const std::string& package, const std::string& component, const std::string& key) {
    const int alarm = FindAlarm(package, component, key);
    if (alarm < 0) return kNotImplemented;
    return InternalIntaSetAlarm(package, component, key, static_cast<std::int16_t>(alarm), 0);
}

// With an unknown key the state is left unwritten, so a caller must check the result before
// reading it.
int CReceiptPrinter::IntaGetAlarmState(const std::string& package, const std::string& component, const std::string& key,
                                       std::int32_t* state) {
    const int alarm = FindAlarm(package, component, key);
    if (alarm < 0) return kNotImplemented;
    return InternalIntaGetAlarm(package, component, key, static_cast<std::int16_t>(alarm), state);
}

// Each call counts one step; an unknown key counts nothing.
int CReceiptPrinter::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    const int counter = FindCounter(package, component, key);
    if (counter < 0) return kNotImplemented;
    return InternalIntaIncCounter(package, component, key, counter, 1);
}

// Turns the completion of a library command into one RETURN_EVENT: the switch picks the user type
// and the trace words, and the common end sets the status and posts. The same text goes to the
// trace and to PostCallbackEvent.
int CReceiptPrinter::IntaOnReturnEvent(const std::string&, const std::string&, const std::string&,
                                       std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                       const void* data, std::uint32_t dataLength) {
    CTrace& trace = *GetTrace();
    // Every event type other than INTA_EVENT_SUCCESS counts as a failure; the exact type is not
    // passed on for a known command.
    const bool succeeded = eventType == INTA_EVENT_SUCCESS;
    CKIVEvent event(GetComponentId(), RETURN_EVENT);
    std::string text = std::string(kComponentName) + " - Returned Event : ";
    const char* name = nullptr;
    const char* words = nullptr;
    switch (xfsCommand) {
        case EXEC_LOCK:
            // The lock is the one completion that posts a second event: START_EVENT goes out ahead
            // of the RETURN_EVENT and carries the same 1 or 0.
            PostServiceEvent(START_EVENT, 0, succeeded ? 1 : 0);
            event.SetUserType(RECEIPTPRINTER_EVT_USERTYPE_LOCK);
            name = "EXEC_LOCK";
            words = succeeded ? " Printer Lock Ok" : " Printer Lock Failed";
            break;
        case EXEC_UNLOCK:
            event.SetUserType(RECEIPTPRINTER_EVT_USERTYPE_UNLOCK);
            name = "EXEC_UNLOCK";
            words = succeeded ? " Printer UnLock Ok" : " Printer UnLock Failed";
            break;
        case EXEC_PP_CANCELPAGE:
            trace.Debug("IntaOnReturnEvent - EXEC_PP_CANCELPAGE", 0, __FILE__, __LINE__);
            event.SetUserType(RECEIPTPRINTER_EVT_USERTYPE_CANCEL_PAGE);
            name = "EXEC_PP_CANCELPAGE";
            words = succeeded ? " Printer Cancel Ok" : " Printer Cancel Failed";
            break;
        case EXEC_PP_NEWPAGE:
            trace.Debug("IntaOnReturnEvent - EXEC_PP_NEWPAGE", 0, __FILE__, __LINE__);
            event.SetUserType(RECEIPTPRINTER_EVT_USERTYPE_NEW_PAGE);
            name = "EXEC_PP_NEWPAGE";
            words = succeeded ? " Printer NewPage Ok" : " Printer NewPage Failed";
            break;
        case EXEC_PP_PRINTPAGE:
            event.SetUserType(RECEIPTPRINTER_EVT_USERTYPE_PRINT_PAGE);
            name = "EXEC_PP_PRINTPAGE";
            words = succeeded ? " Printer PrintPage Ok" : " Printer PrintPage Failed";
            // The status entry is added only for exactly two bytes of data, so a receiver must
            // cope with its absence. The bytes are copied because the pointer need not be aligned,
            // and they are read in the machine's own byte order. The cast keeps the bits: 0xFFFF
            // arrives as -1.
            if (dataLength == 2 && data) {
                std::uint16_t status = 0;
                std::memcpy(&status, data, sizeof status);
                event.AddShort(RECEIPTPRINTER_EVT_TAG_STATUS, static_cast<std::int16_t>(status));
            }
            break;
        // An unknown command is traced and answered with 0, without any event, whereas
        // IntaOnAutoEvent answers kNotImplemented for one.
        default:
            trace.Debug("IntaOnReturnEvent - other xfscommand", 0, __FILE__, __LINE__);
            text += servicesteps::NotUnderstood(xfsCommand, eventType, dataLength);
            trace.Error(text, 0, __FILE__, __LINE__);
            return 0;
    }
    // Both pointers start as null and go to %s here, so a new case must set name and words before
    // its break.
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "IntaOnReturnEvent - %s : %s", name, words);
    text += words;
    // The event's status is 1 for success and 0 for failure, the reverse of the return codes,
    // where 0 is the good result.
    event.SetStatus(succeeded ? 1 : 0);
    return PostCallbackEvent(event, succeeded, text, __FILE__, __LINE__);
}

// Passes on what the printer reports while a page prints. Only the event type decides the user
// type of the posted AUTO_EVENT; the data is ignored, and its length appears only in the error
// text for a foreign command.
int CReceiptPrinter::IntaOnAutoEvent(const std::string&, const std::string&, const std::string&,
                                     std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                     const void*, std::uint32_t dataLength) {
    CTrace& trace = *GetTrace();
    std::string text = std::string(kComponentName) + " - Auto Event : ";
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
        // An unknown event type of the right command is traced as an error but still answered with
        // 0, and the early return keeps the initial user type 0 from being posted.
        default:
            text += "Print Eventype unknown : " + std::to_string(eventType);
            trace.Error(text, 0, __FILE__, __LINE__);
            return 0;
    }
    PostServiceEvent(AUTO_EVENT, userType, 0);
    trace.Info(text, 0, __FILE__, __LINE__);
    return 0;
}
