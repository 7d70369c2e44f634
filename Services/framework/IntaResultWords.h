#pragma once
// The words that the services' traces add to a failed driver result: each
// service lists its rows, the look-up is shared.
#include <cstdint>
#include <span>

#include "Services/Inta/EIntaResult.h"

struct ResultWordsRow {
    std::uint32_t result;
    const char* words;
};

// The words of the first row of `result`; "- INTA result unknown" when no row has it.
inline const char* ResultWordsOf(std::span<const ResultWordsRow> rows, std::uint32_t result) {
    for (const ResultWordsRow& row : rows)
        if (row.result == result) return row.words;
    return "- INTA result unknown";
}

// Rows that several services share.
inline constexpr ResultWordsRow kTimeoutWords{INTA_RESULT_TIMEOUT, "- Time out occured"};
inline constexpr ResultWordsRow kNotStartedWords{INTA_RESULT_NOT_STARTED, "- Peripheral not started"};
inline constexpr ResultWordsRow kNotLockedWords{INTA_RESULT_NOT_LOCKED, "- Peripheral not locked"};
inline constexpr ResultWordsRow kFailureWords{INTA_RESULT_PERIPHERAL_FAILURE, "- Peripheral failure"};

// The words of the common driver results (the cash service and the LED board).
inline const char* IntaResultWords(std::uint32_t result) {
    static constexpr ResultWordsRow kRows[] = {
        kTimeoutWords,
        kNotStartedWords,
        kNotLockedWords,
        {INTA_RESULT_BUSY, "- Peripheral busy"},
        {INTA_RESULT_XFS_TIMEOUT, "- Peripheral XFS timeout"},
        {INTA_RESULT_PERIPHERAL_FAILURE, "- Peripheral error failure"},
    };
    return ResultWordsOf(kRows, result);
}

// The words of the dispenser's and the card receiver's command results.
inline const char* CommandResultWords(std::uint32_t result) {
    constexpr std::uint32_t kDriverBusyWord = 170;
    constexpr std::uint32_t kBadParameter = 0x80002002;
    static constexpr ResultWordsRow kRows[] = {
        kNotStartedWords,
        kNotLockedWords,
        {INTA_RESULT_BUSY, "- Peripheral busy 1"},
        {kDriverBusyWord, "- Peripheral busy"},
        {kBadParameter, "- Bad Parameter"},
        kFailureWords,
    };
    return ResultWordsOf(kRows, result);
}
