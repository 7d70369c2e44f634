// The central proxy's telecommands: each is stored in the log, acknowledged
// and turned into an event of the proxy, or carried out by the proxy itself.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "Central_Proxy/CCentralProxyKIV.h"
#include "Central_Proxy/ICentralSaleState.h"
#include "Data/ILog.h"
#include "Data/IParameters.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CentralEvents.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "kivtools/FileNameRules.h"
#include "Monitoring/IAlarmManager.h"
#include "Monitoring/SAlarmRecord.h"
#include "MsgCom/IMsgCom.h"
#include "MsgCom/MsgComTypes.h"
#include "platform/NoCase.h"
#include "platform/Utf16.h"

namespace {

// Length of the entry PostBlock adds, whatever the input: shorter input is padded with zeros,
// longer input is cut.
constexpr std::size_t kBlock = 4096;
// Size of the CONTAINER_QTY entry. Only its first 28 bytes are filled, the rest stays zero.
constexpr std::size_t kQuantityRecord = 5160;
// Upper limit for a host name read from the value; a zero byte before that ends it earlier.
constexpr std::size_t kHostNameBytes = 15;
// Pause between two held events once the sale is over, in the unit CWaitableTimer::Start takes. It
// replaces the longer or shorter delay the sale state gives while a sale still runs.
constexpr std::uint32_t kHeldEventGap = 100;
constexpr std::int16_t kTimeWatcherExternalAlarm = 2;

// Pairs a six-letter command name with the number TreatReceivedMsg branches on.
struct SCode {
    const char* name;
    int number;
};

// Several names may share a number: OUTSCE and INSVCE are both 83 and are told apart later by
// name, INCMOD and EEOMOD are both 130 and end in the same event. A new entry also needs a row in
// kHeld or kModeCommands or a case in TreatReceivedMsg, otherwise it is treated as unknown.
constexpr SCode kTelecommands[] = {
    {"INIEOD", 101}, {"SDVERS", 103}, {"OUTSCE", 83},  {"INSVCE", 83},  {"COREAC", 124}, {"STACLO", 125},
    {"NORMAL", 129}, {"TMOMOD", 128}, {"INCMOD", 130}, {"EEOMOD", 130}, {"FPMCHG", 110}, {"SDATAF", 122},
    {"UPCURD", 113}, {"UPLFIL", 123}, {"SETCTX", 114}, {"SETHSN", 115}, {"UPDKEY", 116}, {"SETTYP", 117},
    {"COIRES", 118}, {"CASCOL", 127}, {"STOCKS", 150}, {"FSTOCK", 132}, {"STKQTY", 133}, {"VOCCHG", 135},
    {"PAYMOD", 137}, {"REFMOD", 138}, {"SACEMO", 139}, {"DUMCOI", 140}, {"DUMTOK", 141}, {"TIMDIS", 142},
    {"DEVOFF", 143}, {"VEREQU", 144},
};

// The number of a name compared over its first six characters, any case; 0 when none.
int TelecommandNumber(std::string_view name) {
    // A shorter name cannot match any entry. A longer one can: "stocks01" is compared as "stocks"
    // and gives 150.
    if (name.size() < 6) return 0;
    for (const SCode& code : kTelecommands)
        if (platform::EqualsNoCase(name.substr(0, 6), code.name)) return code.number;
    // No entry has the number 0, so it leads to the unknown-command branch.
    return 0;
}

// Used for texts that become a host name or a folder, where such characters lead to a refusal
// rather than a replacement.
bool HasControlCharacters(std::string_view text) { return !HasNoControlCharacter(text); }

// Stops at the first zero byte or at the field's end, so a field filled to its last byte needs no
// terminator.
std::string FieldText(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// The held telecommands and the completion each answers.
struct SHeld {
    // Key of the lookup in TreatReceivedMsg; it must be one of the numbers in kTelecommands, or
    // the row is never reached.
    int number;
    std::int32_t completion;
    std::int16_t userType;
};
// For these five the completion is reported on arrival, while the event itself may wait for the
// end of a sale. Their numbers have no case in the switch.
constexpr SHeld kHeld[] = {
    {137, CENTRAL_CMD_PAYMOD, CENTRAL_EVT_PAYMENT_MODE},
    {138, CENTRAL_CMD_REFMOD, CENTRAL_EVT_REFUND_MODE},
    {140, CENTRAL_CMD_DUMCOI, CENTRAL_EVT_SEND_REMOTE_DUMPING_CHS},
    {141, CENTRAL_CMD_DUMTOK, CENTRAL_EVT_SEND_REMOTE_DUMPING_TD},
    {143, CENTRAL_CMD_DEVOFF, CENTRAL_EVT_SEND_DEVICE_OFF},
};

// Posts of a block whose first byte is the word being 1: number, command, event, entry.
struct SModeCommand {
    int number;
    std::int32_t command;
    std::int16_t userType;
    // Differs from row to row (4, 3 and 5), so a subscriber must read the entry under the tag that
    // belongs to the event type.
    std::uint16_t tag;
    const char* sent;
};
// The row for 130 serves both INCMOD and EEOMOD. The event carries only the on or off byte, so a
// subscriber cannot tell which of the two names came in.
constexpr SModeCommand kModeCommands[] = {
    {129, CENTRAL_CMD_NORMAL, CENTRAL_EVT_NORMAL, 4, "TreatReceivedMsg : CENTRAL_EVT_NORMAL event sent"},
    {128, CENTRAL_CMD_TMOMOD, CENTRAL_EVT_TMO, 3, "TreatReceivedMsg : CENTRAL_EVT_TMO event sent"},
    {130, CENTRAL_CMD_INCMOD, CENTRAL_EVT_INCIDENT, 5, "TreatReceivedMsg : CENTRAL_EVT_INCIDENT event sent"},
};

}  // namespace

// Decoded view of one received message. It does not own the value bytes: they belong to the
// message in TreatReceivedMsg, so a handler must not keep this structure or its pointer after it
// returns.
struct CCentralProxyKIV::STelecommand {
    std::string name;
    const std::uint8_t* value = nullptr;
    // Bytes of value in use; stays 0 when the length of the message is outside its limits, so
    // handlers that check it see an empty value.
    std::size_t size = 0;
    // The first two bytes of the value as a signed number in the machine's byte order, for the
    // many commands whose argument is a single word.
    std::int16_t firstWord = 0;
    std::uint8_t firstByte = 0;
};

// A flag byte of 1 goes out as 1 followed by 4095 zeros. The result carries no length, so a
// subscriber has to know from the user type how many bytes count.
void CCentralProxyKIV::PostBlock(std::int16_t userType, std::uint16_t tag, const void* bytes, std::size_t size) {
    CKIVEvent event(static_cast<std::uint32_t>(m_id), STATUS_EVENT);
    event.SetUserType(userType);
    std::array<std::uint8_t, kBlock> block{};
    // The cap keeps the copy inside the block when the caller's data is longer.
    std::memcpy(block.data(), bytes, std::min(size, kBlock));
    event.AddData(tag, block.data(), block.size());
    Post(event);
}

// Supplies the log and the link that each acknowledgement needs, so the branches name only the
// command and its value. They go on to post their event whatever this returns.
int CCentralProxyKIV::StoreAndAcknowledge(std::int32_t command, std::int32_t value) {
    return m_CPTools.StoreCentralCommand(m_theLog, m_msgCom, command, value);
}

// The lock covers the store and what follows it, so another thread's response cannot slip in
// between.
int CCentralProxyKIV::setVoiceGuidanceStatusResponse(std::int32_t command, std::int32_t value) {
    platform::RecursiveGuard guard(m_lock);
    return StoreCompletion(command, value, "Store Data returns an error, however we try to send the voice status",
                           "End setVoiceGuidanceStatusResponse");
}

// Decodes the message once, then tries three routes in turn: the table of held commands, the table
// of mode commands, and the switch for the others. The result is that of the handler called;
// branches that only post an event leave it at 0.
int CCentralProxyKIV::TreatReceivedMsg(const CKIVEvent& received) {
    auto message = std::make_unique<RMsgComMessage>();
    // Cleared first, so that bytes the entry does not fill read as zero: the name is then empty
    // and the first word 0.
    std::memset(message.get(), 0, sizeof(RMsgComMessage));
    received.GetData(msgcomtag::kMessage, message.get(), sizeof(RMsgComMessage));
    // Makes sure the name ends inside its field even when the sender filled it completely.
    message->name[sizeof message->name - 1] = '\0';
    STelecommand command;
    command.name = FieldText(message->name, sizeof message->name);
    command.value = message->value;
    // The length counts a fixed part of kMinLength bytes before the value. A length of kMinLength
    // + 4 gives a size of 4; one of exactly kMinLength, or beyond kMaxLength, leaves 0.
    if (message->length > RMsgComMessage::kMinLength && message->length <= RMsgComMessage::kMaxLength)
        command.size = static_cast<std::size_t>(message->length - RMsgComMessage::kMinLength);
    // Copied byte by byte because the value is a byte array and need not be aligned for a 16-bit
    // read.
    std::memcpy(&command.firstWord, message->value, sizeof command.firstWord);
    command.firstByte = message->value[0];
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "TreatReceivedMsg : User type Number %d received",
                   received.GetUserType());

