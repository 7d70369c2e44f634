/*
 * Keeps the machine's catalogue and, for each file type, an active and a future descriptor;
 * answers queries on them and handles the start, timing and cancelling of downloads. The
 * constructor reads the settings and creates the analyser. Start then finds the peer components,
 * opens and verifies the saved context and arms the check timer; Stop cancels, unsubscribes and
 * saves. Callers, dispatcher events and the timer callback meet on the recursive m_lock. m_status
 * is 3 when ready to start, 0 when started and 1 when a component was not found; the version
 * queries answer only at 0.
 */
#include "Appli/src/versions/CVersion.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "Appli/src/ftp/PpuFtpServer.h"
#include "Appli/src/versions/CVersionFileAnalyser_v1.h"
#include "Appli/src/versions/CVersionFileAnalyser_v2.h"
#include "Data/IParameters.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IVersionCentralLink.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "kivtools/DirectoryTools.h"
#include "mmi/KIVMMIVersion.h"
#include "Monitoring/IAlarmManager.h"
#include "platform/Clock.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSection = "Version Component";
constexpr std::size_t kSettingChars = 259;

}  // namespace

// Joins the two parts with a single style of separator: "a/b" and "c" give "a\b\c" when `slash` is
// false. An empty path gets no separator, so a relative name stays relative; an empty name leaves
// the path ending in one.
std::u16string AppendPath(std::u16string path, std::u16string_view name, bool slash) {
    const char16_t separator = slash ? u'/' : u'\\';
    const char16_t other = slash ? u'\\' : u'/';
    std::replace(path.begin(), path.end(), other, separator);
    if (!path.empty() && path.back() != separator && (name.empty() || (name.front() != u'/' && name.front() != u'\\')))
        path += separator;
    path += name;
    std::replace(path.begin(), path.end(), other, separator);
    return path;
}

// Paths are held as UTF-16 with backslashes and are converted and mapped only here, at the moment
// of file access.
fs::path MapWide(const std::u16string& path) { return platform::MapPath(platform::ToUtf8(path)); }

CVersion::CVersion(EComponentId id, int analyserFormat, SVersionOptions options)
    : m_id(id), m_options(std::move(options)), m_context(std::make_unique<SVersionContext>()) {
    // Every download time starts as the time of construction and holds until the time context is
    // opened in Start.
    const std::int32_t now = static_cast<std::int32_t>(platform::NowSeconds());
    for (auto& slot : m_contextTime.m_EODDescriptor) slot[0] = slot[1] = now;
    m_contextTime.backupSoftware = now;
    for (auto& slot : m_incoming.downloadTimes) slot[0] = slot[1] = now;
    // Both file objects get the address and size of the live structures, so a change to either
    // layout also changes what is stored.
    m_contextFile = CContextFile("Version", "01.01", m_context.get(), sizeof(SVersionContext));
    m_contextTimeFile = CContextFile("VersionTime", "01.00", &m_contextTime, sizeof m_contextTime);
    const CIniFile ini("Version");
    int level = 3;
    ini.GetIntKey(kSection, "Version Trace Level", level, 3);
    // The trace must exist before the settings are read, as each setting is traced. A level
    // outside 0 to 5 becomes 3 and is reported through the new trace.
    m_trace = std::make_unique<CTrace>("Version", level >= 0 && level <= 5 ? level : 3);
    if (level < 0 || level > 5)
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                       "From .ini -> VERSION TRACE LEVEL READ TO %d SO SET TO %d", level, 3);
    m_traceLevel = level >= 0 && level <= 5 ? level : 3;
    ReadSettings(ini);
    // Status 3 is set only after the analyser exists. If its constructor throws, the component
    // remains usable as an object, but Start takes its failure branch.
    try {
        if (analyserFormat == 0)
            m_analyser = std::make_unique<CVersionFileAnalyser_v1>(ini, *this);
        else
            m_analyser = std::make_unique<CVersionFileAnalyser_v2>();
        m_status = 3;
    } catch (const std::exception&) {
        m_trace->Error("CVersion - unable to create VersionFileAnalyser", 0, __FILE__, __LINE__);
    }
}

CVersion::~CVersion() {
    // The timer goes first, since its callback uses this object. The portable-unit service holds a
    // reference to the trace, so it is destroyed while the trace still exists.
    m_checkTimer.Cancel();
    m_ppu.reset();
    m_analyser.reset();
    m_trace->Debug("~CVersion - end", 0, __FILE__, __LINE__);
}

