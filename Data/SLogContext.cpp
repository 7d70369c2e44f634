/*
 * Carries a log image of the older, smaller layout into the current one, part by part, because the
 * longer tag table shifts the fields behind it.
 */
#include "Data/SLogContext.h"

#include <cstring>

void ConvertLogContext(const SLogContextV1& old, SLogContext& current) {
    std::memset(&current, 0, sizeof current);
    std::memcpy(current.reserved0, old.reserved0, sizeof old.reserved0);
    // Fills entries 0 to 106; entries 107 to 4095 stay zero from the memset.
    std::memcpy(current.tags, old.tags, sizeof old.tags);
    std::memcpy(current.reserved1, old.reserved1, sizeof old.reserved1);
    current.logicalId = old.logicalId;
    std::memcpy(current.reserved2, &old.reserved2, sizeof old.reserved2);
    std::memcpy(current.files, old.files, sizeof old.files);
    std::memcpy(current.reserved3, old.reserved3, sizeof old.reserved3);
    current.transactionCount = old.transactionCount;
    current.logicalIdKnown = old.logicalIdKnown;
    current.reserved4[0] = old.reserved4;
}
