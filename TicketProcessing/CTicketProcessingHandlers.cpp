// The media operations on the component thread, the reader supervision and
// the black-listed medium report.
#include <cstring>
#include <exception>
#include <memory>

#include "Data/IParameters.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "Services/framework/ICardReader.h"
#include "Services/framework/IDispenser.h"
#include "TicketProcessing/CTicketProcessing.h"
#include "TicketProcessing/CTpTool.h"
#include "TicketProcessing/ITpCentralProxy.h"
#include "TicketProcessing/TpResultRecords.h"
#include "TpDll/ITpAutomaton.h"
#include "TpDll/TpBusinessDay.h"
#include "TpDll/TpCodes.h"
#include "TpDll/TpgContext.h"

namespace {

constexpr std::uint8_t kBlackListRefusal = 35;  // TPERR_BlackListTicket
// Transaction code that ReportBlackListed writes at byte 17 of the report.
constexpr std::uint8_t kBlackListTransaction = 9;
// Stands in for both the provider id and the operator code when no parameters component was
// resolved at activation.
constexpr int kDefaultProvider = 2;

// Names an operation code for the traces only. Codes with no case here, such as 15 to 18, give
// null, so callers go through OperationText instead of using the pointer directly.
const char* OperationName(int code) {
    switch (code) {
        case 0:
            return "Begin transaction";
        case 1:
            return "End transaction";
        case 2:
            return "Analysis";
        case 3:
            return "Adjustment";
        case 4:
            return "Get card information";
        case 5:
            return "Get card history";
        case 6:
            return "Build saleable product list";
        case 7:
            return "Get product parameters";
        case 8:
            return "Establish contract";
        case 9:
            return "Add contract";
        case 10:
            return "Create card";
        case 11:
            return "Create reserved card";
        case 12:
            return "Establish TPURSE";
        case 13:
            return "Establish SV Payment";
        case 14:
            return "Establish SV Credit";
        case 19:
            return "Encode card";
        default:
            return nullptr;
    }
}

// Gives a printable text for any code: 9 gives "Add contract", while 15, which has no name, gives
// "[15]Undefined".
std::string OperationText(int code) {
    const char* name = OperationName(code);
    return name ? std::string(name) : "[" + std::to_string(code) + "]Undefined";
}

// Packed UTC date (day, month, year - 1980) and time of day (seconds / 2, minutes, hours).
void PackUtc(std::time_t time, std::uint32_t& date, std::uint32_t& timeOfDay) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    // The day takes bits 0 to 4, the month bits 5 to 8 and the year from bit 9. tm_year counts
    // from 1900, so subtracting 80 gives the years since 1980. 15 March 2024 gives 15 + 3 * 32 +
    // 44 * 512 = 22639.
    date = static_cast<std::uint32_t>(utc.tm_mday | ((utc.tm_mon + 1) << 5) | ((utc.tm_year - 80) << 9)) & 0xFFFFu;
    // Seconds are halved to fit five bits, so odd seconds are lost. 13:45:30 gives 15 + 45 * 32 +
    // 13 * 2048 = 28079.
    timeOfDay = static_cast<std::uint32_t>((utc.tm_sec / 2) | (utc.tm_min << 5) | (utc.tm_hour << 11)) & 0xFFFFu;
}

// Formats a time for the traces in the machine's local time zone, unlike PackUtc, so the two can
// show different days around midnight.
std::string DateText(std::int32_t time, bool withTime) {
    const std::time_t t = time;
    std::tm local{};
    localtime_r(&t, &local);
    char text[96];
    if (withTime)
        std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", local.tm_mday, local.tm_mon + 1,
                      local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    else
        std::snprintf(text, sizeof text, "%02d/%02d/%04d", local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
    return text;
}

// Copies the request's input block into a record. The size comes from T, so each handler must pass
// the same record type that was queued for its operation. GetData reports success as 0, which
// becomes true here.
template <class T>
bool ReadInput(const CKIVEvent& request, T& input) {
    return request.GetData(kTpInputTag, &input, sizeof input) == 0;
}

}  // namespace

// Prepares the return event of an operation: the user type tells the receiver which operation
// ended and the status is 1 for success, 0 for failure. Nothing is sent here, so a handler can
// still attach its record before calling Finish.
CKIVEvent CTicketProcessing::Answer(ETpOperation operation, bool success) const {
    CKIVEvent answer(m_id, RETURN_EVENT);
    answer.SetUserType(operation);
    answer.SetStatus(success ? 1 : 0);
    return answer;
}

