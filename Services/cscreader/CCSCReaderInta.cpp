// The reader library's callbacks: events, completions, alarm and counter keys.
#include <cstring>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "Services/cscreader/CCSCReader.h"
#include "Services/cscreader/ReaderEvents.h"
#include "Services/framework/ServiceSteps.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ReaderCodes.h"

namespace {

// Alarm numbers paired with the driver's alarm names in Alarms().
constexpr std::int16_t kIntaDisconnectedAlarm = 1;
constexpr std::int16_t kAutoDownloadAlarm = 3;
// Maintenance counter that takes the time of the latest connection; the connected action in
// Alarms() writes it.
constexpr int kIntaInServiceSince = 808;

}  // namespace

// Turns an unsolicited reader message into one CKIVEvent. The command picks the branch and the
// event type fills in user type, status and text. A pair that no branch knows clears `understood`
// and goes to RejectCallback instead of being posted.
int CCSCReader::IntaOnAutoEvent(const std::string&, const std::string&, const std::string&, std::uint32_t xfsCommand,
                                std::uint32_t, std::uint32_t, std::uint32_t eventType, const void* data,
                                std::uint32_t dataLength) {
    CKIVEvent event(GetComponentId(), AUTO_EVENT);
    // The detection events keep this 0; only a cancel that ended in success raises the status to
    // 1.
    event.SetStatus(0);
    std::string text;
    bool understood = true;
    bool failed = false;
    if (xfsCommand == EXEC_PRW_DETECT || xfsCommand == EXEC_PRW_DETECTCARD) {
        switch (eventType) {
            case PRW_EVT_DETECTION_TIMEOUT:
                event.SetUserType(CSCREADER_EVT_USERTYPE_DETECTION_TIMEOUT);
                text = "Detection Timeout";
                break;
            case PRW_EVT_CARD_REMOVED:
                // The card that ended the detection is gone, so detection has to be started again.
                // A timeout or a detected card leaves the flag as it was.
                m_detectionNeeded = true;
                event.SetUserType(CSCREADER_EVT_USERTYPE_CARD_REMOVED);
                text = "Card Removed";
                break;
            case PRW_EVT_CARD_DETECTED:
                event.SetUserType(CSCREADER_EVT_USERTYPE_CARD_DETECTED);
                text = "Card Detected";
                // Counted before the record is checked, so a card whose data has another size
                // still counts. Without maintenance counters only the count is skipped.
                if (IMaintenanceCounter* counters = FindMaintenanceCounters())
                    counters->Add64(m_counters.cardsDetected, 1, true);
                // The card record is attached at its exact size only; otherwise the event is still
                // posted, without the tag.
                if (data && dataLength == kReaderCardRecordSize)
                    event.AddData(CSCREADER_EVT_TAG_CARD, data, dataLength);
                break;
            case PRW_EVT_DETECTION_CANCELLED:
                m_detectionNeeded = true;
                event.SetUserType(CSCREADER_EVT_USERTYPE_DETECTION_STOPPED);
                text = " Detection process stop Ok";
                break;
            default:
                understood = false;
        }
    } else if (xfsCommand == EXEC_PRW_CANCELDETECT) {
        // Set whatever the cancel's outcome, so a failed stop also asks for a new detection.
        m_detectionNeeded = true;
        event.SetUserType(CSCREADER_EVT_USERTYPE_DETECTION_STOPPED);
        event.SetStatus(eventType == INTA_EVENT_SUCCESS ? 1 : 0);
        // Status and failure are judged apart. Success gives status 1 and the Ok text,
        // PRW_EVT_DETECTION_CANCELLED gives status 0 but still the Ok text, and any other type
        // gives status 0 and is posted as failed.
        failed = eventType != INTA_EVENT_SUCCESS && eventType != PRW_EVT_DETECTION_CANCELLED;
        text = failed ? " Detection process stop Ok Failed" : " Detection process stop Ok";
    } else {
        understood = false;
    }
    const std::string line = GetComponentName() + " - Auto Event : ";
    if (!understood) return RejectCallback(line, xfsCommand, eventType, dataLength, __FILE__, __LINE__);
    return PostCallbackEvent(event, !failed, line + text, __FILE__, __LINE__);
}

