#pragma once
// The agent functions' access rights loaded to the user-interface program as
// an identification opens: the rights' command naming a fresh file (with the
// degraded identification's three time-outs), then the out-of-service and the
// identification screens (the degraded agent's identifier already keyed), and
// the password timer unless the identification is degraded. Runs on the
// application's thread.
#include <cstdint>
#include <span>
#include <string>

class IAutomatonTrace;

class IRightsLoadSession {
public:
    virtual ~IRightsLoadSession() = default;
    virtual bool IsDegradedIdentification() = 0;
    virtual std::int32_t DegradedAgentId() = 0;
};

class IRightsLoadScreens {
public:
    virtual ~IRightsLoadScreens() = default;
    // A fresh name of the file the rights travel in.
    virtual std::string TemporaryName() = 0;
    // The rights' command can carry the name.
    [[nodiscard]] virtual bool NameFits(const std::string& file) = 0;
    // False without the user-interface program.
    [[nodiscard]] virtual bool SendRights(const std::string& file, std::span<const std::int32_t> timeouts) = 0;
    virtual void ShowOutOfService() = 0;
    // Null: no identifier keyed.
    virtual void ShowIdentification(const char* identifier) = 0;
};

class IPasswordTimer {
public:
    virtual ~IPasswordTimer() = default;
    virtual void ArmPasswordTimer() = 0;
};

// Trace may be null.
struct AgentRightsLoadPorts {
    IRightsLoadSession* session = nullptr;
    IRightsLoadScreens* screens = nullptr;
    IPasswordTimer* timer = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class AgentRightsLoad {
public:
    enum class [[nodiscard]] Result{kLoaded, kNameTooLong};

    explicit AgentRightsLoad(const AgentRightsLoadPorts& ports) : m_ports(ports) {}

    Result Load();

private:
    void Line(int level, const std::string& text) const;

    const AgentRightsLoadPorts m_ports;
};
