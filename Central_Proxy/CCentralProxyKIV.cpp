/*
 * Turns calls from the station and events from the dispatcher into records in the log, then has
 * m_CPTools take messages from the log and hand them to the message communication. Start has to
 * come first: it finds the other components, loads the saved context, reads the settings and
 * subscribes to events, which then enter through OnEvent and are sorted by source. The link state
 * lives in m_linkState and, for saving, in m_context.linkStatus; it decides whether the log may
 * send and whether a request waits for an answer or times out at once. Methods that touch shared
 * state take the recursive m_lock, so they can call each other on one thread.
 */
#include "Central_Proxy/CCentralProxyKIV.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Data/ILog.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "Data/LogEventRecords.h"
#include "Data/SupervisionTagReader.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CentralEvents.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/EventTypes.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/Crc32.h"
#include "kivtools/CTrace.h"
#include "kivtools/DirectoryTools.h"
#include "kivtools/FileNameRules.h"
#include "kivtools/TimeConversion.h"
#include "Monitoring/IAlarmManager.h"
#include "MsgCom/IMsgCom.h"
#include "MsgCom/MsgComTypes.h"
#include "Peripherals/IFileTransfer.h"
#include "platform/Clock.h"
#include "platform/Format.h"
#include "platform/PathMap.h"
#include "platform/Registry.h"
#include "platform/Utf16.h"

namespace {

constexpr char kSettings[] = "CentralProxy";
constexpr char kSection[] = "Central_Proxy_Cnf";
constexpr char kContextVersion[] = "01.00";
constexpr int kDefaultTraceLevel = 3;
constexpr int kMaxTraceLevel = 5;
// Used when the parameters component is absent; ReadConfigurationData multiplies it by 1000, so 60
// becomes 60000.
constexpr std::int32_t kDefaultAnswerSeconds = 60;
// Upper limit for the entries that FillVersions copies into a record, whatever count the caller
// passes.
constexpr int kRecordsToCopy = 88;
constexpr std::int16_t kAuditResetAlarm = 15;
constexpr std::time_t kDaySeconds = 86400;
// The two criteria AuditRegisterCheck chooses between when it asks the log for its files.
constexpr int kCriterionAuthentication = 0;
constexpr int kCriterionEndOfDay = 2;
// Loop bound for the data types 0, 1 and 2 in ComputeLogFiles. It is separate from kAllLogFiles,
// which has the same value but is an argument of SetLogCommandSend.
constexpr int kLogFileTypes = 3;
constexpr int kLogCommandGo = 0;
constexpr int kLogCommandStop = 1;
constexpr int kAllLogFiles = 3;
constexpr std::int32_t kVersionListKind = 19;
constexpr std::int32_t kSoftwareVersionKind = 170;
// The one kind whose value setStatusChangeEvent translates, through ModeStatusValue, before
// storing the record.
constexpr std::int32_t kModeStatusKind = 3;
constexpr std::int32_t kDateChangeKind = 14;

// Clears the whole array before copying and cuts the text one character short of its size, so the
// result ends with a zero even for a path that is too long. The target must have room for
// kCentralPathChars characters.
void CopyFolder(char16_t* to, const std::u16string& from) {
    std::fill(to, to + kCentralPathChars, u'\0');
    std::copy_n(from.begin(), std::min(from.size(), kCentralPathChars - 1), to);
}

// Searches for the end within kCentralPathChars, so an array without a closing zero gives its full
// length instead of a read past its end.
std::u16string FolderText(const char16_t* folder) {
    return std::u16string(folder, std::find(folder, folder + kCentralPathChars, u'\0'));
}

// An instant as its local calendar fields counted into seconds, no zone applied.
std::time_t Counted(std::time_t t) {
    std::tm tm{};
    TimeTToTm(t, tm);
    return TmToTimeT(tm);
}

// The third field of a mode-status report, from its third field and status detail.
std::int32_t ModeStatusValue(std::int32_t value, std::int32_t detail) {
    if (value == 3) return 7;
    if (value == 1) return detail == 0 ? 3 : 6;
    if (detail == 3) return 1;
    return detail == 0 ? 3 : 4;
}

// Fills the record's version list from at most 88 entries; the rest stays zero.
void FillVersions(RStatusEvent& record, const SVersionEntry* entries, std::int32_t count) {
    // A null list counts as empty, and the count is forced into range: -1 gives 0 and 100 gives
    // 88. The stored count is this n, so it matches the entries copied below.
    const int n = entries ? std::clamp(count, 0, kRecordsToCopy) : 0;
    record.tagIndex = kVersionListKind;
    record.moduleVersionCount = static_cast<std::uint32_t>(n);
    // Clears entries left from an earlier use of the record, since callers may pass the same one
    // again.
    std::fill(std::begin(record.moduleVersions), std::end(record.moduleVersions), SModuleVersionEntry{});
    for (int i = 0; i < n; ++i) {
        SModuleVersionEntry& to = record.moduleVersions[i];
        const SVersionEntry& from = entries[i];
        // Leaves out the last character, which keeps the cleared value from the fill above, so the
        // text stays terminated even when the source uses its full width.
        std::copy_n(from.version, std::size(to.version) - 1, to.version);
        to.kind = from.kind;
        to.position = from.position;
    }
}

}  // namespace

// Sets up tracing and ties m_pSavedMemory to the address of m_context, so later saves write
// whatever m_context holds at that moment. m_CPTools receives the raw trace pointer, so m_trace
// has to be constructed before it and outlive it. Without a tag reader from the caller, the proxy
// makes its own. Component lookup and event subscription wait for Start.
CCentralProxyKIV::CCentralProxyKIV(std::int32_t componentId, std::int32_t interfaceVersion,
                                   std::shared_ptr<const SupervisionTagReader> supervisionTags,
                                   std::function<void()> destroyed)
    : m_id(componentId),
      m_interfaceVersion(interfaceVersion),
      m_supervisionTags(supervisionTags ? std::move(supervisionTags) : std::make_shared<SupervisionTagReader>()),
      m_destroyed(std::move(destroyed)),
      m_trace(std::make_unique<CTrace>(platform::Format("%s%02d", "CentralProxy", 1), 0)),
      m_CPTools(m_trace.get()),
      m_pSavedMemory("CentralProxy", kContextVersion, &m_context, sizeof m_context) {
    ReadTraceLevel();
    m_trace->Printf("End Constructor", 0, __FILE__, __LINE__);
}

// Cancels the timers first, because the request timers call back with a raw pointer to this
// object, and then leaves the dispatcher, which holds one too. The exchange makes Unsubscribe run
// only if EventSubscription got that far. The owner's callback comes last, when the proxy no
// longer receives events.
CCentralProxyKIV::~CCentralProxyKIV() {
    m_heldTimer.Cancel();
    m_resendTimer.Cancel();
    m_removalTimer.Cancel();
    m_stockTimer.Cancel();
    if (m_subscribed.exchange(false)) CDispatcher::GetInstance().Unsubscribe(this);
    if (m_destroyed) m_destroyed();
}

int CCentralProxyKIV::GetTraceLevel() const {
    int level = 0;
    m_trace->GetTraceLevel(level);
    return level;
}

