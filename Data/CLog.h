/*
 * Offers two sides of one object: ILog, through which other components store data and ask for
 * files, and a threaded component, which brings the lock and the event handlers. An index of 0, 1
 * or 2 picks the data file, timer, period, version letter and creation rule from parallel arrays.
 * The host and the signer have to be set before Activate, which uses both. Activate then fills the
 * settings and opens the data files, so calls that need a file come after it. State that outlasts
 * a run sits in the context block, which is changed under the component lock.
 */
#pragma once
// The log component (LOG_COMP): keeps one open data file of transactions,
// audit registers and events each, names, closes, archives and announces
// them, answers its commands and runs the periodic file generation timers.
#include <array>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Data/ILog.h"
#include "Data/LogAlarmTags.h"
#include "Data/LogMessageRing.h"
#include "KivBase/CThreadedComponent.h"

class CContextFile;
class CDatafiles;
class IFinancialCounter;
class CIniFile;
class IMaintenanceCounter;
class CTimer;
class IAlarmManager;
class IFileSigner;
class ILogCashService;
class ILogHost;
class IParameters;
class SupervisionTagReader;
struct SLogContext;
struct SLogTagState;

// Cannot be copied, because of its unique_ptr and atomic members. The raw pointers it holds are
// borrowed, so the objects behind them must outlive their use here.
class CLog : public ILog, public CThreadedComponent {
public:
    // Also the size of the per-type arrays, so valid indexes run from 0 to 2.
    static constexpr int kDataTypes = 3;
    // The one failure result of Activate; success is 0.
    static constexpr int kActivateFailed = 1;
    // 4095 in decimal. A reset context starts the extension of each slot at 1.
    static constexpr std::uint32_t kMaxExtension = 0xFFF;
    // Data-model ids of the counters and alarms the component touches.
    static constexpr int kLastTransactionCounter = 53;
    static constexpr std::int16_t kDiskFailureAlarm = 2;  // of DISK_COMP
    static constexpr std::uint16_t kCommandValueTag = 2;
    static constexpr std::uint16_t kFileNameTag = 1;

    // Without a dictionary the component reads one of its own.
    explicit CLog(std::uint32_t componentId, std::shared_ptr<const SupervisionTagReader> supervisionTags = nullptr);
    // Defined in the source file because the unique_ptr members need the complete types there, and
    // this header only declares them.
    ~CLog() override;

    // Identity and disk-monitor links; without one the logical id stays the
    // context's, the machine id 0 and the backup result unreported.
    void SetHost(ILogHost* host) { m_host = host; }
    // Certifies and signs closed files; the security agent by default.
    void SetSigner(IFileSigner* signer) { m_signer = signer; }

    // ---- ILog ----
    int SetMachineId() override;
    int StoreDataReserved1(std::int32_t, std::int32_t) override;
    int StoreData(const RCentralCommand& command, const char* name) override;
    int StoreData(const RCommandStatus& status) override;
    int StoreData(const RFileEvent& event) override;
    int StoreData(const RTimeChangeEvent& event) override;
    int StoreData(const RModeChangeEvent& event) override;
    int StoreData(const RPowerEvent& event) override;
    int StoreData(const RMaintenanceEvent& event) override;
    int StoreData(const SAlarmEvent& alarm) override;
    int StoreEmptyStatusEvent(std::int32_t ignored) override;
    int StoreData(STransactionReport* report) override;
    int StoreData(const RStatusEvent& event) override;
    // No size is passed, so the caller has to provide a buffer with room for a whole message.
    int GetMessage(void* destination) override;
    int GetLogFile(SLogFileRequest request) override;
    int SetLogFileState(const char16_t* fileName, std::int32_t state) override;
    int GetFile(int dataTypeIndex, int closeReason, char16_t* name) override;
    int CloseTheConcernedLogFileAndGivesItsName(int dataTypeIndex, int closeReason, char16_t* name) override;
    int StoreDataReserved18(std::int32_t, std::int32_t, std::int32_t) override;
    int StoreCommandSdataf(std::int32_t code, std::int32_t first, std::int32_t second, std::int32_t third) override;
    int StoreDataReserved20(const void*) override;
    int StoreDataReserved21(std::int32_t, std::int32_t, std::int32_t) override;
    int StoreDataReserved22(std::int32_t) override;
    void SetLogCommandSend(int command, std::int32_t value) override;
    int GetLogRangeAndTypeFile(std::int16_t fileType, std::int16_t first, std::int16_t last, std::uint32_t* count,
                               std::vector<std::u16string>* paths) override;
    bool IsFileTypeOfCriterion(int dataTypeDigit, char16_t versionLetter, int fileType) override;
    bool IsInRange(std::uint16_t number, std::int16_t first, std::int16_t last) override;
    int GetTagValue(const char* tagName, std::uint32_t bufferSize, std::uint32_t* length, std::uint8_t* buffer,
                    bool networkOrder) override;
    void ResetUDSN() override;
    void ResetFileExtentions() override;
    int SetEquipmentId(std::uint16_t logicalId) override;
    void ManageLogFilesOnFirstInit(const char16_t* folder) override;
    // Forwards to the component's own lock, so a caller that holds it through ILog keeps out
    // whatever else runs under that lock, such as the context part of Activate.
    void Lock() override { CThreadedComponent::Lock(); }
    void Unlock() override { CThreadedComponent::Unlock(); }
    int GetTagIndex(const char16_t* tagName) override;
    int GetRecordCount() override;

