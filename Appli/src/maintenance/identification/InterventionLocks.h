#pragma once
// What an agent's intervention unlocks and locks again: the agent's door, the
// card and token dispensers and the cash boxes by the agent's rights as it
// opens (the token dispenser's sensors read then), the same by the rights as
// it closes, and every box or dispenser the intervention unlocked, whatever
// the rights say by then. Runs on the application's thread.
#include <cstdint>
#include <set>
#include <string>

class IAutomatonTrace;
class IDispenser;

// The token dispenser's 12 sensor flags, kept from the test read at an intervention's opening.
struct MaintenanceTokenSensors {
    static constexpr int kCount = 12;
    std::uint8_t flags[kCount] = {};
};

// The cash service's boxes, the agent's door and the maintenance mode.
class IInterventionCash {
public:
    virtual ~IInterventionCash() = default;
    virtual void AcceptBoxExtraction(int box) = 0;
    virtual void DenyBoxExtraction(int box) = 0;
    virtual bool IsBnaAvailable() = 0;
    virtual void AcceptDoorOpening() = 0;
    virtual void DenyDoorOpening() = 0;
    virtual void SetMaintenanceMode(bool on) = 0;
    virtual void SuperviseHoppers(bool on) = 0;
    virtual void ClearHopperMap() = 0;
};

// The served agent's rights and the token action screen's opening of the token dispenser.
class IInterventionHost {
public:
    virtual ~IInterventionHost() = default;
    // The agent holds the function's first (or second) right.
    virtual bool Grants(int function, bool secondRight) = 0;
    virtual bool TokenActionsOpened() = 0;
    virtual void ForgetTokenActions() = 0;
};

// Cash and dispensers null when absent; trace may be null.
struct InterventionLockPorts {
    IInterventionCash* cash = nullptr;
    IDispenser* cardDispenser = nullptr;
    IDispenser* tokenDispenser = nullptr;
    IInterventionHost* host = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class InterventionLocks {
public:
    static constexpr int kCardDispenserFunction = 95;
    static constexpr int kTokenDispenserFunction = 201;
    static constexpr int kCoinBoxFunction = 207;
    static constexpr int kBankNoteBoxFunction = 208;
    static constexpr int kRecyclerFunction = 221;
    static constexpr int kHopperFunction = 206;

    explicit InterventionLocks(const InterventionLockPorts& ports) : m_ports(ports) {}

    // The intervention opens: the door, then the devices by the first (or the second) right, then
    // the cash service's maintenance mode.
    void Open(bool secondRight);
    // It closes: the door (kept in the test mode), the devices by the first right and everything
    // the intervention unlocked, the maintenance mode off.
    void Close(bool testMode);
    // Every box and the token dispenser the intervention unlocked, locked again.
    void LockUnlocked();

    // A box's extraction allowed, kept to be refused again as the intervention ends.
    void AcceptBoxExtraction(int box);
    void DenyBoxExtraction(int box);

    const std::set<int>& UnlockedBoxes() const { return m_unlockedBoxes; }
    const MaintenanceTokenSensors& TokenSensors() const { return m_tokenSensors; }

private:
    static constexpr int kCoinBox = 1;
    static constexpr int kBankNoteBox = 0;
    static constexpr int kFirstVault = 5;
    static constexpr int kLastVault = 10;
    static constexpr int kSensorTest = 1;

    bool Grants(int function, bool secondRight);
    void ReadTokenSensors();
    void Line(int level, const std::string& text) const;

    const InterventionLockPorts m_ports;
    std::set<int> m_unlockedBoxes;
    bool m_cardDispenserUnlocked = false;
    MaintenanceTokenSensors m_tokenSensors;
};
