#pragma once
// The FTP client component (COM_FILE_COMP): queues uploads, downloads and
// listings, runs them one at a time over one session each, and posts one
// result event per file. Each step that waits on the network runs on a
// transfer thread and comes back to the component's own queue as the
// STATUS_EVENT 2 of its completion, so the component thread stays free.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KivBase/CThreadedComponent.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTimer.h"
#include "Peripherals/CCurlFtpSession.h"
#include "Peripherals/FileComContract.h"
#include "Peripherals/IFileTransfer.h"

// The persistent context "FileCom" "01.00": the password field holds the sealed password.
#pragma pack(push, 1)
struct SFileComContext {
    std::int32_t serial = 0;
    char16_t server[kFileComPathChars] = {};
    char16_t login[kFileComPathChars] = {};
    char16_t sealedPassword[kFileComPathChars] = {};
};
#pragma pack(pop)
static_assert(sizeof(SFileComContext) == 1564);

struct SFileComOptions {
    // In place of the "Period" setting (tests shorten it).
    std::optional<std::uint32_t> periodMs;
    SFtpTimeouts timeouts;
};

class CFileCom : public CThreadedComponent, public IFileTransfer {
public:
    explicit CFileCom(const SFileComOptions& options = {});
    ~CFileCom() override;

    // Each only queues, from any thread: 0 queued, 2 for a missing, empty or unsafe path or list.
    int Put(const std::string& localFile, const std::string& remoteFolder = {}) override;
    int MPut(const std::vector<std::string>& localFiles, const std::string& remoteFolder = {});
    int Get(const std::string& remoteFile, const std::string& localFolder = {}) override;
    int MGet(const std::vector<std::string>& remoteFiles, const std::string& localFolder = {});
    int Dir(const std::string& searchPath) override;

    int Activate() override;
    int Disable() override;
    int OnStatus(CKIVEvent& event) override;
    int OnAutoEvent(CKIVEvent& event) override;
    int OnTimer(CKIVEvent& event) override;

    static constexpr int kDone = 0;
    static constexpr int kPending = 8;
    static constexpr int kFailed = 5;
    static constexpr int kAttemptsUsedUp = 40;

private:
    struct SRequest {
        EFtpCommand command = FTP_NONE;
        std::vector<std::string> files;
        std::string folder;
    };
    enum EPendingStep { STEP_NONE = 0, STEP_CONNECT = 1, STEP_GET = 2, STEP_PUT = 3, STEP_DIR = 4, STEP_RENAME = 5 };

    // The component's own events: a request to queue, and a start of the next request.
    static constexpr std::int16_t kStartEvent = 1;
    static constexpr std::int16_t kRequestEvent = 2;

    void ReadSettings();
    int Queue(SRequest request);
    void StartNext();
    int OpenSession();
    int CloseSession();
    int RunCommand();
    int CommandPut();
    int CommandGet();
    int CommandDir();
    void ConnectAsyncProcess(const SFileComAsyncResult& result);
    void PutCompletion(const SFileComAsyncResult& result);
    int RenameFTPFileName();
    void PutAsyncProcess(const SFileComAsyncResult& result);
    void GetAsyncProcess(const SFileComAsyncResult& result);
    void FindAsyncProcess(const SFileComAsyncResult& result);
    // Ends the first file with a result and goes on with the next (or ends the request).
    int FinishFile(std::int16_t status);
    SFileComResult BuildResult() const;
    void SendResult(const SFileComResult& result, std::int16_t status);
    void EndRequest();
    void DisplayErrorMsg(int code);
    // Runs the step on the transfer thread; its completion comes back as STATUS_EVENT 2.
    int StartStep(EPendingStep step, std::function<SFileComAsyncResult()> work);
    void JoinTransfer();
    void TakeCentralContext(const CKIVEvent& event);
    bool SaveContext();
    std::string ContextPassword() const;
    bool SealPassword(const std::string& password);

    // Settings.
    int m_settingsSerial = 1;
    std::string m_agentName;
    std::string m_serverName;
    int m_serverPort = 21;
    std::string m_userName;
    std::string m_password;
    int m_nbTest = 3;
    std::uint32_t m_periodMs = 30000;
    std::string m_uploadFolder;
    const SFileComOptions m_options;

    SFileComContext m_context;
    std::string m_contextPassword;  // the context's password, opened
    CContextFile m_contextFile;

    std::deque<SRequest> m_queue;  // the component's thread's
    SRequest m_current;
    EPendingStep m_pending = STEP_NONE;
    int m_attempts = 0;
    bool m_ready = false;  // libcurl set up
    std::string m_finalName;
    std::string m_tempName;
    std::vector<std::string> m_found;

    std::atomic<bool> m_abort{false};
    std::unique_ptr<CCurlFtpSession> m_session;
    std::thread m_transfer;
    CTimer m_retryTimer;
};