// Brings a folder setting to one form: "../Data/Softwares" becomes "..\Data\Softwares\". An empty
// setting stays empty and creates nothing. A folder that cannot be created is only traced, and its
// path is returned all the same.
std::u16string CVersion::ReadFolder(const CIniFile& ini, const char* key, const char* fallback) {
    std::string text;
    ini.GetKey(kSection, key, text, fallback, kSettingChars);
    std::replace(text.begin(), text.end(), '/', '\\');
    if (!text.empty() && text.back() != '\\') text += '\\';
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> %s = %s", key, text);
    if (!text.empty() && !EnsureDirectory(text))
        m_trace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "From .ini -> unable to create folder %s", text);
    return platform::ToUtf16(text);
}

void CVersion::ReadSettings(const CIniFile& ini) {
    // A value of 0 or less is traced with `correction` and replaced by the default.
    auto positive = [&](const char* key, int fallback, const char* correction) {
        int value = fallback;
        ini.GetIntKey(kSection, key, value, fallback);
        if (value <= 0) {
            m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, correction, value, fallback);
            value = fallback;
        }
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> %s = %d", key, value);
        return value;
    };
    // Read in minutes and kept in seconds: the default of 1440 minutes gives 86400 seconds, one
    // day.
    m_checkPeriodSeconds = positive("Check Version Period", 1440,
                                    "From .ini -> Version Check Period read to %d (min) but set to %d (min)") *
                           60;
    int between = 5;
    ini.GetIntKey(kSection, "Period Between Two MCF", between, 5);
    // Taken as read, without the correction that `positive` makes for the other periods.
    m_periodBetweenMcfSeconds = between * 60;
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Period Between Two MCF = %d (min)", between);
    // Read in seconds and kept in milliseconds: 15 becomes 15000.
    m_downloadTimeoutMs =
        static_cast<std::uint32_t>(positive(
            "Timeout Downloading", 15, "From .ini -> Version Downloading timeout read to %d secs but set to %d secs")) *
        1000u;
    int packageTimeout = 600;
    ini.GetIntKey(kSection, "Autoextract Timeout", packageTimeout, 600);
    m_packageTimeoutSeconds = packageTimeout > 0 ? packageTimeout : 600;
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Autoextract Timeout = %d (s)",
                   m_packageTimeoutSeconds);

    m_tempFilesPath = ReadFolder(ini, "Temporary Files Path", "..\\Exchange\\Download\\EOD");
    m_filesPath = ReadFolder(ini, "Files Path", "");
    m_tempActiveSoftwarePath = ReadFolder(ini, "Temporary Active Software Path", "..\\Exchange\\Download\\Softwares");
    m_tempFutureSoftwarePath =
        ReadFolder(ini, "Temporary Future Software Path", "..\\Exchange\\Download\\FutureSoftwares");
    m_activeSoftwarePath = ReadFolder(ini, "Active Software Path", "..\\Data\\Softwares");
    m_futureSoftwarePath = ReadFolder(ini, "Future Software Path", "..\\Data\\FutureSoftwares");
    m_backupSoftwarePath = ReadFolder(ini, "Backup Software Path", "..\\..\\out_backup");

    auto text = [&](const char* key, const char* fallback) {
        std::string value;
        ini.GetKey(kSection, key, value, fallback, kSettingChars);
        m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> %s = %s", key, value);
        return value;
    };
    m_spawnerName = platform::ToUtf16(text("Spawner Name", "Spawner.exe"));
    m_spawnerIniName = platform::ToUtf16(text("Spawner Ini Name", "Spawner.ini"));
    m_autoextractName = platform::ToUtf16(text("Autoextract Name", ""));
    m_autoextractArgs = text("Autoextract Args", "");
    ini.GetIntKey(kSection, "Standalone Mode", m_standaloneMode, 0);
    ini.GetBoolKey(kSection, "Control Version", m_controlVersion, true);
    ini.GetBoolKey(kSection, "Local EOD Update", m_localEodUpdate, false);
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                   "From .ini -> Standalone Mode = %d, Control Version = %d, Local EOD Update = %d", m_standaloneMode,
                   m_controlVersion ? 1 : 0, m_localEodUpdate ? 1 : 0);
}

