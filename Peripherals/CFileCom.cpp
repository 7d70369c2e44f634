/*
 * Carries out FTP put, get and list requests one at a time. A public call checks its request and
 * posts it to the component itself as an event; OnAutoEvent queues it and StartNext moves it into
 * m_current, where it stays until EndRequest. Network work runs step by step on the m_transfer
 * thread, and a completion event brings the outcome back to OnStatus, which uses m_pending to
 * choose the handler that reports a file, starts the next step or ends the request. Server, login
 * and password come from a saved context that the settings or the Central Proxy can replace.
 */
#include "Peripherals/CFileCom.h"

#include <curl/curl.h>
#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "KivCore/CentralProxyEvents.h"
#include "KivCore/CKIVEvent.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "Peripherals/FileComTexts.h"
#include "platform/PathMap.h"
#include "platform/SecretBox.h"
#include "platform/Utf16.h"

namespace fs = std::filesystem;

namespace {

constexpr char kFileComSection[] = "FileCom Component";
// One character is kept back for a terminating zero.
constexpr std::size_t kMaxPath = kFileComPathChars - 1;
constexpr std::uint16_t kSealMark = 0x5342;  // the sealed password field starts with it, then the sealed length

// Cuts the text to N - 1 units and zeroes the whole field first, so the result is terminated and
// nothing of a longer earlier text stays behind in a saved or sent record.
template <std::size_t N>
void SetWide(char16_t (&field)[N], const std::string& text) {
    const std::u16string wide = platform::ToUtf16(text).substr(0, N - 1);
    std::fill(std::begin(field), std::end(field), u'\0');
    std::copy(wide.begin(), wide.end(), field);
}

// Stops at the first zero or at the end of the field, so a field filled to its last unit is still
// read within its bounds.
template <std::size_t N>
std::string GetWide(const char16_t (&field)[N]) {
    return platform::ToUtf8(std::u16string(field, std::find(field, field + N, u'\0')));
}

std::string Cut(std::string text, std::size_t characters = kMaxPath) {
    if (text.size() > characters) text.resize(characters);
    return text;
}

// The unsigned type matters: the bytes of UTF-8 letters are 0x80 and above and would be negative
// as signed char, hence below 0x20. A line break in a path would cut an FTP command line in two.
bool HasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// "in\new/a.txt" gives "a.txt"; a path without a separator comes back whole, and one that ends
// with a separator gives an empty name.
std::string AfterLastSeparator(const std::string& path, const char* separators = "/\\") {
    const std::size_t at = path.find_last_of(separators);
    return at == std::string::npos ? path : path.substr(at + 1);
}

// "in/a.txt" gives "in" without the separator, but a bare "a.txt" comes back whole and not as an
// empty folder.
std::string UpToLastSeparator(const std::string& path) {
    const std::size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(0, at);
}

// Folder and name with a '/' between them unless the folder is empty or ends with a separator.
std::string JoinFtpPath(const std::string& folder, const std::string& name) {
    // "in" and "a.txt" give "in/a.txt"; "in\" gives "in\a.txt", because either kind of separator
    // counts as present. The joined path is cut once more, as the name can push it past the limit.
    const std::string cutFolder = Cut(folder);
    const bool separator = !cutFolder.empty() && cutFolder.back() != '/' && cutFolder.back() != '\\';
    return Cut(cutFolder + (separator ? "/" : "") + name);
}

std::string Slashes(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

}  // namespace

CFileCom::CFileCom(const SFileComOptions& options)
    : CThreadedComponent(COM_FILE_COMP, platform::locks::kFileCom),
      m_options(options),
      m_contextFile("FileCom", "01.00", &m_context, sizeof m_context),
      m_retryTimer(this, 0) {
    // ReadSettings writes through m_pTrace, so the trace has to exist before it is called.
    m_pTrace = std::make_unique<CTrace>("FileCom", 3);
    ReadSettings();
    m_current.command = FTP_NONE;
    m_pTrace->Debug("CFileCom::CFileCom end", 0, __FILE__, __LINE__);
}

CFileCom::~CFileCom() {
    // The flag goes up before the join so that a running step ends early. The join is needed
    // because the transfer thread works on members of this object.
    m_abort = true;
    JoinTransfer();
    m_pTrace->Debug("CFileCom::~CFileCom end", 0, __FILE__, __LINE__);
}

void CFileCom::ReadSettings() {
    const CIniFile ini("FileCom");
    CTrace& trace = *m_pTrace;
    int level = 3;
    ini.GetIntKey(kFileComSection, "FileCom Trace Level", level, 3);
    if (level < 0 || level > 5) {
        trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> FILECOM TRACE LEVEL READ TO %d SO SET TO %d",
                    level, 3);
        level = 3;
    }
    trace.SetTraceLevel(level);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> FileCom Trace Level set to %d", level);
    // Activate compares this serial with the one in the context to decide whether the settings
    // replace the saved server, login and password.
    ini.GetIntKey(kFileComSection, "FileCom Parameter Serial", m_settingsSerial, 1);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> FileCom Serial set to %d", m_settingsSerial);
    ini.GetKey(kFileComSection, "Server Name", m_serverName, {}, kFileComPathChars);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> FileCom Server Name set to %s", m_serverName);
    ini.GetIntKey(kFileComSection, "Server Port", m_serverPort, 21);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> FileCom Server Port set to %d", m_serverPort);
    ini.GetKey(kFileComSection, "Agent Name", m_agentName, {}, kFileComPathChars);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> FileCom Agent Name set to %s", m_agentName);
    ini.GetKey(kFileComSection, "Username", m_userName, {}, kFileComPathChars);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> FileCom Userame set to %s", m_userName);
    ini.GetKey(kFileComSection, "Password", m_password, {}, kFileComPathChars);
    // The other settings are traced with their values; for the password just the fact of loading
    // is written.
    trace.Info("From .ini -> FileCom Password loaded", 0, __FILE__, __LINE__);
    ini.GetIntKey(kFileComSection, "Nb Test", m_nbTest, 3);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> FileCom Number of tests set to %d", m_nbTest);
    int period = 30;
    ini.GetIntKey(kFileComSection, "Period", period, 30);
    if (period <= 0) {
        trace.Trace(CTrace::kError, 0, __FILE__, __LINE__,
                    "From .ini -> FILECOM PERIOD READ TO %d secs BUT SET TO %d secs", period, 30);
        period = 30;
    }
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> FileCom Period set to %d secs", period);
    // A period given in the options wins over the file. The file counts in seconds, so 30 becomes
    // 30000 ms.
    m_periodMs = m_options.periodMs.value_or(static_cast<std::uint32_t>(period) * 1000u);
    ini.GetKey(kFileComSection, "UPLOAD_FOLDER", m_uploadFolder, "..\\Exchange\\Upload\\", kFileComPathChars);
    trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> m_FileExchangeUploadTmpParamPath %s",
                m_uploadFolder);
}

