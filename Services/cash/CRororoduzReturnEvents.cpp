// The cash library's command completions as return events of component 13:
// one row a command, the start and stop reports of the lock and unlock, the
// synchronous element state, tag reads routed by their requester and the
// automatic reset of the coin module on a module status.
#include <cstring>

#include "KivCore/CKIVEvent.h"
#include "KivCore/RororoduzEvents.h"
#include "kivtools/CTrace.h"
#include "platform/Format.h"
#include "platform/NoCase.h"
#include "Services/cash/CRororoduz.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/CPayloadReader.h"
#include "Services/Inta/ExecCommands.h"
#include "Services/Inta/ICmdAcceptor.h"
#include "Services/Inta/ICmdHopper.h"

namespace {

// Besides prefixing traces, this is the name a lock or unlock completion must carry to be taken as
// ours.
constexpr const char* kComponentName = "Rororoduz";
// Fixed size of the version block attached to an event, whatever the length of the text in it.
constexpr std::size_t kVersionText = 256;
// Characters of an error code passed on in the event; the block is one byte longer for the closing
// zero.
constexpr std::size_t kErrorCodeText = 10;

// The rows that only set a user type and a text.
struct SPlainRow {
    // Key of the row, compared with the command number of the completion.
    std::uint32_t command;
    std::int16_t userType;
    const char* received;  // traced at level 3 with the event code, or null
    const char* ok;
    const char* failed;
};

// Searched before the switch in TranslateReturnEvent, so a command listed here never reaches a
// case there and its payload is not looked at. Several commands share a user type, such as the
// refund and its release or the BNA maintenance steps, and receivers can't tell these apart by
// user type. If a command were listed twice, the first row would win.
constexpr SPlainRow kPlainRows[] = {
    {cash::CMD_DISTRIBUTE_ITEM, RORORODUZ_EVT_USERTYPE_HOPPER_DISTRIBUTE, nullptr, " Rororoduz Hopper_Distribute Ok",
     " Rororoduz Hopper_Distribute Failed"},
    {cash::CMD_BOX_ACCEPT_EXTRACTION, RORORODUZ_EVT_USERTYPE_HOPPER_ACCEPT_EXTRACTION, nullptr,
     " Rororoduz Hopper_AcceptExtraction Ok", " Rororoduz Hopper_AcceptExtraction Failed"},
    {cash::CMD_BOX_DENY_EXTRACTION, RORORODUZ_EVT_USERTYPE_HOPPER_DENY_EXTRACTION, nullptr,
     " Rororoduz Hopper_DenyExtraction Ok", " Rororoduz Hopper_DenyExtraction Failed"},
    {cash::CMD_PUT_INTO_SERVICE, RORORODUZ_EVT_USERTYPE_HOPPER_PUTINTOSERVICE, nullptr,
     " Rororoduz Hopper_PutIntoService Ok", " Rororoduz Hopper_PutIntoService Failed"},
    {cash::CMD_DENY_PAYMENT, RORORODUZ_EVT_USERTYPE_DENY_PAYMENT, nullptr, " Rororoduz DenyPayment Ok",
     " Rororoduz DenyPayment Failed"},
    {cash::CMD_ENCASH, RORORODUZ_EVT_USERTYPE_ENCASH, nullptr, " Rororoduz Encash Ok", " Rororoduz Encash Failed"},
    {cash::CMD_PAYBACK, RORORODUZ_EVT_USERTYPE_PAYBACK, nullptr, " Rororoduz Payback Ok", " Rororoduz Payback Failed"},
    {cash::CMD_REFUND, RORORODUZ_EVT_USERTYPE_REFUND, nullptr, " Rororoduz Refund Ok", " Rororoduz Refund Failed"},
    {cash::CMD_RELEASE_REFUND, RORORODUZ_EVT_USERTYPE_REFUND, nullptr, " Rororoduz Refund Ok",
     " Rororoduz Refund Failed"},
    {cash::CMD_SUPERVISE, RORORODUZ_EVT_USERTYPE_SUPERVISE_HOPPERS, nullptr, " Rororoduz SuperviseHoppers Ok",
     " Rororoduz SuperviseHoppers Failed"},
    {cash::CMD_GET_PAYMENT_MEANS, RORORODUZ_EVT_USERTYPE_GET_PAYMENT_MEANS, nullptr, " Rororoduz GetPaymentMeans Ok",
     " Rororoduz GetPaymentMeans Failed"},
    {cash::CMD_STOP_DRUMS_FILLING, RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_END, nullptr,
     " Rororoduz Drums Filling Ending Ok", " Rororoduz Drums Filling Ending Failed"},
    {cash::CMD_REINIT_CHS, RORORODUZ_EVT_USERTYPE_CHS_REINIT, "In IntaOnReturnEvent(),EXEC_AC_REINIT event received",
     " Rororoduz EXEC_AC_REINIT Ok", " Rororoduz EXEC_AC_REINIT Failed"},
    {cash::CMD_TEST_COIN, RORORODUZ_EVT_USERTYPE_CHS_TESTCOIN, "In IntaOnReturnEvent(),EXEC_AC_TESTCOIN event received",
     " Rororoduz EXEC_AC_TESTCOIN Ok", " Rororoduz EXEC_AC_TESTCOIN Failed"},
    {cash::CMD_TEST_BNA, RORORODUZ_EVT_USERTYPE_BNA_TEST_BANKNOTE,
     "In IntaOnReturnEvent(),EXEC_AC_TESTBNA event received", " Rororoduz EXEC_AC_TESTBNA Ok",
     " Rororoduz EXEC_AC_TESTBNA Failed"},
    {cash::CMD_CLOSE_ESCROW, RORORODUZ_EVT_USERTYPE_CHS_CLOSE_ESCROW,
     "In IntaOnReturnEvent(),EXEC_AC_CLOSE_ESCROW event received", " Rororoduz EXEC_AC_CLOSE_ESCROW Ok",
     " Rororoduz EXEC_AC_CloseEscrow Failed"},
    {cash::CMD_CLOSE_ACCEPTOR, RORORODUZ_EVT_USERTYPE_BNA_CLOSE_ACCEPTOR,
     "In IntaOnReturnEvent(),EXEC_AC_CLOSE_ACCEPTOR event received", " Rororoduz EXEC_AC_CLOSE_ACCEPTOR Ok",
     " Rororoduz EXEC_AC_CLOSE_ACCEPTOR Failed"},
    {cash::CMD_OPEN_COIN_ACCEPTOR, RORORODUZ_EVT_USERTYPE_CHS_OPENCOINACCEPTOR,
     "In IntaOnReturnEvent(),EXEC_AC_OPENCOINACCEPTOR event received", " Rororoduz EXEC_AC_OPENCOINACCEPTOR Ok",
     " Rororoduz EXEC_AC_OPENCOINACCEPTOR Failed"},
    {cash::CMD_BNA_RESET, RORORODUZ_EVT_USERTYPE_BNA_MAINTENANCE,
     "In IntaOnReturnEvent(),EXEC_BNA_Maintenance Result event received", " Rororoduz EXEC_BNA_Maintenance Ok",
     " Rororoduz EXEC_BNA_Maintenance Failed"},
    {cash::CMD_BNA_CASHIN_START, RORORODUZ_EVT_USERTYPE_BNA_MAINTENANCE,
     "In IntaOnReturnEvent(),EXEC_BNA_Maintenance Result event received", " Rororoduz EXEC_BNA_Maintenance Ok",
     " Rororoduz EXEC_BNA_Maintenance Failed"},
    {cash::CMD_BNA_CASHIN, RORORODUZ_EVT_USERTYPE_BNA_MAINTENANCE,
     "In IntaOnReturnEvent(),EXEC_BNA_Maintenance Result event received", " Rororoduz EXEC_BNA_Maintenance Ok",
     " Rororoduz EXEC_BNA_Maintenance Failed"},
    {cash::CMD_BNA_CANCEL, RORORODUZ_EVT_USERTYPE_BNA_MAINTENANCE,
     "In IntaOnReturnEvent(),EXEC_BNA_Maintenance Result event received", " Rororoduz EXEC_BNA_Maintenance Ok",
     " Rororoduz EXEC_BNA_Maintenance Failed"},
    {cash::CMD_BNA_RETRACT, RORORODUZ_EVT_USERTYPE_BNA_MAINTENANCE,
     "In IntaOnReturnEvent(),EXEC_BNA_Maintenance Result event received", " Rororoduz EXEC_BNA_Maintenance Ok",
     " Rororoduz EXEC_BNA_Maintenance Failed"},
    {cash::CMD_BNA_RETURN, RORORODUZ_EVT_USERTYPE_BNA_MAINTENANCE,
     "In IntaOnReturnEvent(),EXEC_BNA_Maintenance Result event received", " Rororoduz EXEC_BNA_Maintenance Ok",
     " Rororoduz EXEC_BNA_Maintenance Failed"},
    {cash::CMD_BNA_MAINTENANCE_RESERVED, RORORODUZ_EVT_USERTYPE_BNA_MAINTENANCE,
     "In IntaOnReturnEvent(),EXEC_BNA_Maintenance Result event received", " Rororoduz EXEC_BNA_Maintenance Ok",
     " Rororoduz EXEC_BNA_Maintenance Failed"},
    {cash::CMD_BILLDISP_RESET, RORORODUZ_EVT_USERTYPE_BILLDISP_RESET,
     "In IntaOnReturnEvent(),EXEC_BILLDISP_RESET Result event received", " Rororoduz EXEC_BILLDISP_RESET Ok",
     " Rororoduz EXEC_BILLDISP_RESET Failed"},
    {cash::CMD_SINGLEFUNC_REINIT, RORORODUZ_EVT_USERTYPE_SINGLEFUNC,
     "In IntaOnReturnEvent(),EXEC_AC_SINGLEFUNC_REINIT event received", " Rororoduz EXEC_AC_SINGLEFUNC_REINIT Ok",
     " Rororoduz EXEC_AC_SINGLEFUNC_REINIT Failed"},
    {cash::CMD_SINGLEFUNC_CLOSE_ESCROW, RORORODUZ_EVT_USERTYPE_SINGLEFUNC,
     "In IntaOnReturnEvent(),EXEC_AC_SINGLEFUNC_CLOSE_ESCROW event received",
     " Rororoduz EXEC_AC_SINGLEFUNC_CLOSE_ESCROW Ok", " Rororoduz EXEC_AC_SINGLEFUNC_CLOSE_ESCROW Failed"},
    {cash::CMD_SINGLEFUNC_PAY_BACK, RORORODUZ_EVT_USERTYPE_SINGLEFUNC,
     "In IntaOnReturnEvent(),EXEC_AC_SINGLEFUNC_PAY_BACK event received", " Rororoduz EXEC_AC_SINGLEFUNC_PAY_BACK Ok",
     " Rororoduz EXEC_AC_SINGLEFUNC_PAY_BACK Failed"},
    {cash::CMD_PREPARE_REFUND, RORORODUZ_EVT_USERTYPE_PREPARE_REFUND, nullptr, " Rororoduz Prepare Refund Ok",
     " Rororoduz Prepare Refund Failed"},
};

// Linear search. The pointer refers to the constant table and stays valid; null means that the
// command needs the switch.
const SPlainRow* PlainRow(std::uint32_t command) {
    for (const SPlainRow& row : kPlainRows) {
        if (row.command == command) return &row;
    }
    return nullptr;
}

// Each byte becomes a space and two capital hex digits, so 0x0A 0xFF gives " 0A FF". A length of
// zero gives an empty text.
std::string HexDump(const std::uint8_t* bytes, std::size_t length) {
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += platform::Format(" %02X", bytes[i]);
    return text;
}

}  // namespace