// Last step of a handler. The answer must be complete by now, because it is sent from here and the
// component counts as free again.
void CTicketProcessing::Finish(const char* handler, CKIVEvent& answer, std::int32_t requestNumber) {
    m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "%s - ActivateMacroFunction = FALSE", handler);
    // The flag is cleared before the answer goes out, so a receiver that reacts to the answer by
    // asking for its next operation does not find the component still marked as busy.
    m_macroRunning.store(false);
    SendEvent(answer);
    m_pTrace->Trace(CTrace::kDebug, requestNumber, __FILE__, __LINE__, "End of %s() - TPG ='%d'", handler,
                    requestNumber);
}

// Runs the queued operation that the event's user type names. Only events from the component
// itself are accepted; one from another source is traced as an error and dropped. The return value
// is 0 in every case, so failures reach the requester through the answer event alone.
int CTicketProcessing::OnAutoEvent(CKIVEvent& event) {
    const int code = event.GetUserType();
    m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "OnAutoEvent - START - Source: [%d] <=> UserType: [%d]%s",
                    static_cast<int>(event.GetSource()), code, OperationText(code));
    if (event.GetSource() != SELF_COMP) {
        m_pTrace->Error("OnAutoEvent()  - External Evt type not understood", 0, __FILE__, __LINE__);
    } else {
        try {
            switch (code) {
                case TP_OP_BEGIN: {
                    BeginRequest input;
                    const bool read = ReadInput(event, input);
                    if (read)
                        m_pTrace->Trace(CTrace::kDebug, input.reader, __FILE__, __LINE__,
                                        "TreatBeginUC - device [%d] test mode [%d]", static_cast<int>(input.reader),
                                        static_cast<int>(input.testMode));
                    // An unreadable input is passed on as a null request. TreatBeginUC then fails
                    // inside its own try block, which raises the alarm and still sends the failed
                    // answer.
                    TreatBeginUC(read ? &event : nullptr, input, true);
                    break;
                }
                case TP_OP_END:
                    TreatEndUC();
                    break;
                case TP_OP_ANALYSIS:
                    TreatMF_Analysis(event);
                    break;
                case TP_OP_CARD_INFORMATION:
                    TreatMF01_CardInformation(event);
                    break;
                case TP_OP_ADD_CONTRACT:
                    TreatMF05_AddContract(event);
                    break;
                case TP_OP_CREATE_CARD:
                    TreatMF11_CreateCard(event, true);
                    break;
                case TP_OP_CSC_INFORMATION:
                    TreatMF05_CSCInformation(event);
                    break;
                case TP_OP_CSC_CREATE_CARD:
                    // Same handler as the token creation, but with the library call switched off.
                    TreatMF11_CreateCard(event, false);
                    break;
                case TP_OP_CSC_ADD_CONTRACT:
                    TreatMF05_CSCAddContract(event);
                    break;
                default:
                    m_pTrace->Error("OnAutoEvent()  - Internal Evt type not understood", 0, __FILE__, __LINE__);
                    break;
            }
        } catch (...) {
            // Whatever a handler let through, the request it took still gets its answer.
            m_pTrace->Error("OnAutoEvent() - exception met", code, __FILE__, __LINE__);
            // The flag tells whether Finish has already run. If it is still set, the requester has
            // had no answer and gets a failed one without a data record; if it is clear, a second
            // answer for the same request is avoided.
            if (m_macroRunning.load()) {
                CKIVEvent reply = Answer(static_cast<ETpOperation>(code), false);
                Finish("OnAutoEvent", reply, 0);
            }
        }
    }
    m_pTrace->Debug("OnAutoEvent - END", 0, __FILE__, __LINE__);
    return 0;
}

// Return events need no action from this component, so they are only traced.
int CTicketProcessing::OnReturnEvent(CKIVEvent& event) {
    const int code = event.GetUserType();
    m_pTrace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "OnReturnEvent - START - Source:[%d] UserType:[%d]%s",
                    static_cast<int>(event.GetSource()), code, OperationText(code));
    m_pTrace->Debug("OnReturnEvent - END", 0, __FILE__, __LINE__);
    return 0;
}

// ---- begin and end ------------------------------------------------------------