// Context -------------------------------------------------------------------

std::string CFileCom::ContextPassword() const { return m_contextPassword; }

// Keeps the plain password in memory for the sessions and its sealed form in the context. On
// failure the plain one is still set while the sealed field stays zeroed, so the password works
// until the next Activate, which finds no mark and starts without one. An empty password is stored
// as that same zeroed field.
bool CFileCom::SealPassword(const std::string& password) {
    m_contextPassword = password;
    std::fill(std::begin(m_context.sealedPassword), std::end(m_context.sealedPassword), u'\0');
    if (password.empty()) return true;
    // The 4 bytes are the header written below: two for the mark and two for the length.
    constexpr std::size_t room = sizeof m_context.sealedPassword - 4;
    if (password.size() + platform::kSecretOverhead > room) {
        m_pTrace->Error("CFileCom the password is too long to be kept", 0, __FILE__, __LINE__);
        return false;
    }
    const auto sealed = platform::SealSecret(password);
    if (!sealed) {
        m_pTrace->Error("CFileCom the password could not be sealed", 0, __FILE__, __LINE__);
        return false;
    }
    // The char16_t field is used as raw bytes. With 40 sealed bytes, the mark takes bytes 0 and 1,
    // the number 40 bytes 2 and 3, and the sealed data bytes 4 to 43. Activate reads the same
    // layout.
    auto* bytes = reinterpret_cast<std::uint8_t*>(m_context.sealedPassword);
    const std::uint16_t header[2] = {kSealMark, static_cast<std::uint16_t>(sealed->size())};
    std::memcpy(bytes, header, sizeof header);
    std::memcpy(bytes + sizeof header, sealed->data(), sealed->size());
    return true;
}

// A failure is traced and returned; the values in memory stay in use either way.
bool CFileCom::SaveContext() {
    const int result = m_contextFile.Save();
    if (result != 0) m_pTrace->Error("CFileCom context save failed", result, __FILE__, __LINE__);
    return result == 0;
}

// Activation ----------------------------------------------------------------

