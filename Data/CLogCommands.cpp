// The log component's commands to itself, its event handlers and the
// periodic generation timers.
#include "Data/CLog.h"

#include <cstring>

#include "Data/LogDueDate.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"

namespace {
// This 14 is a data tag inside the event, while the 14 of kBoxInserted is a user type. The two
// numberings are separate and may change independently.
constexpr std::uint16_t kBoxRecordTag = 14;
constexpr std::size_t kBoxRecordSize = 912;
constexpr std::int16_t kBoxInserted = 14;
constexpr std::int16_t kBoxExtracted = 15;
constexpr std::int16_t kHopperInserted = 25;
constexpr std::int16_t kProxyStatus = 20;
constexpr std::uint16_t kProxyStatusTag = 4;

// Translates a command number from 0 to 9 into the user type that HandleCommand switches on. The
// order is not straight: 4 gives 5, 5 gives 4, 7 gives 9 and 8 gives 10. A number outside the
// range gives LOG_EVT_KO.
int CommandCode(int command) {
    static constexpr int kCodes[] = {0, 1, 2, 3, 5, 4, 6, 9, 10, 11};
    return (command >= 0 && command <= 9) ? kCodes[command] : LOG_EVT_KO;
}
}  // namespace

// Wraps the command in an event from the log to itself and passes it to OnEvent, so that it is
// treated like a command that arrived as an event.
void CLog::SetLogCommandSend(int command, std::int32_t value) {
    // A standalone log has its value forced to 0, which HandleSendCommand takes as "go", whatever
    // the caller asked for.
    if (m_standalone) {
        value = 0;
        m_pTrace->Info("LOG_COMMAND_SEND_GO : Log Periodical creation renewed", 0, __FILE__, __LINE__);
    }
    CKIVEvent event(LOG_COMP, AUTO_EVENT);
    event.SetUserType(static_cast<std::int16_t>(CommandCode(command)));
    event.AddLong(kCommandValueTag, value);
    OnEvent(event);
}

// Sorts by source: LOG_COMP events are the log's own commands, while RORORODUZ_COMP events may ask
// for a new file. Other sources are traced and answered with 0.
int CLog::OnAutoEvent(CKIVEvent& event) {
    switch (event.GetSource()) {
        case LOG_COMP:
            return HandleCommand(event);
        case RORORODUZ_COMP:
            return ProcessRororoduzAutoEvents(event);
        default:
            m_pTrace->Warning("CLog::OnAutoEvent - An UnSubscribe AutoEvent has been received", event.GetSource(),
                              __FILE__, __LINE__);
            return 0;
    }
}

int CLog::OnReturnEvent(CKIVEvent& event) {
    if (event.GetSource() == CST_DISPENSER_COMP) return ProcessTokenDispenserReturnEvents(event);
    m_pTrace->Warning("OnReturnEvent - An UnSubscribe ReturnEvent has been received", event.GetSource(), __FILE__,
                      __LINE__);
    return 0;
}

int CLog::OnStatus(CKIVEvent& event) {
    if (event.GetSource() == CENTRAL_PROXY_COMP && event.GetUserType() == kProxyStatus) {
        std::int32_t value = 0;
        event.GetLong(kProxyStatusTag, value);
    }
    return 0;
}

int CLog::OnTimer(CKIVEvent& event) {
    const int id = event.GetUserType();
    // Timer numbers start at 1 and data types at 0, so timer 1 serves index 0 and timer kDataTypes
    // the last one.
    if (id < 1 || id > kDataTypes) {
        m_pTrace->Error("OnTimer() - The timer is unknown (cf arg for timer ID).", id, __FILE__, __LINE__);
        return 0;
    }
    return ExecLogTimer(id - 1);
}