std::int32_t CVersion::Now() const { return static_cast<std::int32_t>(platform::NowSeconds()); }

const char* CVersion::Flags() {
    // The text lives in a member, so the returned pointer is good only until the next call.
    m_flags = platform::Format("(m_isDownloadInProgress= %d, m_ppuEodReminder=%d m_checkingPpuEods=%d)",
                               m_isDownloadInProgress ? 1 : 0, m_ppuEodReminder ? 1 : 0, m_checkingPpuEods ? 1 : 0);
    return m_flags.c_str();
}

// Life cycle ------------------------------------------------------------------

int CVersion::Start() {
    platform::RecursiveGuard guard(m_lock);
    g_KIVMMIVersion.Clear();
    m_alarms = FindComponent<IAlarmManager>(ALARM_COMP);
    m_parameters = FindComponent<IParameters>(PARAM_COMP);
    m_central = FindComponent<IVersionCentralLink>(CENTRAL_PROXY_COMP);
    // All three components are required. Setting status 1 here makes the test for 3 below fail, so
    // the catalogue is reported as invalid.
    if (!m_alarms || !m_parameters || !m_central) {
        m_status = 1;
        m_trace->Error("Start - unable to retreive components interface", 0, __FILE__, __LINE__);
    }
    int result = kVersionOk;
    if (m_status == 3) {
        m_status = 0;
        // The contexts are opened before the catalogue checks below, which work on their contents.
        if (m_contextFile.Open(false) != 0) {
            m_trace->Error("Start - failed to open version context", 0, __FILE__, __LINE__);
            m_contextFile.Open(true);
        }
        if (m_contextTimeFile.Open(false) != 0) {
            m_trace->Error("Start - failed to open version m_memoryTimeRecord ", 0, __FILE__, __LINE__);
            m_contextTimeFile.Open(true);
        }
        CDispatcher& dispatcher = CDispatcher::GetInstance();
        // An event that another thread delivers from here on waits in OnEvent for the lock and is
        // handled after Start has finished.
        dispatcher.Subscribe(CENTRAL_PROXY_COMP, STATUS_EVENT, this);
        dispatcher.Subscribe(PARAM_COMP, RETURN_EVENT, this);
        dispatcher.Subscribe(DISK_COMP, AUTO_EVENT, this);
        m_analyser->Activate();
        SendAlarm(kSoftwareToConfirmAlarm, 0);

        // The files are verified only when there is a valid catalogue. If either test fails, the
        // descriptors are emptied so that no stale version is offered. The failure value is set
        // before SendCompletion, which sends it and then clears it.
        if (!HasValidCatalogue() || (result = VerifyEODFiles()) != kVersionOk) {
            ResetContextDescriptors();
            m_context->catalogue.m_componentApplicationDate = 0;
            m_downloadFailure = 1;
            SendCompletion(kVersionFailed);
            result = kVersionFailed;
        }
        // A second chance for a machine in standalone mode: the catalogue is loaded locally, and
        // if it is then valid the steps below go on as usual.
        if (!HasValidCatalogue() && m_standaloneMode == 1) result = StandaloneLoadMCF();
        if (m_localEodUpdate) StartLocalEodUpdate(false);
        if (HasValidCatalogue()) {
            ConfirmSoftwareActivation();
            // Replaces the earlier result, so a catalogue loaded in the meantime can still end in
            // a valid state. The new result decides both the check timer and the catalogue alarm.
            result = VerifyEODStatus();
            if (result == kVersionOk) {
                m_trace->Info("Start - Arming Version check timer", 0, __FILE__, __LINE__);
                ArmCheckTimer();
            } else {
                m_trace->Warning("Start - Failed to update EOD status, CheckTimer disabled", result, __FILE__,
                                 __LINE__);
            }
        }
        // Without a valid catalogue the result of the failed verification or load arrives here
        // unchanged and governs the alarm.
        ChangeMCFValidity(result != kVersionOk);
    } else {
        m_trace->Error("Start - invalid component status", m_status, __FILE__, __LINE__);
        ChangeMCFValidity(true);
    }
    // Reached on both branches, so the service is created even when the component could not start.
    // The test keeps a repeated call from making a second server.
    if (!m_ppu) StartPortableUnitService();
    // Comes after the creation of the service, because the source folder of a portable-unit update
    // is asked of it.
    if (m_status == 0) StartLocalEodUpdate(true);
    m_trace->Debug("Start - end", 0, __FILE__, __LINE__);
    return 0;
}