    // Stays 0 for an unknown name or user type, and both then reach the default branch below.
    int number = 0;
    switch (received.GetUserType()) {
        case MSGCOM_EVT_TAG_RECEIVED:
            number = TelecommandNumber(command.name);
            break;
        // This event and the key event are recognised by their type, not by a name. They take the
        // numbers of SETCTX and UPDKEY, so both ways in share one handler.
        case MSGCOM_EVT_STATION_CONTEXT:
            number = 114;
            break;
        case MSGCOM_EVT_KEY_RECEIVED:
            number = 116;
            break;
        default:
            m_trace->Error("User type of MsgCom unknown ", received.GetUserType(), __FILE__, __LINE__);
            break;
    }

    int result = 0;
    // Both tables are searched before the switch. A number placed in a table therefore hides a
    // case with the same number.
    const auto held =
        std::find_if(std::begin(kHeld), std::end(kHeld), [&](const SHeld& h) { return h.number == number; });
    const auto mode = std::find_if(std::begin(kModeCommands), std::end(kModeCommands),
                                   [&](const SModeCommand& m) { return m.number == number; });
    // Only the exact value 1 counts as on: 0, 2 and -1 all give 0.
    const std::uint8_t wordIsOne = command.firstWord == 1 ? 1 : 0;
    if (held != std::end(kHeld)) {
        // Answered before the event is posted or held, so the central system does not wait for a
        // customer's sale to end.
        setCompletionResponse(held->completion, 1);
        CKIVEvent event(static_cast<std::uint32_t>(m_id), STATUS_EVENT);
        event.SetUserType(held->userType);
        // The full word is passed on here, not the on or off byte the mode commands use.
        event.AddShort(17, command.firstWord);
        PostOrHold(event);
    } else if (mode != std::end(kModeCommands)) {
        // The log receives the word as it came, the event only whether it was 1. With the word 2,
        // the stored value is 2 and the posted byte 0.
        StoreAndAcknowledge(mode->command, command.firstWord);
        PostBlock(mode->userType, mode->tag, &wordIsOne, 1);
        m_trace->Info(mode->sent, 0, __FILE__, __LINE__);
    } else {
        switch (number) {
            case 101:
                m_trace->Info("TreatReceivedMsg : Initiate Download EOD received ", 0, __FILE__, __LINE__);
                // Read afresh before the event, so that m_location is current when the download
                // starts. A failure is only traced; the command is still acknowledged and the
                // event still sent.
                if (m_parameters && m_parameters->GetLocationInfos(&m_location) != 0)
                    m_trace->Warning("TreatReceivedMsg : no location information", 0, __FILE__, __LINE__);
                StoreAndAcknowledge(CENTRAL_CMD_INIEOD, 0);
                PostStatus(CENTRAL_EVT_INIT_DL_EOD, 0);
                m_trace->Info("TreatReceivedMsg : CENTRAL_EVT_INIT_DL_EOD event sent", 0, __FILE__, __LINE__);
                break;
            case 103:
                m_trace->Info("TreatReceivedMsg : Send version received  ", 0, __FILE__, __LINE__);
                StoreAndAcknowledge(CENTRAL_CMD_SDVERS, 0);
                PostStatus(CENTRAL_EVT_SEND_VERSION, 0);
                m_trace->Info("TreatReceivedMsg : CENTRAL_EVT_SEND_VERSION event sent", 0, __FILE__, __LINE__);
                break;
            case 83:
                // The number 83 covers both names, so the name decides again: INSVCE in any case
                // gives 1, otherwise 0.
                result = TreatEnable(command, platform::EqualsNoCase(command.name.substr(0, 6), "INSVCE") ? 1 : 0);
                break;
            case 139: {
                int enable = 1;
                // The sense is reversed against INSVCE: the word 1 takes the equipment out of
                // service, another word puts it back and leaves the flag as it is.
                if (command.firstWord == 1) {
                    enable = 0;
                    // Must be set before TreatEnable runs, since that method chooses the
                    // acknowledged command by this flag.
                    m_pendingFlag = true;
                }
                result = TreatEnable(command, enable);
                break;
            }
            case 124:
                m_trace->Info("TreatReceivedMsg : Container removal (IFSV1) received :  ", 0, __FILE__, __LINE__);
                StoreAndAcknowledge(CENTRAL_CMD_COREAC, command.firstWord);
                // Follows the receipt stored above: the first entry carries the received word,
                // this one the outcome 1.
                setCompletionResponse(CENTRAL_CMD_COREAC, 1);
                break;
            case 125: {
                const std::uint8_t closed = wordIsOne;
                // The mode is changed before the command is stored and the event posted, so a
                // subscriber that reacts at once finds the new mode already set.
                if (closed) {
                    m_trace->Info("Station closed : we stop the timers of clog ", 0, __FILE__, __LINE__);
                    setMode(OUT_OF_SERVICE);
                } else {
                    m_trace->Info("Station opened : we activate the timers of clog ", 0, __FILE__, __LINE__);
                    setMode(IN_SERVICE);
                }
                m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                               "TreatReceivedMsg : STATION CLOSE received with : %d", command.firstWord);
                StoreAndAcknowledge(CENTRAL_CMD_STACLO, command.firstWord);
                PostBlock(CENTRAL_EVT_STACLO, 2, &closed, 1);
                m_trace->Info("TreatReceivedMsg : CENTRAL_EVT_STACLO event sent", 0, __FILE__, __LINE__);
                break;
            }
            case 110:
                result = TreatFpmModeCommand(received);
                break;
            case 150:
            case 132:
                result = ExecuteTelecommand(number, received);
                break;
            case 114:
                result = TreatStationContext(received);
                break;
            case 115:
                result = TreatHostName(command);
                break;
            case 116:
                result = TreatKeyUpdate(received);
                break;
            case 117: {
                // Each byte is widened to 32 bits before posting. The bytes 3 and 7 become the
                // numbers 3 and 7 and fill the first 8 bytes of the block.
                const std::int32_t types[2] = {command.value[0], command.value[1]};
                m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                               "TreatReceivedMsg : Set type received --- type : %d, subtype : %d", types[0], types[1]);
                PostBlock(CENTRAL_EVT_SET_TYPE, 2, types, sizeof types);
                m_trace->Info("TreatReceivedMsg : CENTRAL_EVT_SET_TYPE event sent", 0, __FILE__, __LINE__);
                break;
            }
            case 118:
                result = TreatStockAnswer(command);
                break;
            case 127: {
                m_trace->Info("TreatReceivedMsg : CASH_COLLECTION command received", 0, __FILE__, __LINE__);
                CKIVEvent event(static_cast<std::uint32_t>(m_id), STATUS_EVENT);
                event.SetUserType(CENTRAL_EVT_CASH_COLLECTION);
                // Passes on four raw bytes, without the padding of PostBlock. They come from the
                // cleared message, so a short value ends in zeros.
                event.AddData(12, command.value, 4);
                Post(event);
                m_trace->Info("TreatReceivedMsg : CENTRAL_EVT_CASH_COLLECTION event sent", 0, __FILE__, __LINE__);
                break;
            }
            case 133:
                result = TreatContainerQuantity(command);
                break;
            case 135:
                result = TreatVoiceChange(command);
                break;
            case 142:
                if (IAlarmManager* alarms = FindComponent<IAlarmManager>(ALARM_COMP)) {
                    SAlarmRecord record;
                    // Active needs both a successful query and the value 1; a query that fails
                    // counts as not active.
                    const bool active =
                        alarms->GetAlarmState(TIMEWATCHER_COMP, kTimeWatcherExternalAlarm, record) == 0 &&
                        record.value == 1;
                    // The completion itself carries the answer: 2 when the alarm is active, 1 when
                    // it is not. No event is posted.
                    setCompletionResponse(CENTRAL_CMD_TIMDIS, active ? 2 : 1);
                }
                break;
            case 144:
                m_trace->Info("TreatReceivedMsg : Send software version received  ", 0, __FILE__, __LINE__);
                setCompletionResponse(CENTRAL_CMD_VEREQU, 1);
                PostStatus(CENTRAL_EVT_SEND_SOFTWARE_VERSION, 0);
                m_trace->Info("TreatReceivedMsg : CENTRAL_EVT_SEND_SOFTWARE_VERSION event sent", 0, __FILE__, __LINE__);
                break;
            case 122:
                m_trace->Info("TreatReceivedMsg : SDATAF IFSV1 received :  ", 0, __FILE__, __LINE__);
                result = TreatSendDataFiles(command.value, command.size);
                break;
            case 113:
                result = TreatUploadCurrentData(command.value, command.size);
                break;
            case 123:
                m_trace->Info("TreatReceivedMsg : Upload trace data received  ", 0, __FILE__, __LINE__);
                result = CommonTreatmentOfUploadTraceData();
                // Sent after the treatment, because the outcome depends on it: 1 when it returned
                // 0, otherwise 2.
                setCompletionResponse(CENTRAL_CMD_UPLFIL, result == 0 ? 1 : 2);
                break;
            default: {
                if (m_theLog) {
                    // There is no command code to store, so an empty record goes in and the name
                    // alone identifies what was received.
                    const RCentralCommand empty;
                    if (m_theLog->StoreData(empty, command.name.c_str()) != 0)
                        m_trace->Warning("TreatReceivedMsg : unknown telecommand not stored", 0, __FILE__, __LINE__);
                }
                // Works on a shortened copy in which control characters become question marks, so
                // a strange name stays on one trace line.
                std::string shown = command.name.substr(0, 260);
                for (char& c : shown)
                    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
                m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                               "In TreatReceivedMsg() - '%s' <=> unknown telecommand !", shown);
                result = centralresult::kNotHandled;
                break;
            }
        }
    }
    m_trace->Printf("End TreatReceivedMsg ", result, __FILE__, __LINE__);
    return result;
}