// Builds one frame per completion, lets TranslateReturnEvent fill it, then traces and posts it
// according to the frame's flags. Translation only prepares the event; the posting of the return
// event happens here, after the translator has come back.
int CRororoduz::IntaOnReturnEvent(const std::string& /*package*/, const std::string& component,
                                  const std::string& /*key*/, std::uint32_t xfsCommand, std::uint32_t /*reserved*/,
                                  std::uint32_t /*typeCode*/, std::uint32_t eventType, const void* data,
                                  std::uint32_t length) {
    SEventFrame frame(GetComponentId(), RETURN_EVENT);
    frame.text = std::string(kComponentName) + " - Returned Event : ";
    const cash::CPayloadReader payload(data, length);
    TranslateReturnEvent(component, xfsCommand, eventType, payload, frame);
    // The completion was handed to a waiting GetElementState call, so it is neither traced nor
    // posted and counts as handled.
    if (frame.consumed) return 0;
    int result = 0;
    if (!frame.recognised) {
        result = CServiceBase::kNotImplemented;
        frame.error = true;
        // User type and status are overwritten because a handler may have set them before it
        // rejected the payload, as OnTagRead and OnModuleStatus do.
        frame.event.SetUserType(0);
        frame.event.SetStatus(0);
        frame.text += platform::Format(" Received Event hasn't been understood(xfs cmd=%u evt type=%u data length=%u)",
                                       xfsCommand, eventType, length);
    }
    frame.error ? TraceError(frame.text, 0) : TraceInfo(frame.text, 0);
    // Unrecognised completions are posted too, with user type 0.
    if (frame.post) PostEvent(frame.event);
    return result;
}

