/*
 * Starts, configures and shuts down the log component. Activate drives most of it: it reads the
 * settings, prepares the folders, and then, under the component lock, loads the saved context over
 * fresh defaults, applies the parameters, opens one data file per data type and saves the context.
 * The context is one memory block that the context file object reads into and writes from, so the
 * steps here change it in place. Parameter values are applied after the ini values and win over
 * them. Disable gives up the data files, the timers and two of the component links.
 */
#include "Data/CLog.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "Data/CDatafiles.h"
#include "Data/IFinancialCounter.h"
#include "Data/ILogHost.h"
#include "Data/IMaintenanceCounter.h"
#include "Data/IParameters.h"
#include "Data/LogTags.h"
#include "Data/SLogContext.h"
#include "Data/SupervisionTagReader.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/IModeAccess.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "kivtools/DirectoryTools.h"
#include "platform/Clock.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace {
constexpr const char* kSection = "Log Component";
// Field numbers that ReloadConfig tests for before it reads the matching values.
constexpr int kFieldMaxNumberRecord = 40;
constexpr int kFieldSendTimes = 77;
// This list and the key lists below share one index: 0 for transactions, 1 for audit registers, 2
// for events. A change of order has to be made in all of them and in the per-type arrays of the
// class.
constexpr std::uint16_t kTimerIds[CLog::kDataTypes] = {1, 2, 3};
constexpr const char* kRuleKeys[CLog::kDataTypes] = {"UD  Log File Creation Rule", "AR  Log File Creation Rule",
                                                     "Evt Log File Creation Rule"};
constexpr const char* kLetterKeys[CLog::kDataTypes] = {"DIS Version Transactions", "DIS Version Audit Registers",
                                                       "DIS Version Events"};
constexpr const char* kTimerKeys[CLog::kDataTypes] = {"UD Log Timer", "AR Log Timer", "EV Log Timer"};

// Numbers the components' names; only constructors touch it.
std::atomic<std::uint8_t> g_logCount{0};
}  // namespace

// The order in the body matters: the context block exists before the context file takes its
// address, and the settings are read before the trace, which needs its level from them.
CLog::CLog(std::uint32_t componentId, std::shared_ptr<const SupervisionTagReader> supervisionTags)
    : CThreadedComponent(componentId, platform::locks::kLog),
      m_context(std::make_unique<SLogContext>()),
      m_settings(std::make_unique<CIniFile>("Log")),
      m_supervisionTags(supervisionTags ? std::move(supervisionTags) : std::make_shared<SupervisionTagReader>()) {
    char name[16];
    // The first component of the process is named Log00 and the next Log01. fetch_add gives each
    // constructor its own number, and the 8-bit counter returns to 0 after 255.
    std::snprintf(name, sizeof name, "%s%02d", "Log", static_cast<int>(g_logCount.fetch_add(1)));
    m_name = name;
    // Clears padding bytes as well, since the context file takes the block by address and size.
    std::memset(m_context.get(), 0, sizeof(SLogContext));
    // Bound to the address of *m_context, so that block must be refilled in place and not
    // reallocated.
    m_contextFile = std::make_unique<CContextFile>("LOG", "02.00", m_context.get(),
                                                   static_cast<std::uint32_t>(sizeof(SLogContext)));
    int level = 5;
    m_settings->GetIntKey(kSection, "Log Trace Level", level, 5);
    m_pTrace = std::make_unique<CTrace>("Log", level);
    m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Log Trace Level = %d", level);
    for (int i = 0; i < kDataTypes; ++i) {
        m_timers[static_cast<std::size_t>(i)] = std::make_unique<CTimer>(this, kTimerIds[i]);
    }
}

CLog::~CLog() {
    // The thread must be gone before the members it uses.
    CThreadedComponent::Stop();
}

// Slot 0 is the one Activate opens as the current file. The index is not checked and must be 0 to
// 2.
std::string CLog::CurrentFilePath(int dataTypeIndex) const {
    return platform::ToUtf8(m_context->files[dataTypeIndex].slots[0].path);
}