// Common end of OUTSCE, INSVCE and SACEMO: stores the receipt, then posts one ENABLE event with a
// byte of 1 or 0. Subscribers see no difference between the three commands.
int CCentralProxyKIV::TreatEnable(const STelecommand& command, int enable) {
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "TreatReceivedMsg : IN / OUT of service received : %d",
                   enable);
    (void)command;
    // The flag has priority over the direction. With it up, an enable of 1 is acknowledged as
    // SACEMO with value 1, not as INSVCE.
    const std::int32_t number = m_pendingFlag ? CENTRAL_CMD_SACEMO : (enable ? CENTRAL_CMD_INSVCE : CENTRAL_CMD_OUTSCE);
    StoreAndAcknowledge(number, enable);
    const std::uint8_t value = static_cast<std::uint8_t>(enable);
    PostBlock(CENTRAL_EVT_ENABLE, 2, &value, 1);
    m_trace->Info("TreatReceivedMsg : CENTRAL_EVT_ENABLE event sent", 0, __FILE__, __LINE__);
    return 0;
}

// Stores the answer in any case, but posts a STOCK event only if a request was still waiting for
// it.
int CCentralProxyKIV::TreatStockAnswer(const STelecommand& command) {
    m_trace->Info("TreatReceivedMsg : Container request (IFSV1) received :  ", 0, __FILE__, __LINE__);
    StoreAndAcknowledge(CENTRAL_CMD_COIRES, command.firstWord);
    if (m_theLog) m_theLog->StoreDataReserved21(CENTRAL_CMD_COIRES, command.firstWord, 0);
    // Stopped before the flag is taken, so that the timer does not report a timeout for a request
    // that has just been answered.
    m_stockTimer.Cancel();
    // Reads and clears in one step. The first COIRES after a request gets true and posts; a second
    // one gets false and is only stored.
    if (m_centralRequestPending.exchange(false)) {
        CKIVEvent event(static_cast<std::uint32_t>(m_id), STATUS_EVENT);
        event.SetUserType(CENTRAL_EVT_STOCK);
        event.SetStatus(0);
        event.AddLong(1, 0);
        std::array<std::uint8_t, kBlock> block{};
        // Widened to 32 bits first, because the entry begins with a four-byte number; a word of -1
        // stays -1.
        const std::int32_t word = command.firstWord;
        std::memcpy(block.data(), &word, sizeof word);  // then a zero byte and an int32 0
        event.AddData(2, block.data(), block.size());
        Post(event);
        m_trace->Info("TreatReceivedMsg : CENTRAL_EVT_STOCK event sent", 0, __FILE__, __LINE__);
    }
    return 0;
}

