/*
 * Turns an audit register's value into the text for the screen, with one decimal for the display
 * ids listed in IsTenths and as a whole number for every other id.
 */
#include "Appli/src/maintenance/devices/AuditRegisterText.h"

#include "Appli/src/automaton/AutomatonTrace.h"

bool IsTenths(std::int32_t displayId) {
    switch (displayId) {
        case 16:
        case 17:
        case 18:
        case 19:
        case 22:
        case 23:
        case 27:
        case 28:
        case 29:
        case 30:
        case 31:
        case 32:
        case 183:
        case 186:
            return true;
        default:
            return false;
    }
}

std::string TenthsText(std::int64_t amount) {
    // Negating in unsigned arithmetic also works for the lowest 64-bit value, where a signed
    // negation would overflow. For -123 the magnitude is 123, split into 12 and 3 and written as
    // "-12.3".
    const std::uint64_t magnitude =
        amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
    return AutomatonText("%s%llu.%llu", amount < 0 ? "-" : "", static_cast<unsigned long long>(magnitude / 10),
                         static_cast<unsigned long long>(magnitude % 10));
}

std::string AuditRegisterText(std::int32_t displayId, std::int64_t value) {
    return IsTenths(displayId) ? TenthsText(value) : AutomatonText("%lld", static_cast<long long>(value));
}
