/*
 * Runs FTP steps one at a time on a single libcurl handle and turns each outcome into a result
 * with a WinINet error code. A step calls Prepare, which resets the handle's options and the
 * record of replies, then adds its own options and calls Perform. While libcurl works, OnReply
 * collects the server's reply codes and OnProgress polls the abort flag. Perform passes the codes
 * to WinInetErrorOf when the step fails. The handle, the URL and the reply record are shared by
 * the steps, so two steps must not overlap.
 */
#include "Peripherals/CCurlFtpSession.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

// libcurl's results as the WinINet error codes the result statuses carry.
struct SErrorMapping {
    CURLcode curl;
    int winInet;
};
// WinInetErrorOf takes the first row that matches; a libcurl code without a row becomes
// FILECOM_ERR_INTERNAL.
constexpr SErrorMapping kErrorMap[] = {
    {CURLE_OK, 0},
    {CURLE_COULDNT_RESOLVE_HOST, FILECOM_ERR_NAME_NOT_RESOLVED},
    {CURLE_COULDNT_CONNECT, FILECOM_ERR_CANNOT_CONNECT},
    {CURLE_OPERATION_TIMEDOUT, FILECOM_ERR_TIMEOUT},
    {CURLE_FTP_ACCEPT_TIMEOUT, FILECOM_ERR_TIMEOUT},
    {CURLE_LOGIN_DENIED, FILECOM_ERR_LOGIN_FAILURE},
    {CURLE_REMOTE_ACCESS_DENIED, FILECOM_ERR_EXTENDED},
    {CURLE_REMOTE_FILE_NOT_FOUND, FILECOM_ERR_EXTENDED},
    {CURLE_QUOTE_ERROR, FILECOM_ERR_EXTENDED},
    {CURLE_UPLOAD_FAILED, FILECOM_ERR_EXTENDED},
    {CURLE_FTP_COULDNT_RETR_FILE, FILECOM_ERR_EXTENDED},
    {CURLE_FTP_COULDNT_SET_TYPE, FILECOM_ERR_EXTENDED},
    {CURLE_FTP_PORT_FAILED, FILECOM_ERR_EXTENDED},
    {CURLE_FTP_ACCEPT_FAILED, FILECOM_ERR_EXTENDED},
    {CURLE_FTP_WEIRD_SERVER_REPLY, FILECOM_ERR_FTP_DROPPED},
    {CURLE_GOT_NOTHING, FILECOM_ERR_FTP_DROPPED},
    {CURLE_RECV_ERROR, FILECOM_ERR_FTP_DROPPED},
    {CURLE_SEND_ERROR, FILECOM_ERR_FTP_DROPPED},
    {CURLE_PARTIAL_FILE, FILECOM_ERR_FTP_DROPPED},
    {CURLE_ABORTED_BY_CALLBACK, FILECOM_ERR_OPERATION_CANCELLED},
};

// Write call-back for List: libcurl hands over the listing in pieces, and each is appended to the
// string behind `out`. Returning less than the full byte count would make libcurl abort the
// transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Accepts a name only if it can stand as one path component of at most 255 bytes. The characters
// are taken as unsigned, so the bytes of a UTF-8 name (0x80 and up) pass instead of turning
// negative and failing the test against 0x20.
bool PlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    return std::none_of(name.begin(), name.end(),
                        [](unsigned char c) { return c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':'; });
}

}  // namespace

// A refused log-on is judged by the replies of the step, other results by the table. Replies 220,
// 331, 530 give FILECOM_ERR_INCORRECT_PASSWORD; 220, 530 give FILECOM_ERR_INCORRECT_USER_NAME; a
// lone 530 gives FILECOM_ERR_LOGIN_FAILURE.
int WinInetErrorOf(int curlCode, const std::vector<int>& replyCodes) {
    if (curlCode == CURLE_LOGIN_DENIED) {
        // 331 asks for the password: a refusal after it is the password's, before it the user name's.
        if (std::find(replyCodes.begin(), replyCodes.end(), 331) != replyCodes.end())
            return FILECOM_ERR_INCORRECT_PASSWORD;
        // Some reply, such as the greeting, must come before the 530 for it to count as the answer
        // to the user name.
        if (replyCodes.size() >= 2 && replyCodes.back() == 530) return FILECOM_ERR_INCORRECT_USER_NAME;
        return FILECOM_ERR_LOGIN_FAILURE;
    }
    for (const SErrorMapping& mapping : kErrorMap)
        if (mapping.curl == curlCode) return mapping.winInet;
    return FILECOM_ERR_INTERNAL;
}

// Opens no connection; the first step does. The abort flag is held by reference and must outlive
// the session. curl_easy_init can return null, which is why each step tests m_curl first.
CCurlFtpSession::CCurlFtpSession(SFtpEndpoint endpoint, SFtpTimeouts timeouts, const std::atomic<bool>& abort)
    : m_endpoint(std::move(endpoint)), m_timeouts(timeouts), m_abort(abort), m_curl(curl_easy_init()) {}

