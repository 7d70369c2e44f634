/*
 * Turns action types and states into fixed texts through one bounds-checked table lookup.
 */
#include "Appli/src/maintenance/boxes/HopperAction.h"

#include <iterator>

namespace {

// N is deduced from the table, and the value is the index, so each table must keep the order of
// its enumerators. With three texts, 2 gives the last one, while 3 and -1 give the fallback.
template <std::size_t N>
const char* NameOf(const char* const (&names)[N], std::int32_t value, const char* other) {
    return value >= 0 && value < static_cast<std::int32_t>(N) ? names[value] : other;
}

}  // namespace

const char* HopperActionTypeText(std::int32_t type) {
    static const char* const kTexts[] = {"Insertion", "Tag Test", "Auto Update"};
    return NameOf(kTexts, type, "No action");
}

const char* HopperActionTypeName(std::int32_t type) {
    static const char* const kNames[] = {"ACTION_INSERTION", "ACTION_TEST_TAG", "ACTION_AUTOMATIC_UPDATE"};
    return NameOf(kNames, type, "UNKNOWN");
}

const char* HopperActionStateName(std::int32_t state) {
    static const char* const kNames[] = {"HOPPER_STATE_PENDING",      "HOPPER_STATE_READ_TAG",
                                         "HOPPER_STATE_CONFIRM_DATA", "HOPPER_STATE_DISPLAY_INSERTION_FAILURE",
                                         "HOPPER_STATE_WRITE_TAG",    "HOPPER_STATE_PUTINTOSERVICE"};
    return NameOf(kNames, state, "UNKNOWN");
}
