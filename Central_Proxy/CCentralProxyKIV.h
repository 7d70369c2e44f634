/*
 * Takes what the central system sends, stores and acknowledges it through the log, and posts it on
 * as events carrying this component's id. Message-communication events are decoded by
 * TreatReceivedMsg, which either answers a telecommand itself or hands it to one of the Treat
 * methods; these end in Post, PostBlock or PostOrHold. The other direction runs through the set
 * and Send methods of the interfaces. Both share the settings, the saved context, the request list
 * and a few flags. Part of that state is read under m_lock, some flags are atomics, and the queue
 * of held events relies on being used from one thread.
 */
#pragma once
// The central proxy (CENTRAL_PROXY_COMP): it keeps the books of the central
// link, turns the message-communication events into its own events, and
// reports to the central system through the log. It owns no thread: its
// timers' routines run on the thread that armed them, while it waits alertably.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Central_Proxy/CCentralProxy.h"
#include "Central_Proxy/CentralProxyRecords.h"
#include "Central_Proxy/CentralRequestList.h"
#include "Central_Proxy/ICentralProxyKIV.h"
#include "Central_Proxy/IModeCentralProxy.h"
#include "Data/SLocationInfos.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/IVersionCentralLink.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CWaitableTimer.h"
#include "platform/RecursiveLock.h"
#include "TicketProcessing/ITpCentralProxy.h"

class CKIVEvent;
class CTrace;
class ILog;
class IMaintenanceCounter;
class IMsgCom;
class IParameters;
class IFileTransfer;
class SupervisionTagReader;
struct SFileComResult;

