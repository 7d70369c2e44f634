/*
 * Runs an FTP server for one configured account on a thread of its own and sends an event when a
 * client's log-off is counted. Start reads and checks the settings on the caller's thread, then
 * creates m_server before the thread that uses it. ServerThread sets the port, data ports,
 * time-outs and user, and then waits for changes of the log state until the server reports no
 * more. The destructor stops the server first and then joins the thread.
 */
#include "Appli/src/ftp/PpuFtpServer.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "Appli/src/ftp/CFtpServer.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "kivtools/DirectoryTools.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace {

constexpr char kSection[] = "PPU";
constexpr std::size_t kTextCapacity = 256;  // 255 characters

// The passive data ports, from KIV_PPU_DATA_PORTS "first,count" (default 100,199; first 0: any port).
void DataPorts(std::uint16_t& first, std::uint16_t& count) {
    first = 100;
    count = 199;
    const char* text = std::getenv("KIV_PPU_DATA_PORTS");
    if (!text || !*text) return;
    unsigned a = 0, b = 1;
    // A lone number gives a count of 1. A range must end at 65535 or below: "65000,536" passes as
    // 65000 + 536 = 65536, while "65000,1000" falls back to the single port 65000. Text without a
    // leading number keeps the defaults.
    const int read = std::sscanf(text, "%u,%u", &a, &b);
    if (read >= 1 && a <= 65535) {
        first = static_cast<std::uint16_t>(a);
        count = static_cast<std::uint16_t>(read == 2 && b >= 1 && a + b <= 65536 ? b : 1);
    }
}

}  // namespace

PpuFtpServer::PpuFtpServer(CTrace& trace) : m_trace(trace) {}

PpuFtpServer::~PpuFtpServer() {
    // Stop must come before the join, which waits for ServerThread to leave its wait loop. A
    // thread still joinable when the member is destroyed would end the program.
    if (m_server) m_server->Stop();
    if (m_thread.joinable()) m_thread.join();
}

std::uint16_t PpuFtpServer::GetListeningPort() const { return m_server ? m_server->GetListeningPort() : 0; }

bool PpuFtpServer::Start() {
    const CIniFile ini("Version");
    ini.GetBoolKey(kSection, "Enable PPU", m_enabled, m_enabled);
    m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> Enable PPU = %d", m_enabled ? 1 : 0);
    // The thread stays joinable even after ServerThread has returned, so a second Start never
    // makes another server, not even when listening failed the first time.
    if (!m_enabled || m_thread.joinable()) return true;

    std::string ppuPath;
    ini.GetKey(kSection, "PPUPath", ppuPath, {}, 260);
    m_ppuPath = platform::ToUtf16(ppuPath);
    m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "From .ini -> PPUPath = %s", ppuPath);
    if (!ppuPath.empty() && !EnsureDirectory(ppuPath))
        m_trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, "Could not Create PPU Path = '%s'", ppuPath);

    ini.GetKey(kSection, "User Name", m_userName, {}, kTextCapacity);
    ini.GetKey(kSection, "Password", m_password, {}, kTextCapacity);
    ini.GetKey(kSection, "StartPath", m_startPath, {}, kTextCapacity);
    ini.GetIntKey(kSection, "FTPport", m_port, 21);
    ini.GetIntKey(kSection, "MaxClient", m_maxClient, 1);
    m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "The FTP server User name: %s", m_userName);
    m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "The FTP server root path: %s", m_startPath);
    m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "The FTP server port: %d", m_port);
    m_trace.Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "The FTP max clint allow: %d", m_maxClient);

    // The settings hold the account's password: others must not read them.
    struct stat info {};
    // This only warns: the start goes on, and a failed stat is passed over.
    if (::stat(platform::MapPath(ini.Path()).c_str(), &info) == 0 && (info.st_mode & S_IROTH))
        m_trace.Warning("Version.ini can be read by every user of the machine: the FTP password is exposed", 0,
                        __FILE__, __LINE__);
    // No open account: without a user, a password and a home folder the service does not run.
    if (m_userName.empty() || m_password.empty() || m_startPath.empty()) {
        m_trace.Error("the FTP Sever not started: User Name, Password and StartPath are needed", 0, __FILE__, __LINE__);
        return true;
    }
    // Checked while still an int, because ServerThread narrows it to 16 bits: 70000 would become
    // 4464. 0 is let through for any free port.
    if (m_port < 0 || m_port > 65535) {
        m_trace.Error("the FTP Sever not started: FTPport out of range", m_port, __FILE__, __LINE__);
        return true;
    }
    m_server = std::make_unique<CFtpServer>(&m_trace);
    m_thread = std::thread(&PpuFtpServer::ServerThread, this);
    return true;
}

void PpuFtpServer::ServerThread() {
    CFtpServer& server = *m_server;
    std::uint16_t first = 0, count = 0;
    DataPorts(first, count);
    server.SetPort(static_cast<std::uint16_t>(m_port));
    server.SetDataPortRange(first, count);
    CFtpServer::STimeouts timeouts;
    timeouts.failedLogOn = m_failedLogOnDelay;
    server.SetTimeouts(timeouts);

    CFtpUser* user = server.AddUser(m_userName, m_password, platform::MapPath(m_startPath).string());
    if (!user) {
        m_trace.Error("the FTP Sever Unable to create FtpUser", 0, __FILE__, __LINE__);
        return;
    }
    std::fputs("-FtpUser successfuly created !\n", stdout);
    user->SetMaxSessions(m_maxClient);
    user->SetPrivileges(FTP_PRIV_ALL);
    if (!server.StartListening()) {
        m_trace.Error("the FTP Sever Unable to listen", 0, __FILE__, __LINE__);
        return;
    }
    m_trace.Info("FTP Server is listening !", 0, __FILE__, __LINE__);
    if (!server.StartAccepting()) {
        m_trace.Error("the FTP Sever Unable to accept incoming connections", 0, __FILE__, __LINE__);
        return;
    }
    m_trace.Info("FTP server start acceptin", 0, __FILE__, __LINE__);
    // Set only once connections are accepted, so the early returns above leave IsServing false.
    m_serving = true;

    SFtpLogState seen = server.GetLogState();
    while (std::optional<SFtpLogState> state = server.WaitForChange(seen)) {
        // A change counts as an entry only while logOffs stays the same. If one client leaves and
        // another logs on between two waits, loggedOn is true but logOffs has grown, so the
        // log-off path below is taken and the departure is not lost.
        if (state->loggedOn && state->logOffs == seen.logOffs) {
            m_trace.Info("FTP server client entry", 0, __FILE__, __LINE__);
            seen = *state;
            continue;
        }
        seen = *state;
        if (state->logOffs == 0) continue;
        if (!FindComponent<IComponent>(VERSION_COMP)) {
            m_trace.Error("Activate() - Version Not Present", 0, __FILE__, __LINE__);
        } else {
            CKIVEvent event(DISK_COMP, AUTO_EVENT);
            event.SetUserType(0);
            CDispatcher::GetInstance().OnEvent(event);
            m_trace.Info("Update the PPU EOD", 0, __FILE__, __LINE__);
        }
        m_trace.Info("FTP server client leave", 0, __FILE__, __LINE__);
    }
    m_serving = false;
}
