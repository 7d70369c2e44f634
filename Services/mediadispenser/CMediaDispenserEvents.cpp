// The dispenser library's automatic events and command completions as event records.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "Data/IMaintenanceCounter.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTrace.h"
#include "Services/Inta/DispenserPayloads.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/mediadispenser/CMediaDispenser.h"

using namespace dispenser;

namespace {

// Completes the reason that Finish prints between the event direction and the raw callback values.
// Besides commands that AutoRow doesn't know, it serves known commands that accept a single event
// type and got another.
constexpr const char* kCommandNotUnderstood = " EXEC command hasn't been understood at all ! ==>";
constexpr const char* kReturnNotUnderstood = " Received Event hasn't been understood (fully or not)";

// Completions that only report their result.
struct SPlainReturn {
    std::uint32_t command;
    std::int16_t userType;
    const char* good;
    const char* bad;
};
// ReturnRow searches this table before its switch, so a command listed here never reaches a case
// there. A completion that has to look at its data block therefore belongs in the switch, not
// here: these rows use nothing but the event type.
constexpr SPlainReturn kPlainReturns[] = {
    {EXEC_LOCK, DISPENSER_EVT_USERTYPE_LOCK, " Lock Ok", " Lock Failed"},
    {EXEC_UNLOCK, DISPENSER_EVT_USERTYPE_UNLOCK, " Unlock Ok", " Unlock Failed"},
    {EXEC_AUTOTEST, DISPENSER_EVT_USERTYPE_CD_AUTO_TEST, " AutoTest Ok", " Autotest Failed"},
    {EXEC_CD_DISTRIBUTE, DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE, " Item distributed by card dispenser - Ok",
     " Item distributed by card dispenser  - Failed"},
    {EXEC_CD_PREPARECARD, DISPENSER_EVT_USERTYPE_CD_PREPARE_CARD, " prepare card dispenser - Ok",
     " prepare card dispenser - Failed"},
    {EXEC_CD_INSERTION, DISPENSER_EVT_USERTYPE_CD_INSERTION, " Insertion Ok", " Insertion Failed"},
    {EXEC_CD_TICKETPURCHASING, DISPENSER_EVT_USERTYPE_CD_TICKET_PURCHASING, " Ticket Purchasing - Ok",
     " Ticket Purchasing  - Failed"},
    {EXEC_CD_INSERTION_DONE, DISPENSER_EVT_USERTYPE_CD_INSERTION_DONE, " Insertion Ok", " Insertion Failed"},
};

}  // namespace

// The working state of one callback, built on the stack of the entry method, filled by AutoRow or
// ReturnRow and read by Finish. It keeps only a pointer to the library's block, so it must not be
// used after the callback returns.
struct CMediaDispenser::SCallbackRow {
    // A null block forces the length to 0 whatever the library reported, so the size checks and
    // the trace in Finish see it as empty.
    SCallbackRow(EComponentId source, EEventType type, std::uint32_t command, std::uint32_t eventTypeIn,
                 const void* dataIn, std::uint32_t lengthIn)
        : event(source, type),
          xfsCommand(command),
          eventType(eventTypeIn),
          data(static_cast<const std::uint8_t*>(dataIn)),
          length(dataIn != nullptr ? lengthIn : 0) {}

