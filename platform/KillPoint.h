#pragma once
// A test hook: the process ends at once, as in a power cut, at the point that the
// environment variable KIV_KILL_AT names ("<kind>:<name>" or a plain name).
// Without the variable nothing happens.
#include <string_view>

namespace platform {

void KillPoint(std::string_view point);
void KillPoint(std::string_view kind, std::string_view name);

}  // namespace platform