void CVersion::StartPortableUnitService() {
    m_trace->Info("Creating PPU", 0, __FILE__, __LINE__);
    m_ppu = std::make_unique<PpuFtpServer>(*m_trace);
    // A server that does not start is still kept; OnEvent asks whether it is enabled before acting
    // on its events.
    if (!m_ppu->Start()) m_trace->Warning("Start - the portable-unit service did not start", 0, __FILE__, __LINE__);
}

// Works in three stages: cancel under the lock, unsubscribe without it, then save and detach the
// service under it again. The order lets events already under way finish before the context is
// saved.
int CVersion::Stop() {
    {
        platform::RecursiveGuard guard(m_lock);
        if (m_isDownloadInProgress) {
            m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "Stop() - %s", Flags());
            // A running download is ended as a failure, so the central system gets its answer and
            // the temporary folders are emptied before the program goes.
            CancelMCFDownload(u"Application Stop in progress", kVersionFailed);
        }
        m_checkTimer.Cancel();
        m_downloadTimer.Cancel();
        m_timeSlotTimer.Cancel();
    }
    // Outside the lock: the unsubscription waits for a delivery under way, which waits for the lock.
    CDispatcher::GetInstance().Unsubscribe(this);
    std::unique_ptr<PpuFtpServer> ppu;
    {
        platform::RecursiveGuard guard(m_lock);
        m_contextFile.Save();
        // Taken out of the member under the lock, so that later readers find null, and destroyed
        // only after the lock is released.
        ppu = std::move(m_ppu);
    }
    ppu.reset();  // joins the server's threads, with no lock held
    m_trace->Debug("Stop - end", 0, __FILE__, __LINE__);
    return 0;
}

int CVersion::OnEvent(const CKIVEvent& event) {
    platform::RecursiveGuard guard(m_lock);
    switch (event.GetType()) {
        case STATUS_EVENT:
            return OnStatus(event);
        case RETURN_EVENT:
            return OnReturnEvent(event);
        case AUTO_EVENT:
            // A portable unit ended its FTP session: its files are taken.
            if (event.GetSource() == DISK_COMP && event.GetUserType() == 0 && m_ppu && m_ppu->IsEnabled())
                StartLocalEodUpdate(true);
            break;
        default:
            m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "OnEvent - unexpected event type %d",
                           static_cast<int>(event.GetType()));
    }
    return 0;
}

int CVersion::ReloadConfig() {
    platform::RecursiveGuard guard(m_lock);
    if (m_status != 0)
        m_trace->Error("ReloadConfig - component status failure", m_status, __FILE__, __LINE__);
    else
        m_trace->Debug("ReloadConfig - end", 0, __FILE__, __LINE__);
    return 0;
}

void CVersion::SetNewMode(EMode mode) {
    platform::RecursiveGuard guard(m_lock);
    m_mode = mode;
    m_trace->Debug("SetNewMode - end", mode, __FILE__, __LINE__);
}

int CVersion::DownloadEODbyAgent() {
    platform::RecursiveGuard guard(m_lock);
    // Cleared under the lock: a status event on the dispatcher's thread reads it too.
    m_centralRequest = false;
    // Both refusals come before the download begins, so they change nothing but the origin flag
    // cleared above.
    if (m_status != 0) {
        m_trace->Error("DownloadEODbyAgent - component status failure", m_status, __FILE__, __LINE__);
        return kVersionFailed;
    }
    if (m_centralLinkDown) {
        m_trace->Warning("DownloadEODbyAgent - central system not connected", 0, __FILE__, __LINE__);
        return kDownloadCentralNotConnected;
    }
    const int result = BeginMCFDownload();
    m_trace->Debug("DownloadEODbyAgent - end", result, __FILE__, __LINE__);
    // Success means only that the download has begun, hence the different code. Its end is
    // reported later through SendCompletion and the download-end event.
    return result == kVersionOk ? kDownloadStarted : result;
}

// Queries ---------------------------------------------------------------------

void CVersion::GetCurrentVersions(std::span<SVersionRecord, kVersionRecordCount> records, int& count) {
    GetCurrentVersions(std::span<SVersionRecord>(records.data(), records.size()), count);
}