int CFileCom::Activate() {
    // An unusable context doesn't stop the start: it is replaced by a default one and the
    // component goes on. The error code is kept in result and returned at the end, unless the curl
    // failure below overwrites it.
    int result = m_contextFile.Open(false);
    if (result != 0) {
        m_pTrace->Error("CFileCom::Activate invalid context file", result, __FILE__, __LINE__);
        m_context = SFileComContext{};
        m_contextFile.Open(true);
    }
    m_contextPassword.clear();
    std::uint16_t header[2] = {};
    std::memcpy(header, m_context.sealedPassword, sizeof header);
    // The stored length is compared with the room behind the header before it is used, so a
    // damaged field can't lead the read past its end. Without the mark the password stays empty.
    if (header[0] == kSealMark && header[1] <= sizeof m_context.sealedPassword - sizeof header) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_context.sealedPassword) + sizeof header;
        if (const auto opened = platform::OpenSecret({bytes, header[1]})) {
            m_contextPassword = *opened;
        } else {
            m_pTrace->Error("CFileCom::Activate the context's password could not be opened", 0, __FILE__, __LINE__);
        }
    }
    // The settings win just once per serial. With 3 in the context and 4 in the file, the file's
    // values are taken and 4 is saved; at the next start 4 > 4 is false, and values received from
    // the Central Proxy in the meantime survive.
    if (m_settingsSerial > m_context.serial) {
        m_context.serial = m_settingsSerial;
        SetWide(m_context.server, m_serverName);
        SetWide(m_context.login, m_userName);
        SealPassword(m_password);
        SaveContext();
    }
    // curl's global set-up belongs to the process and not to one component, so both the flag and
    // the result are static, and a later activation reuses the first outcome.
    static std::once_flag curlSetUp;
    static CURLcode curlResult = CURLE_FAILED_INIT;
    std::call_once(curlSetUp, [] { curlResult = curl_global_init(CURL_GLOBAL_DEFAULT); });
    // StartNext does nothing while this is false: requests are still accepted and queued, but none
    // is begun.
    m_ready = curlResult == CURLE_OK;
    if (!m_ready) {
        m_pTrace->Error("CFileCom::Activate InternetOpen error ", curlResult, __FILE__, __LINE__);
        DisplayErrorMsg(FILECOM_ERR_INTERNAL);
        result = 12;
    }
    Subscribe(CENTRAL_PROXY_COMP, STATUS_EVENT);
    m_pTrace->Debug("CFileCom::Activate end", result, __FILE__, __LINE__);
    // Requests queued before the start begin now.
    CKIVEvent start(SELF_COMP, AUTO_EVENT);
    // Has to come after m_ready is set, since OnAutoEvent answers it with StartNext, which gives
    // up on a component that isn't ready.
    start.SetUserType(kStartEvent);
    OnEvent(start);
    return result;
}

int CFileCom::Disable() {
    // The timer goes first so that it doesn't open another session during the shutdown.
    m_retryTimer.Disarm();
    m_abort = true;  // a running step ends now
    JoinTransfer();
    // Lowered again after the join, because sessions opened after a new Activate watch the same
    // flag.
    m_abort = false;
    // Possible only after the join, as the running step uses the session through a plain pointer.
    // m_queue is left alone, so waiting requests begin at the next Activate.
    m_session.reset();
    // A completion that is still on its way finds no step here and is dropped by OnStatus.
    m_pending = STEP_NONE;
    m_current = SRequest{};
    m_ready = false;
    m_pTrace->Debug("CFileCom::Disable end", 0, __FILE__, __LINE__);
    return 0;
}

// Queueing ------------------------------------------------------------------

int CFileCom::Queue(SRequest request) {
    // An empty folder is allowed, an empty file name is not. The list of files itself may be
    // empty, as it is for Dir.
    if (HasControl(request.folder) || std::any_of(request.files.begin(), request.files.end(),
                                                  [](const std::string& f) { return f.empty() || HasControl(f); })) {
        m_pTrace->Error("CFileCom request refused: a path is empty or holds a control character", 2, __FILE__,
                        __LINE__);
        return kFileComBadArgument;
    }
    // The request travels as an event: the caller never waits for this component's lock.
    CKIVEvent queued(SELF_COMP, AUTO_EVENT);
    // The event carries the command as its status, the folder under tag 0 and the files under tags
    // 1, 2 and so on. OnAutoEvent takes it apart in the same way, so the two must change together.
    queued.SetUserType(kRequestEvent);
    queued.SetStatus(static_cast<std::int16_t>(request.command));
    bool fits = queued.AddStdString(0, request.folder) == 0;
    for (std::size_t i = 0; fits && i < request.files.size(); ++i)
        fits = queued.AddStdString(static_cast<std::uint16_t>(i + 1), request.files[i]) == 0;
    if (!fits) {
        m_pTrace->Error("CFileCom request refused: too many files for one request", 2, __FILE__, __LINE__);
        return kFileComBadArgument;
    }
    OnEvent(queued);
    return 0;
}