// Levels 0 to 5 are taken as read; anything else falls back to 3, so a setting of 7 is traced as
// read and then replaced by 3.
void CCentralProxyKIV::ReadTraceLevel() {
    const CIniFile ini(kSettings);
    int level = 0;
    ini.GetIntKey(kSection, "TraceLevel", level, 0);
    if (level < 0 || level > kMaxTraceLevel) {
        m_trace->SetTraceLevel(kDefaultTraceLevel);
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                       "From .ini -> CENTRAL PROXY TRACE LEVEL READ TO %i SO SET TO %i", level, kDefaultTraceLevel);
    } else {
        m_trace->SetTraceLevel(level);
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Central Proxy Trace Level set to %i", level);
    }
}

// ---- start -----------------------------------------------------------------

int CCentralProxyKIV::Start() {
    platform::RecursiveGuard guard(m_lock);
    int result = GetComponentInterfaces();
    if (result == 0) result = InitializeSavedMemory();
    if (result == 0) result = ReadConfigurationData(true);
    if (result == 0) result = EventSubscription();
    // Not connected until the message communication says otherwise.
    m_linkState = kCentralNotConnected;
    m_context.linkStatus = kCentralNotConnected;
    // A missing component ends the chain before InitializeSavedMemory, and then the saved memory
    // was never opened and there is nothing to write to.
    if (m_pSavedMemory.IsPrimaryOpen()) SaveContext("Start : error returned by m_pSavedMemory->Write : ");
    m_trace->Info("Start - send event: CENTRAL_ALARM_CNX, status=1", 0, __FILE__, __LINE__);
    // Status 1 stands until a connected event makes TreatMsgComEvent post status 0.
    PostLinkAlarm(1);
    return result;
}

// Looks the components up one after another and stops at the first that is missing, so one error
// is traced and the pointers after it are not assigned. This is why other methods test m_theLog,
// m_counters and m_parameters before use.
int CCentralProxyKIV::GetComponentInterfaces() {
    m_trace->Printf("GetComponentInterfaces - START", 0, __FILE__, __LINE__);
    int result = 0;
    const auto missing = [&](const char* text) {
        m_trace->Error(text, 1, __FILE__, __LINE__);
        result = centralresult::kComponentMissing;
    };
    if (!GetModeAccess()) {
        missing("Start: non recoverable CMode error in GetInstance");
    } else if (!(m_msgCom = FindComponent<IMsgCom>(COM_MSG_COMP))) {
        missing("GetComponentInterfaces: non recoverable error in GetInterface of CMsgCom");
    } else if (!(m_fileTransfer = FindComponent<IFileTransfer>(COM_FILE_COMP))) {
        missing("GetComponentInterfaces: non recoverable error in GetInterface of CFileCom");
    } else if (!(m_theLog = FindComponent<ILog>(LOG_COMP))) {
        missing("GetComponentInterfaces: non recoverable error in GetInterface of CLog");
    } else if (!(m_parameters = FindComponent<IParameters>(PARAM_COMP))) {
        missing("GetComponentInterfaces: non recoverable error in GetInterface of CParameters");
    } else if (!(m_counters = FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP))) {
        missing("GetComponentInterfaces: non recoverable error in GetInterface of CMaintenanceCounter");
    }
    m_trace->Printf("GetComponentInterfaces - END", result, __FILE__, __LINE__);
    return result;
}

// Resets the working fields one by one instead of assigning a fresh structure, because the folders
// and savedConfigurationVersion have to survive. The last upload time starts at the present moment
// rather than at zero.
void CCentralProxyKIV::SetDefaultContext() {
    // The central-side folders and their version are kept.
    std::memset(m_context.versionMark, 0, sizeof m_context.versionMark);
    std::copy_n(u"01.00", 3, m_context.versionMark);
    std::memset(m_context.reserved1, 0, sizeof m_context.reserved1);
    std::memset(m_context.tables, 0, sizeof m_context.tables);
    std::memset(m_context.reserved2, 0, sizeof m_context.reserved2);
    m_context.lastUploadTime = static_cast<std::int32_t>(platform::NowSeconds());
    m_context.reserved3 = 0;
    m_context.linkStatus = 0;
    m_context.lastLinkChange = 0;
    m_context.lastCardListNumber = 0;
    std::memset(m_context.reserved4, 0, sizeof m_context.reserved4);
    std::memset(m_context.reserved5, 0, sizeof m_context.reserved5);
    m_trace->Printf("SetDefaultContext : end", 0, __FILE__, __LINE__);
}

// Puts defaults in place, then tries to load the saved file. If that fails, it builds a new file
// from a fresh context. Failures are traced but not returned, so Start goes on to the settings
// either way.
int CCentralProxyKIV::InitializeSavedMemory() {
    SetDefaultContext();
    const int opened = m_pSavedMemory.Open(false);
    if (opened != 0) {
        m_trace->Error("Could not load initial context file in CCentralProxyKIV::InitializeSavedMemory ", opened,
                       __FILE__, __LINE__);
        // SetDefaultContext keeps the folders and their version, so the whole structure is renewed
        // first; otherwise values from before the failed load would end up in the new file.
        m_context = RCentralProxyContext{};
        SetDefaultContext();
        const int created = m_pSavedMemory.Open(true);
        if (created != 0)
            m_trace->Error("Could not create a new context file in CCentralProxyKIV::InitializeSavedMemory ", created,
                           __FILE__, __LINE__);
        m_pSavedMemory.Save();
    }
    m_trace->Printf("InitializeSavedMemory - END", 0, __FILE__, __LINE__);
    return 0;
}

// A missing key is traced as an error but does not stop the start: the default takes its place,
// and the final trace shows the value that is really used.
std::string CCentralProxyKIV::GetTextKey(const char* key, const char* defaultValue) {
    const CIniFile ini(kSettings);
    std::string value;
    if (!ini.GetKey(kSection, key, value, {}, kCentralPathChars)) {
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       "GetCentralProxyKey - %s key not defined in configuration file", key);
        m_trace->Error("GetCentralProxyKey - Default value is used", 0, __FILE__, __LINE__);
        value = defaultValue;
    }
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "GetCentralProxyKey - %s set to %s", key, value);
    return value;
}

int CCentralProxyKIV::GetIntKey(const char* key, int defaultValue) {
    const CIniFile ini(kSettings);
    int value = defaultValue;
    ini.GetIntKey(kSection, key, value, defaultValue);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "GetCentralProxyKey - %s set to %i", key, value);
    return value;
}

// Stores the path in the given array, which must hold kCentralPathChars characters, and has the
// directory made if it is not there. This is for folders on the station itself; the Sps folders
// are only stored as text.
void CCentralProxyKIV::GetLocalDirectory(const char* key, const char* defaultValue, char16_t* folder) {
    const std::string path = GetTextKey(key, defaultValue);
    CopyFolder(folder, platform::ToUtf16(path));
    if (!EnsureDirectory(path)) {
        m_trace->Error("GetLocalDirectory: directory doesn't exist ", 0, __FILE__, __LINE__);
        EnsureDirectory(path);
        m_trace->Error("GetLocalDirectory: Create the directory ", 0, __FILE__, __LINE__);
    }
    m_trace->Printf("GetLocalDirectory : end", 0, __FILE__, __LINE__);
}

