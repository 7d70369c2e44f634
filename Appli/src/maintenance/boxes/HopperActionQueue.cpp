/*
 * Keeps the queued actions in a map of boxes, each holding a map of actions by time, and finds,
 * picks and removes them. The ascending order of both maps does the sorting: the first entry of a
 * box is its oldest action. Both erasing methods drop a box once its last action is gone, so such
 * boxes do not pile up.
 */
#include "Appli/src/maintenance/boxes/HopperActionQueue.h"

#include <vector>

HopperAction* CHopperActionQueue::Find(const HopperActionKey& key) {
    const auto box = m_actions.find(key.box);
    if (box == m_actions.end()) return nullptr;
    const auto action = box->second.find(key.time);
    return action == box->second.end() ? nullptr : &action->second;
}

const HopperAction* CHopperActionQueue::Find(const HopperActionKey& key) const {
    // The cast is sound because the other overload only looks up and changes nothing.
    return const_cast<CHopperActionQueue*>(this)->Find(key);
}

std::optional<HopperActionKey> CHopperActionQueue::InProgress() const {
    for (const auto& [box, actions] : m_actions)
        for (const auto& [time, action] : actions)
            if (action.InProgress()) return HopperActionKey{box, time};
    return std::nullopt;
}

std::optional<HopperActionKey> CHopperActionQueue::Next() const {
    if (InProgress()) return std::nullopt;
    std::optional<HopperActionKey> next;
    // The strict comparison keeps the lower box when times are equal. With box 2 at time 100 and
    // box 5 at time 90, box 5 is chosen.
    for (const auto& [box, actions] : m_actions)
        if (!actions.empty() && (!next || actions.begin()->first < next->time))
            next = HopperActionKey{box, actions.begin()->first};
    return next;
}

std::optional<HopperActionKey> CHopperActionQueue::FindPending(int box, EHopperActionType type) const {
    const auto found = m_actions.find(box);
    if (found == m_actions.end()) return std::nullopt;
    for (const auto& [time, action] : found->second)
        if (action.type == type && action.state == HOPPER_STATE_PENDING) return HopperActionKey{box, time};
    return std::nullopt;
}

bool CHopperActionQueue::HasType(int box, EHopperActionType type) const {
    const auto found = m_actions.find(box);
    if (found == m_actions.end()) return false;
    for (const auto& [time, action] : found->second)
        if (action.type == type) return true;
    return false;
}

HopperAction& CHopperActionQueue::Add(const HopperActionKey& key, const HopperAction& action) {
    // Creates the box's map when it is missing. The reference stays valid while other actions are
    // added or erased, until this one is erased.
    return m_actions[key.box][key.time] = action;
}

bool CHopperActionQueue::Erase(const HopperActionKey& key) {
    const auto box = m_actions.find(key.box);
    if (box == m_actions.end() || box->second.erase(key.time) == 0) return false;
    if (box->second.empty()) m_actions.erase(box);
    return true;
}

std::vector<std::int64_t> CHopperActionQueue::EraseOfType(int box, EHopperActionType type) {
    std::vector<std::int64_t> erased;
    const auto found = m_actions.find(box);
    if (found == m_actions.end()) return erased;
    for (auto it = found->second.begin(); it != found->second.end();) {
        if (it->second.type == type) {
            erased.push_back(it->first);
            // Erasing invalidates the iterator, so the loop goes on from the one that erase
            // returns.
            it = found->second.erase(it);
        } else {
            ++it;
        }
    }
    if (found->second.empty()) m_actions.erase(found);
    return erased;
}

std::size_t CHopperActionQueue::Size() const {
    std::size_t size = 0;
    for (const auto& [box, actions] : m_actions) size += actions.size();
    return size;
}