    // A row: its user type and status, and the callback's own line.
    void Set(std::int16_t userType, std::int16_t status, std::string line, bool failed = false) {
        // The text is replaced by each call, but the error flag is sticky: once a row is marked as
        // an error, a later Set can't bring it back to the information level.
        event.SetUserType(userType);
        event.SetStatus(status);
        text = std::move(line);
        error = error || failed;
    }
    void NotUnderstood(std::string why) {
        // From here on the record is lost: Finish posts nothing for such a row, including data
        // already added to the event.
        understood = false;
        reason = std::move(why);
    }
    // The match is exact, not a minimum. A block that is too long counts as missing just like one
    // that is too short, because either means that its layout isn't the expected one.
    bool Holds(std::uint32_t size) const { return data != nullptr && length == size; }
    // Adds the block as `tag` when it has exactly `size` bytes; else the record goes without it.
    bool AddExact(std::uint16_t tag, std::uint32_t size, const char* missingText = " + no data in the received event") {
        // A wrong size doesn't stop the record. It is still posted with its user type and status,
        // so a receiver has to expect that the tag may be absent.
        if (Holds(size)) {
            event.AddData(tag, data, size);
            return true;
        }
        Missing(missingText);
        return false;
    }
    void Missing(const char* missingText) {
        // Only the trace level and its text change. The status stays as Set left it, so a
        // successful completion without its data is posted with status 1 and traced as an error.
        error = true;
        missing = missingText;
    }
    // Adds the hopper's put-into-service record as its id and quantity; none when the block is missing.
    std::optional<PutIntoServiceRecord> AddPutIntoService() {
        PutIntoServiceRecord record;
        if (!Holds(sizeof record)) {
            Missing(" + no data in the received event");
            return std::nullopt;
        }
        // The block is a plain byte pointer with no promised alignment, so it is copied into a
        // local record instead of being read through a cast.
        std::memcpy(&record, data, sizeof record);
        event.AddInt(DISPENSOR_EVT_TAG_HOPPER_ID, static_cast<std::int32_t>(record.hopperId));
        event.AddInt(DISPENSOR_EVT_TAG_QUANTITY, static_cast<std::int32_t>(record.quantity));
        return record;
    }
    // A trash report: the token dispenser's with its record, a card dispenser's as `cardText`.
    void TrashReport(bool token, const char* cardText) {
        // Only the token dispenser's report carries a block. For the other dispensers the data is
        // not looked at, and the record has another user type.
        if (token) {
            Set(DISPENSER_EVT_USERTYPE_RW_TRASHED_REPORT, 0, "trash report on tokendipensor ");
            AddExact(DISPENSOR_EVT_TAG_TRASH_REPORT, kTrashReportSize);
        } else {
            Set(DISPENSER_EVT_USERTYPE_CD_TRASHED, 0, cardText);
        }
    }

    CKIVEvent event;
    const std::uint32_t xfsCommand;
    const std::uint32_t eventType;
    const std::uint8_t* data;
    const std::uint32_t length;
    // Starts as true, so a path through AutoRow or ReturnRow that calls neither Set nor
    // NotUnderstood would post a record without its user type. Each new case has to end in one of
    // the two.
    bool understood = true;
    std::string reason;
    std::string text;
    std::string detail;  // a second line at the same level
    // Chooses the level of the trace lines in Finish and nothing else; it is not part of the
    // posted record.
    bool error = false;
    std::string missing;
};

// The common end of both callback directions. An understood row is posted first and then traced;
// one that isn't understood leaves only an error line with the raw command, event type and length,
// which is what is needed to add a case for it.
int CMediaDispenser::Finish(SCallbackRow& row, bool autoEvent) {
    CTrace& trace = *GetTrace();
    const std::string& name = GetComponentName();
    if (!row.understood) {
        trace.Trace(CTrace::kError, kNotImplemented, __FILE__, __LINE__,
                    "%s%s%s( xfs cmd=%u evt type=%u data length=%u data=%s)", name,
                    autoEvent ? " - AUTO Event   : " : " - RETURN Event : ", row.reason, row.xfsCommand, row.eventType,
                    row.length, row.data != nullptr ? "set" : "null");
        return kNotImplemented;
    }
    // The trace lines below still read the user type and status from this event, so it must stay
    // intact after posting and can't be moved away.
    Events().Post(row.event);
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "%s%s%d userType=%d)", name,
                autoEvent ? " has emitted an auto event: (id=" : " has emitted a return event: (id=",
                static_cast<int>(GetComponentId()), static_cast<int>(row.event.GetUserType()));
    const int level = row.error ? CTrace::kError : CTrace::kInfo;
    trace.Trace(level, row.event.GetStatus(), __FILE__, __LINE__, "%s%s%s", name, row.text, row.missing);
    if (!row.detail.empty()) trace.Trace(level, 0, __FILE__, __LINE__, "%s", row.detail);
    return kDone;
}

// --- Automatic events.

int CMediaDispenser::IntaOnAutoEvent(const std::string&, const std::string&, const std::string&,
                                     std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                     const void* data, std::uint32_t dataLength) {
    SCallbackRow row(GetComponentId(), AUTO_EVENT, xfsCommand, eventType, data, dataLength);
    // This is the operation code that is current when the callback arrives. It is read
    // independently of xfsCommand, so the two need not describe the same operation.
    row.event.AddInt(DISPENSOR_EVT_TAG_COMMAND, m_currentCommand.load());
    AutoRow(row);
    return Finish(row, true);
}