// Lists the catalogue first, then for each file type the active and the future version. A refusal
// leaves `count` at 0 and the records untouched.
void CVersion::GetCurrentVersions(std::span<SVersionRecord> records, int& count) {
    platform::RecursiveGuard guard(m_lock);
    count = 0;
    if (m_status != 0) {
        m_trace->Error("GetCurrentVersions - component status failure", m_status, __FILE__, __LINE__);
        return;
    }
    if (!HasValidCatalogue()) {
        m_trace->Warning("GetCurrentVersions - No MCF available", 0, __FILE__, __LINE__);
        return;
    }
    auto add = [&](const EodDescriptor& d, int future, std::int32_t downloadTime, std::int32_t date) {
        // Records beyond the end of the span are dropped silently, so `count` never exceeds its
        // size.
        if (count >= static_cast<int>(records.size())) return;
        SVersionRecord& r = records[static_cast<std::size_t>(count++)];
        r = SVersionRecord{};
        r.future = future;
        r.type = d.fileType;
        // Copies the whole name field, which may have no terminator; readers must bound it by the
        // field size.
        std::copy(std::begin(d.name), std::end(d.name), r.name);
        r.version = d.version;
        r.value1 = date;
        r.value2 = downloadTime;
        m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "GetCurrentVersions - %30s,%2d,%3d,%2d", d.Name(), future,
                       d.version, d.fileType);
    };
    const EodDescriptor& catalogue = m_context->catalogue;
    // The catalogue has no download time of its own here, so its application date fills both
    // values.
    add(catalogue, 0, catalogue.m_componentApplicationDate, catalogue.m_componentApplicationDate);
    const EodDescriptor& backup = m_context->backupSoftware;
    for (int type = 0; type < kVersionFileTypes; ++type) {
        const EodDescriptor& current = m_context->m_EODDescriptor[type][VERSION_ACTIVE];
        const EodDescriptor& future = m_context->m_EODDescriptor[type][VERSION_FUTURE];
        // While a software backup is held, the backup is listed as the current version and the
        // active slot as the future one. With backup 4 and active 5, the list shows 4 with future
        // 0 and 5 with future 1; the future slot of that type is not listed.
        if (current.category == kCategoryProgramList && backup.HoldsVersion()) {
            add(backup, 0, m_contextTime.backupSoftware, backup.m_componentApplicationDate);
            add(current, 1, m_contextTime.m_EODDescriptor[type][VERSION_ACTIVE], current.m_componentApplicationDate);
            continue;
        }
        // A slot without a version yields no record, so a type may appear twice, once or not at
        // all.
        if (current.HoldsVersion())
            add(current, 0, m_contextTime.m_EODDescriptor[type][VERSION_ACTIVE], current.m_componentApplicationDate);
        if (future.HoldsVersion())
            add(future, 1, m_contextTime.m_EODDescriptor[type][VERSION_FUTURE], future.m_componentApplicationDate);
    }
}

std::vector<ReceiptVersion> CVersion::GetReceiptVersions() {
    std::vector<SVersionRecord> records(kVersionRecordCount);
    int count = 0;
    // The lock is taken inside this call only. The conversion below works on the copied records
    // and needs no lock, and a refusal simply gives an empty list.
    GetCurrentVersions(std::span<SVersionRecord>(records), count);
    std::vector<ReceiptVersion> versions;
    versions.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const SVersionRecord& record = records[static_cast<std::size_t>(i)];
        // The name fills its field when it has no terminator.
        const std::u16string_view field(record.name, std::size(record.name));
        const std::u16string_view name = field.substr(0, field.find(u'\0'));
        versions.push_back({record.future != 0, platform::ToUtf8(name), record.version, record.value1});
    }
    return versions;
}