void CTicketProcessing::PrepareContext(const BeginRequest& input) {
    TpgContext& context = m_data->Context;
    // The wipe removes everything the previous transaction left, including the pointers to the
    // work area and to the parameter files. Both therefore have to be set again after it and
    // before the library sees the context. The caller holds the library mutex, as the queries and
    // the automaton share this block.
    std::memset(&context, 0, sizeof context);
    context.MediaWorkArea = &m_data->WorkArea;
    m_eodFiles.Bind(context);
    const BeginInput& begin = m_beginInput;
    context.TpLibraryVersion = begin.TpLibraryVersion;
    // The clock is read once, so that the transaction time, its packed date and time and the end
    // of the business day all derive from the same instant, even when the call falls on midnight.
    const std::time_t now = platform::NowSeconds();
    context.TransactionTime = static_cast<std::int32_t>(now);
    PackUtc(now, context.TransactionDate, context.TransactionTimeOfDay);
    context.DeviceProviderId = begin.DeviceProviderId;
    context.ServiceProviderId = begin.ServiceProviderId;
    context.ApplicationOperatorCode = begin.ApplicationOperatorCode;
    context.EquipmentType = begin.EquipmentType;
    // Packs three values into one number: the serial number in the low 12 bits, the equipment type
    // in the next 4 and the operator code from bit 16. Serial 5, type 8 and operator 2 give 5 +
    // 32768 + 131072 = 163845. The masks keep a large value out of its neighbour's bits, so serial
    // 4097 counts as 1.
    context.EquipmentId = (begin.EquipmentSerialNumber & 0xFFFu) + (begin.EquipmentType & 0xFu) * 4096u +
                          begin.ApplicationOperatorCode * 65536u;
    context.MetroLine = begin.MetroLine;
    context.StationCode = begin.StationCode;
    context.StationCode2 = begin.StationCode;
    context.StationServiceProviderId = begin.ServiceProviderId;
    context.TestMode = input.testMode;
    context.EnableSamMac = m_settings.enableSamMac;
    context.IsEnableCheckSam = m_settings.isEnableCheckSam;
    // Without a parameters component the business-day calculation receives 0 as the configured
    // end.
    const std::time_t endValue = m_peers.parameters ? m_peers.parameters->Get_OWG_EndBusinessDay(0) : 0;
    context.EndOfBusinessDay = TpEndOfBusinessDay(now, endValue);
}

// Collects the equipment's identity, rebuilds the context and initialises the library, then
// refreshes the lists that the queries read. With answer false it does the same work without a
// request: no event is sent, the running flag is left alone, and the result shows only in the
// lists and the alarm.
void CTicketProcessing::TreatBeginUC(const CKIVEvent* request, const BeginRequest& input, bool answer) {
    CTrace& trace = *m_pTrace;
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "TreatBeginUC - START - Source: [%d] <=> UserType: [%d]%s",
                static_cast<int>(SELF_COMP), static_cast<int>(TP_OP_BEGIN), OperationText(TP_OP_BEGIN));
    bool success = false;
    try {
        // Thrown inside the try block on purpose, so that a missing input follows the same path as
        // a failing library: alarm raised, then a failed answer.
        if (answer && !request) throw std::runtime_error("no begin transaction input");
        IModeAccess* mode = GetModeAccess();
        IParameters* parameters = m_peers.parameters;
        BeginInput& begin = m_beginInput;
        // Resets all fields first, so nothing survives from an earlier begin. The library version
        // is not assigned below and keeps the record's default.
        begin = {};
        // Without mode access, the serial number, equipment type and station become 0. The casts
        // keep only the low bits: 16 for the serial number and 8 for the other two, so a station
        // id of 300 would arrive as 44.
        begin.EquipmentSerialNumber = static_cast<std::uint16_t>(mode ? mode->GetEquipmentSerialNumber() : 0);
        // The equipment type, not the machine type (1 or 2, the application's screens): the library builds
        // the saleable tokens only for the ticket vending machine's type 8.
        begin.EquipmentType = static_cast<std::uint8_t>(mode ? mode->GetEquipmentType() : 0);
        begin.StationCode = static_cast<std::uint8_t>(mode ? mode->GetStationId() : 0);
        const int provider = parameters ? parameters->GetServiceProviderID() : kDefaultProvider;
        begin.DeviceProviderId = static_cast<std::uint8_t>(provider);
        begin.ServiceProviderId = static_cast<std::uint8_t>(provider);
        begin.ApplicationOperatorCode =
            static_cast<std::uint8_t>(parameters ? parameters->GetOperatorCode() : kDefaultProvider);
        begin.MetroLine = static_cast<std::uint8_t>(m_settings.metroLine);
        trace.Debug("TP (Begin UC - Inputs)", 0, __FILE__, __LINE__);
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "TP Library version = %d", begin.TpLibraryVersion);
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Eqp serial Number = %d", begin.EquipmentSerialNumber);
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Eqp type = %d", begin.EquipmentType);
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Device Provider Id = %d", begin.DeviceProviderId);
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Service Provider Id = %d", begin.ServiceProviderId);
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Application Operator Code = %d",
                    begin.ApplicationOperatorCode);
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Current Metro Line = %d", begin.MetroLine);
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Current station code = %d", begin.StationCode);

        // Held to the end of the try block, since the context, the automaton and both lists are
        // used below. It is released before the alarm is signalled and the answer is sent.
        std::lock_guard library(m_libraryMutex);
        // Emptied before the library is called, so after a failed initialisation the queries find
        // no saleable token instead of the previous ones. The special tickets are replaced only on
        // success and otherwise keep their earlier content.
        m_saleableTokens.clear();
        PrepareContext(input);
        TpgContext& context = m_data->Context;
        trace.Debug("TreatBeginUC - call InitializeTP", 0, __FILE__, __LINE__);
        std::uint16_t resultCode = 0;
        success = m_automaton && m_automaton->InitializeTP(&context, &resultCode);
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "TreatBeginUC - InitializeTP returned = %d",
                    static_cast<int>(success));
        if (success) {
            // The count comes from the library, so it is capped at kTpSaleableTokens before it
            // drives the reads below.
            const unsigned count = std::min<unsigned>(context.SaleableTokenCount, kTpSaleableTokens);
            for (unsigned i = 0; i < count; ++i) {
                std::uint16_t token = 0;
                // Each token is a 16-bit value, so token 3 is read from bytes 6 and 7. The copy
                // works whatever the alignment of the array, and going through an unsigned type
                // keeps large values positive: 0xFFFF is stored as 65535, not -1.
                std::memcpy(&token, reinterpret_cast<const std::uint8_t*>(context.SaleableTokens) + 2 * i, 2);
                m_saleableTokens.push_back(token);
                trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "TreatBeginUC - Saleable Token = $%d",
                            static_cast<int>(token));
            }
            m_specialTickets = BuildSpecialTickets(context);
            if (count == 0)
                trace.Warning("TreatBeginUC - No saleable token were defined by the TT !", 0, __FILE__, __LINE__);
        }
    } catch (...) {
        trace.Error("TreatBeginUC - Error when executing TreatBeginUC", 0, __FILE__, __LINE__);
        success = false;
    }
    // Called after success as well as failure, so a good begin withdraws the alarm that an earlier
    // bad one raised. This also applies when no answer is wanted.
    SignalEodAlarm(!success, "TreatBeginUC - alarm TP_ALARM_EOD_ERROR is sent with state: %d");
    if (answer) {
        // The answer returns the request's own input to the requester, whatever the result.
        CKIVEvent reply = Answer(TP_OP_BEGIN, success);
        (void)reply.AddData(kTpBeginAnswerTag, &input, sizeof input);
        Finish("TreatBeginUC", reply, 0);
        trace.Debug("End of TreatBeginUC()", 0, __FILE__, __LINE__);
    }
}

