// The terminal library's callbacks: results, automatic events, the alarm and the counters.
#include <cstring>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "Services/bankcard/BankCardEvents.h"
#include "Services/bankcard/CBankCardReader.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ICmdCreditCard.h"

namespace {

// Passed to Add64 once for every EXEC_CC_101 return event, whether the detection started or
// failed.
constexpr int kResults101 = 597;

// The fields of the terminal's result record and their tags.
struct SResultField {
    // Byte position inside the raw result record; together with size it marks the slice that is
    // copied out under the tag.
    std::uint16_t offset;
    std::uint16_t size;
    std::uint16_t tag;
};
// Offsets must match the library's record byte for byte. The rows are in offset order, the tags
// are not. Bytes 82 to 89 belong to no row and so never reach the event: the row at 75 ends at 82
// and the next starts at 90. The last row ends at byte 124.
constexpr SResultField kResultFields[] = {
    {0, 4, 19},  {4, 4, 18},  {8, 2, 17},  {10, 4, 10}, {14, 50, 13}, {64, 2, 16},
    {66, 9, 14}, {75, 7, 15}, {90, 5, 11}, {95, 25, 9}, {120, 3, 12}, {123, 1, 8},
};

struct SCounterName {
    const char* name;
    int counter;
};
// Only the key text is matched, exactly and with case. The numbers have gaps (755 and 757), so a
// number cannot be worked out from the row's position.
constexpr SCounterName kCounters[] = {
    {"CNT_COM_ERR", 754},
    {"CNT_BADFORMAT", 756},
    {"CNT_READ_FAIL", 758},
    {"CNT_TRANS_OK", 759},
    {"CNT_TRANS_FAIL", 760},
    {"CNT_TRANS_CANCEL_OK", 761},
    {"CNT_TRANS_CANCEL_FAIL", 762},
    {"CNT_TRANS_PARTIAL_CONFIRM_OK", 763},
    {"CNT_TRANS_PARTIAL_CONFIRM_FAIL", 764},
    {"CNT_TRANS_FULL_CONFIRM_OK", 765},
    {"CNT_TRANS_FULL_CONFIRM_FAIL", 766},
    {"CNT_TRANS_CONFIRM_OK", 767},
    {"CNT_TRANS_CONFIRM_FAIL", 768},
};

}  // namespace

// The code is the position in the table plus one: 1215 gives 1, 1204 gives 2 and 1202, the last,
// gives 12. Moving an entry therefore changes the status that listeners receive. An event type
// outside the table gives 0.
std::int16_t CBankCardReader::ResultCode(std::uint32_t eventType) {
    static constexpr std::uint32_t kEventTypes[] = {1215, 1204, 1205, 1206, 1209, 1208,
                                                    1203, 1207, 1213, 1214, 1216, 1202};
    for (std::size_t i = 0; i < std::size(kEventTypes); ++i)
        if (kEventTypes[i] == eventType) return static_cast<std::int16_t>(i + 1);
    return 0;
}

// Turns the answer to an earlier command into a RETURN_EVENT. Failures are posted as well as
// successes; only the status and the text tell them apart.
int CBankCardReader::IntaOnReturnEvent(const std::string&, const std::string& component, const std::string&,
                                       std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                       const void* data, std::uint32_t dataLength) {
    CTrace& trace = *GetTrace();
    const bool success = eventType == INTA_EVENT_SUCCESS;
    std::string text = GetComponentName() + " - Returned Event : ";
    // While a test runs, lock and unlock answers belong to the test and no event is posted. The
    // result is stored before the signal, so that code reacting to the signal finds this answer
    // and not an earlier one.
    if ((xfsCommand == EXEC_LOCK || xfsCommand == EXEC_UNLOCK) && m_testing.load()) {
        trace.Info("IntaOnReturnEvent: LOCK event has been received", static_cast<int>(eventType), __FILE__, __LINE__);
        m_lockResult = success;
        SignalTest();
        return kDone;
    }
    CKIVEvent event(GetComponentId(), RETURN_EVENT);
    switch (xfsCommand) {
        case EXEC_LOCK:
            trace.Info("CBankCardReader::IntaOnReturnEvent - EXEC_LOCK received, sending start event", 0, __FILE__,
                       __LINE__);
            // A lock report that is not accepted ends here with kDone: the library gets no error
            // and no lock event goes out.
            if (!AcceptLockReport(component, success ? 1 : 0)) return kDone;
            event.SetUserType(BANKCARD_EVT_USERTYPE_LOCK);
            event.SetStatus(success ? 1 : 0);
            text += success ? " Bank Card Reader Lock Ok" : " Bank Card Reader Lock Failed";
            break;
        case EXEC_UNLOCK:
            event.SetUserType(BANKCARD_EVT_USERTYPE_UNLOCK);
            event.SetStatus(success ? 1 : 0);
            text += success ? " Bank Card Reader Unlock Ok" : " Bank Card Reader Unlock Failed";
            break;
        case EXEC_CC_101:
        case EXEC_CC_110:
        case EXEC_CC_115:
            // The three commands share this branch, but only 101 is counted. Without a counter
            // component the count is skipped and the event still goes out.
            if (xfsCommand == EXEC_CC_101) {
                if (IMaintenanceCounter* counters = FindMaintenanceCounters()) counters->Add64(kResults101, 1, true);
            }
            event.SetUserType(xfsCommand == EXEC_CC_101   ? BANKCARD_EVT_USERTYPE_RESULT_101
                              : xfsCommand == EXEC_CC_110 ? BANKCARD_EVT_USERTYPE_RESULT_110
                                                          : BANKCARD_EVT_USERTYPE_RESULT_115);
            // Unlike the lock events, the status here is not 1 or 0 but the code from ResultCode,
            // so 0 means an event type that the table does not know.
            event.SetStatus(ResultCode(eventType));
            // The record may hold card data: it goes to the event, never to a trace.
            if (data && dataLength == kCreditCardResultSize) {
                // The exact size test above has to come first, because the copies read as far as
                // byte 123. With any other size the event is still posted, only without its data
                // fields.
                const auto* record = static_cast<const std::uint8_t*>(data);
                for (const SResultField& field : kResultFields)
                    event.AddData(field.tag, record + field.offset, field.size);
            }
            text += success ? " Detection process start Ok" : " Detection process start Failed";
            break;
        default:
            return RejectCallback(text, xfsCommand, eventType, dataLength, __FILE__, __LINE__);
    }
    return PostCallbackEvent(event, success, text, __FILE__, __LINE__);
}