// Copies the arrays whole, so the zeros after the text go along and no rest of a longer old path
// remains. Each copy is followed by a save of the entire context, which still carries the old
// savedConfigurationVersion at that point.
void CCentralProxyKIV::ConfigToContext() {
    const std::pair<char16_t*, const char16_t*> folders[] = {
        {m_context.SpsDownloadPath, m_config.SpsExchangeDownloadPath},
        {m_context.SpsUploadPath, m_config.SpsExchangeUploadPath},
        {m_context.SpsTracePath, m_config.SpsExchangeTracePath},
        {m_context.SpsSoftwarePath, m_config.SpsExchangeSoftwarePath},
    };
    for (const auto& [to, from] : folders) {
        std::copy_n(from, kCentralPathChars, to);
        SaveContext("ConfigToContext : error returned by m_pSavedMemory->Write :  ");
    }
}

// The reverse of ConfigToContext, used when the settings are not newer than the saved context, so
// the saved folders win over those in the file.
void CCentralProxyKIV::ContextToConfig() {
    std::copy_n(m_context.SpsDownloadPath, kCentralPathChars, m_config.SpsExchangeDownloadPath);
    std::copy_n(m_context.SpsUploadPath, kCentralPathChars, m_config.SpsExchangeUploadPath);
    std::copy_n(m_context.SpsTracePath, kCentralPathChars, m_config.SpsExchangeTracePath);
    std::copy_n(m_context.SpsSoftwarePath, kCentralPathChars, m_config.SpsExchangeSoftwarePath);
}

// Start calls this with create set and ReloadConfig without it; apart from m_haveSettings both do
// the same work, so a reload also refreshes the directories, the folders and the supervision tags.
// The saved context must be loaded before, because its version is compared with that of the
// settings.
int CCentralProxyKIV::ReadConfigurationData(bool create) {
    int result = 0;
    if (create) m_haveSettings = true;
    m_config.ConfigurationFileVersion = static_cast<std::uint32_t>(GetIntKey("ConfigurationFileVersion", 0));
    m_isCentralRequestSimulated = GetIntKey("IsCentralRequestSimulated", 0) != 0;

    std::int32_t seconds = kDefaultAnswerSeconds;
    // Without the parameters component the default time applies and authenticationPeriod keeps the
    // value it had.
    if (m_parameters) {
        seconds = m_parameters->Get_EWS_TimeWithoutSCAnswer(0);
        m_config.authenticationPeriod = m_parameters->GetAuthenticationPeriod(0);
    }
    // The request timers take their duration from this field, so a new value counts for the next
    // RemovalRequest or StockRequest, not for a timer that is already running.
    m_config.maxTimeWithoutCentralAnswer = seconds * 1000;

    GetLocalDirectory("TmpExchangeDownloadPath", "..\\Exchange\\Download", m_config.TmpExchangeDownloadPath);
    GetLocalDirectory("TmpExchangeUploadPath", "..\\Exchange\\Upload", m_config.TmpExchangeUploadPath);
    GetLocalDirectory("TmpExchangeTracePath", "..\\Exchange\\Trace", m_config.TmpExchangeTracePath);
    GetLocalDirectory("TmpExchangeStUdUploadPath", "..\\Exchange\\STUDUpload", m_config.TmpExchangeStUdUploadPath);

    // The central-side folders are read from the settings only when their version number has
    // risen. With 2 saved and 3 in the file, the four folders are taken over and 3 is saved; with
    // 3 in both, edited folder keys have no effect, except for the trace folder below.
    if (m_config.ConfigurationFileVersion > m_context.savedConfigurationVersion) {
        CopyFolder(m_config.SpsExchangeDownloadPath, platform::ToUtf16(GetTextKey("SpsExchangeDownloadPath", "EOD")));
        CopyFolder(m_config.SpsExchangeUploadPath, platform::ToUtf16(GetTextKey("SpsExchangeUploadPath", "UD")));
        CopyFolder(m_config.SpsExchangeTracePath, platform::ToUtf16(GetTextKey("SpsExchangeTracePath", "LOG")));
        CopyFolder(m_config.SpsExchangeSoftwarePath, platform::ToUtf16(GetTextKey("SpsExchangeSoftwarePath", "SOFT")));
        ConfigToContext();
        // Raised after the folders have been saved. If the program stops in between, the file
        // still holds the old version and the next start copies the folders again.
        m_context.savedConfigurationVersion = m_config.ConfigurationFileVersion;
        const int saved = m_pSavedMemory.Save();
        if (saved != 0) {
            m_trace->Error("ReadConfigurationData : error returned by m_pSavedMemory->Write :  ", saved, __FILE__,
                           __LINE__);
            result = saved;
        }
    } else {
        ContextToConfig();
    }
    m_isSignedUD = GetIntKey("IsSignedUD", 0) != 0;
    m_isEODFileSigned = GetIntKey("IsEODFileSigned", 0) != 0;
    // The trace folder always comes from the settings.
    CopyFolder(m_config.SpsExchangeTracePath, platform::ToUtf16(GetTextKey("SpsExchangeTracePath", "LOG")));
    m_supervisionTags->Load();
    m_trace->Printf("ReadConfigurationData: end", result, __FILE__, __LINE__);
    return result;
}

// Every source subscribed here needs a case in OnEvent, or its events end there as an invalid
// source. m_subscribed tells the destructor that there is something to undo.
int CCentralProxyKIV::EventSubscription() {
    CDispatcher& dispatcher = CDispatcher::GetInstance();
    dispatcher.Subscribe(LOG_COMP, STATUS_EVENT, this);
    dispatcher.Subscribe(LOG_COMP, AUTO_EVENT, this);
    dispatcher.Subscribe(COM_MSG_COMP, STATUS_EVENT, this);
    dispatcher.Subscribe(COM_MSG_COMP, AUTO_EVENT, this);
    dispatcher.Subscribe(COM_FILE_COMP, STATUS_EVENT, this);
    dispatcher.Subscribe(COM_FILE_COMP, RETURN_EVENT, this);
    dispatcher.Subscribe(ALARM_COMP, ALARM_EVENT, this);
    m_subscribed = true;
    m_trace->Printf("EventSubscription : end", 0, __FILE__, __LINE__);
    return 0;
}

int CCentralProxyKIV::Stop() {
    platform::RecursiveGuard guard(m_lock);
    m_trace->Printf("End Stop", 0, __FILE__, __LINE__);
    return 0;
}

int CCentralProxyKIV::ReloadConfig() {
    platform::RecursiveGuard guard(m_lock);
    const int result = ReadConfigurationData(false);
    m_trace->Printf("End ReloadConfig", result, __FILE__, __LINE__);
    return result;
}

// The index follows the order of the array: 0 download, 1 upload, 2 trace, 3 software. Any other
// index gives an empty string.
std::u16string CCentralProxyKIV::ContextFolder(int index) const {
    platform::RecursiveGuard guard(m_lock);
    const char16_t* const folders[] = {m_context.SpsDownloadPath, m_context.SpsUploadPath, m_context.SpsTracePath,
                                       m_context.SpsSoftwarePath};
    return index >= 0 && index < 4 ? FolderText(folders[index]) : std::u16string();
}