int CCentralProxyKIV::TreatContainerQuantity(const STelecommand& command) {
    m_trace->Info("TreatReceivedMsg : SEND_CONTAINER_QTY command received", 0, __FILE__, __LINE__);
    std::uint16_t container = 0;
    std::uint16_t quantity = 0;
    // The value must be exactly two 16-bit numbers. In little-endian order the bytes 05 00 2C 01
    // give container 5 and quantity 300.
    if (command.size == 4) {
        std::memcpy(&container, command.value, 2);
        std::memcpy(&quantity, command.value + 2, 2);
    } else {
        m_trace->Error("Incorrect STKQTY message length", static_cast<int>(command.size), __FILE__, __LINE__);
    }
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "In TreatReceivedMsg() - ContainerID=%d, ContainerQuantity=%d",
                   container, quantity);
    std::array<std::uint8_t, kQuantityRecord> record{};
    // Seven 32-bit numbers make 28 bytes. The container goes into the fifth, at byte 16, and the
    // quantity into the seventh, at byte 24; subscribers depend on these positions.
    const std::int32_t fields[7] = {28, 0, 0, 0, container, 0, quantity};
    std::memcpy(record.data(), fields, sizeof fields);
    // Posted as an AUTO_EVENT, while the other telecommands here build a STATUS_EVENT, so a
    // subscription by event type must cover both.
    CKIVEvent event(static_cast<std::uint32_t>(m_id), AUTO_EVENT);
    event.SetUserType(CENTRAL_EVT_CONTAINER_QTY);
    event.AddData(16, record.data(), record.size());
    Post(event);
    if (m_theLog) {
        // Kept in the log under its name with an empty record, as there is no command code passed
        // for it here.
        const RCentralCommand empty;
        if (m_theLog->StoreData(empty, command.name.c_str()) != 0)
            m_trace->Warning("TreatReceivedMsg : STKQTY not stored", 0, __FILE__, __LINE__);
    }
    return 0;
}