// Runs one command and answers it with an event. Unless a case changes them, the answer repeats
// the command's code and carries the component's current status. The return value is 0 in all
// cases, so the outcome has to be read from the answer.
int CLog::HandleCommand(CKIVEvent& event) {
    const int code = event.GetUserType();
    std::int32_t value = 0;
    event.GetLong(kCommandValueTag, value);
    CKIVEvent answer(LOG_COMP, AUTO_EVENT);
    std::int16_t userType = static_cast<std::int16_t>(code);
    int status = m_componentStatus.load();
    switch (code) {
        case 0:
            m_pTrace->Info("CONFIG", 0, __FILE__, __LINE__);
            break;
        case 1:
            m_pTrace->Info("START", 0, __FILE__, __LINE__);
            // Starting does not begin the periodic files. Clearing the flag puts the log in the
            // state where HandleSendCommand accepts a "go", and ExecLogTimer arms no timer until
            // then.
            m_logStateSend.store(false);
            m_componentState.store(1);
            break;
        case 2:
            // Stopping is the mode manager's: the thread cannot join itself.
            m_pTrace->Info("STOP", 0, __FILE__, __LINE__);
            m_componentState.store(7);
            status = 0;
            break;
        case 3:
            m_pTrace->Info("LOG_EVT_SEND", value, __FILE__, __LINE__);
            HandleSendCommand(value);
            m_lastCommand = 3;
            break;
        case 4:
            m_pTrace->Info("STATUS", 0, __FILE__, __LINE__);
            break;
        case 5:
            m_pTrace->Info("AUTO_TEST", 0, __FILE__, __LINE__);
            status = kNothingDone;
            break;
        // No file is looked for here: the answer has its own user type, the status kNothingDone
        // and an empty file name. The last command is noted as 8, not as the code 6.
        case 6:
            m_pTrace->Info("GET_FILE", 0, __FILE__, __LINE__);
            m_lastCommand = 8;
            userType = LOG_EVT_GET_FILE_BY_SPS_ON_CRITERIA;
            status = kNothingDone;
            answer.AddStdWString(kFileNameTag, u"");
            break;
        case 9:
            m_pTrace->Info("ACCOUNT_DAY", 0, __FILE__, __LINE__);
            m_lastCommand = 9;
            break;
        case 10:
            m_pTrace->Info("LOG_EVT_FILE_SHIFT", 0, __FILE__, __LINE__);
            // The one case whose status comes from the work itself instead of from the component.
            status = HandleFileShift(event);
            m_lastCommand = 10;
            break;
        case 13:
            m_pTrace->Info("MANUALLY_CHECKOUT", 0, __FILE__, __LINE__);
            m_lastCommand = 13;
            break;
        // An unknown code is still answered, with LOG_EVT_KO as user type, and the last command
        // stays as it was.
        default:
            m_pTrace->Warning("LogFile type KO", code, __FILE__, __LINE__);
            userType = LOG_EVT_KO;
            break;
    }
    answer.SetUserType(userType);
    answer.SetStatus(static_cast<std::int16_t>(status));
    SendEvent(answer);
    return 0;
}

// Value 0 starts the periodic files, 1 stops them and 2 restarts them. Start is accepted while
// stopped, stop and restart while running. Anything else, a second start included, changes nothing
// and is traced as unknown.
int CLog::HandleSendCommand(std::int32_t value) {
    const bool sending = m_logStateSend.load();
    if (value == 0 && !sending) {
        m_pTrace->Info("LOG_CMD_SEND GO : Log Periodical creation renewed", 0, __FILE__, __LINE__);
        // The flag must be set before the loop, because ExecLogTimer reads it and would otherwise
        // arm no timer.
        m_logStateSend.store(true);
        for (int i = 0; i < kDataTypes; ++i) ExecLogTimer(i);
    } else if (value == 1 && sending) {
        m_pTrace->Info("LOG_CMD_SEND STOP : Log Periodical creation stoppped", 0, __FILE__, __LINE__);
        for (int i = 0; i < kDataTypes; ++i) {
            if (m_timers[static_cast<std::size_t>(i)]) m_timers[static_cast<std::size_t>(i)]->Disarm();
            // A due date of 0 marks the data type as not scheduled, so the next ExecLogTimer
            // stores a new date without producing a file.
            m_nextDueDates[static_cast<std::size_t>(i)] = 0;
        }
        m_logStateSend.store(false);
    } else if (value == 2 && sending) {
        m_pTrace->Info("LOG_CMD_SEND LOG_COMMAND_SEND_RESTART", 0, __FILE__, __LINE__);
        for (int i = 0; i < kDataTypes; ++i) {
            if (m_timers[static_cast<std::size_t>(i)]) m_timers[static_cast<std::size_t>(i)]->Disarm();
            // Zeroed before the call for the same reason: a restart plans the next date but does
            // not close a file at once.
            m_nextDueDates[static_cast<std::size_t>(i)] = 0;
            ExecLogTimer(i);
        }
    } else {
        m_pTrace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "LOG_EVT_SEND [%d] type unknown", value);
    }
    return 0;
}

// Closes the current file of each data type as at the end of the day and announces every file
// obtained with its own LOG_EVT_NEW_FILE event. The returned status is that of the last data type
// and goes into the command's answer.
int CLog::HandleFileShift(const CKIVEvent& event) {
    std::uint16_t value = 0;
    event.GetUShort(kCommandValueTag, value);
    // Tested before the value, so a stopped log answers 3 even to a value it would refuse.
    if (!m_logStateSend.load()) return 3;
    if (value > 1) {
        m_pTrace->Warning("CMD_FILE_SHIFT Command ? ", value, __FILE__, __LINE__);
        return kNothingDone;
    }
    m_pTrace->Info("CMD_FILE_SHIFT", 0, __FILE__, __LINE__);
    int status = 0;
    for (int i = 0; i < kDataTypes; ++i) {
        char16_t name[260] = {};
        status = GetFile(i, GetCriterionCode(LogFileCreationEvent_EndOfDay), name);
        if (status == 0) {
            CKIVEvent newFile(LOG_COMP, AUTO_EVENT);
            newFile.SetUserType(LOG_EVT_NEW_FILE);
            newFile.SetStatus(0);
            newFile.AddWString(kFileNameTag, name);
            SendEvent(newFile);
        }
    }
    return status;
}