void CVersion::GetBlackListVersion(std::int32_t& version, std::int32_t& applicationDate) {
    platform::RecursiveGuard guard(m_lock);
    // Both outputs are cleared first, so version 0 with date 0 is what the caller gets when the
    // component is not started or no active list is held.
    version = 0;
    applicationDate = 0;
    if (m_status != 0) {
        m_trace->Error("GetBlackListVersion - component status failure", m_status, __FILE__, __LINE__);
        return;
    }
    if (HasValidCatalogue()) {
        // The file type is searched for in the descriptors, not used as the index; the first
        // active match ends the search.
        for (const auto& slot : m_context->m_EODDescriptor) {
            if (slot[VERSION_ACTIVE].fileType == kFileTypeBlackList && slot[VERSION_ACTIVE].HoldsVersion()) {
                version = slot[VERSION_ACTIVE].version;
                applicationDate = slot[VERSION_ACTIVE].m_componentApplicationDate;
                break;
            }
        }
    }
    m_trace->Debug("GetBlackListVersion - end", version, __FILE__, __LINE__);
}

void CVersion::GetFareParamInfo(std::uint16_t& information) {
    platform::RecursiveGuard guard(m_lock);
    information = 0;
    // Depends only on the parameter component found by Start, not on m_status, so it can answer
    // even when the start failed. Without that component the information is 0.
    if (m_parameters != nullptr)
        information = m_parameters->GetFareParametersFileVersion();
    else
        m_trace->Error("GetFareParamInfo - Unable to get Parameter interface", 0, __FILE__, __LINE__);
    m_trace->Debug("GetFareParamInfo - end", information, __FILE__, __LINE__);
}

int CVersion::CheckFilePresence(const std::u16string& path) {
    std::error_code error;
    const fs::path file = MapWide(path);
    if (!fs::is_regular_file(file, error)) return kVersionFileAbsent;
    // An empty file and one whose size cannot be read give the same result. The test of `error` is
    // needed because file_size returns the largest value on failure, not 0.
    return fs::file_size(file, error) == 0 || error ? kVersionFileMissing : kVersionOk;
}

// Alarms, events, timer ------------------------------------------------------

void CVersion::Post(const CKIVEvent& event) { CDispatcher::GetInstance().OnEvent(event); }

// Posts an alarm event only when the state differs from the one the alarm manager holds, so
// repeated calls cause no repeated events.
void CVersion::SendAlarm(std::int16_t alarm, int state) {
    // -1 stands for an unknown state. It equals neither 0 nor 1, so an alarm whose state cannot be
    // read is posted.
    int old = -1;
    if (m_alarms) {
        SAlarmRecord record;
        if (m_alarms->GetAlarmState(static_cast<std::int16_t>(m_id), alarm, record) == 0) old = record.value;
    }
    // Stays -1 in the trace when no event was posted; otherwise it is the dispatcher's result.
    int posted = -1;
    if (old != state) {
        CKIVEvent event(m_id, ALARM_EVENT);
        event.SetUserType(alarm);
        event.SetStatus(static_cast<std::int16_t>(state));
        posted = CDispatcher::GetInstance().OnEvent(event);
    }
    m_trace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "%s (%d:%d) - %d",
                   old != state ? "SendAlarm - Alarm state changed   " : "SendAlarm - Alarm state unchanged ", alarm,
                   state, posted);
}

// The same comparison as in SendAlarm, for the catalogue alarm alone: state 1 means there is no
// valid catalogue, 0 that there is one.
void CVersion::ChangeMCFValidity(bool invalid) {
    int old = -1;
    if (m_alarms) {
        SAlarmRecord record;
        if (m_alarms->GetAlarmState(static_cast<std::int16_t>(m_id), kNoValidCatalogueAlarm, record) == 0)
            old = record.value;
    }
    const int state = invalid ? 1 : 0;
    if (old != state) {
        CKIVEvent event(m_id, ALARM_EVENT);
        event.SetUserType(kNoValidCatalogueAlarm);
        event.SetStatus(static_cast<std::int16_t>(state));
        Post(event);
    }
    m_trace->Trace(
        CTrace::kInfo, 0, __FILE__, __LINE__, "%s (%d)",
        old != state ? "ChangeMCFValidity - MCF validity changed " : "ChangeMCFValidity - MCF validity unchanged ",
        state);
}

void CVersion::SendEvent(std::int16_t userType, std::int16_t status, const std::u16string* path) {
    CKIVEvent event(m_id, AUTO_EVENT);
    event.SetUserType(userType);
    event.SetStatus(status);
    // The path is added only when given; the download-end events go out without it.
    if (path) event.AddStdWString(kVersionEventPathTag, *path);
    // Events are also posted while m_lock is held, as when Stop cancels a download. The lock is
    // recursive, so a subscriber that calls back on the same thread does not block.
    Post(event);
}