// Selects by command first and by event type second, because one event type means different things
// under different commands. Status is 0 in these rows except for a successful detection cancel and
// the error code report, which give 1; the user type carries the meaning.
void CMediaDispenser::AutoRow(SCallbackRow& row) {
    const bool token = IsTokenDispenser();
    const std::uint32_t type = row.eventType;
    switch (row.xfsCommand) {
        case dispenser::EXEC_PP_PRINTTEXT:
            row.Set(DISPENSER_EVT_USERTYPE_PP_PRINTTEXT, 0, " TFC printer has printed the text");
            return;
        case dispenser::EXEC_PP_DRAWIMAGE:
            row.Set(DISPENSER_EVT_USERTYPE_PP_DRAWIMAGE, 0, " TFC printer has printed the picture");
            return;
        case EXEC_PRW_ISCARDPRESENT:
            if (type != RW_EVT_CARD_PRESENCE) {
                row.NotUnderstood(" Event type in EXEC_PRW_ISCARDPRESENT hasn't been understood");
                return;
            }
            // The text assumes that no card is there and is corrected below once the record has
            // been read.
            row.Set(DISPENSER_EVT_USERTYPE_RW_ISCARDPRESENT, 0, " - No Card present");
            if (row.Holds(kPresenceRecordSize)) {
                // The first tag looks at the whole record, the second at its first two bytes only.
                // A record that starts with 0, 0 and has a nonzero byte later gives 1 for the
                // first tag and 0 for the second.
                const bool any = std::any_of(row.data, row.data + kPresenceRecordSize, [](auto b) { return b != 0; });
                row.event.AddByte(DISPENSOR_EVT_TAG_CARD_PRESENT, any ? 1 : 0);
                row.event.AddByte(DISPENSOR_EVT_TAG_PRESENCE_0_1, (row.data[0] || row.data[1]) ? 1 : 0);
                if (any) row.text = " - Card already present, Warning Jam!!!";
            } else {
                // Without the record nothing is known about a card, so the "No Card present" text
                // has to go before the missing-data text is added. The record is posted without
                // both presence tags.
                row.text.clear();
                row.Missing(" + associated data telling if card is present couldn't be found in the received event");
            }
            return;
        // Both detection commands share their rows and differ only in the text for an unknown
        // event type.
        case EXEC_PRW_DETECT:
        case EXEC_PRW_DETECTCARD:
            switch (type) {
                case RW_EVT_CARD_DETECTED:
                    if (token) {
                        row.Set(DISPENSER_EVT_USERTYPE_RW_CARDPRESENT, 0,
                                "Token detected under the TokenDisperser Reader/Writer");
                        row.AddExact(DISPENSOR_EVT_TAG_DETECTION_DATA, kDetectionDataSize);
                    } else {
                        row.Set(DISPENSER_EVT_USERTYPE_RW_CARDPRESENT, 0, "Card Detected");
                    }
                    return;
                case RW_EVT_DETECTION_STOPPED:
                    // A stopped and a canceled detection trace the same text, so only the user
                    // type tells them apart.
                    row.Set(DISPENSER_EVT_USERTYPE_RW_DETECTION_STOPPED, 0, "Detection canceled");
                    return;
                case RW_EVT_DEVICE_ERROR:
                    row.Set(DISPENSER_EVT_USERTYPE_RW_DEVICE_ERROR, 0, "Device error token's R/W");
                    row.AddExact(DISPENSOR_EVT_TAG_DEVICE_ERROR, kDeviceErrorSize);
                    return;
                case RW_EVT_DETECTION_CANCELED:
                    // The same cancellation is reported under a different user type on the token
                    // dispenser, so a receiver that serves several dispensers must handle both.
                    row.Set(token ? DISPENSER_EVT_USERTYPE_RW_DETECTCANCELED : DISPENSER_EVT_USERTYPE_RW_CANCELDETECT,
                            0, "Detection canceled");
                    return;
                case RW_EVT_DETECTION_TIMEOUT:
                    // The timeout is the one automatic event that is an error by itself; other
                    // rows here reach the error level only through a missing block. Its status is
                    // still 0.
                    row.Set(DISPENSER_EVT_USERTYPE_RW_DETECTION_TIMEOUT, 0, "Detection Timeout", true);
                    return;
                default:
                    row.NotUnderstood(row.xfsCommand == EXEC_PRW_DETECT
                                          ? " Event type in EXEC_PRW_DETECT hasn't been understood"
                                          : " Event type in EXEC_PRW_DETECTCARD hasn't been understood");
                    return;
            }
        case EXEC_PRW_EJECTCARD:
            switch (type) {
                case RW_EVT_CARD_GONE:
                    row.Set(DISPENSER_EVT_USERTYPE_RW_CARD_GONE, 0, "Card Gone");
                    return;
                case CD_EVT_TRASH_REPORT:
                    row.TrashReport(token, "Card has been put into trash");
                    return;
                case CD_EVT_CARD_REMOVED:
                    row.Set(DISPENSER_EVT_USERTYPE_CD_CARD_REMOVED, 0, "Card has been removed");
                    return;
                case RW_EVT_INHIBITED:
                    row.Set(DISPENSER_EVT_USERTYPE_RW_INHIBITED, 0, "R/W is INHIBITED on Ejectcard");
                    return;
                default:
                    row.NotUnderstood(" Event type in EXEC_PRW_EJECTCARD hasn't been understood");
                    return;
            }
        case EXEC_PRW_KEEPCARD:
            if (type == RW_EVT_INHIBITED)
                row.Set(DISPENSER_EVT_USERTYPE_RW_INHIBITED, 0, "R/W is INHIBITED on keepKard ");
            else
                row.NotUnderstood(kCommandNotUnderstood);
            return;
        case EXEC_PRW_WRITEBLOCK:
            if (type == RW_EVT_BLOCK_WRITTEN)
                row.Set(DISPENSER_EVT_USERTYPE_RW_BLOCK_WRITTEN, 0, "Bloc written on token ");
            else
                row.NotUnderstood(kCommandNotUnderstood);
            return;
        case EXEC_PRW_CANCELDETECT:
            // Every event type is accepted here. The outcome goes into the status, 1 for success
            // and 0 for anything else, while the text and level stay the same.
            row.Set(DISPENSER_EVT_USERTYPE_RW_CANCELDETECT, type == INTA_EVENT_SUCCESS ? 1 : 0, "Detection canceled");
            return;
        case EXEC_CD_DISTRIBUTE:
            switch (type) {
                // The event type that means a detected card under the detection commands means a
                // presented media here, hence the separate user type.
                case RW_EVT_CARD_DETECTED:
                    row.Set(DISPENSER_EVT_USERTYPE_CD_MEDIA_PRESENTED, 0, " Media Presented");
                    return;
                case CD_EVT_CARD_REMOVED:
                    row.Set(DISPENSER_EVT_USERTYPE_CD_CARD_REMOVED, 0, " Card Dispenser has Trashed a media");
                    return;
                case CD_EVT_CODING_REPORT:
                    row.Set(DISPENSER_EVT_USERTYPE_CD_CODING_REPORT, 0, "coding report on tokendipensor ");
                    row.AddExact(DISPENSOR_EVT_TAG_CODING_REPORT, kCodingReportSize);
                    return;
                case CD_EVT_DISTRIBUTE_REPORT:
                    row.Set(DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_REPORT, 0, "Distribute report on tokendipensor ");
                    row.AddExact(DISPENSOR_EVT_TAG_DISTRIBUTE_REPORT, kDistributeReportSize);
                    return;
                case CD_EVT_TRASH_REPORT:
                    row.TrashReport(token, " Card Dispenser has Trashed a media");
                    return;
                case CD_EVT_DISTRIBUTE_DONE:
                    row.Set(DISPENSER_EVT_USERTYPE_CD_DISTRIBUTE_DONE, 0, "distribute done on tokendipensor ");
                    row.AddExact(DISPENSOR_EVT_TAG_DISTRIBUTE_DONE, kDistributeDoneSize);
                    return;
                default:
                    row.NotUnderstood(" Event type in EXEC_CD_DISTRIBUTE hasn't been understood");
                    return;
            }
        case EXEC_CD_INSERTION:
            switch (type) {
                case CD_EVT_CARD_REMOVED:
                    row.Set(DISPENSER_EVT_USERTYPE_CD_CARD_REMOVED, 0, " Card Removed From Front");
                    return;
                case RW_EVT_CARD_DETECTED:
                    row.Set(DISPENSER_EVT_USERTYPE_RW_CARDPRESENT, 0, " Card Presented in the front split");
                    return;
                case CD_EVT_CARD_INSERTED:
                    row.Set(DISPENSER_EVT_USERTYPE_CD_INSERTION, 0, " Card Inserted in the front split");
                    return;
                default:
                    row.NotUnderstood(" Event type in EXEC_CD_INSERTION hasn't been understood");
                    return;
            }
        case EXEC_HP_PUTINTOSERVICE:
            row.Set(DISPENSER_EVT_USERTYPE_HOPPER_PUT_INTO_SERVICE, 0, " Hopper has been put into service");
            // The id and quantity are traced as a second line, and only when the record was
            // complete.
            if (const auto record = row.AddPutIntoService())
                row.detail =
                    "Hopper ID = " + std::to_string(record->hopperId) + "  Qty= " + std::to_string(record->quantity);
            return;
        case EXEC_LOCK:
            // Hopper movements arrive under the lock command. Its completion is a separate matter
            // and is handled by the plain table in ReturnRow.
            if (type == HP_EVT_HOPPER_INSERTED || type == HP_EVT_HOPPER_EXTRACTED)
                HopperMovementRow(row, type == HP_EVT_HOPPER_INSERTED);
            else
                row.NotUnderstood(" Event type in EXEC_LOCK hasn't been understood");
            return;
        case EXEC_FID_ERRORCODE_HAPPEN:
            if (type != FID_EVT_ERROR_CODE) {
                row.NotUnderstood(kCommandNotUnderstood);
                return;
            }
            GetTrace()->Debug("EXEC_FID_ERRORCODE_HAPPEN - In", 0, __FILE__, __LINE__);
            // Status 1 marks the report, not a failure of the callback. With a complete block the
            // row is traced at the information level.
            row.Set(DISPENSER_EVT_USERTYPE_ERROR_CODE, 1, " Error code report");
            row.AddExact(DISPENSOR_EVT_TAG_ERROR_CODE, kErrorCodeRecordSize);
            GetTrace()->Debug("EXEC_FID_ERRORCODE_HAPPEN - Out", 0, __FILE__, __LINE__);
            return;
        default:
            row.NotUnderstood(kCommandNotUnderstood);
            return;
    }
}