CCurlFtpSession::~CCurlFtpSession() {
    if (m_curl) curl_easy_cleanup(m_curl);
}

std::string CCurlFtpSession::Url(const std::string& path, bool folder) const {
    std::string url = "ftp://" + m_endpoint.host + ":" + std::to_string(m_endpoint.port) + "/";
    std::size_t start = 0;
    if (!path.empty() && path.front() == '/') {
        url += "%2F";  // a path from the server's root, not from the log-on folder
        start = 1;
    }
    bool first = true;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.empty()) continue;
        // Each segment is escaped by itself, so the separating slashes survive while a space, '#'
        // or '?' in a name cannot change the meaning of the URL. The result is libcurl's memory
        // and goes back through curl_free.
        char* escaped = curl_easy_escape(m_curl, segment.c_str(), static_cast<int>(segment.size()));
        if (!first) url += "/";
        url += escaped ? escaped : "";
        curl_free(escaped);
        first = false;
    }
    // libcurl takes an FTP URL for a folder only if it ends in a slash; without it the last
    // segment would be fetched as a file.
    if (folder && url.back() != '/') url += "/";
    return url;
}

// Header call-back, called by libcurl for each reply line; `self` is the pointer given as
// CURLOPT_HEADERDATA. Of "230-Welcome" and "230 Logged on" only the second is recorded, so a reply
// of several lines adds one code.
std::size_t CCurlFtpSession::OnReply(char* data, std::size_t size, std::size_t count, void* self) {
    auto* session = static_cast<CCurlFtpSession*>(self);
    // The data has no terminating zero, so the copy goes by length.
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // A reply ends on its line of "ddd " (a continued reply's lines are "ddd-").
    if (line.size() >= 3 && std::all_of(line.begin(), line.begin() + 3, ::isdigit) &&
        (line.size() == 3 || line[3] == ' ')) {
        session->m_lastReply = line;
        // The three characters are known to be digits here, so std::stoi cannot throw through
        // libcurl's C code.
        session->m_replyCodes.push_back(std::stoi(line.substr(0, 3)));
    }
    // Lines that were not recorded are reported as taken too, since a different count would end
    // the transfer.
    return size * count;
}

// A non-zero answer makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which the table turns into
// FILECOM_ERR_OPERATION_CANCELLED.
int CCurlFtpSession::OnProgress(void* self, long long, long long, long long, long long) {
    return static_cast<CCurlFtpSession*>(self)->m_abort.load() ? 1 : 0;
}