// A failed save is traced with the caller's text and not returned, so the caller carries on with
// the values in memory.
void CCentralProxyKIV::SaveContext(const char* failureText) {
    const int saved = m_pSavedMemory.Save();
    if (saved != 0) m_trace->Error(failureText, saved, __FILE__, __LINE__);
}

// ---- events ----------------------------------------------------------------

void CCentralProxyKIV::Post(const CKIVEvent& event) { CDispatcher::GetInstance().OnEvent(event); }

void CCentralProxyKIV::PostStatus(std::int16_t userType, std::int16_t status) {
    CKIVEvent event(static_cast<std::uint32_t>(m_id), STATUS_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    Post(event);
}

// Status 1 reports the central link as down and 0 as up again. It is a separate event from the
// CENTRAL_EVT_STATUS that PostStatus sends, and both are posted when the link changes.
void CCentralProxyKIV::PostLinkAlarm(std::int16_t status) {
    CKIVEvent event(static_cast<std::uint32_t>(m_id), ALARM_EVENT);
    event.SetUserType(CENTRAL_ALARM_CNX);
    event.SetStatus(status);
    Post(event);
}

// Holds the lock for the whole handling, so two events are not treated at the same time and a
// request from another thread sees the state either before or after an event.
int CCentralProxyKIV::OnEvent(const CKIVEvent& event) {
    platform::RecursiveGuard guard(m_lock);
    int result = 0;
    switch (event.GetSource()) {
        case LOG_COMP:
            result = TreatLogEvent(event);
            break;
        case COM_MSG_COMP:
            result = TreatMsgComEvent(event);
            break;
        case COM_FILE_COMP:
            result = TreatFileComEvent(event);
            break;
        case ALARM_COMP:
            result = TreatAlarmEvent(event);
            break;
        default:
            m_trace->Error("CCentralProxyKIV::OnEvent Invalid Source Id : ", event.GetSource(), __FILE__, __LINE__);
            result = centralresult::kUnknownSource;
            break;
    }
    m_trace->Printf("End OnEvent", result, __FILE__, __LINE__);
    return result;
}

// Follows the link and passes received messages on. An unknown event type is traced and still
// returns 0; only the received-message group sets another result. Whatever the type, the context
// is saved at the end.
int CCentralProxyKIV::TreatMsgComEvent(const CKIVEvent& event) {
    int result = 0;
    const char* const saveFailure = "TreatMsgComEvent : error returned by m_pSavedMemory->Write ";
    switch (event.GetUserType()) {
        case MSGCOM_EVT_CONNECTION_ERROR:
            m_trace->Warning("TreatMsgComEvent : connection failure event received  ", event.GetStatus(), __FILE__,
                             __LINE__);
            OnLinkLost();
            break;
        case MSGCOM_EVT_AUTHENTICATION:
        case MSGCOM_EVT_WARM_AUTHENTICATION:
            m_trace->Info("TreatMsgComEvent : authentification event received ", event.GetStatus(), __FILE__, __LINE__);
            // A failed registration came after its connection error: the link stays lost.
            if (event.GetStatus() != 0) OnConnection();
            break;
        case MSGCOM_EVT_CONNECTED: {
            m_trace->Info("TreatMsgComEvent : connected event received ", 0, __FILE__, __LINE__);
            // Does nothing if an authentication has already marked the link as up; the steps after
            // it run in either case. It must come before setMode, which lets the log send only
            // when m_linkState is 0.
            OnConnection();
            UploadUnsentFiles();
            SAlarmEvent alarm;
            alarm.component = m_id;
            // Stores an alarm record that carries only this component's number, and sends only if
            // the log accepted it. A failure is traced and the remaining connection steps still
            // run.
            if (!m_theLog || m_theLog->StoreData(alarm) != 0)
                m_trace->Error("In TreatMsgComEvent() - Error in setStatusChangeEvent", 0, __FILE__, __LINE__);
            else
                m_CPTools.GetMessageAndSendIt(m_theLog, m_msgCom);
            AuditRegisterCheck();
            // Goes to IN_SERVICE whatever mode was set before, and thereby gives the log its go
            // command.
            setMode(IN_SERVICE);
            PostStatus(CENTRAL_EVT_STATUS, 0);
            PostLinkAlarm(0);
            break;
        }
        case MSGCOM_EVT_TAG_RECEIVED:
        case MSGCOM_EVT_STATION_CONTEXT:
        case MSGCOM_EVT_KEY_RECEIVED:
        case 8:
        case MSGCOM_EVT_RECONNECT:
            // Counted and saved before the message is treated, so it is included even if the
            // treatment fails.
            AddCounter(centralcounter::kTelecommandEvents, 1, true);
            SaveContext(saveFailure);
            result = TreatReceivedMsg(event);
            break;
        default:
            m_trace->Error("TreatMsgComEvent : event type not treated ", event.GetUserType(), __FILE__, __LINE__);
            break;
    }
    SaveContext(saveFailure);
    m_trace->Printf("End OnEvent RComMsgEvt", result, __FILE__, __LINE__);
    return result;
}

// Returns 0 both for a missing counter component and for a failed read. OnConnection takes 0 as a
// sign that no first connection has been recorded yet.
std::int32_t CCentralProxyKIV::Counter(int index) const {
    std::int32_t value = 0;
    if (m_counters && m_counters->GetValue(index, value) != 0) value = 0;
    return value;
}

void CCentralProxyKIV::AddCounter(int index, std::int32_t delta, bool save) {
    if (m_counters && m_counters->Add(index, delta, save) != 0)
        m_trace->Error("CentralProxy : counter not changed ", index, __FILE__, __LINE__);
}

void CCentralProxyKIV::SetCounter(int index, std::int32_t value, bool save) {
    if (m_counters && m_counters->SetValue(index, value, save) != 0)
        m_trace->Error("CentralProxy : counter not set ", index, __FILE__, __LINE__);
}

// Adds the time since the last link change to the overall total and to the current connection.
// With the link up since 1000 and now at 1600, both grow by 600. It relies on lastLinkChange still
// holding the moment of connecting, so the caller must overwrite that field afterwards.
void CCentralProxyKIV::AddConnectedTime(std::time_t now, bool save) {
    const auto seconds = static_cast<std::int32_t>(now - m_context.lastLinkChange);
    AddCounter(centralcounter::kConnectedSeconds, seconds, false);
    AddCounter(centralcounter::kCurrentConnection, seconds, save);
}

// The order matters: connected time is counted while m_linkState and lastLinkChange still describe
// the connection, and only then are both replaced. A second loss in a row adds to the loss
// counters but not to the connected time.
void CCentralProxyKIV::OnLinkLost() {
    const std::time_t now = platform::NowSeconds();
    // Time since a loss (a failed registration after it) was not connected time.
    if (m_linkState == 0) AddConnectedTime(now);
    m_linkState = kCentralNotConnected;
    m_context.linkStatus = kCentralNotConnected;
    AddCounter(centralcounter::kDisconnections, 1, false);
    // The last counter change of the group passes save as true; the ones before it leave that to
    // this call.
    AddCounter(centralcounter::kLinkLosses, 1, true);
    m_context.lastLinkChange = static_cast<std::int32_t>(now);
    SaveContext("TreatMsgComEvent : error returned by m_pSavedMemory->Write : ");
    // Applies the unchanged mode again. As m_linkState is no longer 0, setMode now gives the log
    // the stop command, so this has to follow the state change above.
    setMode(m_mode);
    PostStatus(CENTRAL_EVT_STATUS, kCentralNotConnected);
    m_trace->Info("TreatMsgComEvent : CENTRAL_EVT_STATUS event sent", kCentralNotConnected, __FILE__, __LINE__);
    PostLinkAlarm(1);
}

void CCentralProxyKIV::OnConnection() {
    // One link-up is one connection, whatever authentication and connected events it brings.
    if (m_linkState == 0) return;
    const std::time_t now = platform::NowSeconds();
    m_linkState = 0;
    m_context.linkStatus = 0;
    m_context.lastLinkChange = static_cast<std::int32_t>(now);
    // Recorded once: later connections find a value other than 0 and leave the first date alone.
    if (Counter(centralcounter::kFirstConnection) == 0)
        SetCounter(centralcounter::kFirstConnection, static_cast<std::int32_t>(now), false);
    AddCounter(centralcounter::kConnections, 1, false);
    SetCounter(centralcounter::kLastConnection, static_cast<std::int32_t>(now), false);
    // The current connection starts again from 0, while the overall connected time keeps growing.
    // This last change also passes save as true.
    SetCounter(centralcounter::kCurrentConnection, 0, true);
    SaveContext("TreatMsgComEvent : error returned by m_pSavedMemory->Write : ");
}

// Decides after a connection whether the log files are asked for with the end-of-day or the
// authentication criterion. A known reset at least 86400 seconds old means end of day: 90000
// seconds ago does, 7200 seconds ago gives the authentication criterion. Without a known reset,
// the time of day decides: for a business day ending at 03:00, a connection at 10:00 closes the
// day, and one at 01:00 only notes the present time in the registry. Without an alarm manager the
// authentication criterion is used.
void CCentralProxyKIV::AuditRegisterCheck() {
    IAlarmManager* alarms = FindComponent<IAlarmManager>(ALARM_COMP);
    if (!alarms) {
        ComputeLogFiles(kCriterionAuthentication, 0);
        return;
    }
    SAlarmRecord record;
    // Counts as active only when the state could be read and its value is 1; a failed read leaves
    // the alarm untouched below.
    const bool active = alarms->GetAlarmState(MODEMNGR_COMP, kAuditResetAlarm, record) == 0 && record.value == 1;
    const std::time_t now = platform::NowSeconds();
    std::tm today{};
    TimeTToTm(now, today);
    std::tm endOfDay{};
    TimeTToTm(static_cast<std::time_t>(m_parameters ? m_parameters->Get_OWG_EndBusinessDay(0) : 0), endOfDay);
    // Keeps today's date and replaces the clock time with the end of the business day, so the
    // result can lie before or after the present moment.
    today.tm_hour = endOfDay.tm_hour;
    today.tm_min = endOfDay.tm_min;
    today.tm_sec = endOfDay.tm_sec;
    const std::time_t resetToday = TmToTimeT(today);
    IModeAccess* mode = GetModeAccess();
    const std::time_t lastRaw = mode ? static_cast<std::time_t>(mode->GetLastResetARTime()) : 0;
    // Zero means that no reset is known and has to stay zero. Converted, it would become the
    // zone's offset, for instance 7200 at two hours ahead of UTC, and would pass for a real reset
    // in 1970.
    const std::time_t last = lastRaw == 0 ? 0 : Counted(lastRaw);
    const std::time_t counted = Counted(now);
    const auto endOfDayClosing = [&] {
        ComputeLogFiles(kCriterionEndOfDay, 0);
        // The alarm is cleared after the files have been asked for, and only if it was active.
        if (active && alarms->SignalAlarm(MODEMNGR_COMP, kAuditResetAlarm, 0) != 0)
            m_trace->Error("AuditRegisterCheck : alarm not cleared", 0, __FILE__, __LINE__);
    };
    if (last == 0) {
        if (counted >= resetToday) {
            endOfDayClosing();
        } else {
            namespace reg = platform::registry;
            const std::string key = platform::Format("%s%s%s\\", "SOFTWARE\\VORDANE_OZK\\", "VOG\\", "SPAWN");
            // The value is written only into a key that exists already; without it nothing is
            // stored and nothing is traced.
            if (reg::KeyExists(key)) {
                if (reg::SetDword(key, "LastResetARTime", static_cast<std::uint32_t>(counted)))
                    m_trace->Info("LastResetARTime sucessfully written in registry", 0, __FILE__, __LINE__);
                else
                    m_trace->Error("Error writing LastResetARTime in registry", 0, __FILE__, __LINE__);
            }
        }
    } else if (counted - last >= kDaySeconds) {
        m_trace->Info("Last reset of AR was done at least one day before: i.e. Current - LastResetAR time",
                      static_cast<int>(counted - last), __FILE__, __LINE__);
        endOfDayClosing();
    } else {
        ComputeLogFiles(kCriterionAuthentication, 0);
    }
}

// Reads the four entries of an alarm event, stores them as an alarm record and has it sent. It
// returns kMissingArgument if an entry is missing, kNotHandled without a log, and otherwise the
// result of the store.
int CCentralProxyKIV::TreatAlarmEvent(const CKIVEvent& event) {
    m_trace->Printf("begin TreatAlarmEvent event received", 0, __FILE__, __LINE__);
    std::int16_t source = 0;
    std::int16_t alarm = 0;
    std::int32_t state = 0;
    std::int32_t date = 0;
    bool complete = true;
    // Notes a failed read without leaving the method, so every missing entry gets its own trace
    // line before the event is rejected.
    const auto missing = [&](int read, const char* text) {
        if (read == 0) return;
        m_trace->Error(text, read, __FILE__, __LINE__);
        complete = false;
    };
    missing(event.GetShort(ALARMMNGR_EVT_TLVTAG_ALARM_SRCID, source),
            "TreatAlarmEvent error in reading ALARMMNGR_EVT_TLVTAG_ALARM_SRCID tag ");
    missing(event.GetShort(ALARMMNGR_EVT_TLVTAG_ALARM_ID, alarm),
            "TreatAlarmEvent error in reading ALARMMNGR_EVT_TLVTAG_ALARM_ID tag ");
    missing(event.GetLong(ALARMMNGR_EVT_TLVTAG_ALARM_STATE, state),
            "TreatAlarmEvent error in reading ALARMMNGR_EVT_TLVTAG_ALARM_STATE tag ");
    missing(event.GetLong(ALARMMNGR_EVT_TLVTAG_ALARM_DATE, date),
            "TreatAlarmEvent error in reading ALARMMNGR_EVT_TLVTAG_ALARM_DATE tag ");
    m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "Alarm: Source %d, Alarm %d, State %ld, Time %ld", source,
                   alarm, state, date);
    int result = centralresult::kNotHandled;
    // An alarm that lacks an entry is not reported as the alarm (0, 0).
    if (!complete) {
        result = centralresult::kMissingArgument;
    } else if (m_theLog) {
        SAlarmEvent record;
        record.component = source;
        record.alarm = alarm;
        record.time = static_cast<std::uint32_t>(date);
        record.state = state;
        result = m_theLog->StoreData(record);
        if (result == 0) m_CPTools.GetMessageAndSendIt(m_theLog, m_msgCom);
    }
    m_trace->Printf("TreatAlarmEvent end", result, __FILE__, __LINE__);
    return result;
}

