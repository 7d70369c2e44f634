#pragma once
// The version manager (VERSION_COMP): keeps the parameter catalogue and the
// current and future versions of the files it names, applies what is due,
// replaces the software with a backup and takes it back when the spawner
// restored the old one, and tells the mode manager when the versions have
// been checked. It has no thread: it runs on its callers' threads under one
// re-entrant lock.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Appli/IModeNeighbours.h"
#include "Appli/src/versions/IVersionFileAnalyser.h"
#include "Appli/src/versions/VersionRecords.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/IComponent.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CWaitableTimer.h"
#include "platform/RecursiveLock.h"
#include "Services/maintenancereceipt/IReceiptVersions.h"

class CKIVEvent;
class CTrace;
class IAlarmManager;
class IParameters;
class IVersionCentralLink;
class PpuFtpServer;

// Alarms of the version manager.
inline constexpr std::int16_t kVersionToCheckAlarm = 0;  // VERSION_TO_CHECK
inline constexpr std::int16_t kNoValidCatalogueAlarm = 1;
inline constexpr std::int16_t kSoftwareToConfirmAlarm = 3;

// Download events (AUTO_EVENT user types) and their statuses.
inline constexpr std::int16_t VERSION_EVT_USERTYPE_DOWNLOAD_FILE = 0;
inline constexpr std::int16_t VERSION_EVT_USERTYPE_DOWNLOAD_END = 1;
inline constexpr std::uint16_t kVersionEventPathTag = 0;
inline constexpr std::uint16_t kVersionCheckedAppliedTag = 1;
// The status change that carries the download failure flag.
inline constexpr std::int32_t kEodFailureStatusKind = 20;

// Checks a software package against the 16 bytes its program list gives;
// true when it may run.
using PackageCheck = std::function<bool(const std::string& linuxPath, std::span<const std::uint8_t, 16> signature)>;

struct SVersionOptions {
    // The check of a software package before it runs; none refuses every package.
    PackageCheck checkPackage;
    // The check of a signed file (the program list that names the package); none refuses it.
    std::function<bool(const std::string& linuxPath)> checkSignedFile;
    // Replaces "Autoextract Timeout" when set (tests).
    std::chrono::milliseconds packageTimeout{0};
};

class CVersion : public IComponent, public IModeVersion, public IVersionReaderHost, public IReceiptVersions {
public:
    CVersion(EComponentId id, int analyserFormat, SVersionOptions options = {});
    ~CVersion() override;
    CVersion(const CVersion&) = delete;
    CVersion& operator=(const CVersion&) = delete;

    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    // IModeVersion
    int CheckVersions() override;
    void SetNewMode(EMode mode) override;
    int DownloadEODbyAgent() override;
    void GetCurrentVersions(std::span<SVersionRecord, kVersionRecordCount> records, int& count) override;

    // The 89 records: the catalogue and two per file type.
    void GetCurrentVersions(std::span<SVersionRecord> records, int& count);
    void GetBlackListVersion(std::int32_t& version, std::int32_t& applicationDate);
    // IReceiptVersions: the first 88 records, each with its application date.
    std::vector<ReceiptVersion> GetReceiptVersions() override;
    void GetFareParamInfo(std::uint16_t& information);
    // 25 absent, 16 empty, 0 present with data.
    int CheckFilePresence(const std::u16string& path) override;

    // IVersionReaderHost
    CTrace& ReaderTrace() override { return *m_trace; }
    SIncomingCatalogue& Incoming() override { return m_incoming; }
    void SetCatalogueName(const std::u16string& name) override { m_catalogueName = name; }
    std::u16string CatalogueName() const override { return m_catalogueName; }
    std::u16string EodFolder() const override { return m_eodFolder; }
    std::int32_t CurrentFileVersion() const override { return m_currentFile.descriptor.version; }