// Maps a command to user type, status, data and text. Plain commands are served from the table,
// the others by a case. A case that returns before calling row leaves the frame unrecognised, and
// IntaOnReturnEvent then reports the completion as not understood; this is how payloads that can't
// be read are turned away.
void CRororoduz::TranslateReturnEvent(const std::string& component, std::uint32_t command, std::uint32_t eventType,
                                      const cash::CPayloadReader& payload, SEventFrame& frame) {
    CKIVEvent& event = frame.event;
    // Compares the whole event type. The tag writing and drum filling cases additionally look at
    // its low 16 bits for their status.
    const bool ok = eventType == INTA_EVENT_SUCCESS;
    // Marks the frame as recognised and fills user type, status, error flag and text in one go. It
    // adds no data, so a case attaches its data itself, before or after this call.
    auto row = [&](std::int16_t userType, const char* okText, const char* failedText) {
        frame.recognised = true;
        event.SetUserType(userType);
        event.SetStatus(ok ? 1 : 0);
        frame.error = !ok;
        frame.text += ok ? okText : failedText;
    };
    if (const SPlainRow* plain = PlainRow(command)) {
        if (plain->received != nullptr) TraceInfo(plain->received, static_cast<int>(eventType));
        row(plain->userType, plain->ok, plain->failed);
        return;
    }
    switch (command) {
        case cash::CMD_MOVE_INTO_BOX:
            // An empty payload is accepted and posted without a report. A payload that is present
            // but can't be read as one ends the case unrecognised.
            if (payload.Length() != 0) {
                const auto report = payload.Read<cash::RororoduzDumpReport>();
                if (!report) return;
                event.AddData(RORORODUZ_EVT_TAG_MOVEINTOBOX_REPORT, &*report, sizeof(*report));
            }
            row(RORORODUZ_EVT_USERTYPE_HOPPER_MOVEINTOBOX, " Rororoduz Hopper_MoveIntoBox Ok",
                " Rororoduz Hopper_MoveIntoBox Failed");
            break;
        case cash::CMD_READ_TAG:
            OnTagRead(eventType, payload, frame);
            break;
        case cash::CMD_WRITE_TAG: {
            TraceInfo(platform::Format("Just demand tag writing=charge of maintenancespec..  = %i", 0), 0);
            // Just the low 16 bits count here: with any value in the upper half the status is
            // still 1 if the lower half equals the success code.
            const bool written = (eventType & 0xFFFFu) == INTA_EVENT_SUCCESS;
            row(RORORODUZ_EVT_USERTYPE_WRITE_TAG, " Rororoduz Write-Tag Ok", " Rororoduz Write-Tag Failed");
            // Has to follow row, which sets the status from the whole event type and would
            // otherwise overwrite this one.
            event.SetStatus(written ? 1 : 0);
            if (ok) {
                if (const auto tag = payload.Read<cash::RororoduzTagData>()) {
                    // Skips the leading part of the record, so that only the tag content is
                    // dumped. The pointer refers to the local copy and is valid just inside this
                    // block.
                    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&*tag) + cash::kTagContentOffset;
                    TraceDebug("In OnReturnEvt() data written =" + HexDump(bytes, cash::kTagContentLength), 0);
                }
            }
            break;
        }
        case cash::CMD_ACCEPT_PAYMENT:
            // Only a payload of exactly one byte is taken as a result code. Any other length is
            // ignored, and the completion is still posted without that tag.
            if (payload.Length() == 1) {
                event.AddByte(RORORODUZ_EVT_TAG_RESULT, *static_cast<const std::uint8_t*>(payload.Data()));
            }
            row(RORORODUZ_EVT_USERTYPE_ACCEPT_PAYMENT, " Rororoduz AcceptPayment Ok",
                " Rororoduz AcceptPayment Failed");
            break;
        case cash::CMD_ELEMENT_STATE:
            // While a GetElementState call is waiting, the completion belongs to that caller and
            // is consumed. Otherwise it becomes an ordinary event carrying status but no element
            // data. OnElementState checks the flag again under the lock, because the caller may
            // give up between this test and the hand-over; such a late answer is consumed as well.
            if (m_bSyncAnswerPending.load()) {
                OnElementState(payload.Data(), static_cast<std::uint32_t>(payload.Length()));
                frame.consumed = true;
                return;
            }
            row(RORORODUZ_EVT_USERTYPE_GET_ELEMENT_STATE, " Rororoduz GetElementState Ok",
                " Rororoduz GetElementState Failed");
            break;
        case cash::CMD_GET_MODULE_STATUS:
            OnModuleStatus(eventType, payload, frame);
            break;
        case cash::CMD_COUNT_COIN_DRUMS: {
            // Without its vector the completion is posted without counts.
            if (payload.Length() != 0) {
                // Counts that are present but can't be decoded leave the completion unrecognised
                // rather than posted with partial data.
                const auto drums = DrumCounts(payload);
                if (!drums) return;
                // The length is in bytes, entries times entry size. The operand of sizeof is not
                // evaluated, so front() is not called here.
                event.AddData(RORORODUZ_EVT_TAG_COIN_COUNTS, drums->data(), drums->size() * sizeof(drums->front()));
            }
            TraceDebug("In IntaOnReturnEvent(),COUNTCOINDRUMS event received", 0);
            // Both texts are the same; success and failure differ in the status and in the trace
            // level.
            row(RORORODUZ_EVT_USERTYPE_COIN_RECYCLER_COUNTING_REPORT, "Count Coin Drums", "Count Coin Drums");
            break;
        }
        case cash::CMD_DRUMS_FILLING:
            // The result is the third of exactly four bytes. With another length the event goes
            // out without it.
            if (payload.Length() == 4) {
                event.AddByte(RORORODUZ_EVT_TAG_RESULT, static_cast<const std::uint8_t*>(payload.Data())[2]);
            }
            row(RORORODUZ_EVT_USERTYPE_RECYCLER_REPLENISH_REPORT, " Recycler replenish started Ok",
                " Recycler replenish Failed");
            // Replaces the status row has just set by one taken from the low 16 bits, so it must
            // stay behind that call.
            event.SetStatus((eventType & 0xFFFFu) == INTA_EVENT_SUCCESS ? 1 : 0);
            break;
        case cash::CMD_UNLOCK_CHS_DOOR:
            TraceInfo("In IntaOnReturnEvent(),EXEC_AC_UNLOCKCHSDOOR event received", static_cast<int>(eventType));
            // Without its door byte the completion is posted without it.
            if (ok && payload.Length() != 0) {
                // Read only after a success with at least one byte. Any value other than zero is
                // traced as open, while the event carries the byte unchanged.
                const std::uint8_t open = *static_cast<const std::uint8_t*>(payload.Data());
                event.AddByte(RORORODUZ_EVT_TAG_DOOR_OPEN, open);
                TraceInfo(
                    open != 0 ? "In IntaOnReturnEvent(),the Door is open" : "In IntaOnReturnEvent(),the Door is close",
                    0);
            }
            row(RORORODUZ_EVT_USERTYPE_CHS_UNLOCK_DOOR, " Rororoduz UNLOCKDOOR Ok", " Rororoduz UNLOCKDOOR Failed");
            break;
        case cash::CMD_BNA_CASHIN_END:
        case cash::CMD_SINGLEFUNC_EN_CASH: {
            // Both commands yield the same user type and data tag; this flag selects the trace
            // texts alone.
            const bool maintenance = command == cash::CMD_BNA_CASHIN_END;
            TraceInfo(maintenance ? "In IntaOnReturnEvent(),EXEC Maintenance encash Result event received"
                                  : "In IntaOnReturnEvent(),EXEC_AC_SINGLEFUNC_EN_CASH event received",
                      static_cast<int>(eventType));
            // Passed on as raw bytes with the length received, without decoding. The receiver has
            // to check the length before it interprets them.
            if (payload.Length() != 0) event.AddData(RORORODUZ_EVT_TAG_ENCASH_RESULT, payload.Data(), payload.Length());
            row(RORORODUZ_EVT_USERTYPE_MAINTENANCE_ENCASH,
                maintenance ? " Rororoduz EXEC Maintenance encash Ok" : " Rororoduz EXEC_AC_SINGLEFUNC_EN_CASH Ok",
                maintenance ? " Rororoduz EXEC Maintenance encash Failed"
                            : " Rororoduz EXEC_AC_SINGLEFUNC_EN_CASH Failed");
            break;
        }
        case cash::CMD_BNA_VERSION:
        case cash::CMD_BILLDISP_VERSION:
        case cash::CMD_DIO_VERSION:
            TraceInfo("In IntaOnReturnEvent(),EXEC_MAINT_VERSION Result event received", static_cast<int>(eventType));
            if (payload.Length() != 0) {
                // The zeroed block always goes out at full size. A text of 12 bytes is followed by
                // 244 zeros, and a payload of 300 bytes is cut to its first 256.
                char text[kVersionText] = {};
                std::memcpy(text, payload.Data(), std::min<std::size_t>(payload.Length(), kVersionText));
                event.AddData(RORORODUZ_EVT_TAG_VERSION, text, sizeof(text));
            }
            row(RORORODUZ_EVT_USERTYPE_MAINT_VERSION, " Rororoduz EXEC_MAINT_VERSION Ok",
                " Rororoduz EXEC_MAINT_VERSION Failed");
            break;
        case cash::CMD_BILLDISP_DISPENSE:
            TraceInfo("In IntaOnReturnEvent(),EXEC_BILLDISP_DISPENSE_BILL Result event received",
                      static_cast<int>(eventType));
            if (payload.Length() != 0) {
                // As with the move into the box, no payload is allowed but an unreadable one makes
                // the completion unrecognised.
                const auto report = payload.Read<cash::RororoduzTestDispense>();
                if (!report) return;
                event.AddData(RORORODUZ_EVT_TAG_DISPENSE_REPORT, &*report, sizeof(*report));
            }
            row(RORORODUZ_EVT_USERTYPE_BILLDISP_DISPENSE_BILL, " Rororoduz EXEC_BILLDISP_DISPENSE_BILL Ok",
                " Rororoduz EXEC_BILLDISP_DISPENSE_BILL Failed");
            break;
        case cash::CMD_SINGLEFUNC_GET_VERSION: {
            TraceInfo("In IntaOnReturnEvent(),EXEC_AC_SINGLEFUNC_GET_VERSION_NUMBER event received",
                      static_cast<int>(eventType));
            char text[kVersionText] = {};
            // The version is not taken from the payload but asked from the acceptor. The pointer
            // is loaded once, so the null test and the call see the same object.
            ICmdAcceptor* acceptor = m_pAcceptor.load();
            if (const std::uint8_t* version = acceptor != nullptr ? acceptor->GetVersionAllChs() : nullptr) {
                // Bytes 0x01 and 0x2A give "01.2a". With no acceptor or no version the text stays
                // empty, and the block is attached all the same.
                std::snprintf(text, sizeof(text), "%02x.%02x", static_cast<unsigned>(version[0]),
                              static_cast<unsigned>(version[1]));
            }
            event.AddData(RORORODUZ_EVT_TAG_VERSION, text, sizeof(text));
            row(RORORODUZ_EVT_USERTYPE_MAINT_VERSION, " Rororoduz EXEC_AC_SINGLEFUNC_GET_VERSION_NUMBER Ok",
                " Rororoduz EXEC_AC_SINGLEFUNC_GET_VERSION_NUMBER Failed");
            break;
        }
        case EXEC_LOCK:
            // A completion for another component, or without a component name, is none of our
            // business: it is marked as recognised so that it is not reported as an error, and not
            // posted. The comparison ignores case.
            if (!platform::EqualsNoCase(component, kComponentName) || component.empty()) {
                frame.recognised = true;
                frame.post = false;
                frame.text += " ignoring EXEC_LOCK for comp:'" + component + "'";
                return;
            }
            row(RORORODUZ_EVT_USERTYPE_LOCKED, " Rororoduz Lock Ok", " Rororoduz Lock Failed");
            // Runs while the return event is still being prepared, so the start report goes out
            // before the locked event that IntaOnReturnEvent posts afterwards.
            OnLockReport(component, ok);
            break;
        case EXEC_UNLOCK:
            // Same filter as for the lock: unlocking another component must not produce a stop
            // report for this service.
            if (!platform::EqualsNoCase(component, kComponentName) || component.empty()) {
                frame.recognised = true;
                frame.post = false;
                frame.text += " ignoring EXEC_UNLOCK for comp:'" + component + "'";
                return;
            }
            row(RORORODUZ_EVT_USERTYPE_UNLOCKED, " Rororoduz Unlock Ok", " Rororoduz Unlock Failed");
            // The stop report is posted directly, with 1 for success and 0 for failure, and
            // precedes the unlocked event. Note that the start report counts the other way round,
            // with 0 for success.
            PostServiceEvent(STOP_EVENT, 0, ok ? 1 : 0);
            break;
        default:
            break;
    }
}

