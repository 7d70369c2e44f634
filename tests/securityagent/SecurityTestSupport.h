#pragma once
// Shared set-up of the security agent and log file tests: an installation
// root with the agent's settings, a key file and the signing library.
#include "KivCore/CKIVEvent.h"
#include "KivCore/IComponent.h"
#include "kivtools/CContextFile.h"
#include "tests/support/TestRoot.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace securitytest {

inline constexpr const char* kKeyPath = "..\\Data\\Keys\\security.key";

// Writes SecurityAgent.ini; an empty dll path leaves the key out.
inline void WriteSettings(const testsupport::TestRoot& root, const std::string& dllPath, bool securityOn = true,
                          bool checkToken = false) {
    root.WriteFile("Data/Keys/security.key", "00112233445566778899AABBCCDDEEFF0011223344556677\n");
    std::string ini = "[SecurityAgent]\nEquipment Type=8\nOperator ID=2\n";
    ini += std::string("SecurityTriggerOn=") + (securityOn ? "1" : "0") + "\n";
    if (!dllPath.empty()) ini += "DllPath=" + dllPath + "\n";
    ini += std::string("SecurityKeyPath=") + kKeyPath + "\n";
    ini += std::string("Check token security=") + (checkToken ? "1" : "0") + "\n";
    root.WriteFile("Data/Parameters/SecurityAgent.ini", ini);
    CContextFile::SetNormalPath("..\\Data\\Context");
    CContextFile::SetBackupPath("D:\\KIV\\Data");
}

// A subscriber that keeps copies of what it is given.
class EventSink : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int ReloadConfig() override { return 0; }
    int OnEvent(const CKIVEvent& event) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        return 0;
    }
    // The latest event of that type and user type, when one came.
    std::optional<CKIVEvent> Find(EEventType type, int userType = -1) const {
        std::lock_guard lock(m_mutex);
        for (auto event = m_events.rbegin(); event != m_events.rend(); ++event) {
            if (event->GetType() == type && (userType < 0 || event->GetUserType() == userType)) return *event;
        }
        return std::nullopt;
    }
    std::size_t Count() const {
        std::lock_guard lock(m_mutex);
        return m_events.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<CKIVEvent> m_events;
};

}  // namespace securitytest