// Reports a hopper put in or taken out: finds which of the two hoppers it was, converts the
// library's report into the service's own record and, on the token dispenser, clears the counters
// tied to that hopper.
void CMediaDispenser::HopperMovementRow(SCallbackRow& row, bool insertion) {
    row.Set(insertion ? DISPENSER_EVT_USERTYPE_HOPPER_INSERTION : DISPENSER_EVT_USERTYPE_HOPPER_EXTRACTION, 0,
            insertion ? " Hopper Dispenser INSERTION" : " Hopper Dispenser EXTRACTION");
    // Without the report the hopper can't be identified, so the record goes out without hopper
    // data and no counter is touched.
    if (!row.Holds(sizeof(HopperMovementReport))) {
        row.Missing(" + associated argument  couldn't be found in the received event");
        return;
    }
    HopperMovementReport report;
    std::memcpy(&report, row.data, sizeof report);
    DispenserHopperRecord record;
    const ICmdHopper* second = m_pHopper[1].load();
    // The hopper is recognized by its interface pointer. The null test matters: with no second
    // hopper bound, a report with a null pointer would otherwise match it and be counted as hopper
    // 2.
    const bool isSecond = second != nullptr && report.hopper == second;
    if (!isSecond && report.hopper != m_pHopper[0].load())
        GetTrace()->Warning(GetComponentName() + " - hopper report of an unknown hopper, taken as the first", 0,
                            __FILE__, __LINE__);
    record.hopperIndex = isSecond ? 1 : 0;
    // The pair count comes from the library, so it is cut to the capacity of both the source and
    // the target array. A count larger than both gives the smaller capacity, and the copy below
    // can't run past either array.
    const std::uint32_t pairs =
        std::min<std::uint32_t>({report.pairCount, static_cast<std::uint32_t>(kReportPairCapacity),
                                 static_cast<std::uint32_t>(kHopperRecordPairs)});
    std::copy(report.pairs, report.pairs + pairs, record.pairs);
    record.pairCount = pairs;
    // The report's value is handed on for an extraction only.
    if (!insertion) record.extractionValue = report.value;
    row.text += isSecond ? " 2/2" : " 1/2";
    if (IsTokenDispenser()) {
        if (IMaintenanceCounter* counters = Counters()) {
            // Counters 175 and 176 go to 0 on both movements, 457 and 458 on an extraction only;
            // the lower number of each pair belongs to the first hopper. An unrecognized hopper,
            // taken as the first, clears the first hopper's counters too.
            counters->SetValue(isSecond ? 176 : 175, 0, true);
            if (!insertion) {
                counters->SetValue(isSecond ? 458 : 457, 0, true);
                GetTrace()->Debug(isSecond ? "for debuging set TD Hopper2 SN" : "for debuging set TD Hopper1 SN", 0,
                                  __FILE__, __LINE__);
            }
        }
    }
    // The record travels as raw bytes, so a change to its layout also changes what the readers of
    // this tag must expect.
    row.event.AddData(DISPENSOR_EVT_TAG_HOPPER_RECORD, &record, sizeof record);
}

