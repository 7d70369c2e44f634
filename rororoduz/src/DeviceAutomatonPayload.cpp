/*
 * Packs codes and parameters into automaton events and reads them back by payload type. The event
 * kind is fixed by the maker, and the readers check only the payload's type.
 */
#include "rororoduz/src/DeviceAutomatonPayload.h"

namespace deviceautomaton {
namespace {

// The output is always overwritten: reading a step event as a command returns false and leaves
// code and parameters at 0, not at the caller's earlier values.
template <class Payload>
bool Read(const CAutomatonEvent& event, Payload* payload) {
    const Payload* const carried = event.Get<Payload>();
    *payload = carried ? *carried : Payload{};
    return carried != nullptr;
}

}  // namespace

std::unique_ptr<CAutomatonEvent> MakeCommand(std::uint32_t code, std::uint32_t first, std::uint32_t second) {
    return std::make_unique<CAutomatonEvent>(AUTOMATON_EVENT_PERIPHERAL, DeviceAutomatonCommand{code, {first, second}});
}

std::unique_ptr<CAutomatonEvent> MakeStep(std::uint32_t code, std::uint16_t exitCode) {
    return std::make_unique<CAutomatonEvent>(AUTOMATON_EVENT_USER, DeviceAutomatonStep{code, exitCode});
}

bool ReadCommand(const CAutomatonEvent& event, DeviceAutomatonCommand* command) { return Read(event, command); }

bool ReadStep(const CAutomatonEvent& event, DeviceAutomatonStep* step) { return Read(event, step); }

void Release(CAutomatonEvent* event) { delete event; }

}  // namespace deviceautomaton