// ---- reports ---------------------------------------------------------------

int CCentralProxyKIV::setCompletionResponse(std::int32_t command, std::int32_t value) {
    platform::RecursiveGuard guard(m_lock);
    if (command == CENTRAL_CMD_COREAC) m_removalTimer.Cancel();
    if (command == CENTRAL_CMD_COIRES) m_stockTimer.Cancel();
    return StoreCompletion(command, value, "Store Data returns an error, however we try to send the completion",
                           "End setCompletionResponse");
}

// Unlike StoreStatus, this has messages sent even when the store failed, so records already
// waiting in the log still go out. The result is that of the store alone.
int CCentralProxyKIV::StoreCompletion(std::int32_t command, std::int32_t value, const char* failureText,
                                      const char* endText) {
    int result = centralresult::kNotHandled;
    if (m_theLog) {
        RCommandStatus status;
        status.kind = 1;
        status.code = command;
        status.value = value;
        result = m_theLog->StoreData(status);
        if (result != 0) m_trace->Warning(failureText, result, __FILE__, __LINE__);
        // Drained all the same.
        m_CPTools.GetMessageAndSendIt(m_theLog, m_msgCom);
    }
    m_trace->Printf(endText, command, __FILE__, __LINE__);
    return result;
}

// Stores the request in the log and sends it, then settles how the requester hears of a missing
// answer. With the link up, a timer waits for setCompletionResponse; with the link down or
// requests simulated, no answer can be awaited and the time-out status is posted at once. The
// returned value concerns the storing and sending, not the answer.
int CCentralProxyKIV::RemovalRequest(std::int32_t first, std::int32_t second) {
    platform::RecursiveGuard guard(m_lock);
    RCentralCommand command;
    command.code = CENTRAL_CMD_REMOVAL_REQUEST;
    command.value = first;
    command.unused = second;
    const int result = m_CPTools.StoreCommandAndSend(m_theLog, m_msgCom, command, m_isCentralRequestSimulated);
    if (m_isCentralRequestSimulated) {
        PostStatus(CENTRAL_EVT_REMOVAL, kCentralStatusTimeout);
    } else if (m_linkState == 0) {
        // With the default of 60 seconds the timer gets 60000. It receives this object as a raw
        // pointer, which is why the destructor cancels it.
        m_removalTimer.Start(static_cast<std::uint32_t>(m_config.maxTimeWithoutCentralAnswer),
                             &CCentralProxyKIV::RemovalTimerRoutine, this, false);
        m_centralRequestPending = true;
    } else {
        PostStatus(CENTRAL_EVT_REMOVAL, kCentralStatusTimeout);
        m_trace->Info("RemovalRequest : CENTRAL_EVT_REMOVAL event sent (time-out)", 0, __FILE__, __LINE__);
    }
    return result;
}