// A return of 0 means that the request was accepted; the outcome follows later as a RETURN_EVENT
// from SendResult. The file is read when its turn comes, so it has to stay in place until then.
int CFileCom::Put(const std::string& localFile, const std::string& remoteFolder) {
    m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                    remoteFolder.empty() ? "CFileCom::Put %s" : "CFileCom::Put %s, Dir %s", localFile, remoteFolder);
    if (localFile.empty()) return kFileComBadArgument;
    std::error_code error;
    // Checked at once so that the caller learns of a missing file directly. MPut has no such
    // check: there a missing file shows up as a failed result of its own when CommandPut can't
    // copy it.
    if (!std::filesystem::is_regular_file(platform::MapPath(localFile), error)) {
        m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "CFileCom::Put %s - no such file", localFile);
        return kFileComBadArgument;
    }
    return Queue({FTP_PUT, {localFile}, remoteFolder});
}

// All files form one request and share one session, with a separate result for each file.
int CFileCom::MPut(const std::vector<std::string>& localFiles, const std::string& remoteFolder) {
    const int result = localFiles.empty() ? kFileComBadArgument : Queue({FTP_PUT, localFiles, remoteFolder});
    m_pTrace->Debug("CFileCom::MPut end", result, __FILE__, __LINE__);
    return result;
}

int CFileCom::Get(const std::string& remoteFile, const std::string& localFolder) {
    m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                    localFolder.empty() ? "CFileCom::Get %s" : "CFileCom::Get %s, Dir %s", remoteFile, localFolder);
    const int result = remoteFile.empty() ? kFileComBadArgument : Queue({FTP_GET, {remoteFile}, localFolder});
    m_pTrace->Debug("CFileCom::Get end", result, __FILE__, __LINE__);
    return result;
}

int CFileCom::MGet(const std::vector<std::string>& remoteFiles, const std::string& localFolder) {
    const int result = remoteFiles.empty() ? kFileComBadArgument : Queue({FTP_GET, remoteFiles, localFolder});
    m_pTrace->Debug("CFileCom::MGet end", result, __FILE__, __LINE__);
    return result;
}

// The search path travels in the folder field, since a listing has no files; CommandDir splits a
// pattern off its end.
int CFileCom::Dir(const std::string& searchPath) {
    const int result = searchPath.empty() ? kFileComBadArgument : Queue({FTP_DIR, {}, searchPath});
    m_pTrace->Debug("CFileCom::Dir end", result, __FILE__, __LINE__);
    return result;
}

// Running requests ----------------------------------------------------------

int CFileCom::OnAutoEvent(CKIVEvent& event) {
    // Requests and the start signal are events the component sends to itself; AUTO_EVENTs from
    // other sources are ignored.
    if (event.GetSource() != SELF_COMP) return 0;
    if (event.GetUserType() == kRequestEvent) {
        SRequest request;
        request.command = static_cast<EFtpCommand>(event.GetStatus());
        (void)event.GetStdString(0, request.folder);
        std::string file;
        // Three files sit under tags 1 to 3; the read of tag 4 fails and ends the loop.
        for (std::uint16_t tag = 1; event.GetStdString(tag, file) == 0; ++tag) request.files.push_back(file);
        m_queue.push_back(std::move(request));
    }
    if (event.GetUserType() == kRequestEvent || event.GetUserType() == kStartEvent) StartNext();
    return 0;
}

void CFileCom::StartNext() {
    // Keeps requests strictly one after another: m_current, m_session and m_pending exist once and
    // belong to the running request.
    if (m_current.command != FTP_NONE || !m_ready) return;
    bool any = false;
    {
        std::lock_guard guard(*this);
        any = !m_queue.empty();
        if (any) {
            m_current = std::move(m_queue.front());
            m_queue.pop_front();
        }
    }
    if (any) OpenSession();
}