// One pass for a data type, run from its timer and from the start and restart commands. It plans
// the next date, arms the timer again, then asks for the periodic file if a date had already been
// planned. The return value is kNothingDone in all cases.
int CLog::ExecLogTimer(int dataTypeIndex) {
    if (dataTypeIndex < 0 || dataTypeIndex >= kDataTypes) return kNothingDone;
    const auto i = static_cast<std::size_t>(dataTypeIndex);
    const int period = m_periods[i];
    // Worked on as a copy: the stored date must keep its old value until the end, where it decides
    // whether a file is due.
    std::time_t due = m_nextDueDates[i];
    const int delay = ComputeNextDueDate(period, platform::NowSeconds(), due);
    CTimer* const timer = m_timers[i].get();
    // Disarmed whatever follows, so an earlier setting cannot fire beside the new one, or after
    // the period became 0.
    if (timer) timer->Disarm();
    const bool sending = m_logStateSend.load();
    if (delay != 0 && period != 0) {
        if (sending) {
            // The delay in seconds is multiplied by 1000, so one hour becomes 3600000. The 32-bit
            // product holds up to 4294967 seconds, a little more than 49 days. A missing timer is
            // reported like a failed one.
            if (!timer || timer->Arm(static_cast<std::uint32_t>(delay) * 1000u, false) != 0) {
                m_pTrace->Error("In ExecLogTimer() - Error in timer execution (cf arg for data id", dataTypeIndex,
                                __FILE__, __LINE__);
            }
        } else {
            m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                            "ExecLogTimer No timer activation, state stop Index %d", dataTypeIndex);
        }
    } else if (period == 0) {
        m_pTrace->Warning("Timer duration is 0, then file won't be generated ! (fileType is in arg)", dataTypeIndex,
                          __FILE__, __LINE__);
    }
    // On the first pass the stored date is 0: it is only filled in and no file is made. On the
    // next pass it is set, so the file is requested and the date moves on. While sending is
    // stopped, a date already set is left unchanged.
    if (sending && m_nextDueDates[i] != 0) {
        SLogFileRequest request;
        request.dataTypeIndex = dataTypeIndex;
        request.criterion = LogFileCreationEvent_Periodical;
        GetLogFile(request);
        m_nextDueDates[i] = due;
    } else if (m_nextDueDates[i] == 0) {
        m_nextDueDates[i] = due;
    }
    return kNothingDone;
}

// The request is fixed to data type index 1, the one PutCurrentAR writes to. The name goes into a
// local buffer and is dropped on return.
void CLog::AskFileForCriterion(int criterion) {
    char16_t name[260] = {};
    SLogFileRequest request;
    request.dataTypeIndex = 1;
    request.criterion = criterion;
    request.nameBuffer = name;
    GetLogFile(request);
}

int CLog::ProcessRororoduzAutoEvents(const CKIVEvent& event) {
    const std::int16_t userType = event.GetUserType();
    if (userType != kBoxInserted && userType != kBoxExtracted) {
        m_pTrace->Warning("CLog::ProcessRororoduzAutoEvents - unhandled Rororoduz auto event", userType, __FILE__,
                          __LINE__);
        return kNothingDone;
    }
    // Zeroed first, so if no record is copied in, the kind below reads as 0.
    std::uint8_t box[kBoxRecordSize] = {};
    event.GetData(kBoxRecordTag, box, sizeof box);
    std::uint32_t kind = 0;
    // The kind is four bytes at offset 8, in the machine's own byte order. It is copied out
    // because a byte array gives no alignment guarantee for a 32-bit read.
    std::memcpy(&kind, box + 8, sizeof kind);
    // Kind 1 is a coin box and kind 2 a banknote box. Another kind still leads to a file, under
    // the MaxRecord criterion.
    int criterion = LogFileCreationEvent_MaxRecord;
    if (userType == kBoxInserted) {
        if (kind == 1) criterion = LogFileCreationEvent_CoinBoxInsertion;
        if (kind == 2) criterion = LogFileCreationEvent_BanknoteBoxInsertion;
    } else {
        if (kind == 1) criterion = LogFileCreationEvent_CoinBoxExtraction;
        if (kind == 2) criterion = LogFileCreationEvent_BanknoteBoxExtraction;
    }
    AskFileForCriterion(criterion);
    return kNothingDone;
}

int CLog::ProcessTokenDispenserReturnEvents(const CKIVEvent& event) {
    // A hopper insertion is the one dispenser event that asks for a file; the others are traced.
    if (event.GetUserType() == kHopperInserted) {
        AskFileForCriterion(LogFileCreationEvent_HopperInsertion);
    } else {
        m_pTrace->Warning("CLog::ProcessTokenDispenserReturnEvents - unhandled CST return event", event.GetUserType(),
                          __FILE__, __LINE__);
    }
    return kNothingDone;
}
