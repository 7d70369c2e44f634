#pragma once
// One FTP session on libcurl: a handle whose connection stays open from the
// log-on to the destruction (which sends QUIT), and the blocking steps the
// file-transfer component runs on its transfer thread. Active mode, binary
// transfers; each step answers its result as WinINet would complete it.
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "Peripherals/FileComContract.h"

typedef void CURL;

struct SFtpEndpoint {
    std::string host;
    int port = 21;
    std::string user;
    std::string password;
};

struct SFtpTimeouts {
    std::chrono::milliseconds connect{30000};
    std::chrono::seconds response{60};  // a server silent that long ends the step
};

// The WinINet error code of a libcurl result, given the reply codes the server sent during the step.
int WinInetErrorOf(int curlCode, const std::vector<int>& replyCodes);

class CCurlFtpSession {
public:
    // `abort` ends a running step when set (the component's stop).
    CCurlFtpSession(SFtpEndpoint endpoint, SFtpTimeouts timeouts, const std::atomic<bool>& abort);
    ~CCurlFtpSession();
    CCurlFtpSession(const CCurlFtpSession&) = delete;
    CCurlFtpSession& operator=(const CCurlFtpSession&) = delete;

    // Remote paths are as the server names them ("/upload/a.tmp", or relative to the log-on folder).
    SFileComAsyncResult Connect();
    SFileComAsyncResult Upload(const std::string& localPath, const std::string& remotePath);
    // Writes "<local>.part" and gives it the local name once complete.
    SFileComAsyncResult Download(const std::string& remotePath, const std::string& localPath);
    // Renames inside `folder` (taken as the transfer URLs take it), so a folder
    // relative to the log-on folder works whatever folder the connection is in.
    SFileComAsyncResult Rename(const std::string& folder, const std::string& fromName, const std::string& toName);
    // The plain file names of a folder (names with separators or control characters are left out).
    SFileComAsyncResult List(const std::string& folder, std::vector<std::string>& names);

    // The server's last reply line of the last step.
    const std::string& LastReply() const { return m_lastReply; }

private:
    static std::size_t OnReply(char* data, std::size_t size, std::size_t count, void* self);
    static int OnProgress(void* self, long long, long long, long long, long long);
    void Prepare(const std::string& path, bool folder);
    SFileComAsyncResult Perform();
    std::string Url(const std::string& path, bool folder) const;

    const SFtpEndpoint m_endpoint;
    const SFtpTimeouts m_timeouts;
    const std::atomic<bool>& m_abort;
    CURL* m_curl = nullptr;
    std::string m_url;
    std::string m_lastReply;
    std::string m_partialReply;
    std::vector<int> m_replyCodes;
};