int CFileCom::OpenSession() {
    int result = kAttemptsUsedUp;
    // m_attempts counts the connection attempts of the current request. With "Nb Test" at 3, three
    // connections are tried and the fourth call takes the other branch; at 0 or below, requests
    // fail without a try.
    if (m_attempts < m_nbTest) {
        ++m_attempts;
        const std::string server = GetWide(m_context.server);
        const std::string login = GetWide(m_context.login);
        m_pTrace->Trace(CTrace::kPrintf, m_serverPort, __FILE__, __LINE__,
                        "CFileCom::OpenSession - Trying to connext %s (see return code for port_number) - User : %s",
                        server, login);
        // The previous step's thread holds a plain pointer to the old session, so it must have
        // ended before m_session is replaced.
        JoinTransfer();
        // Built anew for each attempt from the present context, so a server or login that arrived
        // between two attempts counts for the next one.
        m_session = std::make_unique<CCurlFtpSession>(SFtpEndpoint{server, m_serverPort, login, m_contextPassword},
                                                      m_options.timeouts, m_abort);
        CCurlFtpSession* session = m_session.get();
        result = StartStep(STEP_CONNECT, [session] { return session->Connect(); });
    } else {
        m_pTrace->Error("CFileCom::OpenSession nb max try reached", kAttemptsUsedUp, __FILE__, __LINE__);
        // Every file of the request gets its result.
        if (m_current.command == FTP_DIR) {
            // A listing has no files to loop over, so its single record carries the folder.
            SFileComResult record;
            SetWide(record.LocalFolder, m_current.folder);
            SendResult(record, kFileComNoConnection);
        }
        while (!m_current.files.empty()) {
            // BuildResult describes the first file in the list, so the result has to go out before
            // the entry is erased.
            SendResult(BuildResult(), kFileComNoConnection);
            m_current.files.erase(m_current.files.begin());
        }
        m_session.reset();
        EndRequest();
    }
    m_pTrace->Printf("CFileCom::OpenSession end", result, __FILE__, __LINE__);
    return result;
}

int CFileCom::CloseSession() {
    // The step that may still use the session has to end before the session is destroyed.
    JoinTransfer();
    m_session.reset();  // sends QUIT
    m_pTrace->Printf("CloseSession - OK", 0, __FILE__, __LINE__);
    return 0;
}

// Frees the component for the next request but doesn't start it; OnStatus does that once the
// completion handler has returned. Clearing m_attempts gives the next request its full number of
// tries.
void CFileCom::EndRequest() {
    m_current = SRequest{};
    m_current.command = FTP_NONE;
    m_pending = STEP_NONE;
    m_attempts = 0;
}

int CFileCom::OnTimer(CKIVEvent&) {
    // This is the retry that ConnectAsyncProcess armed after a failed connection.
    const int result = OpenSession();
    m_pTrace->Printf("CFileCom::OnTimer end", result, __FILE__, __LINE__);
    return 0;
}

int CFileCom::RunCommand() {
    switch (m_current.command) {
        case FTP_PUT:
            return CommandPut();
        case FTP_GET:
            return CommandGet();
        case FTP_DIR:
            return CommandDir();
        default:
            EndRequest();
            return kDone;
    }
}

void CFileCom::ConnectAsyncProcess(const SFileComAsyncResult& result) {
    if (result.error != 0) {
        m_pTrace->Warning("CFileCom::ConnectAsyncProcess connection failed (see WININET.H for error code details)",
                          result.error, __FILE__, __LINE__);
        DisplayErrorMsg(result.error);
        // OpenSession has already counted the failed attempt. With 3 tries and a period of 30 s,
        // the first and second failure each wait 30 s; after the third, OpenSession is called
        // without a wait and just sends the failed results.
        if (m_attempts < m_nbTest) {
            m_retryTimer.Arm(m_periodMs, false);
        } else {
            OpenSession();
        }
    } else {
        m_attempts = 0;
        RunCommand();
    }
    m_pTrace->Printf("CFileCom::ConnectAsyncProcess end", 0, __FILE__, __LINE__);
}

int CFileCom::CommandPut() {
    // Passes over files that can't be copied until one upload is started or the list is empty. The
    // upload goes to a ".tmp" name and RenameFTPFileName gives the final one, so that name appears
    // on the server only after the whole content has arrived.
    for (;;) {
        m_finalName.clear();
        m_tempName.clear();
        if (m_current.files.empty()) {
            CloseSession();
            EndRequest();
            return kDone;
        }
        const std::string& local = m_current.files.front();
        std::string name = AfterLastSeparator(local);
        // Keeps at most three characters after the last dot. In "data.txt" the dot is at 4, so 8
        // characters stay and the name is unchanged; "data.json" becomes "data.jso".
        if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos) name = name.substr(0, dot + 4);
        m_finalName = Cut(name);
        m_tempName = m_finalName + ".tmp";
        // The copy replaces a stale one; without a copy nothing is sent.
        std::error_code error;
        fs::copy_file(platform::MapPath(local), platform::MapPath(m_tempName), fs::copy_options::overwrite_existing,
                      error);
        if (!error) {
            m_pTrace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "FilePut() file  copied from %s to %s", local,
                            m_tempName);
            break;
        }
        m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "FilePut() Could not still copy file %s in %s", local,
                        m_tempName);
        fs::remove(platform::MapPath(m_tempName), error);
        SendResult(BuildResult(), kFileComFailed);
        // The reference local points into this entry and must not be used after the erase.
        m_current.files.erase(m_current.files.begin());
    }
    // With folder "in\new" and file "data.txt" this is "in/new/data.txt.tmp".
    const std::string remote = Slashes(JoinFtpPath(m_current.folder, AfterLastSeparator(m_tempName)));
    const std::string localCopy = platform::MapPath(m_tempName).string();
    // The step runs on another thread, so it gets its own copies of the paths and a plain pointer
    // to the session. The pointer stays good because CloseSession and Disable join the thread
    // before they drop the session.
    CCurlFtpSession* session = m_session.get();
    const int result = StartStep(STEP_PUT, [session, localCopy, remote] { return session->Upload(localCopy, remote); });
    m_pTrace->Printf("CFileCom::CommandPut end", result, __FILE__, __LINE__);
    return result;
}

