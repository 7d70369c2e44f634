/*
 * Builds the first-start image of the mode context and resets its version records to their unset
 * state.
 */
#include "Appli/ModeContext.h"

#include <cstring>

ModeContext ModeContext::Defaults() {
    ModeContext context;
    // Zeroes the whole image, spare bytes included, so it must precede the assignments below.
    std::memset(&context, 0, sizeof(context));
    context.storedMode = 1;
    context.stationState = kStationOpen;
    context.keptMode = 1;
    context.reserved = 1;
    context.ClearVersions();
    context.stationId = 1;
    context.lastModsta = -1;
    context.standaloneStartTime = 2147483647;
    return context;
}

void ModeContext::ClearVersions() {
    for (SVersionRecord& record : versions) {
        std::memset(&record, 0, sizeof(record));
        // Set after the memset, which would otherwise leave 0 here.
        record.future = -1;
        record.version = -1;
    }
}