// --- Completions.

int CMediaDispenser::IntaOnReturnEvent(const std::string&, const std::string&, const std::string&,
                                       std::uint32_t xfsCommand, std::uint32_t, std::uint32_t, std::uint32_t eventType,
                                       const void* data, std::uint32_t dataLength) {
    // A card command's answer goes straight to the command waiting for it. No event record is
    // posted, and the result is kDone even when the answer is dropped.
    if (xfsCommand == EXEC_PRW_SMART) {
        SmartIsoCompletion(eventType, data, dataLength);
        return kDone;
    }
    SCallbackRow row(GetComponentId(), RETURN_EVENT, xfsCommand, eventType, data, dataLength);
    row.event.AddInt(DISPENSOR_EVT_TAG_COMMAND, m_currentCommand.load());
    ReturnRow(row);
    return Finish(row, false);
}

// Most completions carry status 1 for success and 0 otherwise, but the dump commands use their own
// scale. Rows that answer a waiting block operation do so here, before Finish posts the event.
void CMediaDispenser::ReturnRow(SCallbackRow& row) {
    const bool token = IsTokenDispenser();
    const std::uint32_t type = row.eventType;
    const bool ok = type == INTA_EVENT_SUCCESS;
    const std::int16_t status = ok ? 1 : 0;
    // Anything but INTA_EVENT_SUCCESS counts as a failure, event types unknown to the command
    // included. Cases that need to recognize other types must test them before calling this.
    auto plain = [&](std::int16_t userType, const char* good, const char* bad) {
        row.Set(userType, status, ok ? good : bad, !ok);
    };
    for (const SPlainReturn& plainRow : kPlainReturns) {
        if (plainRow.command == row.xfsCommand) {
            plain(plainRow.userType, plainRow.good, plainRow.bad);
            return;
        }
    }
    switch (row.xfsCommand) {
        case dispenser::EXEC_PP_PRINTTEXT:
        case dispenser::EXEC_PP_DRAWIMAGE: {
            const bool print = row.xfsCommand == dispenser::EXEC_PP_PRINTTEXT;
            if (type == INTA_EVENT_SUCCESS || type == INTA_EVENT_FAILURE) {
                plain(print ? DISPENSER_EVT_USERTYPE_PP_PRINTTEXT : DISPENSER_EVT_USERTYPE_PP_DRAWIMAGE,
                      print ? " Print - Ok" : " Draw - Ok", print ? " Print- Failed" : " Draw- Failed");
            } else if (type == CD_EVT_TRASH_REPORT) {
                // A media trashed after a print or draw problem has status 1 and is traced as
                // information, so the user type is what tells the receiver about it.
                row.Set(DISPENSER_EVT_USERTYPE_CD_TRASHED, 1,
                        print ? "Media Trashed du to printing error" : "Media Trashed du to Drawing error");
            } else {
                row.NotUnderstood(print ? " unknown event type in EXEC_PP_PRINTTEXT"
                                        : " unknown event type in EXEC_PP_DRAWIMAGE");
            }
            return;
        }
        case EXEC_PRW_ISCARDPRESENT:
            // Both texts are the same because the answer is in the data byte, not in the result.
            // The text turns into "Card present" only after a success with a nonzero byte.
            plain(DISPENSER_EVT_USERTYPE_RW_ISCARDPRESENT, " - Card Not present", " - Card Not present");
            if (!ok) return;
            // The completion brings a single byte, unlike the automatic event of the same command
            // with its longer presence record.
            if (row.Holds(1)) {
                row.event.AddByte(DISPENSOR_EVT_TAG_CARD_PRESENT, row.data[0]);
                if (row.data[0] != 0) row.text = " - Card present";
            } else {
                row.Missing(" + associated data telling if card is present couldn't be found in the received event");
            }
            return;
        case EXEC_PRW_DETECT:
        case EXEC_PRW_CANCELDETECT:
        case EXEC_PRW_DETECTCARD:
            // These two types are tested first because the plain helper would turn them into a
            // failed start with status 0.
            if (type == RW_EVT_DETECTION_CANCELED || type == DISPENSER_EVENT_DUMP_STOPPED)
                row.Set(DISPENSER_EVT_USERTYPE_RW_DETECTCANCELED, 1, " Detection process canceled Ok");
            else
                plain(DISPENSER_EVT_USERTYPE_RW_DETECTION_START, " Detection process start Ok",
                      " Detection process start Failed");
            return;
        case EXEC_PRW_EJECTCARD:
            plain(DISPENSER_EVT_USERTYPE_RW_EJECTCARD, " Eject Card Ok", " Eject Card Failed");
            // The report is expected after a failed eject as well, so a failure without it gets
            // both the failure text and the missing-data text.
            if (token)
                row.AddExact(DISPENSOR_EVT_TAG_EJECT_REPORT, kEjectReportSize,
                             " + no data associated with this returnevent ");
            return;
        case EXEC_PRW_KEEPCARD:
            plain(DISPENSER_EVT_USERTYPE_RW_KEEPCARD, " Card keeping process Ok", " Card keeping process Failed");
            if (token)
                row.AddExact(DISPENSOR_EVT_TAG_KEEP_REPORT, kKeepReportSize,
                             " + no data associated with this returnevent ");
            return;
        case EXEC_PRW_READBLOCK:
            ReadBlockRow(row);
            return;
        case EXEC_PRW_WRITEBLOCK:
            plain(DISPENSER_EVT_USERTYPE_RW_WRITEBLOCK, " Write Block Ok", " Write Block Failed");
            // Completed on failure too, so that a waiting write learns the result. Only the flag
            // is set, since a write brings no bytes back.
            m_rwAnswer.Complete([ok](CDispenserAnswer::SAnswer& answer) { answer.ok = ok; });
            return;
        case EXEC_PRW_WRITEMULTIBLOCK:
            row.Set(DISPENSER_EVT_USERTYPE_RW_WRITEMULTIBLOCK, type == RW_EVT_MULTIBLOCK_PARTIAL ? 0 : 1,
                    ok ? " Write MultiBlock Ok" : " Write MultiBlock Failed", !ok);
            return;
        case EXEC_PRW_GETSAMID:
            plain(DISPENSER_EVT_USERTYPE_RW_SAMID, " - Sam ID Get", " - Sam ID Get");
            row.AddExact(DISPENSOR_EVT_TAG_SAMID, kSamIdSize, " + Get Sam ID Failed(Wrong Size)");
            return;
        case EXEC_PRW_GETFWVERSION:
            plain(DISPENSER_EVT_USERTYPE_RW_FWVERSION, " - l_FWVersion Get", " - l_FWVersion Get");
            if (row.AddExact(DISPENSOR_EVT_TAG_FWVERSION, kFirmwareVersionSize,
                             " + Get l_FWVersion Failed(Wrong Size)")) {
                // The lock keeps a reader of the version from seeing half of it. A block of the
                // wrong size leaves the previous version in place, and kFirmwareVersionSize must
                // not exceed the 8 bytes of the array.
                std::lock_guard guard(m_lock);
                std::memcpy(m_rwFirmwareVersion.data(), row.data, kFirmwareVersionSize);
            }
            return;
        case EXEC_HP_PUTINTOSERVICE:
            plain(DISPENSER_EVT_USERTYPE_HOPPER_PUT_INTO_SERVICE, " Hopper Put Into Service - Ok",
                  " Hopper Put Into Service - Failed");
            row.AddPutIntoService();
            return;
        case EXEC_HP_DUMP:
        case EXEC_CD_DUMPALL: {
            const bool all = row.xfsCommand == EXEC_CD_DUMPALL;
            // Here 0 means done, 1 stopped and 2 failed, so a receiver can't treat 1 as success as
            // it does for other completions. An unknown type keeps 0 and is marked by the detail
            // text and the error level.
            std::int16_t dumpStatus = 0;
            if (type == INTA_EVENT_SUCCESS)
                dumpStatus = 0;
            else if (type == INTA_EVENT_FAILURE)
                dumpStatus = 2;
            else if (type == DISPENSER_EVENT_DUMP_STOPPED)
                dumpStatus = 1;
            else
                row.detail =
                    all ? "Unknowmn operation result in DumpAll command" : "Unknowmn operation result in Dump command";
            const bool failed = type == INTA_EVENT_FAILURE;
            // Must come before the counts are written to the detail: at this point a nonempty
            // detail can only mean an unknown result, and that is what raises the error level.
            row.Set(all ? DISPENSER_EVT_USERTYPE_CD_DUMPALL : DISPENSER_EVT_USERTYPE_HOPPER_DUMP, dumpStatus,
                    all ? (failed ? " Container Dump - Failed" : " Container DumpAll - Ok")
                        : (failed ? " Container Dump - Failed" : " Container Dump - Ok"),
                    failed || !row.detail.empty());
            // DumpAll reports two 32-bit counts, one per hopper text, and Dump a single one. Two
            // counts of 12 and 5 are traced as "1 = 12" and "2 = 5"; for a single dump the second
            // count stays at its initial 0.
            const std::uint32_t size = all ? 8 : 4;
            if (row.AddExact(DISPENSOR_EVT_TAG_DUMPED, size)) {
                std::uint32_t counts[2] = {};
                std::memcpy(counts, row.data, size);
                // The text for an unknown result is kept and not overwritten by the counts, which
                // are then found only in the event.
                if (row.detail.empty())
                    row.detail = all ? " Nb Dumped tokens - 1 = " + std::to_string(counts[0]) +
                                           " Nb Dumped tokens - 2 = " + std::to_string(counts[1])
                                     : "Nb Dumped tokens = " + std::to_string(counts[0]);
            }
            return;
        }
        default:
            row.NotUnderstood(kReturnNotUnderstood);
            return;
    }
}