void CFileCom::PutCompletion(const SFileComAsyncResult& result) {
    // A failed upload skips the rename and is reported right away; the local copy is deleted on
    // this path too, so it isn't left behind.
    if (result.error != 0) {
        std::error_code error;
        fs::remove(platform::MapPath(m_tempName), error);
        PutAsyncProcess(result);
        return;
    }
    RenameFTPFileName();
}

int CFileCom::RenameFTPFileName() {
    std::error_code error;
    // The upload is complete, so the local copy has served its purpose; the rename concerns the
    // server alone.
    fs::remove(platform::MapPath(m_tempName), error);
    const std::string folder = Slashes(Cut(m_current.folder));
    const std::string from = AfterLastSeparator(m_tempName);
    const std::string to = AfterLastSeparator(m_finalName);
    m_pTrace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "RenameFTPFileName from %s to %s",
                    Slashes(m_current.folder + "/" + m_tempName), Slashes(m_current.folder + "/" + m_finalName));
    CCurlFtpSession* session = m_session.get();
    // The file's result is sent after this step, so an upload whose rename fails is reported with
    // the rename's error.
    return StartStep(STEP_RENAME, [session, folder, from, to] { return session->Rename(folder, from, to); });
}

int CFileCom::FinishFile(std::int16_t status) {
    // The result is built from the first file, so it goes out before that entry is removed. A
    // failed file doesn't end the request: the next one goes on in the same session, which is
    // closed after the last.
    SendResult(BuildResult(), status);
    if (!m_current.files.empty()) m_current.files.erase(m_current.files.begin());
    if (m_current.files.empty()) {
        CloseSession();
        EndRequest();
        return kDone;
    }
    // CommandGet calls back into FinishFile for a file it can't start, so a row of such files is
    // worked off in nested calls, one level per file.
    return m_current.command == FTP_PUT ? CommandPut() : CommandGet();
}

void CFileCom::PutAsyncProcess(const SFileComAsyncResult& result) {
    FinishFile(static_cast<std::int16_t>(result.error));
    m_pTrace->Printf("CFileCom::PutAsyncProcess end", 0, __FILE__, __LINE__);
}

int CFileCom::CommandGet() {
    if (m_current.files.empty()) {
        CloseSession();
        EndRequest();
        return kDone;
    }
    const std::string remote = Slashes(Cut(m_current.files.front()));
    // Remote "out/a.csv" with local folder "in" gives "in/a.csv"; the remote folders aren't
    // recreated locally.
    const std::string local = JoinFtpPath(m_current.folder, AfterLastSeparator(remote));
    const fs::path localPath = platform::MapPath(local);
    std::error_code error;
    // The target folder has to exist, as it isn't created here. A bare file name has no parent
    // path and is checked against the current directory instead.
    if (!fs::is_directory(localPath.parent_path().empty() ? fs::path(".") : localPath.parent_path(), error)) {
        m_pTrace->Error("CFileCom::CommandGet error", kFileComFailed, __FILE__, __LINE__);
        return FinishFile(kFileComFailed);
    }
    CCurlFtpSession* session = m_session.get();
    const int result =
        StartStep(STEP_GET, [session, remote, path = localPath.string()] { return session->Download(remote, path); });
    m_pTrace->Printf("CFileCom::CommandGet end", result, __FILE__, __LINE__);
    return result;
}

void CFileCom::GetAsyncProcess(const SFileComAsyncResult& result) {
    // FinishFile has already started the next file by the time it returns; next is kPending then,
    // or kDone after the last one.
    const int next = FinishFile(static_cast<std::int16_t>(result.error));
    m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "GetAsyncProcess - [%d]", next);
}