// Ending a transaction involves no library call and cannot fail. The context keeps its content
// until the next begin wipes it.
void CTicketProcessing::TreatEndUC() {
    CKIVEvent reply = Answer(TP_OP_END, true);
    Finish("TreatEndUC", reply, 0);
}

// ---- card operations -------------------------------------------------------------

void CTicketProcessing::TreatMF_Analysis(const CKIVEvent& request) {
    std::int32_t requestNumber = 0;
    bool success = false;
    AnalysisRecord record;
    try {
        if (!ReadInput(request, requestNumber)) throw std::runtime_error("no input");
        std::lock_guard library(m_libraryMutex);
        TpgContext& context = m_data->Context;
        // The context is shared by all operations, so the card type is set again before this call
        // instead of relying on what the last one left.
        context.CardType = kTpCardUltralight;
        std::uint16_t resultCode = 0;
        bool ignored = false;
        success = m_automaton && m_automaton->Analysis(&context, &resultCode, &ignored);
        // Built even when the library reports a failure, so that the answer carries whatever the
        // context then holds. Only an exception leaves the record at its defaults.
        record = BuildAnalysisRecord(context);
    } catch (...) {
        m_pTrace->Error("TreatMF_Analysis - Error when executing TreatMF_Analysis", 0, __FILE__, __LINE__);
        success = false;
    }
    CKIVEvent reply = Answer(TP_OP_ANALYSIS, success);
    (void)reply.AddData(kTpAnalysisAnswerTag, &record, sizeof record);
    Finish("TreatMF_Analysis", reply, requestNumber);
}