    // ---- component ----
    int ReloadConfig() override;
    int Activate() override;
    int Disable() override;
    int OnStatus(CKIVEvent& event) override;
    int OnAutoEvent(CKIVEvent& event) override;
    int OnReturnEvent(CKIVEvent& event) override;
    int OnTimer(CKIVEvent& event) override;

    // ---- timers ----
    int ExecLogTimer(int dataTypeIndex);

    // ---- writing ----
    int WriteInLogFile(int dataTypeIndex, SDisRecord* record, std::uint32_t size);
    int TreatWriteInDataFile(int dataTypeIndex, SDisRecord* record, std::uint32_t size);
    int SetNewLogFilename(int dataTypeIndex, int slot, int ignored = 0);
    int FillRecordHeader(int dataTypeIndex, SDisRecord* record);
    // The array parameter is really a pointer and the compiler does not check the 4, so the caller
    // must supply at least four bytes.
    void GetEquipmentIdBytes(std::uint8_t destination[4]) const;
    void IncrementSequenceNumber(int dataTypeIndex);
    void BuildDataFileName(int dataTypeIndex, int slot);
    int CheckFileName(const char16_t* fileName);
    static int GetCriterionCode(int criterion);
    void StoreContextLastMsg(int messageNumber, std::time_t time);

    // ---- archive ----
    int AddLogFileInArchive(const std::string& fullPath);
    bool SpecialFileCopy(const std::string& source, const std::string& target, bool rename, std::string& renamedTo);
    void CleanLogFileArchive();
    void ListDirectoryFiles(std::map<std::string, std::time_t>& files, const std::string& folder,
                            const std::string& pattern = {});
    // Selects its entries by m_logConfigKey, so it gives the configured routes only after
    // ReadSettings has run.
    int GetLogData();

    // ---- state for callers and tests ----
    const SLogContext& Context() const { return *m_context; }
    // In UTF-8, converted from the UTF-16 path in the context. It is empty until Activate has
    // built or loaded the names, as the constructor zeroes the context.
    std::string CurrentFilePath(int dataTypeIndex) const;
    // This value and the next are atomic and can be read from another thread without the lock. The
    // getters after them return plain members, some of which Activate and ReloadConfig change.
    bool IsSending() const { return m_logStateSend.load(); }
    int GetComponentState() const { return m_componentState.load(); }
    // In seconds. The index must be 0 to 2, as the array access does not check it.
    int GetPeriod(int dataTypeIndex) const { return m_periods[static_cast<std::size_t>(dataTypeIndex)]; }
    // An absolute time, 0 when none is set; Activate clears the three of them.
    std::time_t GetNextDueDate(int dataTypeIndex) const {
        return m_nextDueDates[static_cast<std::size_t>(dataTypeIndex)];
    }
    int GetMaxRecordsPerFile() const { return m_maxRecordsPerFile; }
    // The reference points into the component: it is valid as long as the component lives, and its
    // content changes when the settings are read again.
    const std::set<int>& CreationRule(int dataTypeIndex) const {
        return m_creationRules[static_cast<std::size_t>(dataTypeIndex)];
    }
    const std::string& LogPath() const { return m_logPath; }
    const std::string& ArchivePath() const { return m_archivePath; }
    const std::string& ArchiveBackupPath() const { return m_archiveBackupPath; }
    const std::string& FirstInitBackupPath() const { return m_firstInitBackupPath; }
    int MessageDataType(int messageNumber) const;
    int TagValue(int index) const;

    // ---- tags and stored records ----
    bool GetEventTag(int index, char (&tag)[6]) const;
    bool GenerateSyntheticEvent(int index);
    void StoreMessage(const void* message, std::size_t length);
    int PutCurrentAR(std::uint8_t kind);
    void CheckMaxTransactions();

    // ---- file selection ----
    int AreFilesToRenameAndSend(std::uint32_t logicalId, int unused = 0);
    int FindArchivedFile(const std::string& fileName) const;
    static bool IsPendingFileName(const std::string& fileName);

private:
    // Where one message number goes. The zero defaults send a number without a settings entry to
    // data type 0.
    struct SRoute {
        std::int32_t dataTypeIndex = 0;
        std::int32_t unused = 0;
    };

