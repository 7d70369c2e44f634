/*
 * Compares each point passed in with the environment variable's text and raises SIGKILL, which
 * cannot be caught, on a match.
 */
#include "platform/KillPoint.h"

#include <csignal>
#include <cstdlib>

namespace platform {

void KillPoint(std::string_view point) {
    const char* named = std::getenv("KIV_KILL_AT");
    if (named != nullptr && point == named) std::raise(SIGKILL);
}

void KillPoint(std::string_view kind, std::string_view name) {
    const char* named = std::getenv("KIV_KILL_AT");
    if (named == nullptr) return;
    const std::string_view wanted(named);
    // The length test comes first so the index and substr after it stay in range.
    if (wanted.size() == kind.size() + 1 + name.size() && wanted.substr(0, kind.size()) == kind &&
        wanted[kind.size()] == ':' && wanted.substr(kind.size() + 1) == name)
        std::raise(SIGKILL);
}

}  // namespace platform