// Handles the completion of a command sent earlier. Lock and smart card exchanges are settled
// inside the switch and return at once; the other commands fill in `event` and `text` and are
// posted at the end. An empty `text` is the mark of an answer that was not understood.
int CCSCReader::IntaOnReturnEvent(const std::string&, const std::string& component, const std::string&,
                                  std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                  const void* data, std::uint32_t dataLength) {
    CTrace& trace = *GetTrace();
    const bool success = eventType == INTA_EVENT_SUCCESS;
    const std::string line = GetComponentName() + " - Returned Event : ";
    CKIVEvent event(GetComponentId(), RETURN_EVENT);
    std::string text;
    switch (xfsCommand) {
        case EXEC_LOCK:
            // No event is built here: the lock's outcome goes through m_lockResult in the shared
            // service step.
            return servicesteps::AcceptReaderLock(*this, component, success, m_lockResult, __FILE__, __LINE__);
        case EXEC_PRW_SMART:
            if (!success) trace.Error("Rcv Smart Iso Error is in arg", static_cast<int>(eventType), __FILE__, __LINE__);
            // Hands the answer to the command waiting in m_exchange, failures included, so that
            // the waiter learns of them too. False means that nobody waits, and the answer is
            // dropped with a warning. Both ways return kDone and post nothing.
            if (!m_exchange.Complete(success, data, dataLength)) {
                trace.Warning(line + " SmartIso answer that no command waits for, dropped", 0, __FILE__, __LINE__);
                return kDone;
            }
            trace.Debug("In IntaOnReturnEvent() - Set Synchronization Event after receiving EXEC_PRW_SMART ", 0,
                        __FILE__, __LINE__);
            return kDone;
        case EXEC_UNLOCK:
            event.SetUserType(CSCREADER_EVT_USERTYPE_UNLOCK);
            event.SetStatus(success ? 1 : 0);
            text = success ? " Reader Unlock Ok" : " Reader Unlock Failed";
            break;
        case EXEC_PRW_ISCARDPRESENT: {
            // The last known state stands in when the answer does not carry exactly one byte.
            std::uint8_t present = m_cardPresent.load();
            if (data && dataLength == 1) present = *static_cast<const std::uint8_t*>(data);
            event.SetUserType(CSCREADER_EVT_USERTYPE_CARD_PRESENT);
            // The status carries the raw byte while the text knows only 1 as present: a byte of 2
            // gives status 2 with the text for no card.
            event.SetStatus(present);
            text = present == 1 ? " Card is present" : " Card isn't present";
            break;
        }
        case EXEC_PRW_DETECT:
        case EXEC_PRW_DETECTCARD:
            // A detection that started needs no new start; one that failed to start still does.
            m_detectionNeeded = !success;
            event.SetUserType(CSCREADER_EVT_USERTYPE_DETECTION_STARTED);
            event.SetStatus(success ? 1 : 0);
            text = success ? " Detection process start Ok" : " Detection process start Failed";
            break;
        case EXEC_PRW_READBLOCK:
        case EXEC_PRW_WRITEBLOCK: {
            // Leaving with `text` still empty sends a failed or too short block answer to
            // RejectCallback below.
            if (!success || !data || dataLength < sizeof(SReaderBlockRecord)) break;
            SReaderBlockRecord record;
            // Copied out because `data` is a plain byte pointer with no promise of alignment for
            // the record.
            std::memcpy(&record, data, sizeof record);
            event.SetUserType(xfsCommand == EXEC_PRW_READBLOCK ? CSCREADER_EVT_USERTYPE_READ_BLOCK
                                                               : CSCREADER_EVT_USERTYPE_WRITE_BLOCK);
            event.SetStatus(1);
            event.AddULong(CSCREADER_EVT_TAG_BLOCK_TRACK, record.track);
            event.AddULong(CSCREADER_EVT_TAG_BLOCK_LENGTH, record.lengthWord);
            // Only the low 16 bits count the bytes: a word of 0x00010010 means 16. The length tag
            // above still carries the whole word. In the check below the offset is compared with
            // dataLength before the subtraction, which is unsigned and would wrap otherwise. With
            // dataLength 40 and an accepted offset of 24, at most 16 bytes are attached.
            const std::uint32_t bytes = record.lengthWord & 0xFFFFu;
            // Bytes are attached only where the record places them inside the data.
            if (record.dataOffset >= sizeof record && record.dataOffset <= dataLength &&
                bytes <= dataLength - record.dataOffset)
                event.AddData(CSCREADER_EVT_TAG_BLOCK_DATA, static_cast<const std::uint8_t*>(data) + record.dataOffset,
                              bytes);
            text = xfsCommand == EXEC_PRW_READBLOCK ? " ReadBlock Ok" : " WriteBlock Ok";
            break;
        }
        default:
            break;
    }
    if (text.empty()) return RejectCallback(line, xfsCommand, eventType, dataLength, __FILE__, __LINE__);
    return PostCallbackEvent(event, success, line + text, __FILE__, __LINE__);
}