    void ReadSettings();
    void ResetContextImage();
    bool OpenContext();
    void CopyArchiveToBackup();
    void RecoverSequenceNumber(int dataTypeIndex);
    void FillTagStates(bool restored);
    int HandleCommand(CKIVEvent& event);
    int HandleSendCommand(std::int32_t value);
    int HandleFileShift(const CKIVEvent& event);
    int ProcessRororoduzAutoEvents(const CKIVEvent& event);
    int ProcessTokenDispenserReturnEvents(const CKIVEvent& event);
    void AskFileForCriterion(int criterion);
    void SendFileEvent(std::int16_t userType, std::int16_t status, const std::string& path);
    // Raises the disk-failure alarm for a failed write, clears it after a good one.
    void ReportWriteResult(int result);
    int SaveContext(const char* failureText);
    std::string NameOf(const std::string& fullPath) const;
    int StoreTagValue(const RStatusEvent& event, const std::string& name, bool alwaysLogged);
    int StoreSpecialStatus(const RStatusEvent& event, const std::string& name);
    int WriteEvent(std::uint8_t eventType, std::string_view tag, const std::function<void(EvtBody&)>& fill);
    void QueueMessage(std::string_view tag, const std::vector<std::uint8_t>& data);
    int SendVersionMessage(const RStatusEvent& event);
    int SendSoftwareVersionMessage(const RStatusEvent& event);
    int CloseCurrentFile(int dataTypeIndex, int closeReason, char16_t* name, bool archive);
    void CopyToSend(const std::string& folder, std::int16_t fileType, std::int16_t first, std::int16_t last);
    std::time_t CreationTime(const std::string& windowsPath) const;

    std::unique_ptr<SLogContext> m_context;
    // Holds the address of *m_context. Being declared after it, this object is destroyed first,
    // while the block still exists.
    std::unique_ptr<CContextFile> m_contextFile;
    std::atomic<int> m_componentStatus{0};
    std::unique_ptr<CIniFile> m_settings;
    // These four links are borrowed and are null until Activate looks them up, so test them before
    // use.
    IParameters* m_parameters = nullptr;
    IComponent* m_centralProxy = nullptr;
    IFinancialCounter* m_financialCounter = nullptr;
    IMaintenanceCounter* m_maintenanceCounter = nullptr;
    ILogHost* m_host = nullptr;
    // Handed to each data file as Activate creates it.
    IFileSigner* m_signer = nullptr;
    // The ini values come first, and the parameters replace them when their field exists.
    std::array<int, kDataTypes> m_periods{120, 0, 120};
    // Indexed by message number. GetLogData and MessageDataType both test against 999, so a new
    // size has to be carried into both.
    std::array<SRoute, 1000> m_routes{};
    std::string m_equipmentShortName = "A";
    // The context holds this id too. Activate copies the loaded context's id into this member, and
    // a later change has to reach both.
    std::uint32_t m_logicalId = 0;
    // An entry is null before Activate, after Disable, and for the data types not reached when
    // Activate fails, so test it before use.
    std::array<std::unique_ptr<CDatafiles>, kDataTypes> m_dataFiles;
    // Made in the constructor with this component as their target; Disable leaves the entries
    // null.
    std::array<std::unique_ptr<CTimer>, kDataTypes> m_timers;
    std::array<std::time_t, kDataTypes> m_nextDueDates{};
    std::atomic<int> m_componentState{0};
    std::atomic<bool> m_logStateSend{false};
    int m_lastCommand = 0;
    // Not null after construction, since the constructor makes a reader when it is given none;
    // FillTagStates dereferences it without a test.
    const std::shared_ptr<const SupervisionTagReader> m_supervisionTags;
    // Tag name to its managed-by-SPS flag, built afresh from the dictionary by FillTagStates.
    std::map<std::string, bool> m_supervision;
    // This path and the three below are kept in Windows form. They have to go through
    // platform::MapPath before a std::filesystem call.
    std::string m_archivePath = "..\\data\\Log_archive";
    std::string m_archiveBackupPath = "D:\\KIV\\Backup_Log_archive";
    std::string m_toSendPath = "..\\data\\Log_To_Send";
    std::string m_logPath = "..\\data\\logs";
    std::array<char, kDataTypes> m_versionLetters{'D', 'D', 'D'};
    std::array<std::uint8_t, 4> m_machineId{};
    bool m_standalone = false;
    // This value and the next repeat the defaults that ReadSettings passes for their keys, so a
    // change belongs in both places.
    int m_maxStorageDays = 14;
    int m_maxTransactionsPerDay = 10000;
    // ReadSettings has no key for this one: 2000 holds until ReloadConfig finds the field in the
    // parameters.
    int m_maxRecordsPerFile = 2000;
    std::string m_firstInitBackupPath = "..\\Data\\FirstInitBackup";
    // Compared as a prefix of the LOG_CONFIG keys, so a shorter value selects more entries.
    std::string m_logConfigKey = "LOG_MESSAGE";
    std::array<std::set<int>, kDataTypes> m_creationRules;
    std::string m_name;
    LogMessageRing m_messages;
    logalarms::SReceiptFlags m_receiptFlags;
    // The cash service's element state as last read, for the financial stock.
    std::uint8_t m_cashElementState[84] = {};
    bool m_maxTransactionsSent = false;
};