// Must come before a step's own options, because the reset wipes them; this also keeps an upload's
// or a listing's options out of the next step. The caller has already checked that m_curl is not
// null.
void CCurlFtpSession::Prepare(const std::string& path, bool folder) {
    curl_easy_reset(m_curl);  // keeps the open connection
    m_url = Url(path, folder);
    // Emptied for each step, so that a 331 from an earlier log-on cannot affect how this step's
    // error is judged.
    m_lastReply.clear();
    m_replyCodes.clear();
    curl_easy_setopt(m_curl, CURLOPT_URL, m_url.c_str());
    curl_easy_setopt(m_curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(m_curl, CURLOPT_USERNAME, m_endpoint.user.c_str());
    curl_easy_setopt(m_curl, CURLOPT_PASSWORD, m_endpoint.password.c_str());
    curl_easy_setopt(m_curl, CURLOPT_VERBOSE, 0L);  // its output would show the log-on
    // The steps run on a worker thread, where libcurl must not use signals for its timeouts.
    curl_easy_setopt(m_curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_curl, CURLOPT_FTPPORT, "-");  // active mode, as the server expects
    curl_easy_setopt(m_curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(m_curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeouts.connect.count()));
    // In active mode the server opens the data connection, so waiting for it gets a limit of its
    // own, the same as for connecting.
    curl_easy_setopt(m_curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(m_timeouts.connect.count()));
    curl_easy_setopt(m_curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(m_timeouts.response.count()));
    // Together with the next option this ends a stalled transfer: below 1 byte per second for the
    // response time (60 seconds by default) libcurl gives up with a timeout.
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(m_curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(m_timeouts.response.count()));
    curl_easy_setopt(m_curl, CURLOPT_HEADERFUNCTION, &CCurlFtpSession::OnReply);
    curl_easy_setopt(m_curl, CURLOPT_HEADERDATA, this);
    // libcurl calls the progress function only while this is 0, so a stop request would go
    // unnoticed without it.
    curl_easy_setopt(m_curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFOFUNCTION, &CCurlFtpSession::OnProgress);
    curl_easy_setopt(m_curl, CURLOPT_XFERINFODATA, this);
}

// Blocks until the step has ended. Success is {1, 0}, failure {0, error code}.
SFileComAsyncResult CCurlFtpSession::Perform() {
    if (!m_curl) return {0, FILECOM_ERR_INTERNAL};
    const CURLcode code = curl_easy_perform(m_curl);
    if (code == CURLE_OK) return {1, 0};
    return {0, WinInetErrorOf(code, m_replyCodes)};
}

SFileComAsyncResult CCurlFtpSession::Connect() {
    if (!m_curl) return {0, FILECOM_ERR_INTERNAL};
    Prepare({}, true);
    // Without a body nothing is listed or fetched: the step only logs on and leaves the connection
    // in the handle for the steps that follow.
    curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    return Perform();
}

// The local file is opened first, so a missing one fails before the server is contacted. libcurl
// reads from the FILE itself, which therefore stays open until Perform has returned.
SFileComAsyncResult CCurlFtpSession::Upload(const std::string& localPath, const std::string& remotePath) {
    if (!m_curl) return {0, FILECOM_ERR_INTERNAL};
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(localPath.c_str(), "rb"), &std::fclose);
    if (!file) return {0, FILECOM_ERR_INTERNAL};
    std::error_code error;
    const auto size = std::filesystem::file_size(localPath, error);
    Prepare(remotePath, false);
    curl_easy_setopt(m_curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(m_curl, CURLOPT_READDATA, file.get());
    // The size is only announced when it could be read; the upload goes ahead without it.
    if (!error) curl_easy_setopt(m_curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
    return Perform();
}

SFileComAsyncResult CCurlFtpSession::Download(const std::string& remotePath, const std::string& localPath) {
    if (!m_curl) return {0, FILECOM_ERR_INTERNAL};
    const std::string partial = localPath + ".part";
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(partial.c_str(), "wb"), &std::fclose);
    if (!file) return {0, FILECOM_ERR_INTERNAL};
    Prepare(remotePath, false);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, file.get());
    SFileComAsyncResult result = Perform();
    // Buffered data can still fail to reach the disk, for example when it is full, so the flush is
    // checked before the file gets its final name.
    const bool flushed = std::fflush(file.get()) == 0;
    file.reset();
    std::error_code error;
    if (result.error == 0 && flushed) std::filesystem::rename(partial, localPath, error);
    // A complete transfer that could not be flushed or renamed counts as failed, and the next line
    // then removes the partial file.
    if (result.error == 0 && (!flushed || error)) result = {0, FILECOM_ERR_INTERNAL};
    if (result.error != 0) std::filesystem::remove(partial, error);
    return result;
}

SFileComAsyncResult CCurlFtpSession::Rename(const std::string& folder, const std::string& fromName,
                                            const std::string& toName) {
    if (!m_curl) return {0, FILECOM_ERR_INTERNAL};
    Prepare(folder, true);
    // RNTO is valid only directly after RNFR, so the two commands go into the list in this order.
    // If the server refuses one, the step ends with FILECOM_ERR_EXTENDED.
    const std::string rnfr = "RNFR " + fromName;
    const std::string rnto = "RNTO " + toName;
    curl_slist* commands = curl_slist_append(nullptr, rnfr.c_str());
    commands = curl_slist_append(commands, rnto.c_str());
    curl_easy_setopt(m_curl, CURLOPT_QUOTE, commands);
    curl_easy_setopt(m_curl, CURLOPT_NOBODY, 1L);
    const SFileComAsyncResult result = Perform();
    // libcurl keeps the pointer to the list instead of copying it, so the list is freed only after
    // Perform and once the handle no longer refers to it.
    curl_easy_setopt(m_curl, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(commands);
    return result;
}

// Appends to `names` without clearing it and adds nothing if the step fails. A listing of
// "a.txt\r\nsub/b.txt" adds "a.txt" and "b.txt".
SFileComAsyncResult CCurlFtpSession::List(const std::string& folder, std::vector<std::string>& names) {
    if (!m_curl) return {0, FILECOM_ERR_INTERNAL};
    std::string listing;
    Prepare(folder, true);
    curl_easy_setopt(m_curl, CURLOPT_DIRLISTONLY, 1L);
    curl_easy_setopt(m_curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(m_curl, CURLOPT_WRITEDATA, &listing);
    const SFileComAsyncResult result = Perform();
    std::size_t start = 0;
    while (result.error == 0 && start < listing.size()) {
        // A last line without a line end runs to the end of the listing.
        const std::size_t end = std::min(listing.find('\n', start), listing.size());
        std::string name = listing.substr(start, end - start);
        start = end + 1;
        if (!name.empty() && name.back() == '\r') name.pop_back();
        if (const std::size_t slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
        if (PlainName(name)) names.push_back(name);
    }
    return result;
}