// Traces a card record field by field after a card read or a contract. The final price and the
// write result are printed only when contract is true, so the card read passes 0 for the latter.
void CTicketProcessing::TraceCardBlock(const char* title, bool success, const CardInformationRecord& record,
                                       bool contract, std::uint32_t writeResult) {
    CTrace& trace = *m_pTrace;
    // Takes one value of any type, so each format string has to match the type passed with it;
    // that is why the small integer fields are cast to int for %d.
    const auto line = [&trace](const char* format, auto value) {
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, format, value);
    };
    trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "%s %s", title, success ? "Process successfull" : "Error");
    line("Serial Number LSB = %u", record.serialNumberLsb);
    line("Serial Number MSB = %u", record.serialNumberMsb);
    line("Card Type = %d", static_cast<int>(record.cardType));
    line("Token To Capture = %s", record.tokenToCapture ? "Yes" : "No");
    line("Agent Number = %d", static_cast<int>(record.agentNumber));
    line("Agent Type = %d", static_cast<int>(record.agentType));
    line("CardIssuingStatus = %d", static_cast<int>(record.issuingStatus));
    line("CardIssuingDate = %s", DateText(record.issuingDate, true));
    line("CardExpiryDate = %s", DateText(record.expiryDate, true));
    line("Test = %d", static_cast<int>(record.testFlag));
    line("Blocked = %d", static_cast<int>(record.blockedFlag));
    line("Fare Value = %u", record.fareValue);
    line("Product type = %u", record.productType);
    line("Operator code = %d", static_cast<int>(record.operatorCode));
    line("Sequence Nb = %u", record.sequenceNumber);
    line("TMO = %d", static_cast<int>(record.testEntryExit));
    line("EXBit = %d", static_cast<int>(record.entryExit));
    line("EXStation = %d", static_cast<int>(record.stationZone));
    line("TransactionDate = %s", DateText(record.transactionDate, false));
    if (contract) {
        line("Final Price = %u", record.finalPrice);
        line("WriteResult = %u", writeResult);
    }
}

// Reads the token at the requested reader and answers with its record. A black-listed token is
// also marked on the medium, unless it already is, and reported to the central system. All
// failures end in an answer with status 0.
void CTicketProcessing::TreatMF01_CardInformation(const CKIVEvent& request) {
    CTrace& trace = *m_pTrace;
    trace.Debug("Start Get CardInformation!", 0, __FILE__, __LINE__);
    CardRequest input;
    CardInformationRecord record;
    bool success = false;
    try {
        if (!ReadInput(request, input)) throw std::runtime_error("no input");
        // Has to come before the library mutex is taken: it takes the component's lock to store
        // the settings, and that lock comes first in the locking order. Swapping the two steps
        // could deadlock with a thread that takes them in the right order.
        UpdateRWConfig(input.reader);
        trace.Debug("In Get CardInformation - UpdateRWConfig finish!", 0, __FILE__, __LINE__);
        std::lock_guard library(m_libraryMutex);
        bool checked = true;
        // A request with a flag set wants the card checked before it is read. If the check fails,
        // the read, the supervision changes and the serial number update are all skipped, and the
        // answer carries an empty record with status 0.
        if (input.flag != 0) {
            trace.Debug("In Get CardInformation - Start ForceCheckCard!", 0, __FILE__, __LINE__);
            // The check goes to the selected reader: select the request's one first.
            if (m_tool) m_tool->SelectReader(input.reader);
            checked = m_automaton && m_automaton->ForceCheckCard();
            if (!checked) trace.Error("In Get CardInformation - ForceCheckCard failed!", 0, __FILE__, __LINE__);
        }
        if (checked) {
            // Besides stopping the supervision for the exchange, this selects the reader in the
            // tool and applies the settings just read, so it has to precede the library call.
            StopReaderSupervision(input.reader, m_settings.simulateTokenRead);
            TpgContext& context = m_data->Context;
            context.CardType = kTpCardUltralight;
            std::uint16_t resultCode = 0;
            bool tokenRead = false;
            success = m_automaton && m_automaton->CardInformation(&context, &resultCode, &tokenRead);
            // Taken before any black-list write, so both the answer and the report show the token
            // as it was read, with the blocked flag still 0 even if the bit is written below.
            record = BuildCardRecord(context, input.reader);
            record.tokenRead = tokenRead ? 1 : 0;
            TraceCardBlock("TP ( - CARD INFORMATION - Token - )", success, record, false, 0);
            // Only a successful read replaces the remembered serial number; after a failed one the
            // getters still return the previous card's.
            if (success) SetCardSerialNumber(record.serialNumberLsb, record.serialNumberMsb);
            // The refusal code is tested whatever the read returned. When the bit has to be
            // written, the result of that write replaces success, so the answer then tells whether
            // the marking worked; when the bit is already set, the read's own result stands.
            if (record.refuseCode == kBlackListRefusal) {
                trace.Error("Ticket is BLACK LISTED !", 0, __FILE__, __LINE__);
                if (record.blockedFlag != 0) {
                    trace.Warning("Ticket Black Listed bit is already set !", 0, __FILE__, __LINE__);
                } else {
                    trace.Debug("Writing black listed bit on ticket!", 0, __FILE__, __LINE__);
                    // The write has its own try block so that an exception here does not skip the
                    // report to the central system or the restart of the supervision below.
                    try {
                        bool written = false;
                        success = m_automaton->AddContract(&context, &resultCode, &written, true);
                    } catch (...) {
                        trace.Warning("Error while writting black list bit !", 0, __FILE__, __LINE__);
                        success = false;
                    }
                }
                ReportBlackListed(record);
            }
            StartReaderSupervision(input.reader);
        }
    } catch (...) {
        trace.Error("TreatMF01_CardInformation - Error when executing TreatMF01_CardInformation", 0, __FILE__,
                    __LINE__);
        success = false;
    }
    CKIVEvent reply = Answer(TP_OP_CARD_INFORMATION, success);
    (void)reply.AddData(kTpCardAnswerTag, &record, sizeof record);
    Finish("TreatMF01_CardInformation", reply, input.requestNumber);
}

