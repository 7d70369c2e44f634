#pragma once
// The report of one change in a watched directory (524 bytes).
#include <cstdint>

struct SDirChangeRecord {
    static constexpr std::int32_t kAdded = 1;
    static constexpr std::int32_t kModified = 3;
    static constexpr std::int32_t kRenamedFrom = 4;
    static constexpr std::int32_t kRenamedTo = 5;

    char16_t path[260] = {};  // the changed file's full path, zero-filled
    std::int32_t action = 0;
};

static_assert(sizeof(SDirChangeRecord) == 524);

// The code with which a notifier calls its call-back.
inline constexpr std::int32_t kDirChangeCode = sizeof(SDirChangeRecord);