// The timer takes a plain function, so this static method turns the pointer given at Start back
// into the object; the two numbers are not used.
void CCentralProxyKIV::RemovalTimerRoutine(void* proxy, std::uint32_t, std::uint32_t) {
    static_cast<CCentralProxyKIV*>(proxy)->RemovalRequestTimer();
}

// Runs when no completion has stopped the timer in time. It takes the lock first, as it is called
// from the timer and not from one of the locked methods.
void CCentralProxyKIV::RemovalRequestTimer() {
    platform::RecursiveGuard guard(m_lock);
    m_removalTimer.Cancel();
    PostStatus(CENTRAL_EVT_REMOVAL, kCentralStatusTimeout);
    m_trace->Info("RemovalRequestTimer : CENTRAL_EVT_REMOVAL event sent (time-out)", 0, __FILE__, __LINE__);
    m_trace->Printf("End RemovalRequestTimer", 0, __FILE__, __LINE__);
}

// Settles a missing answer in the same three ways as RemovalRequest, with a timer of its own, so a
// removal and a stock request can be waiting side by side.
int CCentralProxyKIV::StockRequest(std::int32_t value) {
    platform::RecursiveGuard guard(m_lock);
    RCentralCommand command;
    command.code = CENTRAL_CMD_STOCK_REQUEST;
    command.value = value;
    const int result = m_CPTools.StoreCommandAndSend(m_theLog, m_msgCom, command);
    if (m_isCentralRequestSimulated) {
        PostStatus(CENTRAL_EVT_STOCK, kCentralStatusTimeout);
        m_trace->Info("StockRequest : CENTRAL_EVT_STOCK event sent", 0, __FILE__, __LINE__);
    } else if (m_linkState == 0) {
        m_stockTimer.Start(static_cast<std::uint32_t>(m_config.maxTimeWithoutCentralAnswer),
                           &CCentralProxyKIV::StockTimerRoutine, this, false);
        m_centralRequestPending = true;
    } else {
        PostStatus(CENTRAL_EVT_STOCK, kCentralStatusTimeout);
        m_trace->Info("StockRequest : CENTRAL_EVT_STOCK event sent (time-out) ", 0, __FILE__, __LINE__);
    }
    m_trace->Printf("End StockRequest", result, __FILE__, __LINE__);
    return result;
}

void CCentralProxyKIV::StockTimerRoutine(void* proxy, std::uint32_t, std::uint32_t) {
    static_cast<CCentralProxyKIV*>(proxy)->StockRequestTimer();
}

// Counterpart of RemovalRequestTimer for stock requests: the requester gets the same kind of
// time-out status that it would have got at once with the link down.
void CCentralProxyKIV::StockRequestTimer() {
    platform::RecursiveGuard guard(m_lock);
    m_stockTimer.Cancel();
    PostStatus(CENTRAL_EVT_STOCK, kCentralStatusTimeout);
    m_trace->Info("CENTRAL_EVT_STOCK event sent (time-out)", 0, __FILE__, __LINE__);
    m_trace->Printf("StockRequestTimer : End StockRequestTimer", 0, __FILE__, __LINE__);
}

// Hands out a copy made under the lock, so the caller's version does not change with a later
// ReloadConfig. A null pointer is ignored and still gives 0.
int CCentralProxyKIV::getConfig(RCentralProxyConfig* config) {
    platform::RecursiveGuard guard(m_lock);
    if (config) *config = m_config;
    return 0;
}

// The return value is a status and not a number: 0 if the log took the value, and kFileFailed for
// any failure, including a missing log.
int CCentralProxyKIV::GetLastShiftNumber(std::int32_t value) {
    platform::RecursiveGuard guard(m_lock);
    const int result = m_theLog && m_theLog->StoreDataReserved22(value) == 0 ? 0 : centralresult::kFileFailed;
    m_trace->Printf("End GetLastShiftNumber", result, __FILE__, __LINE__);
    return result;
}

// Reads the link state from the saved context, which Start, OnConnection and OnLinkLost set
// together with m_linkState; 0 means connected.
int CCentralProxyKIV::getStatus() {
    platform::RecursiveGuard guard(m_lock);
    return m_context.linkStatus;
}