// Reports in stages: the command as received, its acknowledgement, the language chosen, and
// finally whether it was carried out. The central system reads them in the order stored, so the
// order of the calls matters.
int CCentralProxyKIV::TreatVoiceChange(const STelecommand& command) {
    m_trace->Info("TreatReceivedMsg : VOICE_CHANGE command received", 0, __FILE__, __LINE__);
    const int language = command.firstByte;
    if (m_theLog) {
        RCentralCommand record;
        record.code = CENTRAL_CMD_VOCCHG;
        record.value = language;
        // The message is fetched and sent only after a successful store, since there would
        // otherwise be nothing new to send.
        if (m_theLog->StoreData(record, nullptr) == 0) m_CPTools.GetMessageAndSendIt(m_theLog, m_msgCom);
    }
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                   "TreatReceivedMsg : Voice guidance selected (1=Chinese, 2=Taiwanese) : %1d", language);
    // Confirms the receipt whatever the language; whether it was accepted follows in VOCCHG_DONE.
    m_CPTools.StoreCommandStatus(m_theLog, m_msgCom, CENTRAL_CMD_VOCCHG_ACK, 1);
    // Only 1 and 2 are accepted. A value of 3 writes nothing and is answered with the outcome 2.
    if (language == 1 || language == 2) {
        if (IModeAccess* mode = GetModeAccess()) mode->WriteVGLanguageInRegistry(language);
        setVoiceGuidanceStatusResponse(CENTRAL_CMD_VOICE_LANGUAGE, language);
        setCompletionResponse(CENTRAL_CMD_VOCCHG_DONE, 1);
    } else {
        m_trace->Warning("Cmd voice guidance, the command is not correctly performed", language, __FILE__, __LINE__);
        setCompletionResponse(CENTRAL_CMD_VOCCHG_DONE, 2);
    }
    return 0;
}

