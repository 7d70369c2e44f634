#pragma once
// The agents' function rights by agent type: each type's section of the
// maintenance settings, the rights kept only for the devices present, the
// functions' inactivity times and the peripherals the peripheral-states
// screen shows. Runs on the application's thread.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CIniFile;
class CKIVEvent;
class IAutomatonTrace;

// The rights of an agent type for one maintenance function.
struct AgentFunctionRights {
    int right = 0;
    int secondRight = 0;
    int timeoutMs = 0;
    int testModeTimeoutMs = 0;
};

// The devices whose functions and peripherals an agent may see.
enum class AgentDevice {
    kCash,
    kBankNotes,
    kTokenDispenser,
    kTicketDispenser,
    kCardDispenser,
    kFrontReader,
    kBackReader,
    kBankCard,
    kPrinter,
    kServitude,
    kLedBoard,
    kAddValueReader,
};

// Which devices the machine has.
class IAgentDevices {
public:
    virtual ~IAgentDevices() = default;
    virtual bool Present(AgentDevice device) const = 0;
};

struct AgentRightsPorts {
    const IAgentDevices* devices = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class AgentRights {
public:
    static constexpr int kDefaultTimeoutMs = 60000;

    explicit AgentRights(const AgentRightsPorts& ports) : m_ports(ports) {}

    // The agent types whose rights Load reads, and those counted as operation and as maintenance
    // agents on the peripheral-states screen.
    void SetAgentTypes(std::vector<int> types) { m_types = std::move(types); }
    void SetDisplayLists(std::vector<int> operation, std::vector<int> maintenance);
    // Reads the section of every listed type.
    void Load(const CIniFile& ini);
    // Reads one type's section.
    void LoadType(const CIniFile& ini, int agentType);
    void Set(int agentType, std::int16_t function, const AgentFunctionRights& rights);

    // The right to keep for a function given the devices present.
    [[nodiscard]] int Filter(std::uint16_t function, int right) const;
    // The listed rights, null when none (a look-up never adds one).
    [[nodiscard]] const AgentFunctionRights* Find(int agentType, int function) const;
    // The first right of the type for the function; 0 when none is listed.
    [[nodiscard]] int FirstRight(int agentType, int function) const;
    // The first or the second right is granted.
    [[nodiscard]] bool Grants(int agentType, int function, bool secondRight) const;
    // The first or the second right, either.
    [[nodiscard]] bool AllowsEither(int agentType, int function) const;
    // A type of the operation (or maintenance) list holds the function's first right.
    [[nodiscard]] bool OperationAgentsHold(int function) const;
    [[nodiscard]] bool MaintenanceAgentsHold(int function) const;
    // The function's inactivity time in ms (its power-cut time after a power cut); 60000 when not listed.
    [[nodiscard]] int TimeoutMs(int agentType, int function, bool powerCut) const;
    // A container put in or taken out of a box, hopper or dispenser (the cash service's and the
    // dispensers' events 14 and 15) by an agent of the type allowed to, in an open or resumed session.
    [[nodiscard]] bool AuthorisesContainer(const CKIVEvent& event, int agentType, bool agentLogin, bool resuming) const;
    // Whether the peripheral-states screen shows the peripheral: a known one whose device is present
    // and that is not hidden.
    [[nodiscard]] bool ShowsPeripheral(int peripheral, const std::vector<int>& hidden) const;

private:
    bool Present(AgentDevice device) const;
    bool AnyHolds(const std::vector<int>& types, int function) const;
    void Trace(int level, const std::string& text) const;

    const AgentRightsPorts m_ports;
    std::map<int, std::map<std::int16_t, AgentFunctionRights>> m_rights;
    std::vector<int> m_types;
    std::vector<int> m_operationAgents;
    std::vector<int> m_maintenanceAgents;
};
