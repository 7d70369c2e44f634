#pragma once
// XFS command codes and event types shared by every driver library.
#include <cstdint>

// Completions of ICmdPeripheral::Lock and ICmdPeripheral::Unlock. Their
// component text is the instance (component) name the host gave.
constexpr std::uint32_t EXEC_LOCK = 10001;
constexpr std::uint32_t EXEC_UNLOCK = 10002;

// Event type of a completion: 1 success, any other value (as a rule 2) failure.
constexpr std::uint32_t INTA_EVENT_SUCCESS = 1;
constexpr std::uint32_t INTA_EVENT_FAILURE = 2;
