/*
 * Serves mode, station, language and equipment queries from plain public fields, and component
 * lookups from a map guarded by a mutex. Building the object makes it reachable through the
 * process-wide access and destroying it clears that access, so it must outlive any code that still
 * looks things up. Setters change the same fields the getters read, and some also count their
 * calls. Only the component methods take the lock; the other fields need the test's own ordering
 * between threads.
 */
#pragma once
// A stand-in for the mode manager's directory: installs itself as the
// process's mode access and hands out the components a test puts in.
#include <functional>
#include <list>
#include <map>
#include <mutex>

#include "KivCore/IModeAccess.h"
#include "KivCore/IModeIdentity.h"
#include "KivCore/ModeAccess.h"

namespace testsupport {

class FakeModeAccess : public IModeAccess, public IModeIdentity {
public:
    FakeModeAccess() { SetModeAccess(this); }
    // Clears the access whichever object is installed, so the lifetimes of two fakes should not
    // overlap.
    ~FakeModeAccess() override { SetModeAccess(nullptr); }
    // A copy would not be the installed object, yet its destructor would clear the access under
    // the original.
    FakeModeAccess(const FakeModeAccess&) = delete;
    FakeModeAccess& operator=(const FakeModeAccess&) = delete;

    // An unknown id gives null. The lock covers the lookup only, so the component must stay alive
    // after RemoveComponent while a caller may still hold its pointer.
    IComponent* GetComponent(EComponentId id) override {
        const std::lock_guard lock(m_componentsLock);
        const auto found = components.find(id);
        return found == components.end() ? nullptr : found->second;
    }
    // Changes a component while another thread may look it up.
    void PutComponent(EComponentId id, IComponent* component) {
        const std::lock_guard lock(m_componentsLock);
        components[id] = component;
    }
    void RemoveComponent(EComponentId id) {
        const std::lock_guard lock(m_componentsLock);
        components.erase(id);
    }
    int GetCurrentMode() override { return mode; }
    int GetStationId() override { return stationId; }
    int GetVGLanguage() override { return vgLanguage; }
    int GetMachineType() const override { return machineType; }
    int GetEquipmentType() const override { return equipmentType; }
    std::int32_t GetEquipmentKind() const override { return equipmentKind; }
    std::int32_t GetMachineId() override { return machineId; }
    bool IsTestMode() const override { return testMode; }
    void SetTestMode(bool on) override { testMode = on; }
    int GetEquipmentSerialNumber() const override { return equipmentSerialNumber; }
    // Counts each write, even of the same value, so a test can spot a needless one. The separate
    // language field is not touched.
    void WriteVGLanguageInRegistry(int language) override {
        vgLanguage = language;
        ++vgWrites;
    }

    bool IsOldSoftwareRestored() override { return oldSoftwareRestored; }
    bool IsAgentSessionOpen() const override { return agentSessionOpen; }
    // Keeps boxes 0 to 4 and ignores others: a write to box 5 is dropped, and reading it then
    // gives 0, as for a box never written.
    void WriteExBoxInRegistry(int box, std::uint32_t serial) override {
        if (box >= 0 && box < 5) exBoxes[box] = serial;
    }
    std::uint32_t GetExBoxFromRegistry(int box) override {
        const auto found = exBoxes.find(box);
        return found == exBoxes.end() ? 0 : found->second;
    }
    std::int32_t GetLogicalId() override { return logicalId; }
    void SetLogicalId(std::int32_t value) override {
        logicalId = value;
        ++logicalIdWrites;
    }
    std::int32_t GetLanguage() const override { return language; }
    void SetLanguage(std::int32_t value) override { language = value; }
    void GetStartupEvt(std::uint16_t id, std::list<CKIVEvent>& events) override {
        // The hook runs before the lookup, so events it adds for this id are returned by this very
        // read.
        if (onStartupRead) onStartupRead();
        const auto found = startupEvents.find(id);
        if (found == startupEvents.end()) return;
        // Events are handed out once: the list is moved to the caller and its entry erased. A
        // second read finds nothing and leaves the caller's list as it was.
        events = std::move(found->second);
        startupEvents.erase(found);
    }

    // The pointers are not owned and not deleted here. Direct access skips the lock, so use
    // PutComponent and RemoveComponent once other threads are running.
    std::map<EComponentId, IComponent*> components;
    bool oldSoftwareRestored = false;
    int mode = 0;
    int stationId = 1;
    int vgLanguage = 1;
    int vgWrites = 0;
    int machineType = 0;
    int equipmentType = 8;
    std::int32_t equipmentKind = 2;  // the mode manager's own from its construction
    std::int32_t machineId = 0;
    std::int32_t logicalId = 0;
    int logicalIdWrites = 0;
    bool testMode = false;
    bool agentSessionOpen = false;
    std::map<int, std::uint32_t> exBoxes;
    int equipmentSerialNumber = 0;
    std::int32_t language = 1;
    std::map<std::uint16_t, std::list<CKIVEvent>> startupEvents;
    // Called on each start-up event read, on the reading thread.
    std::function<void()> onStartupRead;

private:
    std::mutex m_componentsLock;
};

}  // namespace testsupport