int CFileCom::CommandDir() {
    // The step below appends to this list, so names of an earlier listing have to go first.
    m_found.clear();
    // A last part with '*' or '?' is a pattern on the folder's names.
    std::string folder = Slashes(m_current.folder);
    std::string pattern;
    if (const std::string last = AfterLastSeparator(folder); last.find_first_of("*?") != std::string::npos) {
        pattern = last;
        folder = folder.size() > last.size() ? folder.substr(0, folder.size() - last.size()) : std::string();
    }
    CCurlFtpSession* session = m_session.get();
    // Filled on the transfer thread and read by FindAsyncProcess after the completion event, so
    // the two don't use it at the same time.
    std::vector<std::string>* found = &m_found;
    const int result = StartStep(STEP_DIR, [session, folder, pattern, found] {
        std::vector<std::string> names;
        SFileComAsyncResult result = session->List(folder, names);
        // The match ignores case: "*.txt" also finds "A.TXT".
        for (const std::string& name : names)
            if (pattern.empty() || fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) found->push_back(name);
        // FindAsyncProcess counts this code as success and turns it into status 0; StartStep knows
        // it too and doesn't trace it as an error.
        if (result.error == 0) result.error = FILECOM_NO_MORE_FILES;  // the whole listing is in
        return result;
    });
    m_pTrace->Printf("CFileCom::CommandDir end", result, __FILE__, __LINE__);
    return result;
}

void CFileCom::FindAsyncProcess(const SFileComAsyncResult& result) {
    SFileComResult record;
    SetWide(record.LocalFolder, m_current.folder);
    // The record has a fixed number of name fields; names beyond kFileComMaxNames are left out,
    // and FileCount tells how many were filled in.
    const std::size_t count = std::min(m_found.size(), kFileComMaxNames);
    for (std::size_t i = 0; i < count; ++i) SetWide(record.FileNames[i], m_found[i]);
    record.FileCount = static_cast<std::int32_t>(count);
    // Names collected before a failure are sent as well, so the status, not FileCount, tells
    // whether the listing is complete.
    SendResult(record, result.error == FILECOM_NO_MORE_FILES ? 0 : kFileComFailed);
    CloseSession();
    EndRequest();
    m_pTrace->Printf("CFileCom::FindAsyncProcess end", 0, __FILE__, __LINE__);
}

// Completions ---------------------------------------------------------------

int CFileCom::StartStep(EPendingStep step, std::function<SFileComAsyncResult()> work) {
    // Assigning to a std::thread that is still joinable ends the program, so the previous step's
    // thread is joined first.
    JoinTransfer();
    // Set before the thread starts, because a quick step may post its completion at once and
    // OnStatus needs to know which step it belongs to.
    m_pending = step;
    m_transfer = std::thread([this, work = std::move(work)] {
        const SFileComAsyncResult result = work();
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "Callback - [%d] %s", 100, FileComStatusText(100));
        if (result.error != 0 && result.error != FILECOM_NO_MORE_FILES) {
            if (const char* text = FileComCallbackErrorText(result.error))
                m_pTrace->Trace(CTrace::kError, result.error, __FILE__, __LINE__, "Callback - %s, as belows:\n%s", text,
                                m_session ? m_session->LastReply() : std::string());
        }
        // OnStatus recognises the completion by this source and user type 2 and reads the result
        // from tag 1. The result travels as raw bytes, so SFileComAsyncResult has to stay
        // trivially copyable.
        CKIVEvent completion(SELF_COMP, STATUS_EVENT);
        completion.SetUserType(2);
        completion.AddData(1, &result, sizeof result);
        OnEvent(completion);
    });
    return kPending;
}

void CFileCom::JoinTransfer() {
    if (!m_transfer.joinable()) return;
    // A thread can't join itself; std::thread::join would throw here.
    if (m_transfer.get_id() == std::this_thread::get_id()) return;
    m_transfer.join();
}

int CFileCom::OnStatus(CKIVEvent& event) {
    if (event.GetSource() == CENTRAL_PROXY_COMP && event.GetUserType() == CENTRAL_EVT_SET_CTX) {
        TakeCentralContext(event);
    } else if (event.GetSource() == SELF_COMP && event.GetUserType() == 2) {
        SFileComAsyncResult result;
        if (event.GetData(1, &result, sizeof result) == 0) {
            // Cleared before the handler runs, since the handler may start the next step, which
            // sets m_pending again; clearing it afterwards would lose that step.
            const EPendingStep step = std::exchange(m_pending, STEP_NONE);
            switch (step) {
                case STEP_CONNECT:
                    ConnectAsyncProcess(result);
                    break;
                case STEP_GET:
                    GetAsyncProcess(result);
                    break;
                case STEP_PUT:
                    PutCompletion(result);
                    break;
                case STEP_DIR:
                    FindAsyncProcess(result);
                    break;
                case STEP_RENAME:
                    PutAsyncProcess(result);
                    break;
                case STEP_NONE:
                    break;
            }
        }
        // The handler above may have ended the request; this is where the next one in the queue
        // gets its turn.
        if (m_current.command == FTP_NONE) StartNext();
    }
    m_pTrace->Printf("CFileCom::OnStatus end", event.GetUserType(), __FILE__, __LINE__);
    return 0;
}