// Must run before Activate creates the folders, since it fills their paths, and before
// ReloadConfig, which may replace the periods read here.
void CLog::ReadSettings() {
    std::string text;
    for (int i = 0; i < kDataTypes; ++i) {
        m_settings->GetKey(kSection, kLetterKeys[i], text, "D");
        // The first character alone counts: "F2" gives 'F', and an empty value falls back to 'D'.
        m_versionLetters[static_cast<std::size_t>(i)] = text.empty() ? 'D' : text[0];
        TraceIniValue(*m_pTrace, kLetterKeys[i], text, __FILE__, __LINE__);
    }
    m_settings->GetIntKey(kSection, "Max file storage duration (in days)", m_maxStorageDays, 14);
    TraceIniValue(*m_pTrace, "Max file storage duration (in days)", m_maxStorageDays, __FILE__, __LINE__);
    m_settings->GetIntKey(kSection, "Max transactions per day", m_maxTransactionsPerDay, 10000);
    TraceIniValue(*m_pTrace, "Max transactions per day", m_maxTransactionsPerDay, __FILE__, __LINE__);
    // Each row ties an ini key to the member it fills. Activate has its own list of the folders to
    // create, and the first row here is not in it.
    const struct {
        const char* key;
        std::string* value;
        const char* defaultValue;
        std::size_t capacity;
    } folders[] = {
        {"1st init backup path", &m_firstInitBackupPath, "..\\Data\\FirstInitBackup", 260},
        {"Log Path", &m_logPath, "..\\data\\logs", 260},
        {"LOG_ARCHIVE", &m_archivePath, "..\\data\\Log_archive", 260},
        {"LOG_ARCHIVE_BACKUP", &m_archiveBackupPath, "D:\\KIV\\Backup_Log_archive", 260},
        {"LOG_TO_SEND", &m_toSendPath, "..\\data\\Log_To_Send", 260},
    };
    for (const auto& folder : folders) {
        m_settings->GetKey(kSection, folder.key, *folder.value, folder.defaultValue, folder.capacity);
        TraceIniValue(*m_pTrace, folder.key, *folder.value, __FILE__, __LINE__);
    }
    m_settings->GetBoolKey(kSection, "LOG_STANDALONE", m_standalone, false);
    TraceIniValue(*m_pTrace, "Periodical log generation", m_standalone ? 1 : 0, __FILE__, __LINE__);
    // These repeat the initial values of m_periods in the class.
    const int defaults[kDataTypes] = {120, 0, 120};
    for (int i = 0; i < kDataTypes; ++i) {
        m_settings->GetIntKey(kSection, kTimerKeys[i], m_periods[static_cast<std::size_t>(i)], defaults[i]);
        TraceIniValue(*m_pTrace, kTimerKeys[i], m_periods[static_cast<std::size_t>(i)], __FILE__, __LINE__);
    }
    for (int i = 0; i < kDataTypes; ++i) {
        m_settings->GetKey(kSection, kRuleKeys[i], text, "", 1024);
        TraceIniValue(*m_pTrace, kRuleKeys[i], text, __FILE__, __LINE__);
        std::vector<std::string> items;
        SplitCommaList(text, items);
        auto& rule = m_creationRules[static_cast<std::size_t>(i)];
        // Without this, a second activation would add its numbers to those of the first.
        rule.clear();
        for (const std::string& item : items) {
            // Items 3, 7, empty and 3 give the set {3, 7}. Text that does not start with a number
            // enters as 0, since atoi reports no error.
            if (!item.empty()) rule.insert(std::atoi(item.c_str()));
        }
    }
    m_settings->GetKey(kSection, "Log Config Key", m_logConfigKey, "LOG_MESSAGE", 200);
    TraceIniValue(*m_pTrace, "Log Config Key", m_logConfigKey, __FILE__, __LINE__);
}

void CLog::ResetContextImage() {
    std::memset(m_context.get(), 0, sizeof(SLogContext));
    const bool known = m_host != nullptr;
    // Without a host the id is 0 here. A context loaded afterwards brings its own id, which
    // Activate copies back into m_logicalId.
    m_logicalId = known ? m_host->GetLogicalId() : 0;
    m_context->logicalId = static_cast<std::uint16_t>(m_logicalId);
    for (int i = 0; i < kDataTypes; ++i) {
        SLogFileState& file = m_context->files[i];
        file.firstMsgSequence = 1;
        // -1 lies outside 0 to 999, the message numbers that MessageDataType accepts, so it cannot
        // be mistaken for one of them.
        file.firstMsgNumber = -1;
        file.lastMsgNumber = -1;
        for (int slot = 0; slot < 3; ++slot) {
            file.slots[slot].extension = 1;
            BuildDataFileName(i, slot);
        }
    }
}

