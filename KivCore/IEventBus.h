#pragma once
// Where components post their events and subscribe to others': the
// dispatcher, seen by the components it serves.
#include <cstdint>

class CKIVEvent;
class IComponent;

class IEventBus {
public:
    virtual ~IEventBus() = default;
    // Queues a copy for the subscribers of the event's (source, type); 0.
    virtual int Post(const CKIVEvent& event) = 0;
    // 0 appended to the pair's list, 2 already in it (or a null subscriber).
    virtual int Subscribe(std::uint16_t source, std::int32_t type, IComponent* subscriber) = 0;
    // 0 when it was in a list, 2 when in none; once it returns the subscriber is not called again.
    virtual int Unsubscribe(IComponent* subscriber) = 0;
};