// Reads at most 15 bytes, refuses control characters, and posts the name as UTF-16.
int CCentralProxyKIV::TreatHostName(const STelecommand& command) {
    const std::string name = FieldText(reinterpret_cast<const char*>(command.value), kHostNameBytes);
    // A refused name posts no event, so the current host name stays as it is.
    if (HasControlCharacters(name)) {
        m_trace->Error("TreatReceivedMsg : host name with control characters refused", 0, __FILE__, __LINE__);
        return centralresult::kMissingArgument;
    }
    const std::u16string wide = platform::ToUtf16(name);
    // The size is given in bytes, two for each UTF-16 unit. A name of 10 plain letters fills 20
    // bytes, and the zero padding of the block ends the text.
    PostBlock(CENTRAL_EVT_SET_HOSTNAME, 2, wide.data(), wide.size() * sizeof(char16_t));
    m_trace->Info("TreatReceivedMsg : CENTRAL_EVT_SET_HOSTNAME event sent", 0, __FILE__, __LINE__);
    return 0;
}

// Passes the received settings on in one event, an entry for each, and copies the folders into the
// proxy's own configuration. The event is built first and posted last, after the configuration has
// changed.
int CCentralProxyKIV::TreatStationContext(const CKIVEvent& received) {
    m_trace->Info("TreatReceivedMsg : Set station context received ", 0, __FILE__, __LINE__);
    auto context = std::make_unique<StationContext>();
    std::memset(context.get(), 0, sizeof(StationContext));
    // Without its entry nothing is handed on: an all-zero context would wipe the servers and folders.
    if (received.GetData(msgcomtag::kStationContext, context.get(), sizeof(StationContext)) != 0) {
        m_trace->Error("TreatReceivedMsg : station context without its entry, ignored", 0, __FILE__, __LINE__);
        return centralresult::kMissingArgument;
    }
    // Each text field has the same size, so one limit serves them all, and a completely filled
    // field is still read within its bounds.
    const auto text = [](const char* field) { return FieldText(field, StationContext::kText); };
    const std::string station = text(context->stationName);
    const std::string ftpServer = text(context->ftpServer);
    const std::string login = text(context->ftpLogin);
    const std::string password = text(context->ftpPassword);
    const std::string ntp = text(context->ntpServer);
    const std::string upload = text(context->uploadFolder);
    const std::string eod = text(context->parameterFolder);

    CKIVEvent event(static_cast<std::uint32_t>(m_id), STATUS_EVENT);
    event.SetUserType(CENTRAL_EVT_SET_CTX);
    // Adds the text without a terminator, so a receiver must take its length from the entry's
    // size: "ab" gives 4 bytes, an empty text gives none.
    const auto add = [&](std::uint16_t tag, const std::string& value) {
        const std::u16string wide = platform::ToUtf16(value);
        event.AddData(tag, wide.data(), wide.size() * sizeof(char16_t));
    };
    // Takes a copy, so only the trace shows question marks; the event keeps the text as it was
    // received.
    const auto printable = [](std::string value) {
        for (char& c : value)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
        return value;
    };
    add(CENTRAL_CTX_STATION_NAME_TAG, station);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "StationName: %s, ", printable(station));
    event.AddData(CENTRAL_CTX_LOGICAL_NUMBER_TAG, &context->equipmentLogicalNumber, 4);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Logical Number : %d ",
                   static_cast<int>(context->equipmentLogicalNumber));
    add(CENTRAL_CTX_FTP_SERVER_NAME_TAG, ftpServer);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "FTP Server : %s ", printable(ftpServer));
    // The neighbouring fields are written to the trace, the password is not; keep it that way when
    // adding trace lines.
    add(CENTRAL_CTX_FTP_PASSWORD_TAG, password);
    add(CENTRAL_CTX_FTP_LOGIN_TAG, login);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "FTP Login : %s ", printable(login));
    // Folders with control characters are refused: the old ones stay and the event leaves them out.
    const bool foldersRefused = HasControlCharacters(eod) || HasControlCharacters(upload);
    // One decision governs both the event and the configuration below, so that subscribers and the
    // proxy keep the same folders. If either folder is refused, both are left out.
    if (!foldersRefused) {
        add(CENTRAL_CTX_EOD_FOLDER_TAG, eod);
        add(CENTRAL_CTX_UD_FOLDER_TAG, upload);
    }
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "EOD Folder : %s ", printable(eod));
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "UD Folder : %s ", printable(upload));
    add(CENTRAL_CTX_NTP_SERVER_NAME_TAG, ntp);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "NTP Server : %s ", printable(ntp));
    event.AddData(CENTRAL_CTX_STATION_REF_NUMBER_TAG, &context->stationReferenceNumber, 4);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Station reference Number : %ld ",
                   static_cast<long>(context->stationReferenceNumber));

    if (foldersRefused) {
        m_trace->Error("TreatReceivedMsg : station context folders with control characters refused", 0, __FILE__,
                       __LINE__);
    } else {
        std::u16string wide = platform::ToUtf16(eod);
        // Leaves room for the terminator: a path of kCentralPathChars or more is cut to
        // kCentralPathChars - 1 characters.
        wide.resize(std::min(wide.size(), kCentralPathChars - 1));
        // The whole field is cleared first, so a shorter path leaves no tail of the previous one
        // and always ends in a zero.
        std::fill(std::begin(m_config.SpsExchangeDownloadPath), std::end(m_config.SpsExchangeDownloadPath), u'\0');
        std::copy(wide.begin(), wide.end(), m_config.SpsExchangeDownloadPath);
        // The message brings no folder of its own for software, so it follows the download folder.
        std::copy_n(m_config.SpsExchangeDownloadPath, kCentralPathChars, m_config.SpsExchangeSoftwarePath);
        wide = platform::ToUtf16(upload);
        wide.resize(std::min(wide.size(), kCentralPathChars - 1));
        std::fill(std::begin(m_config.SpsExchangeUploadPath), std::end(m_config.SpsExchangeUploadPath), u'\0');
        std::copy(wide.begin(), wide.end(), m_config.SpsExchangeUploadPath);
        // Called once all three paths are in place, so the context never receives a mixture of old
        // and new folders.
        ConfigToContext();
    }
    // Posted even when the folders were refused, since the names, servers and numbers are still
    // wanted.
    Post(event);
    m_trace->Info("TreatReceivedMsg : CENTRAL_EVT_SET_CTX event sent", 0, __FILE__, __LINE__);
    return 0;
}