// Each accepted pair of command and event type sets a name. The name stays null for all other
// pairs, and that is what sends them to RejectCallback at the end instead of being posted.
int CBankCardReader::IntaOnAutoEvent(const std::string&, const std::string&, const std::string&,
                                     std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                     const void* data, std::uint32_t dataLength) {
    CKIVEvent event(GetComponentId(), AUTO_EVENT);
    event.SetStatus(0);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const char* name = nullptr;
    const bool buffer = xfsCommand == EXEC_CC_101 || xfsCommand == EXEC_CC_110 || xfsCommand == EXEC_CC_113 ||
                        xfsCommand == EXEC_CC_114;
    if (buffer && eventType == CC_EVT_BUFFER_READY) {
        name = "Buffer Ready";
        event.SetUserType(BANKCARD_EVT_USERTYPE_BUFFER_READY);
        if (bytes && dataLength == kCreditCardBufferSize) {
            event.AddData(BANKCARD_EVT_TAG_BUFFER, bytes, kCreditCardMessageSize);
            // The three bytes that follow the message travel as single bytes under the next tags:
            // BANKCARD_EVT_TAG_BUFFER + 1, + 2 and + 3.
            for (std::uint16_t i = 0; i < 3; ++i)
                event.AddByte(static_cast<std::uint16_t>(BANKCARD_EVT_TAG_BUFFER + 1 + i),
                              bytes[kCreditCardMessageSize + i]);
        }
    } else if (xfsCommand == EXEC_CC_111 && eventType == CC_EVT_MESSAGE) {
        name = "Message";
        event.SetUserType(BANKCARD_EVT_USERTYPE_MESSAGE);
        if (bytes && dataLength == kCreditCardMessageSize) event.AddData(BANKCARD_EVT_TAG_MESSAGE, bytes, dataLength);
    } else if (xfsCommand == EXEC_CC_112 && eventType == CC_EVT_BUZZER) {
        name = "Buzzer";
        event.SetUserType(BANKCARD_EVT_USERTYPE_MESSAGE);
        if (bytes && dataLength == kCreditCardBuzzerSize) {
            for (std::uint16_t i = 0; i < 3; ++i) {
                std::uint16_t value = 0;
                // Copied with memcpy because the library's pointer need not be aligned for 16-bit
                // reads. The values lie at bytes 0, 2 and 4, in the machine's own byte order.
                std::memcpy(&value, bytes + 2 * i, sizeof value);
                event.AddUShort(static_cast<std::uint16_t>(BANKCARD_EVT_TAG_BUZZER + i), value);
            }
        }
    }
    const std::string text = GetComponentName() + " - Auto Event : ";
    if (!name) return RejectCallback(text, xfsCommand, eventType, dataLength, __FILE__, __LINE__);
    return PostCallbackEvent(event, true, text + name, __FILE__, __LINE__);
}

// Package and component play no part in the match; they only help to identify the key in the error
// trace. Every valid number is positive, so -1 is free to mean not found.
int CBankCardReader::FindCounter(const std::string& package, const std::string& component, const std::string& key) {
    for (const SCounterName& entry : kCounters)
        if (key == entry.name) return entry.counter;
    std::string text = "FindCounter - Counter not found! => ";
    AppendIntaKey(package, component, key, text);
    GetTrace()->Error(text, kNotImplemented, __FILE__, __LINE__);
    return -1;
}

// An unknown key leaves two error traces, one from FindCounter and one here, and no counter is
// touched. A known key goes up by one.
int CBankCardReader::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    const int counter = FindCounter(package, component, key);
    if (counter < 0) {
        GetTrace()->Trace(CTrace::kError, kNotImplemented, __FILE__, __LINE__,
                          "IntaIncCounter - Counter not found! %s %s %s", package, component, key);
        return kNotImplemented;
    }
    return InternalIntaIncCounter(package, component, key, counter, 1);
}