void CFileCom::TakeCentralContext(const CKIVEvent& event) {
    m_pTrace->Printf("CFileCom::OnStatus Context message received from Central Proxy", 0, __FILE__, __LINE__);
    // Reads one text and cuts it to the field length. When a tag can't be read, the failure is
    // traced and the caller keeps the old value, so a message may bring just some of the three.
    const auto take = [&](std::uint16_t tag, const char* failure) -> std::optional<std::string> {
        std::u16string text;
        const int result = event.GetStdWString(tag, text);
        if (result != 0) {
            m_pTrace->Error(failure, result, __FILE__, __LINE__);
            return std::nullopt;
        }
        return platform::ToUtf8(text.substr(0, kMaxPath));
    };
    if (auto server =
            take(CENTRAL_CTX_FTP_SERVER_NAME_TAG, "CFileCom::OnStatus extract CENTRAL_CTX_FTP_SERVER_NAME_TAG failed"))
        SetWide(m_context.server, *server);
    if (auto login = take(CENTRAL_CTX_FTP_LOGIN_TAG, "CFileCom::OnStatus extract CENTRAL_CTX_FTP_LOGIN_TAG failed"))
        SetWide(m_context.login, *login);
    if (auto password =
            take(CENTRAL_CTX_FTP_PASSWORD_TAG, "CFileCom::OnStatus extract CENTRAL_CTX_FTP_PASSWORD_TAG failed"))
        SealPassword(*password);
    // The serial stays as it is, so these values outlast a restart until the settings file brings
    // a higher serial. A session already open goes on with the old ones.
    SaveContext();
}

// Results -------------------------------------------------------------------

SFileComResult CFileCom::BuildResult() const {
    SFileComResult record;
    if (m_current.files.empty()) return record;
    const std::string& first = m_current.files.front();
    std::string local, remote;
    // For a put the list holds local paths and the folder is remote; for a get it is the other way
    // round. Getting "out/a.csv" into "in" gives RemotePath "out/a.csv", LocalPath "in/a.csv",
    // RemoteFolder "out" and LocalFolder "in".
    if (m_current.command == FTP_PUT) {
        local = Cut(first);
        remote = JoinFtpPath(m_current.folder, AfterLastSeparator(first));
    } else {
        remote = Cut(first);
        local = JoinFtpPath(m_current.folder, AfterLastSeparator(first));
    }
    // Just the remote side is turned to '/'; the local path keeps the separators it was given.
    remote = Slashes(remote);
    SetWide(record.LocalPath, local);
    SetWide(record.RemotePath, remote);
    SetWide(record.LocalFolder, UpToLastSeparator(local));
    SetWide(record.RemoteFolder, UpToLastSeparator(remote));
    return record;
}

// Takes the command from m_current for the trace text and the event's user type, so it has to be
// called before EndRequest clears the request.
void CFileCom::SendResult(const SFileComResult& result, std::int16_t status) {
    const char* text = m_current.command == FTP_PUT   ? "CFileCom::SendResult - Put - LOC = %s - REM = %s"
                       : m_current.command == FTP_GET ? "CFileCom::SendResult - Get - LOC = %s - REM = %s"
                       : m_current.command == FTP_DIR ? "CFileCom::SendResult - Dir - LOC = %s - REM = %s"
                                                      : "CFileCom::SendResult - Unknown command -%s - REM = %s";
    m_pTrace->Trace(CTrace::kInfo, status, __FILE__, __LINE__, text, GetWide(result.LocalPath),
                    GetWide(result.RemotePath));
    CKIVEvent event(COM_FILE_COMP, RETURN_EVENT);
    event.SetUserType(static_cast<std::int16_t>(m_current.command));
    event.SetStatus(status);
    event.AddData(kFileComResultTag, &result, sizeof result);
    SendEvent(event);
}

void CFileCom::DisplayErrorMsg(int code) {
    m_pTrace->Trace(CTrace::kError, code, __FILE__, __LINE__, "CFileCom::DisplayErrorMsg - %s",
                    FileComDisplayErrorText(code));
}