// Ends the start sequence after a lock, whether it succeeded or not. The order matters: in
// simulation the vaults are put into service first, because AcceptLockReport releases the waiting
// Start and its caller may use them at once.
void CRororoduz::OnLockReport(const std::string& component, bool ok) {
    m_startState = 0;
    if (m_bSimulation) {
        TraceInfo(
            "IntaOnReturnEvent: vaults are put into service since we are in simulated mode! Initialized with 50 "
            "coins.",
            0);
        // Each vault pointer is loaded once and skipped if null, so a simulation with one of the
        // two missing still starts.
        if (ICmdHopper* vault = m_pHopper[5].load()) vault->PutIntoService(11, 1, 50, 0);
        if (ICmdHopper* vault = m_pHopper[6].load()) vault->PutIntoService(22, 2, 50, 0);
    }
    // Posts the start report (0 on success) and releases Start.
    AcceptLockReport(component, ok ? 0 : 1);
}

// Sorts a tag read into three outcomes: data with status 1, a failure with status 0, or
// unrecognised if a payload is present but can't be read. The user type tells the receivers whose
// request was answered.
void CRororoduz::OnTagRead(std::uint32_t eventType, const cash::CPayloadReader& payload, SEventFrame& frame) {
    TraceInfo(
        platform::Format(
            "Reading tag demand : Will set RORORODUZ_EVT_USERTYPE_READ_TAG and RORORODUZ_EVT_TAG_TAG_DATA  = %i", 0),
        0);
    // Loaded once, so the user type and the failure text below refer to the same requester even if
    // a new request changes the member meanwhile.
    const std::int16_t requester = m_tagReadRequester.load();
    frame.recognised = true;
    // Requester 1 gets the TD type, 2 the CSC type, and every other value the general read type.
    frame.event.SetUserType(requester == 1   ? RORORODUZ_EVT_USERTYPE_TD_READ_TAG
                            : requester == 2 ? RORORODUZ_EVT_USERTYPE_CSC_READ_TAG
                                             : RORORODUZ_EVT_USERTYPE_READ_TAG);
    const auto tag = payload.Read<cash::RororoduzTagData>();
    // An empty payload passes this test and ends as a failed read below, so the requester still
    // receives an answer under its own user type.
    if (payload.Length() != 0 && !tag) {
        // A record too short for its tag bytes is not a tag read.
        frame.recognised = false;
        return;
    }
    // Needs both a readable record and an exact success code. A record that comes with a failing
    // event type is dropped and reported as failed.
    if (tag && eventType == INTA_EVENT_SUCCESS) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&*tag) + cash::kTagContentOffset;
        frame.event.SetStatus(1);
        frame.text += " Rororoduz Read-Tag Ok";
        // Only the content bytes are sent, always in the same length; the leading part of the
        // record is left out.
        frame.event.AddData(RORORODUZ_EVT_TAG_TAG_DATA, bytes, cash::kTagContentLength);
        TraceDebug("In OnReturnEvt() data read =" + HexDump(bytes, cash::kTagContentLength), 0);
        return;
    }
    frame.event.SetStatus(0);
    frame.error = true;
    frame.text += requester == 2 ? " ***** Trace : CSC Rororoduz Read-Tag Failed ****" : " Rororoduz Read-Tag Failed";
}

