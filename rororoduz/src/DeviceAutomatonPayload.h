#pragma once
// The payloads of the events posted to the device automatons: a command
// (a code and up to two parameters) and an internal step (a code and, for the
// end of a recycler replenishment, an exit code).
#include <cstdint>
#include <memory>

#include "rororoduz/src/CAutomatonEvent.h"

namespace deviceautomaton {

// A command event (AUTOMATON_EVENT_PERIPHERAL) with its payload.
std::unique_ptr<CAutomatonEvent> MakeCommand(std::uint32_t code, std::uint32_t first = 0, std::uint32_t second = 0);
// An internal step event (AUTOMATON_EVENT_USER) with its payload.
std::unique_ptr<CAutomatonEvent> MakeStep(std::uint32_t code, std::uint16_t exitCode = 0);
// The payload, all 0 and false when the event carries another kind.
bool ReadCommand(const CAutomatonEvent& event, DeviceAutomatonCommand* command);
bool ReadStep(const CAutomatonEvent& event, DeviceAutomatonStep* step);
// Deletes the event with what it carries.
void Release(CAutomatonEvent* event);

}  // namespace deviceautomaton