// True means that the current layout was loaded. On false the current file is not open yet: the
// caller has to call Open(true), with the old values already converted in m_context if the earlier
// layout could be read.
bool CLog::OpenContext() {
    if (m_contextFile->Open(false) == 0) return true;
    m_pTrace->Warning("Activate() context could not be read with actual structure ! Trying with another...", 0,
                      __FILE__, __LINE__);
    auto old = std::make_unique<SLogContextV1>();
    std::memset(old.get(), 0, sizeof(SLogContextV1));
    {
        // The inner scope destroys this object before a new one for the same "LOG" name is made
        // below.
        CContextFile previous("LOG", "00.01", old.get(), static_cast<std::uint32_t>(sizeof(SLogContextV1)));
        if (previous.Open(false) == 0) {
            m_pTrace->Info("Activate: reading context Rev1 and converting them to Rev2", 0, __FILE__, __LINE__);
            ConvertLogContext(*old, *m_context);
        }
    }
    // A fresh object replaces the one whose Open failed. It is bound to the same block, so the
    // converted values are kept.
    m_contextFile = std::make_unique<CContextFile>("LOG", "02.00", m_context.get(),
                                                   static_cast<std::uint32_t>(sizeof(SLogContext)));
    return false;
}

// Adds files to the backup without replacing any: a name already there is skipped and its content
// is not compared. A failed copy is traced and the loop goes on, and an archive that cannot be
// listed ends the call quietly.
void CLog::CopyArchiveToBackup() {
    std::vector<std::string> names;
    if (!ListDirectory(m_archivePath, names)) return;
    for (const std::string& name : names) {
        const auto target = platform::MapPath(m_archiveBackupPath + "\\" + name);
        std::error_code error;
        // If the test itself fails it gives false, and the copy is then tried and sets the error
        // anew.
        if (std::filesystem::exists(target, error)) continue;
        std::filesystem::copy_file(platform::MapPath(m_archivePath + "\\" + name), target, error);
        if (error) {
            m_pTrace->Trace(CTrace::kError, error.value(), __FILE__, __LINE__,
                            "Activate: could not copy %s into the archive backup", name);
        }
    }
}

// Returns 0, or kActivateFailed when the context cannot be opened, a data file cannot be created
// or the context cannot be saved. A failure does not end the method at once: the remaining data
// files and the save are skipped, but the tag states are still filled and SetLogCommandSend is
// still called.
int CLog::Activate() {
    m_pTrace->Info("CLog::Activate - begin", 0, __FILE__, __LINE__);
    // Looked up again on each activation, as Disable sets the first two links to null.
    m_parameters = FindComponent<IParameters>(PARAM_COMP);
    m_centralProxy = FindComponent<IComponent>(CENTRAL_PROXY_COMP);
    m_financialCounter = FindComponent<IFinancialCounter>(FINANCIAL_COUNTER_COMP);
    m_maintenanceCounter = FindComponent<IMaintenanceCounter>(MAINTENANCE_COUNTER_COMP);
    Subscribe(SERVITUDE_COMP, AUTO_EVENT);
    Subscribe(RORORODUZ_COMP, AUTO_EVENT);
    Subscribe(CST_DISPENSER_COMP, RETURN_EVENT);
    Subscribe(CENTRAL_PROXY_COMP, STATUS_EVENT);

    ReadSettings();
    // A folder that cannot be created is traced but does not fail the activation.
    for (const std::string* folder : {&m_logPath, &m_archivePath, &m_archiveBackupPath, &m_toSendPath}) {
        if (!EnsureDirectory(*folder)) {
            m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "Activate: could not create folder %s", *folder);
        }
    }
    // Comes after the folder loop because copy_file does not create the target's folder.
    CopyArchiveToBackup();

    // Activate runs outside the handlers' lock: the context is written and saved under it, as
    // the other threads' StoreData calls write and save it.
    std::lock_guard<CThreadedComponent> guard(*this);
    // The defaults go in first and the saved context is loaded over them; the other way round, the
    // loaded values would be wiped.
    ResetContextImage();
    bool failed = false;
    const bool restored = OpenContext();
    // The short circuit keeps a restored context from being opened a second time.
    if (!restored && m_contextFile->Open(true) != 0) {
        m_pTrace->Error("Activate: non recoverable context error", 0, __FILE__, __LINE__);
        failed = true;
    }
    // The loaded context may carry another id than the host gave, and the context's id wins.
    m_logicalId = m_context->logicalId;

    SetMachineId();
    ReloadConfig();

    // A missing settings file is not a failure: no data file is opened then, and the activation
    // can still return 0.
    if (!failed && std::filesystem::exists(platform::MapPath(m_settings->Path()))) {
        if (GetLogData() != 0) m_pTrace->Error(" Activate: GetLogData error.", 0, __FILE__, __LINE__);
        IModeAccess* const mode = GetModeAccess();
        // The station id is asked for at each call of the lambda and not fixed here; 0 stands for
        // no mode access.
        auto stationId = [mode] { return static_cast<std::uint32_t>(mode ? mode->GetStationId() : 0); };
        for (int i = 0; i < kDataTypes && !failed; ++i) {
            std::uint32_t status = 0;
            SLogNameSlot& slot = m_context->files[i].slots[0];
            m_dataFiles[static_cast<std::size_t>(i)] =
                std::make_unique<CDatafiles>(platform::ToUtf8(slot.path), i, false, status, m_signer, stationId);
            // Status 0 and 1 are both accepted. With 1 the first message time is set to now, with
            // 0 the sequence number is recovered, and any other value ends the loop, leaving the
            // later data types without a file.
            if (status != 0 && status != 1) {
                m_pTrace->Error("Activate : New CDataFiles creation error.", static_cast<int>(status), __FILE__,
                                __LINE__);
                failed = true;
                break;
            }
            // The count from the data file replaces the one in the loaded context.
            m_dataFiles[static_cast<std::size_t>(i)]->GetNumberRecords(slot.recordCount);
            if (status == 1) m_context->files[i].firstMsgTime = static_cast<std::uint32_t>(platform::NowSeconds());
            if (status == 0) RecoverSequenceNumber(i);
        }
    }
    // One save after the loop covers the counts and times set for all the files. The transaction
    // count and the tag states below change after it and are not part of it.
    if (!failed && m_contextFile->Save() != 0) {
        m_pTrace->Error("Activate: error in Write saved memory: ", 0, __FILE__, __LINE__);
        failed = true;
    }
    m_nextDueDates = {};
    m_context->transactionCount = 0;
    FillTagStates(restored);

    int result = 0;
    if (failed) {
        m_pTrace->Error("Start error getNbrData: ", 0, __FILE__, __LINE__);
        result = kActivateFailed;
    } else {
        CheckMaxTransactions();
    }
    // Made after a failure too; Disable makes the same call with 2 as the command.
    SetLogCommandSend(1, 3);
    m_pTrace->Info("CLog::Activate - end", result, __FILE__, __LINE__);
    return result;
}

