#include "rororoduz/src/DeviceAutomatonPayload.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace deviceautomaton {
namespace {

template <class Payload>
std::unique_ptr<CAutomatonEvent> Make(std::uint32_t kind, const Payload& payload) {
    void* block = CAutomatonEvent::AllocatePayload(sizeof(Payload));
    new (block) Payload(payload);
    return std::make_unique<CAutomatonEvent>(kind, static_cast<std::uint32_t>(sizeof(Payload)), block);
}

template <class Payload>
bool Read(const CAutomatonEvent& event, Payload* payload) {
    *payload = Payload{};
    if (event.payload == nullptr) return false;
    std::memcpy(payload, event.payload, std::min<std::size_t>(event.size, sizeof(Payload)));
    return true;
}

}  // namespace

std::unique_ptr<CAutomatonEvent> MakeCommand(std::uint32_t code, std::uint32_t first, std::uint32_t second) {
    return Make(AUTOMATON_EVENT_PERIPHERAL, DeviceAutomatonCommand{code, {first, second}});
}

std::unique_ptr<CAutomatonEvent> MakeStep(std::uint32_t code, std::uint16_t exitCode) {
    return Make(AUTOMATON_EVENT_USER, DeviceAutomatonStep{code, exitCode});
}

bool ReadCommand(const CAutomatonEvent& event, DeviceAutomatonCommand* command) { return Read(event, command); }

bool ReadStep(const CAutomatonEvent& event, DeviceAutomatonStep* step) { return Read(event, step); }

void Release(CAutomatonEvent* event) {
    if (event == nullptr) return;
    CAutomatonEvent::FreePayload(event->payload);
    event->payload = nullptr;
    delete event;
}

}  // namespace deviceautomaton