// Waits for the check period or for the nearest application date of a future version not yet
// activated, whichever comes first. With a period of 86400 seconds and a version due in 600, the
// wait is 600.
void CVersion::ArmCheckTimer() {
    std::int64_t wait = m_checkPeriodSeconds;
    const std::int64_t now = platform::NowSeconds();
    for (const auto& slot : m_context->m_EODDescriptor) {
        const EodDescriptor& future = slot[VERSION_FUTURE];
        if (future.HoldsVersion() && !future.activated)
            wait = std::min<std::int64_t>(wait, static_cast<std::int64_t>(future.m_componentApplicationDate) - now);
    }
    if (wait > 0) {
        // The product is limited to the largest signed 32-bit value, about 24.8 days in
        // milliseconds; a longer period therefore ends early at that point.
        m_checkTimer.Start(static_cast<std::uint32_t>(std::min<std::int64_t>(wait * 1000, 0x7FFFFFFF)),
                           &CVersion::EODCheckCallback, this, false);
        m_trace->Info("ArmCheckTimer - CheckTimer set", static_cast<int>(wait), __FILE__, __LINE__);
    } else {
        // Something is already due, so the alarm the timer would have raised is raised at once and
        // no timer is started.
        SendAlarm(kVersionToCheckAlarm, 1);
        m_checkAlarmPending = false;
        m_trace->Info("ArmCheckTimer - Immediate CheckVersions required", 0, __FILE__, __LINE__);
    }
}

void CVersion::EODCheckCallback(void* argument, std::uint32_t, std::uint32_t) {
    auto* self = static_cast<CVersion*>(argument);
    // The callback reaches the component through its argument and takes the lock like other
    // callers. It does not check the versions itself but raises the alarm that asks for it.
    platform::RecursiveGuard guard(self->m_lock);
    self->m_trace->Debug("EODCheckCallback - begin", 0, __FILE__, __LINE__);
    self->SendAlarm(kVersionToCheckAlarm, 1);
    self->m_trace->Debug("EODCheckCallback - end", 0, __FILE__, __LINE__);
}

// Download end ------------------------------------------------------------

void CVersion::SendCompletion(int result) {
    // The completion answer is sent only when one is owed, whereas the failure value goes to the
    // central link on each call. Both members are reset at the end, so a second call sends no
    // completion and reports 0.
    if (m_completionNeeded) {
        m_trace->Debug("SendCompletion - completion needed", 0, __FILE__, __LINE__);
        // Translates the internal result for the central system: 0 becomes 1, 3 stays 3, 16
        // becomes 5, and any other value becomes 2.
        const int code = result == 0 ? 1 : result == 3 ? 3 : result == 16 ? 5 : 2;
        m_trace->Info("SendCompletion - COMEOD produced (value in arg)", code, __FILE__, __LINE__);
        if (m_central) m_central->SetCompletionResponse(0, code);
    }
    m_trace->Info("SendCompletion - EODFAI produced (value in arg)", m_downloadFailure, __FILE__, __LINE__);
    if (m_central) m_central->SetStatusChangeValue(kEodFailureStatusKind, m_downloadFailure);
    m_downloadFailure = 0;
    m_completionNeeded = false;
}

