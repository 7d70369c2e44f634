#pragma once
// The queue of hopper actions: per box (ascending) the actions by recording
// time (ascending, seconds since 1970). One action runs at a time.
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Appli/src/maintenance/boxes/HopperAction.h"

struct HopperActionKey {
    int box = 0;
    std::int64_t time = 0;
    bool operator==(const HopperActionKey&) const = default;
};

class CHopperActionQueue {
public:
    HopperAction* Find(const HopperActionKey& key);
    const HopperAction* Find(const HopperActionKey& key) const;
    // The first action (boxes, then times ascending) in states 1 to 5.
    std::optional<HopperActionKey> InProgress() const;
    // None while an action is in progress; else the oldest action, the lower box first among equal times.
    std::optional<HopperActionKey> Next() const;
    // A queued action of the box with that type still in state 0.
    std::optional<HopperActionKey> FindPending(int box, EHopperActionType type) const;
    bool HasType(int box, EHopperActionType type) const;
    // Adds the action at the key (replacing one recorded there in the same second).
    HopperAction& Add(const HopperActionKey& key, const HopperAction& action);
    bool Erase(const HopperActionKey& key);
    // Erases every action of the box with that type; the times erased, ascending.
    std::vector<std::int64_t> EraseOfType(int box, EHopperActionType type);
    std::size_t Size() const;

private:
    std::map<int, std::map<std::int64_t, HopperAction>> m_actions;
};