// Writes managedBySps back into the caller's report: the flag from the supervision tags, or 0 with
// a warning if the tag is unknown. A null report is rejected before anything is stored.
int CCentralProxyKIV::setAlarmEvent(SCentralAlarmReport* alarm) {
    platform::RecursiveGuard guard(m_lock);
    if (!alarm) return centralresult::kMissingArgument;
    // The name may fill its array without a closing zero, so its length is limited to the size of
    // the array.
    const std::string_view tag(alarm->tagName, strnlen(alarm->tagName, sizeof alarm->tagName));
    unsigned char managed = 0;
    if (m_supervisionTags->IsManagedBySps(tag, managed)) {
        alarm->managedBySps = managed;
    } else {
        m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "Tag unknown by tag manager : %s", std::string(tag));
        alarm->managedBySps = 0;
    }
    int result = centralresult::kNotHandled;
    if (m_theLog) {
        result = m_theLog->StoreEmptyStatusEvent(0);
        if (result == 0) m_CPTools.GetMessageAndSendIt(m_theLog, m_msgCom);
    }
    m_trace->Printf("End setAlarmEvent", result, __FILE__, __LINE__);
    return result;
}

// Common end of the status reports: store first, and send only if the log accepted the record.
// Without a log the result is kNotHandled. A null end text leaves the closing trace to the caller.
int CCentralProxyKIV::StoreStatus(RStatusEvent& record, const char* endText) {
    int result = centralresult::kNotHandled;
    if (m_theLog) {
        result = m_theLog->StoreData(record);
        if (result == 0) m_CPTools.GetMessageAndSendIt(m_theLog, m_msgCom);
    }
    if (endText) m_trace->Printf(endText, result, __FILE__, __LINE__);
    return result;
}

// Changes the caller's record: the kind goes into tagIndex, and for a mode status the value is
// replaced by its translation. A record must therefore not be passed twice for that kind: value 3
// becomes 7, and a second pass with detail 0 would turn 7 into 3. SetStatusChangeEvent avoids this
// by working on a copy.
int CCentralProxyKIV::setStatusChangeEvent(std::int32_t event, RStatusEvent* record) {
    platform::RecursiveGuard guard(m_lock);
    if (!record) return centralresult::kMissingArgument;
    record->tagIndex = event;
    if (event == kModeStatusKind) record->value = ModeStatusValue(record->value, record->unused);
    const int result = StoreStatus(*record, nullptr);
    if (event == kDateChangeKind)
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                       "setStatusChangeEvent - Event[%d] EvtType[%d:DATE_CHANGE] Returns[%d]", event, event, result);
    else
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "setStatusChangeEvent - Event[%d] EvtType[%d] Returns[%d]",
                       event, event, result);
    return result;
}

// Puts the kind and the version list into the caller's record and leaves its other fields as they
// were. A null list is valid and reports zero versions; a null record is not.
int CCentralProxyKIV::setStatusVersionChangeEvent(RStatusEvent* record, const SVersionEntry* entries,
                                                  std::int32_t count) {
    platform::RecursiveGuard guard(m_lock);
    if (!record) return centralresult::kMissingArgument;
    FillVersions(*record, entries, count);
    return StoreStatus(*record, "End setStatusVersionChangeEvent");
}

int CCentralProxyKIV::setSessionChange(std::int32_t first, std::int32_t second) {
    platform::RecursiveGuard guard(m_lock);
    int result = centralresult::kNotHandled;
    if (m_theLog) {
        result = m_theLog->StoreDataReserved1(first, second);
        if (result == 0) m_CPTools.GetMessageAndSendIt(m_theLog, m_msgCom);
    }
    m_trace->Printf("End setSessionChange", result, __FILE__, __LINE__);
    return result;
}

int CCentralProxyKIV::OpenCom() {
    { platform::RecursiveGuard guard(m_lock); }
    m_trace->Printf("End OpenCom", 0, __FILE__, __LINE__);
    return 0;
}

// Asks the log for one file per data type with the same criterion. It is called with the
// authentication or end-of-day criterion after a connection, and with 21 on the first
// initialisation.
int CCentralProxyKIV::ComputeLogFiles(std::int32_t criterion, std::int32_t flag) {
    platform::RecursiveGuard guard(m_lock);
    int result = centralresult::kNotHandled;
    if (m_theLog) {
        for (int type = 0; type < kLogFileTypes; ++type) {
            // The log gets a pointer to this buffer through the request. A fresh, cleared one is
            // made for each type, and it is gone after the round, so the pointer must not be used
            // later.
            char16_t name[kCentralPathChars] = {};
            SLogFileRequest request;
            request.dataTypeIndex = type;
            request.criterion = criterion;
            request.nameBuffer = name;
            request.unused = flag;
            result = m_theLog->GetLogFile(request);
        }
    }
    m_trace->Printf("End ComputeLogFiles", result, __FILE__, __LINE__);
    return result;
}

// Marks the log file with state 3 and removes its copy from the local download folder. The result
// is 0 only if a file was really removed.
int CCentralProxyKIV::LogFileTransfer(const char16_t* fileName) {
    platform::RecursiveGuard guard(m_lock);
    int result = centralresult::kMissingArgument;
    const std::u16string name = fileName ? std::u16string(fileName) : std::u16string();
    // The name is appended to the folder path and the file there is deleted, so a name with folder
    // parts could reach a file elsewhere. A null name is treated like an empty one.
    if (!IsPlainFileName(platform::ToUtf8(name))) {
        m_trace->Error("LogFileTransfer: not a plain file name", 0, __FILE__, __LINE__);
    } else {
        if (m_theLog) m_theLog->SetLogFileState(fileName, 3);
        const std::string path =
            platform::ToUtf8(FolderText(m_config.TmpExchangeDownloadPath)) + "\\" + platform::ToUtf8(name);
        std::error_code error;
        // This form reports errors through the code instead of throwing. It also returns false for
        // a file that does not exist, without an error, so the trace then shows 0 while the result
        // is kFileFailed.
        if (std::filesystem::remove(platform::MapPath(path), error)) {
            result = 0;
        } else {
            result = centralresult::kFileFailed;
            m_trace->Error("LogFileTransfer: transfer file KO", error.value(), __FILE__, __LINE__);
        }
    }
    m_trace->Printf("End LogFileTransfer", result, __FILE__, __LINE__);
    return result;
}

int CCentralProxyKIV::CheckFile(const char16_t*) {
    platform::RecursiveGuard guard(m_lock);
    if (!m_isEODFileSigned) m_trace->Info("CheckFile: No check, simulated", 0, __FILE__, __LINE__);
    m_trace->Printf("End CheckFile", 0, __FILE__, __LINE__);
    return 0;
}

// Remembers the mode and tells the log whether it may send. OnLinkLost uses the remembered mode to
// repeat the call once the link is gone.
int CCentralProxyKIV::setMode(std::int32_t mode) {
    platform::RecursiveGuard guard(m_lock);
    m_mode = mode;
    // Needs both a mode from IN_SERVICE to OUT_OF_ORDER_FORCED, ends included, and a link that is
    // up; if either is missing, the log gets the stop command. The range test relies on the order
    // of the mode numbers.
    const bool sending = mode >= IN_SERVICE && mode <= OUT_OF_ORDER_FORCED && m_linkState == 0;
    if (m_theLog) m_theLog->SetLogCommandSend(kAllLogFiles, sending ? kLogCommandGo : kLogCommandStop);
    m_trace->Printf("End setMode", mode, __FILE__, __LINE__);
    return 0;
}