// Takes no lock itself; the caller must hold m_lock, as Stop does. It empties the temporary
// folders, resets the download state, reports the end and falls back on the catalogue already
// held.
void CVersion::CancelMCFDownload(const std::u16string& reason, int result) {
    m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "CancelMCFDownload - Download cancel : %s", reason);
    ClearDirectory(m_tempFilesPath);
    ClearDirectory(m_tempActiveSoftwarePath);
    ClearDirectory(m_tempFutureSoftwarePath);
    m_isDownloadInProgress = false;
    // A cancelled update from the portable unit's folder ends with it: the next download reads its own.
    m_checkingPpuEods = false;
    m_catalogueReady = false;
    // Each file still awaited is announced with status 1 before the list is cleared, as the paths
    // are built from its entries.
    for (const auto& [key, file] : m_pending) {
        const std::u16string path = AppendPath(m_tempFilesPath, file.descriptor.Name());
        SendEvent(VERSION_EVT_USERTYPE_DOWNLOAD_FILE, 1, &path);
    }
    m_pending.clear();
    m_downloadTimer.Cancel();
    m_timeSlotTimer.Cancel();
    m_trace->Debug("CancelMCFDownload - download timer reset", 0, __FILE__, __LINE__);
    // Sends the owed completion with the given result and the failure value, then resets both for
    // the second call below.
    SendCompletion(result);
    SendEvent(VERSION_EVT_USERTYPE_DOWNLOAD_END, 2);
    if (!HasValidCatalogue()) {
        ChangeMCFValidity(true);
        m_trace->Warning("CancelMCFDownload - No EOD present", 0, __FILE__, __LINE__);
    } else {
        m_trace->Info("CancelMCFDownload - Previous EOD restored", 0, __FILE__, __LINE__);
        // The first call has already given the completion, so this one only sets the failure value
        // at the central system back to 0: the previous catalogue is still in use.
        SendCompletion(kVersionOk);
        SendEvent(VERSION_EVT_USERTYPE_DOWNLOAD_END, 2);
    }
    // Comes last, when the flags, the pending files and the timers of the cancelled download are
    // already cleared.
    HonourPortableUnitReminder();
}

// Folders and files ---------------------------------------------------------

void CVersion::ClearDirectory(const std::u16string& folder) {
    // An unset path clears nothing; it must not be mapped to some other folder.
    if (folder.empty()) return;
    std::error_code error;
    for (fs::directory_iterator it(MapWide(folder), error), end; !error && it != end; it.increment(error)) {
        // Real subfolders are left with their contents. A symbolic link to a folder is removed as
        // a link, without touching its target.
        if (it->is_directory(error) && !it->is_symlink(error)) continue;
        const std::u16string name = platform::ToUtf16(it->path().filename().string());
        // Kept apart from `error`, which the loop condition tests: a file that cannot be deleted
        // is traced and the next one is tried.
        std::error_code removeError;
        if (fs::remove(it->path(), removeError))
            m_trace->Trace(CTrace::kDebug, 0, __FILE__, __LINE__, "ClearDirectory - File %s deleted", name);
        else
            m_trace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "ClearDirectory - Failed to delete file %s", name);
    }
    m_trace->Debug("ClearDirectory - No more files ", 0, __FILE__, __LINE__);
}

bool CVersion::MoveFile(const std::u16string& from, const std::u16string& to) {
    std::error_code error;
    const fs::path source = MapWide(from);
    const fs::path target = MapWide(to);
    // The status is read without following links, so a symbolic link is refused as well as a
    // folder or an absent file.
    if (!fs::is_regular_file(fs::symlink_status(source, error))) return false;
    fs::rename(source, target, error);
    if (!error) return true;
    // Across file systems: copy, then remove the source.
    error.clear();
    // Overwrites an existing target, as the rename does, so both ways give the same outcome.
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    if (error) return false;
    // A source that cannot be removed does not make the move fail, because the target is already
    // complete.
    fs::remove(source, error);
    return true;
}

bool CVersion::DeleteFile(const std::u16string& path) {
    std::error_code error;
    // Returns false both when the file was absent and when it could not be removed.
    return fs::remove(MapWide(path), error);
}

void CVersion::SaveContexts() {
    // The descriptors and their download times share the same type and slot indexes, so the two
    // files are saved together to stay in step.
    m_contextFile.Save();
    m_contextTimeFile.Save();
}

// Empties the catalogue and both slots of every type in memory. The software backup and the
// download times are kept, and nothing is saved here.
void CVersion::ResetContextDescriptors() {
    m_context->catalogue = EodDescriptor{};
    for (auto& slot : m_context->m_EODDescriptor) slot[0] = slot[1] = EodDescriptor{};
}

std::u16string CVersion::SourceFolder() const {
    // While a portable unit's files are checked, its folder takes the place of the download
    // folder. Once the service is gone, as after Stop, the download folder is used again.
    if (m_checkingPpuEods && m_ppu) return m_ppu->GetPpuPath();
    return m_tempFilesPath;
}

std::u16string CVersion::SoftwareSourceFolder(bool future) const {
    // A portable unit has one folder for active and future software alike, so `future` matters
    // only for downloads from the central system.
    if (m_checkingPpuEods && m_ppu) return m_ppu->GetPpuPath();
    return future ? m_tempFutureSoftwarePath : m_tempActiveSoftwarePath;
}