// Sends the central system a transaction report for the black-listed token, followed by a status
// change. The caller must hold the library mutex, because the list code is read from the shared
// context. Without a central proxy the report is dropped with a warning.
void CTicketProcessing::ReportBlackListed(const CardInformationRecord& record) {
    ITpCentralProxy* proxy = m_peers.centralProxy;
    if (!proxy) {
        m_pTrace->Warning("Black listed medium not reported: no central proxy", 0, __FILE__, __LINE__);
        return;
    }
    STransactionReport report;
    std::memset(&report, 0, sizeof report);
    auto* bytes = reinterpret_cast<std::uint8_t*>(&report);
    // Copies a value to a byte offset of the report, which needs no alignment. The argument's type
    // decides how many bytes are written, so the casts below matter: the product type as 16 bits
    // fills bytes 27 and 28, and the sequence number follows at 29. A wider type would spill into
    // the next field. Bytes that no call fills stay zero from the memset.
    const auto put = [bytes](std::size_t offset, auto value) { std::memcpy(bytes + offset, &value, sizeof value); };
    put(0, std::uint32_t{1});
    put(17, kBlackListTransaction);
    put(18, record.serialNumberMsb);
    put(22, record.serialNumberLsb);
    put(26, record.testFlag);
    put(27, static_cast<std::uint16_t>(record.productType));
    put(29, record.sequenceNumber);
    put(33, static_cast<std::uint8_t>(record.operatorCode));
    put(34, static_cast<std::uint16_t>(m_data->Context.ListCode));
    IModeAccess* mode = GetModeAccess();
    put(36, static_cast<std::uint8_t>(mode ? mode->GetStationId() : 0));
    put(37, record.agentNumber);
    put(39, record.agentType);
    proxy->setTransactionEvent(report);
    // The event is passed by reference and freed when this function returns.
    auto status = std::make_unique<RStatusEvent>();
    status->tagIndex = kTpBlackListedStatus;
    status->value = 1;
    proxy->setStatusChangeEvent(kTpBlackListedStatus, *status);
}

// Makes no library call. It refreshes the settings, then stops and restarts the supervision, which
// also leaves the tool set to this reader, and answers with a default record.
void CTicketProcessing::TreatMF05_CSCInformation(const CKIVEvent& request) {
    CardRequest input;
    bool success = true;
    try {
        if (ReadInput(request, input)) {
            UpdateRWConfig(input.reader);
            StopReaderSupervision(input.reader, m_settings.simulateTokenRead);
            StartReaderSupervision(input.reader);
        }
    } catch (...) {
        m_pTrace->Error("TreatMF05_CSCInformation - Error when executing TreatMF05_CSCInformation", 0, __FILE__,
                        __LINE__);
        success = false;
    }
    const CardInformationRecord record;
    CKIVEvent reply = Answer(TP_OP_CSC_INFORMATION, success);
    (void)reply.AddData(kTpCardAnswerTag, &record, sizeof record);
    Finish("TreatMF05_CSCInformation", reply, input.requestNumber);
}