// One object answers four interfaces, so several methods exist twice with near-identical names.
// The inline ones below only convert arguments and forward, which keeps one implementation behind
// each pair; a change belongs in the method they forward to.
class CCentralProxyKIV : public ICentralProxyKIV,
                         public IModeCentralProxy,
                         public IVersionCentralLink,
                         public ITpCentralProxy {
public:
    // Without a supervision-tag dictionary the proxy reads one of its own; `destroyed` is called
    // at the end of its destruction (its factory forgets it).
    CCentralProxyKIV(std::int32_t componentId, std::int32_t interfaceVersion,
                     std::shared_ptr<const SupervisionTagReader> supervisionTags = nullptr,
                     std::function<void()> destroyed = {});
    ~CCentralProxyKIV() override;
    // Not copyable: the timers are armed with a plain pointer to this object, so a copy would own
    // timers and queues that no routine serves.
    CCentralProxyKIV(const CCentralProxyKIV&) = delete;
    CCentralProxyKIV& operator=(const CCentralProxyKIV&) = delete;

    // IComponent
    int Start() override;
    int Stop() override;
    int OnEvent(const CKIVEvent& event) override;
    int ReloadConfig() override;

    // ICentralProxyKIV
    int setCompletionResponse(std::int32_t command, std::int32_t value) override;
    // Does nothing and reports 0, so calling it changes no state.
    int Reserved() override { return 0; }
    int RemovalRequest(std::int32_t first, std::int32_t second) override;
    void RemovalRequestTimer() override;
    int StockRequest(std::int32_t value) override;
    void StockRequestTimer() override;
    int getConfig(RCentralProxyConfig* config) override;
    int GetLastShiftNumber(std::int32_t value) override;
    int getStatus() override;
    // The argument only selects this overload: it returns 0 whatever the link does. Callers who
    // want the real state must use getStatus() without argument.
    int getStatus(int) override { return 0; }
    int setAlarmEvent(SCentralAlarmReport* alarm) override;
    int setStatusChangeEvent(std::int32_t event, RStatusEvent* record) override;
    int setStatusVersionChangeEvent(RStatusEvent* record, const SVersionEntry* entries, std::int32_t count) override;
    int setSessionChange(std::int32_t first, std::int32_t second) override;
    int FileDemand(const char16_t* localFolder, const char16_t* remotePath) override;
    int FileSend(const char16_t* fileName) override;
    int FileSend(const char16_t* remoteFolder, const char16_t* fileName) override;
    int OpenCom() override;
    int ComputeLogFiles(std::int32_t criterion, std::int32_t flag) override;
    int LogFileTransfer(const char16_t* fileName) override;
    int CheckFile(const char16_t* fileName) override;
    int setMode(std::int32_t mode) override;
    std::uint32_t getFileCRC(const char16_t* filePath, std::uint32_t length) override;
    int SendParamVersions(const SVersionEntry* entries, std::int32_t count) override;
    int SendSoftwareVersions(const SSoftwareVersionEntry* entries, std::int32_t count) override;
    int setTransactionEvent(STransactionReport* report) override;
    int ReloadEODFiles() override;
    int TreatFirstInit() override;
    int GetLogRecordCount() override;
    // Raised when SACEMO arrives with the word 1, and left up until ClearPendingFlag is called.
    // While it is up, TreatEnable answers under the SACEMO command.
    bool GetPendingFlag() override { return m_pendingFlag.load(); }
    void ClearPendingFlag() override { m_pendingFlag.store(false); }

    // IModeCentralProxy
    void SetMode(EMode mode) override { setMode(mode); }
    int SetStatusChangeEvent(std::int32_t kind, const RStatusEvent& record) override;
    int SetStatusVersionChangeEvent(RStatusEvent& work, std::span<const SVersionEntry> entries) override;
    int SendParamVersions(std::span<const SVersionEntry> entries) override;
    int SendSoftwareVersions(std::span<const SSoftwareVersionEntry> entries) override;
    // The code and result pass through unchanged, so this call and setCompletionResponse leave the
    // same trace in the log.
    int SetCompletionResponse(std::int32_t code, std::int32_t result) override {
        return setCompletionResponse(code, result);
    }

    // IVersionCentralLink
    int FileDemand(const std::u16string& localFolder, const std::u16string& remotePath) override {
        // The pointers are good only as long as the caller's two strings live, so the called
        // overload must not keep them after it returns.
        return FileDemand(localFolder.c_str(), remotePath.c_str());
    }
    int SetStatusChangeValue(std::int32_t kind, std::int32_t value) override;

    // ITpCentralProxy
    void setTransactionEvent(const STransactionReport& report) override;
    // This interface has no result to give back, so the one of SetStatusChangeEvent is dropped
    // here; a caller that must know of a failure needs the other interface.
    void setStatusChangeEvent(std::int32_t message, const RStatusEvent& record) override {
        SetStatusChangeEvent(message, record);
    }

    // The timers' routines (argument: the proxy).
    static void RemovalTimerRoutine(void* proxy, std::uint32_t, std::uint32_t);
    // Static, because a timer takes a plain function; the proxy comes back through the first
    // argument and must outlive the armed timer.
    static void StockTimerRoutine(void* proxy, std::uint32_t, std::uint32_t);
    static void ResendTimerRoutine(void* proxy, std::uint32_t, std::uint32_t);

    int TreatMsgComEvent(const CKIVEvent& event);
    int TreatAlarmEvent(const CKIVEvent& event);
    int TreatLogEvent(const CKIVEvent& event);
    int TreatFileComEvent(const CKIVEvent& event);
    // Entry point of the telecommands: finds the number of the command from the event's user type
    // or from the name in its message, then acts on it. Returns kNotHandled for a command it does
    // not know.
    int TreatReceivedMsg(const CKIVEvent& event);
    // "STOCKS" (150) and "FSTOCK" (132).
    int ExecuteTelecommand(int number, const CKIVEvent& event);
    // Takes the whole event rather than the decoded command, because it reads the message out of
    // it a second time.
    int TreatFpmModeCommand(const CKIVEvent& event);
    // The held-event timer's routine (argument: the proxy).
    static void SendDelayEvent(void* proxy, std::uint32_t, std::uint32_t);
    // Takes m_lock itself, so it may be called with or without the lock held.
    int setVoiceGuidanceStatusResponse(std::int32_t command, std::int32_t value);
    // Reads the queue without a lock, so it must be called on the same thread that holds and
    // releases the events.
    std::size_t HeldEventCount() const { return m_heldEvents.size(); }

    // The central-side folders the context holds, and its configuration version.
    std::u16string ContextFolder(int index) const;
    std::uint32_t SavedConfigurationVersion() const { return m_context.savedConfigurationVersion; }
    int GetTraceLevel() const;
    bool IsCentralRequestPending() const { return m_centralRequestPending.load(); }
    // Requested files not uploaded yet, and the pending requests.
    std::int32_t FilesRequestedBySps() const {
        // The list and the counters change under m_lock, and a const getter can take it because
        // the lock is mutable. The value returned is a snapshot and may be out of date once the
        // guard is gone.
        platform::RecursiveGuard guard(m_lock);
        return m_nbFilesRequestbySPS;
    }
    std::size_t PendingRequestCount() const {
        platform::RecursiveGuard guard(m_lock);
        return m_requests.Requests().size();
    }
    std::int32_t LastCardListNumber() const {
        platform::RecursiveGuard guard(m_lock);
        return m_context.lastCardListNumber;
    }

private:
    int GetComponentInterfaces();
    int InitializeSavedMemory();
    void SetDefaultContext();
    int ReadConfigurationData(bool create);
    void ReadTraceLevel();
    std::string GetTextKey(const char* key, const char* defaultValue);
    int GetIntKey(const char* key, int defaultValue);
    void GetLocalDirectory(const char* key, const char* defaultValue, char16_t* folder);
    void ConfigToContext();
    void ContextToConfig();
    int EventSubscription();
    void SaveContext(const char* failureText);

    void OnLinkLost();
    void OnConnection();
    void AuditRegisterCheck();
    void AddCounter(int index, std::int32_t delta, bool save);
    void SetCounter(int index, std::int32_t value, bool save);
    std::int32_t Counter(int index) const;
    void AddConnectedTime(std::time_t now, bool save = false);

    static std::string Folder(const char16_t* folder);
    int SendFile(const std::string& localFolder, const std::string& remoteFolder, const std::string& name);
    void UploadUnsentFiles();
    void StartResendTimer();
    void LinkBookkeeping(const char* notConnected, const char* connected, const char* saveFailure);
    void MoveFailed(int userType, bool hasFolder);
    void ReportTransfer(std::int32_t direction, std::int32_t code, const std::string& path);
    void PostReceivedFile(std::int16_t status, const std::string& localPath);
    void TraceUploaded(const std::string& local, bool uploaded);
    // Queues the first trace copy waiting (by name) unless its upload is under way.
    void QueueTraceCopy();
    void TreatUploadResult(std::int16_t status, const SFileComResult& result);
    void TreatDownloadResult(std::int16_t status, const SFileComResult& result);
    void TreatListingResult(std::int16_t status, const SFileComResult& result);
    void TraceRequests();
    int TreatUploadCurrentData(const std::uint8_t* value, std::size_t size);
    int TreatSendDataFiles(const std::uint8_t* value, std::size_t size);
    int CommonTreatmentOfUploadTraceData();

    // Defined beside the telecommand handlers, since its layout matters to them alone; here a
    // declaration is enough for the references.
    struct STelecommand;
    int TreatStationContext(const CKIVEvent& event);
    int TreatKeyUpdate(const CKIVEvent& event);
    int TreatEnable(const STelecommand& command, int enable);
    int TreatStockAnswer(const STelecommand& command);
    int TreatContainerQuantity(const STelecommand& command);
    int TreatVoiceChange(const STelecommand& command);
    int TreatHostName(const STelecommand& command);
    // Posts the event at once unless a sale is in progress; in that case it joins m_heldEvents and
    // SendDelayEvent posts it later.
    void PostOrHold(const CKIVEvent& event);
    // Pads the bytes with zeros to one fixed block size, so subscribers receive the same entry
    // length for a one-byte flag as for a long text.
    void PostBlock(std::int16_t userType, std::uint16_t tag, const void* bytes, std::size_t size);
    // For commands whose receipt and outcome are reported apart: this covers the receipt,
    // setCompletionResponse the outcome.
    int StoreAndAcknowledge(std::int32_t command, std::int32_t value);
    int StoreCompletion(std::int32_t command, std::int32_t value, const char* failureText, const char* endText);
    int StoreStatus(RStatusEvent& record, const char* endText);
    void PostStatus(std::int16_t userType, std::int16_t status);
    void PostLinkAlarm(std::int16_t status);
    void Post(const CKIVEvent& event);

    const std::int32_t m_id;
    const std::int32_t m_interfaceVersion;
    const std::shared_ptr<const SupervisionTagReader> m_supervisionTags;
    const std::function<void()> m_destroyed;
    std::unique_ptr<CTrace> m_trace;
    CCentralProxy m_CPTools;
    std::atomic<std::int32_t> m_linkState{39};

    RCentralProxyContext m_context{};
    CContextFile m_pSavedMemory;
    RCentralProxyConfig m_config{};
    bool m_haveSettings = false;

    // These five start null. The telecommand code tests m_theLog and m_parameters before calling
    // through them, and new code must do the same.
    ILog* m_theLog = nullptr;
    IParameters* m_parameters = nullptr;
    IMsgCom* m_msgCom = nullptr;
    IFileTransfer* m_fileTransfer = nullptr;
    IMaintenanceCounter* m_counters = nullptr;

    CWaitableTimer m_removalTimer;
    // Runs while an answer to a stock request is awaited; TreatStockAnswer cancels it when COIRES
    // arrives.
    CWaitableTimer m_stockTimer;
    // Atomic so that it can be taken with exchange(false): whoever gets true handles the end of
    // the request, and a later answer finds false and posts nothing.
    std::atomic<bool> m_centralRequestPending{false};
    bool m_isCentralRequestSimulated = false;
    bool m_isSignedUD = false;
    bool m_isEODFileSigned = false;
    std::int32_t m_mode = 7;  // none
    std::atomic<bool> m_pendingFlag{false};
    std::atomic<bool> m_subscribed{false};
    // Refilled from the parameters at each INIEOD, before the download event is posted.
    SLocationInfos m_location;
    std::deque<CKIVEvent> m_heldEvents;  // the dispatcher's thread only
    // Armed again by its own routine as long as events are held, so one timer serves the whole
    // queue.
    CWaitableTimer m_heldTimer;
    CWaitableTimer m_resendTimer;
    CCentralRequestList m_requests;
    std::int32_t m_nbFilesRequestbySPS = 0;
    std::int32_t m_typeFlags[7] = {};
    std::int32_t m_lastLogEvent = 14;
    std::set<std::string> m_uploading;  // local paths queued for upload, result not yet in
    // Recursive, because methods that hold it call others that may take it again, as
    // ExecuteTelecommand does with setCompletionResponse.
    mutable platform::RecursiveLock m_lock{platform::locks::kCentralProxy};
};