// Turns a block read completion into an event and into the answer for the waiting read. Each path
// completes m_rwAnswer exactly once: with bytes and an early return, or with the bare result on
// the last line.
void CMediaDispenser::ReadBlockRow(SCallbackRow& row) {
    const bool ok = row.eventType == INTA_EVENT_SUCCESS;
    // The bytes that the waiting read copies.
    auto answerWith = [this](const std::uint8_t* bytes, std::uint32_t length) {
        // The copy has no limit of its own, so callers must pass a length that fits the answer's
        // buffer.
        m_rwAnswer.Complete([bytes, length](CDispenserAnswer::SAnswer& answer) {
            answer.ok = true;
            answer.length = static_cast<std::int32_t>(length);
            std::memcpy(answer.bytes.data(), bytes, length);
        });
    };
    row.Set(DISPENSER_EVT_USERTYPE_RW_READBLOCK, ok ? 1 : 0, ok ? " Read Block Ok" : " Read Block Failed", !ok);
    if (ok && IsTokenDispenser()) {
        if (row.data != nullptr && row.length > 0) {
            // The event gets the whole block, while the answer is cut to its capacity. If the
            // token delivers one byte more than kCapacity, the event has them all and the answer
            // lacks the last.
            row.event.AddData(DISPENSOR_EVT_TAG_TOKEN_DATA, row.data, row.length);
            // The token's bytes are also what the waiting read copies.
            answerWith(row.data, std::min<std::uint32_t>(row.length, CDispenserAnswer::kCapacity));
            return;
        }
        row.Missing(" + no data in the received event");
    } else if (ok) {
        const BlockRecord* block = nullptr;
        // Declared outside the size check because the block pointer refers into it and is still
        // used after that check ends.
        BlockReadReport report;
        if (row.Holds(sizeof report)) {
            std::memcpy(&report, row.data, sizeof report);
            // The first block marked as present wins and later ones are ignored: with present[0] =
            // 0 and present[1] = 1, blocks[1] is reported.
            for (std::size_t i = 0; i < kReportBlocks && block == nullptr; ++i)
                if (report.present[i] != 0) block = &report.blocks[i];
        }
        if (block != nullptr) {
            row.event.AddInt(DISPENSOR_EVT_TAG_TRACK, block->track);
            row.event.AddInt(DISPENSOR_EVT_TAG_BLOCK_LENGTH, static_cast<std::int32_t>(kBlockSize));
            row.event.AddData(DISPENSOR_EVT_TAG_BLOCK_DATA, block->data, kBlockSize);
            answerWith(block->data, static_cast<std::uint32_t>(kBlockSize));
            return;
        }
        row.Missing(" + associated argument (cf ReadTracksReport) couldn't be found in the received event");
    }
    // Reached after a failure, and after a success without usable data. In the second case the
    // flag is true although no length or bytes are set here.
    m_rwAnswer.Complete([ok](CDispenserAnswer::SAnswer& answer) { answer.ok = ok; });
}