// Builds the table that ties driver alarm names to internal alarms. Its functions capture `this`,
// so the table must not be used after the service is gone.
CServiceBase::AlarmTable CCSCReader::Alarms() {
    // Adds the finished period's minutes and sets its start to 0, so a repeated disconnection adds
    // nothing until a new period opens.
    const auto disconnected = [this] { m_connectedTime.Close(FindMaintenanceCounters(), true); };
    const auto connected = [this] {
        // Read once, so that the in-service counter and the open period hold the same second.
        const auto now = static_cast<std::int64_t>(platform::NowSeconds());
        if (IMaintenanceCounter* counters = FindMaintenanceCounters())
            counters->SetValue64(kIntaInServiceSince, now, true);
        m_connectedTime.Open(FindMaintenanceCounters(), false, now);
    };
    AlarmTable table{{{"ALARM_DISCONNECTED", kIntaDisconnectedAlarm, disconnected, connected},
                      {"ALARM_AUTODOWNLOAD_ERROR", kAutoDownloadAlarm}},
                     " -In FindAlarm(), Could not find corresponding internal alarm : "};
    // The state read adds no line of its own.
    table.onUnknown = [this](std::string_view entry, const std::string&) {
        if (entry != "IntaGetAlarmState")
            GetTrace()->Error("In CCSCReader::" + std::string(entry) + " - Alarm not found", kNotImplemented, __FILE__,
                              __LINE__);
    };
    table.onFailed = [this](std::string_view entry, int result, const std::string&) {
        if (entry != "IntaGetAlarmState")
            GetTrace()->Error("In CCSCReader::" + std::string(entry) + " - Alarm not set", result, __FILE__, __LINE__);
    };
    return table;
}

// Adds one to the maintenance counter that belongs to a driver's key. The names are compared
// exactly, case included.
int CCSCReader::IntaIncCounter(const std::string& package, const std::string& component, const std::string& key) {
    // -1 marks an unknown key, so the counter numbers in m_counters must not be negative.
    int counter = -1;
    if (key == "CNT_DISCONNECTED") counter = m_counters.disconnections;
    if (key == "CNT_READ/WRITE_FAILURES") counter = m_counters.readWriteFailures;
    if (counter < 0) {
        std::string text = "FindCounter - Counter not found! => ";
        AppendIntaKey(package, component, key, text);
        GetTrace()->Error(text, kNotImplemented, __FILE__, __LINE__);
        GetTrace()->Trace(CTrace::kError, kNotImplemented, __FILE__, __LINE__,
                          "IntaIncCounter - Counter not found! %s %s %s", package, component, key);
        return kNotImplemented;
    }
    return InternalIntaIncCounter(package, component, key, counter, 1);
}