void CLog::FillTagStates(bool restored) {
    std::map<std::string, SSupervisionTag> dictionary;
    const SupervisionTagReader& reader = *m_supervisionTags;
    reader.CopyTags(dictionary);
    m_pTrace->Info("Activate: supervision tags read from SupervisionTag", static_cast<int>(dictionary.size()), __FILE__,
                   __LINE__);
    // Covers each tag of the dictionary, while the loop below covers the context's tag table from
    // index 2 on.
    m_supervision.clear();
    for (const auto& [name, tag] : dictionary) m_supervision[name] = tag.managedBySps;
    for (int index = 2; index < SLogContext::kTagCount; ++index) {
        SLogTagState& state = m_context->tags[index];
        // Saved values are kept only when the current layout was loaded; after a conversion from
        // the earlier layout they start at 0.
        if (!restored) state.value = 0;
        char tag[6] = {};
        if (!GetEventTag(index, tag)) {
            m_pTrace->Debug("Activate: tag not found for an event", index, __FILE__, __LINE__);
            // The rest of this entry stays as it was loaded or reset.
            continue;
        }
        // The tag fills its 6 characters with no terminator, so the length has to be given.
        const std::string name(tag, 6);
        std::memset(state.name, 0, sizeof state.name);
        std::memcpy(state.name, tag, 6);
        // A lookup that finds nothing is traced and the other flags are still read.
        if (!reader.IsManagedBySps(name, state.managedByCentral)) {
            m_pTrace->Debug("Activate: is managed by SPS? INFORMATION NOT FOUND", index, __FILE__, __LINE__);
        }
        if (!reader.IsGenerated(name, state.generated)) {
            m_pTrace->Debug("Activate: is Generated? INFORMATION NOT FOUND", index, __FILE__, __LINE__);
        }
        if (!reader.GeneratesEvent(name, state.generatesEvent)) {
            m_pTrace->Debug("Activate: generates an event? INFORMATION NOT FOUND", index, __FILE__, __LINE__);
        }
        // Reset before the lookup, so that an index from the loaded context does not linger when
        // the tag no longer generates an event.
        state.generatedEventIndex = logtags::kNoTag;
        char generated[8] = {};
        if (state.generatesEvent != 0 && reader.GetGeneratedEventTag(name, generated)) {
            state.generatedEventIndex = logtags::TableIndex(generated);
            if (state.generatedEventIndex == logtags::kNoTag) {
                m_pTrace->Error("Activate: generated event tag not found. Incoherence!", index, __FILE__, __LINE__);
            }
        }
    }
}