void CMediaDispenser::SmartIsoCompletion(std::uint32_t eventType, const void* data, std::uint32_t dataLength) {
    const bool ok = eventType == INTA_EVENT_SUCCESS;
    // Traced before it is known whether a command still waits, so a late failed answer leaves this
    // line as well as the warning below.
    if (!ok) GetTrace()->Error("Rcv Smart Iso Error is in arg", static_cast<int>(eventType), __FILE__, __LINE__);
    // In simulation mode the library's bytes are ignored and only the result is passed on.
    const bool store = data != nullptr && dataLength > 0 && !m_bSimulation.load();
    // The answer is stored before the waiting command wakes. Late, or for
    // another exchange: only a trace.
    const bool accepted = m_exchange.Complete(ok, data, dataLength, [&] {
        m_smartIsoAnswer.Complete([&](CDispenserAnswer::SAnswer& answer) {
            answer.ok = ok;
            if (!store) return;
            answer.length = static_cast<std::int32_t>(dataLength);
            // The length is stored even when the answer is too large for the buffer, but then no
            // bytes are copied. A length above kCapacity therefore means that the stored bytes are
            // not this answer.
            if (dataLength <= CDispenserAnswer::kCapacity) std::memcpy(answer.bytes.data(), data, dataLength);
        });
    });
    if (!accepted) {
        GetTrace()->Warning(GetComponentName() + " - SmartIso answer that no command waits for, dropped", 0, __FILE__,
                            __LINE__);
        return;
    }
    GetTrace()->Debug("In IntaOnReturnEvent() - Set Synchronization Event after receiving EXEC_PRW_SMART ", 0, __FILE__,
                      __LINE__);
}