// Computes the checksum over the first length bytes, or over the whole file if it is shorter. The
// result is 0 for a null path, a file that cannot be opened or a length of 0, so 0 alone does not
// tell these cases apart.
std::uint32_t CCentralProxyKIV::getFileCRC(const char16_t* filePath, std::uint32_t length) {
    platform::RecursiveGuard guard(m_lock);
    std::uint32_t crc = 0;
    if (filePath) {
        std::ifstream in(platform::MapPath(platform::ToUtf8(filePath)), std::ios::binary);
        if (in) {
            std::vector<char> buffer(1 << 16);
            std::uint32_t left = length;
            while (left > 0 && in) {
                // Reads in blocks of up to 65536 bytes and carries the checksum from one to the
                // next: 150000 bytes are taken as 65536, 65536 and 18928. At the end of the file
                // gcount gives the size of the short last block, which is still included before
                // the loop ends.
                in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::size_t>(left, buffer.size())));
                const auto got = static_cast<std::size_t>(in.gcount());
                if (got == 0) break;
                crc = ComputeCrc32Continue(crc, buffer.data(), got);
                left -= static_cast<std::uint32_t>(got);
            }
        }
    }
    m_trace->Printf("End getFileCRC", static_cast<int>(crc), __FILE__, __LINE__);
    return crc;
}

// Stores the version list first and the completion after it, so the log receives the data before
// the message that closes the command. The result is that of the version record, not of the
// completion.
int CCentralProxyKIV::SendParamVersions(const SVersionEntry* entries, std::int32_t count) {
    platform::RecursiveGuard guard(m_lock);
    auto record = std::make_unique<RStatusEvent>();
    FillVersions(*record, entries, count);
    const int result = StoreStatus(*record, nullptr);
    setCompletionResponse(CENTRAL_CMD_SDVERS, 1);
    m_trace->Printf("End SendParamVersions", result, __FILE__, __LINE__);
    return result;
}

// Works like SendParamVersions, but with its own record kind, list and completion command.
int CCentralProxyKIV::SendSoftwareVersions(const SSoftwareVersionEntry* entries, std::int32_t count) {
    platform::RecursiveGuard guard(m_lock);
    auto record = std::make_unique<RStatusEvent>();
    record->tagIndex = kSoftwareVersionKind;
    // The limit is the record's own kVersions. A null list gives n = 0, so the copy below does not
    // read from it.
    const int n = entries ? std::clamp(count, 0, RStatusEvent::kVersions) : 0;
    record->softwareVersionCount = static_cast<std::uint32_t>(n);
    std::copy_n(entries, n, record->softwareVersions);
    const int result = StoreStatus(*record, nullptr);
    setCompletionResponse(CENTRAL_CMD_SOFTWARE_VERSIONS, 1);
    m_trace->Printf("End SendSoftwareVersions", result, __FILE__, __LINE__);
    return result;
}

// Without a log or a report nothing is stored and the result is kNotHandled. The report goes to
// the log by a pointer that is not const, so callers with a constant report use the other
// overload.
int CCentralProxyKIV::setTransactionEvent(STransactionReport* report) {
    platform::RecursiveGuard guard(m_lock);
    int result = centralresult::kNotHandled;
    if (m_theLog && report) {
        result = m_theLog->StoreData(report);
        if (result == 0) m_CPTools.GetMessageAndSendIt(m_theLog, m_msgCom);
    }
    m_trace->Printf("End setTransactionEvent", result, __FILE__, __LINE__);
    return result;
}

// Loads nothing itself: it posts an event, and the work is left to whoever listens for it.
int CCentralProxyKIV::ReloadEODFiles() {
    platform::RecursiveGuard guard(m_lock);
    PostStatus(CENTRAL_EVT_INIT_DL_EOD, 0);
    m_trace->Info("CENTRAL_EVT_INIT_DL_EOD event sent", 0, __FILE__, __LINE__);
    m_trace->Printf("ReloadEODFiles : End ReloadEODFiles", 0, __FILE__, __LINE__);
    return 0;
}

int CCentralProxyKIV::TreatFirstInit() {
    // The application's thread: no lock of ours is held while the log works,
    // and the log's operations each take its own.
    m_trace->Printf("TreatFirstInit() - Start", 0, __FILE__, __LINE__);
    ILog* log = nullptr;
    // A copy of its own, because the path is used after the lock is released and a ReloadConfig on
    // another thread could rewrite the configured one in the meantime.
    char16_t uploadPath[kCentralPathChars] = {};
    {
        platform::RecursiveGuard guard(m_lock);
        log = m_theLog;
        std::copy(std::begin(m_config.TmpExchangeUploadPath), std::end(m_config.TmpExchangeUploadPath), uploadPath);
    }
    if (log) {
        // The log files are asked for before ManageLogFilesOnFirstInit works on the upload folder,
        // and the two resets come after both.
        ComputeLogFiles(21, 0);
        log->ManageLogFilesOnFirstInit(uploadPath);
        log->ResetUDSN();
        log->ResetFileExtentions();
    }
    m_trace->Printf("TreatFirstInit() - End", 0, __FILE__, __LINE__);
    return 0;
}

int CCentralProxyKIV::GetLogRecordCount() { return m_theLog ? m_theLog->GetRecordCount() : 0; }

// Works on a copy because setStatusChangeEvent overwrites the kind and possibly the value, and the
// caller's record is constant.
int CCentralProxyKIV::SetStatusChangeEvent(std::int32_t kind, const RStatusEvent& record) {
    auto copy = std::make_unique<RStatusEvent>(record);
    return setStatusChangeEvent(kind, copy.get());
}

// Makes no copy: the caller lends the record as working space and finds the version list in it
// afterwards.
int CCentralProxyKIV::SetStatusVersionChangeEvent(RStatusEvent& work, std::span<const SVersionEntry> entries) {
    return setStatusVersionChangeEvent(&work, entries.data(), static_cast<std::int32_t>(entries.size()));
}

int CCentralProxyKIV::SendParamVersions(std::span<const SVersionEntry> entries) {
    return SendParamVersions(entries.data(), static_cast<std::int32_t>(entries.size()));
}

int CCentralProxyKIV::SendSoftwareVersions(std::span<const SSoftwareVersionEntry> entries) {
    return SendSoftwareVersions(entries.data(), static_cast<std::int32_t>(entries.size()));
}

// Builds a record around a single value. The translation for mode status applies here too, so kind
// 3 with value 3 is stored as 7.
int CCentralProxyKIV::SetStatusChangeValue(std::int32_t kind, std::int32_t value) {
    auto record = std::make_unique<RStatusEvent>();
    record->value = value;
    return setStatusChangeEvent(kind, record.get());
}

// Copies the constant report, since the pointer overload needs one that can be changed. The result
// is dropped; a failure shows only in that overload's closing trace.
void CCentralProxyKIV::setTransactionEvent(const STransactionReport& report) {
    auto copy = std::make_unique<STransactionReport>(report);
    setTransactionEvent(copy.get());
}