// Serves both creation operations. Each loads the sale data into the context; only with runLibrary
// does the automaton then create the card. The handler does not select a reader or touch its
// supervision.
void CTicketProcessing::TreatMF11_CreateCard(const CKIVEvent& request, bool runLibrary) {
    CTrace& trace = *m_pTrace;
    const char* handler = runLibrary ? "TreatMF11_CreateCard" : "TreatMF11_CSCCreateCard";
    CreateCardRequest input;
    // Without the library call nothing below would set the result, so it starts as true in that
    // case. An unreadable request still turns it to false through the catch block.
    bool success = !runLibrary;
    try {
        if (!ReadInput(request, input)) throw std::runtime_error("no input");
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "before try .FareProduct %d",
                    static_cast<int>(input.fareProduct));
        std::lock_guard library(m_libraryMutex);
        TpgContext& context = m_data->Context;
        // The context is wiped only by a begin, so each creation overwrites all of these sale
        // fields to keep the previous sale's values out of this one.
        context.SaleFareProduct = input.fareProduct;
        context.SalePrice = input.salePrice;
        context.FinalPrice = input.finalPrice;
        context.SaleTestCard = input.testCard;
        context.TmoMode = 0;
        context.RequestRejectCode = input.rejectCode;
        if (runLibrary) {
            std::uint16_t resultCode = 0;
            success = m_automaton && m_automaton->CreateCard(&context, &resultCode);
        }
        trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "TP ( -CREATE CARD Output- Token - ) %s",
                    success ? "Process successfull" : "Process Ko");
        if (success) {
            trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Amount = %d", static_cast<int>(context.SaleAmount));
            trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "FPSalePrice = %d", static_cast<int>(context.SalePrice));
            trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "TestCard = %d", static_cast<int>(context.SaleTestCard));
            trace.Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "TMOMode = %d", static_cast<int>(context.TmoMode));
        }
    } catch (...) {
        trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "%s - Error when executing %s", handler, handler);
        success = false;
    }
    CKIVEvent reply = Answer(runLibrary ? TP_OP_CREATE_CARD : TP_OP_CSC_CREATE_CARD, success);
    Finish(handler, reply, 0);
}

// Writes the contract through the library and answers with the contract record. It sets no context
// field itself, so the call works on what the begin and the operations since then have left there.
void CTicketProcessing::TreatMF05_AddContract(const CKIVEvent& request) {
    CardRequest input;
    ContractRecord record;
    bool success = false;
    try {
        if (!ReadInput(request, input)) throw std::runtime_error("no input");
        // Taken before the library mutex to respect the locking order, as in the card read.
        UpdateRWConfig(input.reader);
        std::lock_guard library(m_libraryMutex);
        // Uses the write simulation setting where the card read uses the read one, so the two can
        // be simulated independently.
        StopReaderSupervision(input.reader, m_settings.simulateTokenWrite);
        TpgContext& context = m_data->Context;
        std::uint16_t resultCode = 0;
        bool written = false;
        success = m_automaton && m_automaton->AddContract(&context, &resultCode, &written, false);
        // The library's written flag goes into the record as 1 or 0, separately from the answer's
        // status, so the requester can tell the two apart.
        record = BuildContractRecord(context, input.reader, written ? 1 : 0);
        TraceCardBlock("TP (AddContract Output)", success, record.card, true, record.writeResult);
        StartReaderSupervision(input.reader);
    } catch (...) {
        m_pTrace->Error("TreatMF05_AddContract - Error when executing TreatMF05_AddContract", 0, __FILE__, __LINE__);
        success = false;
    }
    CKIVEvent reply = Answer(TP_OP_ADD_CONTRACT, success);
    (void)reply.AddData(kTpContractAnswerTag, &record, sizeof record);
    Finish("TreatMF05_AddContract", reply, input.requestNumber);
}

// Builds its record from the current context with a write result of 1 and calls neither the
// library nor a reader.
void CTicketProcessing::TreatMF05_CSCAddContract(const CKIVEvent& request) {
    CardRequest input;
    (void)ReadInput(request, input);
    ContractRecord record;
    bool success = true;
    try {
        {
            // The inner block limits the mutex to the use of the context; the tracing below works
            // on the copied record.
            std::lock_guard library(m_libraryMutex);
            record = BuildContractRecord(m_data->Context, input.reader, 1);
        }
        TraceCardBlock("TP (AddContract Output)", true, record.card, true, record.writeResult);
    } catch (...) {
        m_pTrace->Error("TreatMF05_CSCAddContract - Error when executing TreatMF05_CSCAddContract", 0, __FILE__,
                        __LINE__);
        success = false;
    }
    CKIVEvent reply = Answer(TP_OP_CSC_ADD_CONTRACT, success);
    (void)reply.AddData(kTpContractAnswerTag, &record, sizeof record);
    Finish("TreatMF05_CSCAddContract", reply, input.requestNumber);
}

// ---- readers -------------------------------------------------------------------------