// Returns 5 when no key matches. A matching entry that is malformed or out of range is skipped but
// still counts as selected, so it does not lead to 5.
int CLog::GetLogData() {
    std::vector<std::pair<std::string, std::string>> entries;
    m_settings->GetSectionEntries("LOG_CONFIG", entries);
    int selected = 0;
    for (const auto& [key, value] : entries) {
        // A prefix test: with LOG_MESSAGE as the configured key, LOG_MESSAGE1 and LOG_MESSAGE_A
        // both match, while a shorter key such as LOG does not.
        if (key.compare(0, m_logConfigKey.size(), m_logConfigKey) != 0) continue;
        ++selected;
        int number = -1;
        int type = 0;
        int unused = 0;
        // Two numbers are enough: "12,2" routes message 12 to data type 2 and leaves the third
        // value 0.
        if (std::sscanf(value.c_str(), "%d,%d,%dd", &number, &type, &unused) < 2) continue;
        if (number < 0 || number > 999) continue;
        // When two entries name the same message number, the later one stays.
        m_routes[static_cast<std::size_t>(number)] = SRoute{type, unused};
    }
    return selected == 0 ? 5 : 0;
}

int CLog::MessageDataType(int messageNumber) const {
    if (messageNumber < 0 || messageNumber > 999) return -1;
    return m_routes[static_cast<std::size_t>(messageNumber)].dataTypeIndex;
}

// Values are replaced only if the parameters hold the matching field, and the current ones stay
// otherwise. The result is 0 in either case and without parameters too, so a caller learns of a
// missing field from the trace alone.
int CLog::ReloadConfig() {
    if (m_parameters == nullptr) {
        m_pTrace->Error("ReloadConfig() m_theParameters is NULL", 0, __FILE__, __LINE__);
        return 0;
    }
    if (m_parameters->DoesFieldExist(kFieldMaxNumberRecord, 0, 0)) {
        m_maxRecordsPerFile = m_parameters->Get_OEP_MaxNumberRecord();
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From EOD -> Max Number of record per file set to %d",
                        m_maxRecordsPerFile);
    } else {
        m_pTrace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                        "From EOD -> Unable to retreive E_OEP_MAX_NUMBER_RECORD from parameters (actual value=%d)",
                        m_maxRecordsPerFile);
    }
    // One field decides for the three periods together, so they are replaced or kept as a group.
    if (m_parameters->DoesFieldExist(kFieldSendTimes, 0, 0)) {
        m_periods[0] = m_parameters->Get_TransactionSendTime(0);
        m_periods[1] = m_parameters->Get_AuditSendTime(0);
        m_periods[2] = m_parameters->Get_EventLogSendTime(0);
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From EOD() - Transaction Sent Timer %ds", m_periods[0]);
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From EOD() - AR Sent Timer %ds", m_periods[1]);
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From EOD() - Evt Log Sent Timer %ds", m_periods[2]);
    } else {
        m_pTrace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__,
                        "ReloadConfig() - Unable to retreive E_EEG_TRANSACTIONSENDTIME record from parameters "
                        "(TX %ds, AR %ds, Evt %ds kept)",
                        m_periods[0], m_periods[1], m_periods[2]);
    }
    return 0;
}

int CLog::Disable() {
    m_pTrace->Info("CLog::Disable - begin", 0, __FILE__, __LINE__);
    for (auto& file : m_dataFiles) file.reset();
    for (auto& timer : m_timers) timer.reset();
    m_parameters = nullptr;
    m_centralProxy = nullptr;
    SetLogCommandSend(2, 3);
    m_pTrace->Info("CLog::Disable - end", 0, __FILE__, __LINE__);
    return 0;
}

int CLog::SetMachineId() {
    const std::uint32_t id = m_host ? m_host->GetMachineId() : 0;
    // Most significant byte first: 0x01020304 gives 1, 2, 3, 4.
    m_machineId = {static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
                   static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
    return 0;
}

// Expects the component lock to be held, since other threads change the block that is being
// written. The failure is traced here, and the result lets the caller react to it.
int CLog::SaveContext(const char* failureText) {
    const int result = m_contextFile->Save();
    if (result != 0) m_pTrace->Error(failureText, result, __FILE__, __LINE__);
    return result;
}