    // The check timer's routine: raises alarm 0.
    static void EODCheckCallback(void* version, std::uint32_t, std::uint32_t);
    static void DownloadTimeoutCallback(void* version, std::uint32_t, std::uint32_t);
    static void TimeSlotDownloadTimerCallback(void* version, std::uint32_t, std::uint32_t);

    // The download: the central proxy's status events and the parameters' check results.
    int OnStatus(const CKIVEvent& event);
    int OnReturnEvent(const CKIVEvent& event);
    int BeginMCFDownload();
    int CompareMCF();
    int RetryDownload();
    void TerminateMCFDownload();
    // An update from the files already on disk: the portable unit's folder, or the temporary files folder.
    void StartLocalEodUpdate(bool fromPortableUnit);
    // The state as another thread reads it: under the lock the handlers hold.
    bool DownloadInProgress() const {
        platform::RecursiveGuard guard(m_lock);
        return m_isDownloadInProgress;
    }
    bool CheckingPortableUnitFiles() const {
        platform::RecursiveGuard guard(m_lock);
        return m_checkingPpuEods;
    }
    bool PortableUnitReminder() const {
        platform::RecursiveGuard guard(m_lock);
        return m_ppuEodReminder;
    }
    std::u16string PortableUnitFolder() const;
    std::uint16_t PortableUnitPort() const;
    std::size_t PendingCount() const {
        platform::RecursiveGuard guard(m_lock);
        return m_pending.size();
    }
    std::u16string EodFolderForDownloads() const { return m_eodFolder; }

    // Inner steps, public for the tests of activation.
    int ApplyMCF();
    int VerifyEODStatus();
    int VerifyEODFiles();
    int StandaloneLoadMCF();
    int ActivateSoftware(const EodDescriptor& programList, const std::u16string& from, const std::u16string& to);
    // Runs the package that `programList` (in "Files Path") names, then exchanges the spawner's files.
    int PostSoftwareUpdate(const EodDescriptor& programList);
    void CancelMCFDownload(const std::u16string& reason, int result);
    void SendCompletion(int result);
    void ArmCheckTimer();
    void SetCatalogueReady(bool ready) { m_catalogueReady = ready; }
    void SetDownloadInProgress(bool running) { m_isDownloadInProgress = running; }

    const SVersionContext& Context() const { return *m_context; }
    SVersionContext& MutableContext() { return *m_context; }
    const SVersionTimeContext& TimeContext() const { return m_contextTime; }
    int Status() const { return m_status; }
    bool CatalogueReady() const {
        platform::RecursiveGuard guard(m_lock);
        return m_catalogueReady;
    }
    std::u16string FilesPath() const { return m_filesPath; }
    std::u16string TemporaryFilesPath() const { return m_tempFilesPath; }
    std::u16string ActiveSoftwarePath() const { return m_activeSoftwarePath; }
    std::u16string FutureSoftwarePath() const { return m_futureSoftwarePath; }
    int CheckPeriodSeconds() const { return m_checkPeriodSeconds; }
    std::uint32_t DownloadTimeoutMs() const { return m_downloadTimeoutMs; }

private:
    void ReadSettings(const CIniFile& ini);
    std::u16string ReadFolder(const CIniFile& ini, const char* key, const char* fallback);
    void SendAlarm(std::int16_t alarm, int state);
    void ChangeMCFValidity(bool invalid);
    void SendEvent(std::int16_t userType, std::int16_t status, const std::u16string* path = nullptr);
    void Post(const CKIVEvent& event);
    bool HasValidCatalogue() const { return m_context->catalogue.HoldsVersion(); }
    void ResetContextDescriptors();
    void ConfirmSoftwareActivation();
    void SaveContexts();
    std::u16string SourceFolder() const;
    std::u16string SoftwareSourceFolder(bool future) const;
    bool MoveFile(const std::u16string& from, const std::u16string& to);
    bool DeleteFile(const std::u16string& path);
    void ClearDirectory(const std::u16string& folder);
    int LoadParameterFile(const EodDescriptor& descriptor);
    int RunPackage(const std::string& package);
    bool ExchangeSpawnerFile(const std::u16string& fresh, const std::u16string& installed,
                             const std::u16string& backup);
    void StartPortableUnitService();
    int ProcessEventRecFile(const CKIVEvent& event);
    int AskForProgramFiles();
    // Asks the central proxy for the file into `folder`; entered in the pending map when accepted.
    bool AskFor(const PendingFile& file, const std::u16string& folder, const char* failure);
    void ArmDownloadTimer(std::uint32_t extraMs);
    // Where an update or download ended with none running: a portable-unit upload waiting is taken.
    void HonourPortableUnitReminder();
    // The "network", "ulmogui" and "resours" files of the catalogue applied, for the user interface.
    void StoreInterfaceFileNames();
    std::int32_t Now() const;
    const char* Flags();