int CCentralProxyKIV::TreatKeyUpdate(const CKIVEvent& received) {
    m_trace->Info("TreatReceivedMsg : Update Key received :  ", 0, __FILE__, __LINE__);
    // A failed update is traced and ends here without an event. The result is still 0, because the
    // message itself was handled.
    if (received.GetStatus() != 0) {
        m_trace->Error("TreatReceivedMsg : Pb in Update Key  :  ", received.GetStatus(), __FILE__, __LINE__);
        return 0;
    }
    // Start at zero, so an entry that is absent shows as 0 in the trace and in the event.
    std::int32_t key[2] = {0, 0};
    received.GetLong(msgcomtag::kKeyType, key[0]);
    received.GetLong(msgcomtag::kKeyVersion, key[1]);
    m_trace->Info("TreatReceivedMsg : key type ", key[0], __FILE__, __LINE__);
    m_trace->Info("TreatReceivedMsg : key version ", key[1], __FILE__, __LINE__);
    // Type and version only: the key itself never leaves the message communication.
    PostBlock(CENTRAL_EVT_UPDATE_KEY, 22, key, sizeof key);
    return 0;
}

// Uses two bytes of the value: the first is stored and posted as the entry, the third becomes the
// status of the event. The receipt is stored before the event goes out.
int CCentralProxyKIV::TreatFpmModeCommand(const CKIVEvent& received) {
    auto message = std::make_unique<RMsgComMessage>();
    std::memset(message.get(), 0, sizeof(RMsgComMessage));
    received.GetData(msgcomtag::kMessage, message.get(), sizeof(RMsgComMessage));
    if (m_theLog) m_theLog->StoreDataReserved18(CENTRAL_CMD_FPMCHG, message->value[0], 0);
    m_CPTools.StoreCommandStatus(m_theLog, m_msgCom, CENTRAL_CMD_FPMCHG, 1);
    CKIVEvent event(static_cast<std::uint32_t>(m_id), STATUS_EVENT);
    event.SetUserType(CENTRAL_EVT_FPMCHG);
    event.SetStatus(message->value[2]);
    // The entry is two bytes long with the second fixed at 0, so a first byte of 3 is posted as 3,
    // 0.
    const std::uint8_t entry[2] = {message->value[0], 0};
    event.AddData(13, entry, sizeof entry);
    Post(event);
    m_trace->Info("TreatReceivedMsg : CENTRAL_EVT_FPMCHG event sent", 0, __FILE__, __LINE__);
    m_trace->Info("FPM_MODE_COMMAND event sent :", message->value[0], __FILE__, __LINE__);
    return 0;
}