// Posts the error code of a module and, on success, starts the automatic reset check. The frame
// counts as recognised from the start and is taken back only if a payload is present but yields no
// text.
void CRororoduz::OnModuleStatus(std::uint32_t eventType, const cash::CPayloadReader& payload, SEventFrame& frame) {
    frame.recognised = true;
    frame.event.SetUserType(RORORODUZ_EVT_USERTYPE_BNA_STATUS);
    std::optional<std::string> errorCode;
    if (payload.Length() != 0) {
        const auto status = payload.Read<cash::RororoduzModuleStatus>();
        // Takes two steps: the record is read first, then the text its status field refers to is
        // fetched from the same payload. If either step fails, no error code results.
        errorCode = status ? payload.Text(status->status) : std::nullopt;
        if (!errorCode) {
            frame.recognised = false;
            return;
        }
    }
    // Reached without an error code only if the payload was empty. That case and a failing event
    // type are posted as failures, and no automatic reset is considered.
    if (!errorCode || eventType != INTA_EVENT_SUCCESS) {
        frame.event.SetStatus(0);
        frame.error = true;
        frame.text += " Rororoduz Get ModuleStatus Failed";
        return;
    }
    frame.event.SetStatus(1);
    frame.text += " Module Status Ok";
    // Zeroed and one byte longer than the longest copy, so the text is always closed: a code of 12
    // characters arrives as its first 10 and a zero, 11 bytes in total.
    char text[kErrorCodeText + 1] = {};
    std::memcpy(text, errorCode->data(), std::min(errorCode->size(), kErrorCodeText));
    frame.event.AddData(RORORODUZ_EVT_TAG_ERROR_CODE_TEXT, text, sizeof(text));
    // Gets the complete code, not the text cut for the event. It runs before the status event is
    // posted, because posting is left to IntaOnReturnEvent.
    AutoResetOnErrorCode(*errorCode);
}

// Counterpart of GetElementState on the event side. It copies the answer into the caller's buffer
// and wakes the caller, provided that one is still waiting.
void CRororoduz::OnElementState(const void* data, std::uint32_t length) {
    // Under the hand-over lock: an answer that comes after the caller stopped waiting writes nowhere.
    std::lock_guard lock(m_syncLock);
    if (!m_bSyncAnswerPending.load()) return;
    const auto state = cash::CPayloadReader(data, length).ReadExact<cash::RororoduzElementState>();
    // The target is null if the caller's buffer was missing or had the wrong size. Since the
    // caller has checked the size against this same type, the copy below fits exactly.
    if (m_pSyncAnswer != nullptr && state) {
        std::memcpy(m_pSyncAnswer, &*state, sizeof(*state));
        m_bAnswerOk = true;
    } else {
        m_bAnswerOk = false;
    }
    // Set for bad answers too, so that the caller fails at once instead of waiting for its
    // timeout. It must come after the flag is written, as the woken caller reads that flag without
    // taking the lock.
    m_hAnswerEvent.Set();
}