    const EComponentId m_id;
    const SVersionOptions m_options;
    mutable platform::RecursiveLock m_lock{platform::locks::kVersion};
    std::unique_ptr<CTrace> m_trace;
    std::unique_ptr<IVersionFileAnalyser> m_analyser;
    std::unique_ptr<SVersionContext> m_context;
    SVersionTimeContext m_contextTime{};
    CContextFile m_contextFile;
    CContextFile m_contextTimeFile;
    SIncomingCatalogue m_incoming;
    PendingFile m_currentFile;
    std::unique_ptr<PpuFtpServer> m_ppu;
    CWaitableTimer m_checkTimer;
    CWaitableTimer m_downloadTimer;
    CWaitableTimer m_timeSlotTimer;
    std::u16string m_timeSlotPath;
    // Files asked for and not yet accepted, by local path (one separator, lower case).
    std::map<std::u16string, PendingFile> m_pending;

    IAlarmManager* m_alarms = nullptr;
    IParameters* m_parameters = nullptr;
    IVersionCentralLink* m_central = nullptr;

    // Settings.
    int m_traceLevel = 3;
    int m_checkPeriodSeconds = 86400;
    int m_periodBetweenMcfSeconds = 300;
    std::uint32_t m_downloadTimeoutMs = 15000;
    int m_packageTimeoutSeconds = 600;
    std::u16string m_tempFilesPath;
    std::u16string m_filesPath;
    std::u16string m_tempActiveSoftwarePath;
    std::u16string m_tempFutureSoftwarePath;
    std::u16string m_activeSoftwarePath;
    std::u16string m_futureSoftwarePath;
    std::u16string m_backupSoftwarePath;
    std::u16string m_spawnerName;
    std::u16string m_spawnerIniName;
    std::u16string m_autoextractName;
    std::string m_autoextractArgs;
    int m_standaloneMode = 0;
    bool m_controlVersion = true;
    bool m_localEodUpdate = false;
    std::u16string m_catalogueName;
    std::u16string m_eodFolder;

    // Run-time state.
    int m_status = 1;
    bool m_isDownloadInProgress = false;
    bool m_checkingPpuEods = false;
    bool m_ppuEodReminder = false;
    bool m_catalogueReady = false;
    bool m_completionNeeded = false;
    bool m_centralRequest = false;
    // Set by the central proxy's status events: true once it reported the link down, false when up.
    bool m_centralLinkDown = false;
    std::int32_t m_downloadFailure = 0;
    bool m_parameterFilesApplied = false;
    bool m_softwareApplied = false;
    bool m_checkAlarmPending = false;
    std::int32_t m_mode = 0;
    std::string m_flags;
};

// Joins a path and a name with '\' (or '/' when `slash`), every other separator turned into it.
std::u16string AppendPath(std::u16string path, std::u16string_view name, bool slash = false);
// The Linux path of a Windows path held as wide text.
std::filesystem::path MapWide(const std::u16string& path);