void CTicketProcessing::StartReaderSupervision(std::int32_t reader) {
    // An absent reader is treated like one that refuses: the error is traced and the operation
    // goes on. Readers other than these two need no action here.
    if (reader == FRONT_READER_COMP) {
        if (!m_peers.frontReader || m_peers.frontReader->StartSupervision() != 0)
            m_pTrace->Error("Error while Starting FRONT_READER_COMP Supervision", 0, __FILE__, __LINE__);
    } else if (reader == CST_DISPENSER_COMP) {
        if (!m_peers.tokenDispenser || m_peers.tokenDispenser->StartSupervision() != 0)
            m_pTrace->Error("Error while Starting CST_DISPENSER_COMP Supervision", 0, __FILE__, __LINE__);
    }
}

// Stops the supervision of the reader, then prepares the tool for the exchange. A stop that fails
// is only traced, and the tool is set up all the same. The simulation argument lets the caller
// choose between the read and the write setting.
void CTicketProcessing::StopReaderSupervision(std::int32_t reader, bool simulation) {
    CTrace& trace = *m_pTrace;
    switch (reader) {
        case FRONT_READER_COMP:
            if (!m_peers.frontReader || m_peers.frontReader->StopSupervision() != 0)
                trace.Error("Error while Stopping FRONT_READER_COMP Supervision", 0, __FILE__, __LINE__);
            break;
        case CST_DISPENSER_COMP:
            if (!m_peers.tokenDispenser || m_peers.tokenDispenser->StopSupervision() != 0)
                trace.Error("Error while Stopping CST_DISPENSER_COMP Supervision", 0, __FILE__, __LINE__);
            break;
        case CSC_DISPENSER_COMP:
            if (!m_peers.cardDispenser || m_peers.cardDispenser->StopSupervision() != 0)
                trace.Error("Error while Stopping CSC_DISPENSER_COMP Supervision", 0, __FILE__, __LINE__);
            break;
        case CSC_RECEIVER_COMP:
            if (!m_peers.cardReceiver || m_peers.cardReceiver->StopSupervision() != 0)
                trace.Error("Error while Stopping CSC_DISPENSER_COMP Supervision", 0, __FILE__, __LINE__);
            break;
        default:
            break;
    }
    if (!m_tool) return;
    // The tool keeps its state between operations, so the reader and all modes are set each time
    // rather than only when they change.
    m_tool->SelectReader(reader);
    m_tool->SetTokenSimulation(simulation);
    m_tool->SetCleanToken(m_settings.cleanToken);
    m_tool->SetTokenWritingReading(m_settings.tokenWritingReading);
    // The simulation file depends on the reader: the front reader works with the agent token file,
    // the dispenser with the sale token file. Without simulation the file name is left untouched.
    if (simulation && reader == FRONT_READER_COMP) m_tool->SetSimulationFileName(m_settings.agentTokenFile.c_str());
    if (simulation && reader == CST_DISPENSER_COMP) m_tool->SetSimulationFileName(m_settings.saleTokenFile.c_str());
}

// Reads the token settings again before a card operation, so it works with the current values
// without a full reload. It must be called without the library mutex, since it takes the
// component's lock at the end.
void CTicketProcessing::UpdateRWConfig(std::int32_t reader) {
    const CIniFile ini(kSettingsName);
    // Read on this thread, the only one that writes them; the queries read them under the lock.
    TpSettings s = m_settings;
    // One variable serves all the integer keys; each call passes its own default, 0 for the
    // simulation and cleaning switches and 1 for writing and reading.
    int value = 0;
    ini.GetIntKey(kSectionName, "EnableSimulationTokenRead", value, 0);
    s.simulateTokenRead = value != 0;
    ini.GetIntKey(kSectionName, "EnableSimulationTokenWrite", value, 0);
    s.simulateTokenWrite = value != 0;
    ini.GetKey(kSectionName, "FileNameForSaleToken", s.saleTokenFile, kDefaultSimulationFile);
    ini.GetKey(kSectionName, "FileNameForAgentToken", s.agentTokenFile, kDefaultSimulationFile);
    ini.GetIntKey(kSectionName, "EnableCleanToken", value, 0);
    s.cleanToken = value != 0;
    // For the front reader, writing and reading stay on whatever the settings file says; the key
    // applies to the other readers only.
    if (reader == FRONT_READER_COMP) {
        s.tokenWritingReading = true;
    } else {
        ini.GetIntKey(kSectionName, "EnableTokenWritingReading", value, 1);
        s.tokenWritingReading = value != 0;
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Writing/Reading on token = %d", value != 0);
    }
    // The new settings are built in a local copy and the lock is held only for the final
    // assignment. Queries are thus not held up by the file access and never see a half-updated
    // set.
    std::lock_guard<CThreadedComponent> guard(*this);
    m_settings = std::move(s);
}
