/*
 * Maps a driver result to fixed text for a trace line; the strings are literals, so callers may
 * keep the pointer and never free it.
 */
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
            // Any code without a case above ends here, so the answer is never null.
            return "- INTA result unknown";
    }
}