// Answers the two stock commands from the log: reads the value kept under the command's name,
// stores it as a status record, sends that, and reports the outcome. No event is posted.
int CCentralProxyKIV::ExecuteTelecommand(int number, const CKIVEvent& received) {
    m_trace->Printf("ExecuteTelecommand() - start", number, __FILE__, __LINE__);
    // Held to the end, so that the record stored here and the message fetched for it are not
    // separated by another thread's store.
    platform::RecursiveGuard guard(m_lock);
    const bool stocks = number == 150;
    const std::int32_t command = stocks ? CENTRAL_CMD_STOCKS : CENTRAL_CMD_FSTOCK;
    const std::int32_t kind = stocks ? 86 : 87;
    // Number of bytes asked of the log: 8 for STOCKS, 180 for FSTOCK. The buffer below has room
    // for the larger one.
    const std::uint32_t size = stocks ? 8 : 180;
    auto message = std::make_unique<RMsgComMessage>();
    std::memset(message.get(), 0, sizeof(RMsgComMessage));
    received.GetData(msgcomtag::kMessage, message.get(), sizeof(RMsgComMessage));
    // Cut to the six characters that were matched, since this name is also the key for
    // GetTagValue; "STOCKS01" asks for "STOCKS".
    const std::string name = FieldText(message->name, 6);
    std::int16_t word = 0;
    std::memcpy(&word, message->value, sizeof word);
    // The receipt goes first, so the central system has it before the possibly failing work
    // begins.
    StoreAndAcknowledge(command, word);
    bool failed = false;
    if (!m_theLog) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       "In ExecuteTelecommand() - '%s' <=> m_theLog NULL Pointer !", name);
        failed = true;
    } else {
        auto record = std::make_unique<RStatusEvent>();
        std::uint32_t length = 0;
        std::array<std::uint8_t, 180> value{};
        if (m_theLog->GetTagValue(name.c_str(), size, &length, value.data(), false) != 0) {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                           "In ExecuteTelecommand() - '%s' <=> m_theLog->GetTagValue() failed !", name);
            failed = true;
        }
        // Goes with the member filled next: 86 with the ticket stock, 87 with the financial stock.
        // The two must change together.
        record->tagIndex = kind;
        if (stocks)
            std::memcpy(record->ticketStock, value.data(), sizeof record->ticketStock);
        else
            std::memcpy(&record->financialStock, value.data(), sizeof record->financialStock);
        // Sending depends on the store: if the record was not kept, the message step is skipped.
        if (m_theLog->StoreData(*record) != 0) {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                           "In ExecuteTelecommand() - '%s' <=> m_theLog->StoreData() failed !", name);
            failed = true;
        } else if (m_CPTools.GetMessageAndSendIt(m_theLog, m_msgCom) != 0) {
            m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                           "In ExecuteTelecommand() - '%s' <=> m_CPTools.GetMessageAndSendIt() failed !", name);
            failed = true;
        }
    }
    // Reached on each path, with or without a log, so a failure is answered with 2 instead of
    // silence.
    setCompletionResponse(command, failed ? 2 : 1);
    m_trace->Trace(CTrace::kPrintf, 0, __FILE__, __LINE__, "End of ExecuteTelecommand() - '%s'", name);
    return failed ? centralresult::kFileFailed : 0;
}

// Keeps settings such as the payment mode from changing in the middle of a sale. Without an
// application component there is no sale to protect, so the event goes out directly.
void CCentralProxyKIV::PostOrHold(const CKIVEvent& event) {
    ICentralSaleState* sale = FindComponent<ICentralSaleState>(APPLICATION_COMP);
    if (!sale) {
        m_trace->Error("TreatReceivedMsg : no application, the event goes at once", event.GetUserType(), __FILE__,
                       __LINE__);
        Post(event);
    } else if (sale->IsSaleInProgress()) {
        // Events leave in the order they were added, the oldest first.
        m_heldEvents.push_back(event);
        // Restarting the timer makes the delay count from the newest held event, so a series of
        // commands is released only after it has come to rest.
        m_heldTimer.Cancel();
        m_heldTimer.Start(sale->GetHeldEventDelay(), &CCentralProxyKIV::SendDelayEvent, this, false);
    } else {
        Post(event);
    }
}

// Releases one held event at each run and arms the timer for the next, which gives subscribers
// time between two changes.
void CCentralProxyKIV::SendDelayEvent(void* argument, std::uint32_t, std::uint32_t) {
    auto* proxy = static_cast<CCentralProxyKIV*>(argument);
    proxy->m_trace->Info("SendDelayEvent - begin", 0, __FILE__, __LINE__);
    ICentralSaleState* sale = FindComponent<ICentralSaleState>(APPLICATION_COMP);
    // Returning without arming the timer ends the chain; the next event that PostOrHold holds
    // starts it again.
    if (proxy->m_heldEvents.empty() || !sale) return;
    // A new sale may have begun since the last run. Nothing is posted then, and the check is
    // repeated after the delay the sale state gives.
    if (sale->IsSaleInProgress()) {
        proxy->m_heldTimer.Start(sale->GetHeldEventDelay(), &CCentralProxyKIV::SendDelayEvent, proxy, false);
        return;
    }
    // Removed only after posting. Appending to a deque leaves references to its elements valid, so
    // a handler may cause another event to be held meanwhile, but nothing may remove the front
    // during the call.
    proxy->Post(proxy->m_heldEvents.front());
    proxy->m_heldEvents.pop_front();
    // Armed even when the queue has just become empty. Three held events therefore take four runs:
    // three that post, 100 apart, and a last one that finds nothing and stops.
    proxy->m_heldTimer.Start(kHeldEventGap, &CCentralProxyKIV::SendDelayEvent, proxy, false);
}
