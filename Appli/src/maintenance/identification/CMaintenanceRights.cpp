// The agent's rights on the containers, the maintenance command's fields and
// the temporary names and files of the commands.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "Appli/src/automaton/AutomatonTrace.h"
#include "Appli/src/maintenance/CMaintenanceAutomaton.h"
#include "Appli/src/maintenance/IMaintenanceApplication.h"
#include "kivtools/CTrace.h"
#include "mmi/IApplicationMmi.h"
#include "platform/PathMap.h"

bool CMaintenanceAutomaton::IsOperationAuthorized(const CKIVEvent& event) {
    const bool agentLogin = m_pSession != nullptr && m_pSession->IsAgentSessionOpen();
    const bool resuming = m_pSession != nullptr && m_pSession->IsResumingAgentSession();
    return m_rights.AuthorisesContainer(event, m_agent.Type(), agentLogin, resuming);
}

namespace maintmsg {

void PutInt(MMIMaintMsg& message, std::size_t offset, std::int32_t value) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(&message) + offset, &value, sizeof value);
}

std::int32_t GetInt(const MMIMaintMsg& message, std::size_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, reinterpret_cast<const std::uint8_t*>(&message) + offset, sizeof value);
    return value;
}

bool PutText(MMIMaintMsg& message, const std::string& text) {
    if (text.size() >= kTextSize) return false;
    auto* const field = reinterpret_cast<std::uint8_t*>(&message) + kText;
    std::memset(field, 0, kTextSize);
    std::memcpy(field, text.data(), text.size());
    return true;
}

std::string GetText(const MMIMaintMsg& message) {
    const char* const field = reinterpret_cast<const char*>(&message) + kText;
    return std::string(field, strnlen(field, kTextSize));
}

}  // namespace maintmsg

std::string MaintenanceTemporaryName(const char* prefix) {
    static std::atomic<unsigned> counter{0};
    return AutomatonText("%s%d_%u", prefix, static_cast<int>(::getpid()), counter.fetch_add(1) + 1);
}

std::optional<std::string> MaintenanceTemporaryFile(const char* prefix) {
    const std::filesystem::path folder = platform::InstallRoot() / "Temp";
    // The folder is the installation's own: made private, and refused when it is a link.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return std::nullopt;
    if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return std::nullopt;
    std::string pattern = (folder / (std::string(prefix) + "XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return std::nullopt;
    (void)::close(fd);
    (void)::unlink(pattern.c_str());
    return pattern;
}

namespace {
constexpr std::int32_t kRightsMessage = 100;
constexpr std::int32_t kRightsSubCode = 205;
constexpr std::int32_t kDegradedTimeoutsMs[3] = {4500, 9000, 1000};
constexpr int kOutOfServiceReason = 47;
constexpr int kPasswordMode = 1;
constexpr std::uint16_t kPasswordTimer = 23;
}  // namespace

int CMaintenanceAutomaton::LoadAgentFunctionAccessRightsToMMI(bool) {
    const bool degraded = m_pSession != nullptr && m_pSession->IsDegradedIdentification();
    auto message = std::make_unique<MMIMaintMsg>();
    InitMMIMaintMsg(*message);
    message->command = kRightsMessage;
    maintmsg::PutInt(*message, maintmsg::kSubCode, kRightsSubCode);
    maintmsg::PutInt(*message, maintmsg::kThirdField, 0);
    if (degraded)
        for (std::size_t i = 0; i < 3; ++i)
            maintmsg::PutInt(*message, maintmsg::kTimeouts + 4 * i, kDegradedTimeoutsMs[i]);
    int result = AUTOMATON_OK;
    if (!maintmsg::PutText(*message, MaintenanceTemporaryName("TO_MMI_"))) {
        Line(CTrace::kError, "In LoadAgentFunctionAccessRightsToMMI() - error computing temporary path : ");
        result = AUTOMATON_FAILED;
    } else if (m_n.mmi != nullptr) {
        (void)m_n.mmi->SendMaintMsg(message.get());
        const int equipment = m_pApplication != nullptr ? m_pApplication->GetDeviceId() : 0;
        (void)m_n.mmi->DisplayOutOfService(kOutOfServiceReason, equipment);
        const std::string agent = degraded ? std::to_string(m_pSession->GetDegradedAgentId()) : std::string();
        (void)m_n.mmi->DisplayIdentification(kPasswordMode, degraded ? agent.c_str() : nullptr);
    }
    if (!degraded && m_pApplication != nullptr)
        (void)m_pApplication->AutomatonTimers()
            .Get(TIMER_OWNER_MAINTENANCE, kPasswordTimer)
            .Arm(static_cast<std::uint32_t>(m_pApplication->GetPinEntryTimeout()));
    return result;
}
