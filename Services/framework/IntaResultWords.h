#pragma once
// The words that the services' traces add to a failed driver result.
#include <cstdint>

#include "Services/Inta/EIntaResult.h"

inline const char* IntaResultWords(std::uint32_t result) {
    switch (result) {
        case INTA_RESULT_TIMEOUT:
            return "- Time out occured";
        case INTA_RESULT_NOT_STARTED:
            return "- Peripheral not started";
        case INTA_RESULT_NOT_LOCKED:
            return "- Peripheral not locked";
        case INTA_RESULT_BUSY:
            return "- Peripheral busy";
        case INTA_RESULT_XFS_TIMEOUT:
            return "- Peripheral XFS timeout";
        case INTA_RESULT_PERIPHERAL_FAILURE:
            return "- Peripheral error failure";
        default:
            return "- INTA result unknown";
    }
}

// The words of the dispenser's and the card receiver's command results.
inline const char* CommandResultWords(std::uint32_t result) {
    constexpr std::uint32_t kDriverBusyWord = 170;
    constexpr std::uint32_t kBadParameter = 0x80002002;
    switch (result) {
        case INTA_RESULT_NOT_STARTED:
            return "- Peripheral not started";
        case INTA_RESULT_NOT_LOCKED:
            return "- Peripheral not locked";
        case INTA_RESULT_BUSY:
            return "- Peripheral busy 1";
        case kDriverBusyWord:
            return "- Peripheral busy";
        case kBadParameter:
            return "- Bad Parameter";
        case INTA_RESULT_PERIPHERAL_FAILURE:
            return "- Peripheral failure";
        default:
            return "- INTA result unknown";
    }
}
