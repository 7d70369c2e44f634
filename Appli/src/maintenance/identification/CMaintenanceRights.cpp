// The agent's rights on the containers of the boxes, hoppers and dispensers.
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

namespace {

constexpr std::int16_t kContainerInserted = 14;
constexpr std::int16_t kContainerRemoved = 15;
// The cash service's box record and its largest size.
constexpr std::uint16_t kBoxRecordTag = 14;
constexpr std::uint16_t kBoxRecordSize = 912;
constexpr std::int16_t kDispenserContainers = 201;
constexpr std::int16_t kNoFunction = -1;

// The function that guards a box; kNoFunction for the token trash box and unknown boxes.
std::int16_t BoxFunction(std::int32_t box) {
    switch (box) {
        case 0:
            return 208;
        case 1:
            return 207;
        case 2:
        case 3:
        case 4:
        case 11:
        case 12:
        case 14:
            return 206;
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
            return 221;
        default:
            return kNoFunction;
    }
}

const char* Verdict(bool authorised) { return authorised ? "Authorized" : "Unauthorized"; }

}  // namespace

bool CMaintenanceAutomaton::IsOperationAuthorized(const CKIVEvent& event) {
    const bool agentLogin = m_pSession != nullptr && m_pSession->IsAgentSessionOpen();
    const bool resuming = m_pSession != nullptr && m_pSession->IsResumingAgentSession();
    Line(CTrace::kDebug, AutomatonText("IsOperationAuthorized - START - Agent login [%s], Maintenance mode [%s]",
                                       agentLogin ? "TRUE" : "FALSE", resuming ? "TRUE" : "FALSE"));
    bool authorised = false;
    const std::int16_t userType = event.GetUserType();
    const bool container = userType == kContainerInserted || userType == kContainerRemoved;
    const char* action = userType == kContainerInserted ? "Insertion" : "Extraction";
    const auto allowed = [this](std::int16_t function) { return m_rights.AllowsEither(m_agent.Type(), function); };
    if (!agentLogin && !resuming) {
        authorised = false;
    } else if (event.GetSource() == RORORODUZ_COMP && container) {
        std::uint16_t offset = 0;
        std::uint16_t length = 0;
        std::int32_t box = -1;
        // Without its box record the event names no box: never taken as box 0.
        if (event.FindTag(kBoxRecordTag, offset, length) == 0 && length >= sizeof box && length <= kBoxRecordSize)
            std::memcpy(&box, event.UsedData().data() + offset, sizeof box);
        const std::int16_t function = BoxFunction(box);
        if (function != kNoFunction) {
            authorised = allowed(function);
            Line(CTrace::kDebug,
                 AutomatonText("IsOperationAuthorized - Hopper [%d] - %s %s", box, action, Verdict(authorised)));
        } else {
            Line(CTrace::kDebug,
                 AutomatonText("IsOperationAuthorized - Requested Hopper NOT FOUND! - Hopper [%d] - %s %s", box, action,
                               Verdict(authorised)));
        }
    } else if (event.GetSource() == CST_DISPENSER_COMP && container) {
        authorised = allowed(kDispenserContainers);
        Line(CTrace::kDebug,
             AutomatonText("IsOperationAuthorized - CST_DISPENSER - Hopper %s %s", action, Verdict(authorised)));
    } else if (event.GetSource() == CSC_DISPENSER_COMP && container) {
        authorised = allowed(kDispenserContainers);
        Line(CTrace::kDebug,
             AutomatonText("IsOperationAuthorized - CSC_DISPENSER - Hopper %s %s", action, Verdict(authorised)));
    } else {
        Line(CTrace::kDebug, AutomatonText("IsOperationAuthorized - Neither Insertion/Extraction of Rororoduz or "
                                           "CST_Dispenser event - SourceID[%d] UserType[%d] - Simply Unauthorized",
                                           static_cast<int>(event.GetSource()), static_cast<int>(userType)));
    }
    Line(CTrace::kDebug, AutomatonText("IsOperationAuthorized - END - [%s]", Verdict(authorised)));
    return authorised;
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
