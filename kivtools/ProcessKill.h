#pragma once
// Ending another program of this installation by its executable name.
#include <string_view>

// Terminates one running process whose executable is named `exeName`
// ("Parcolin.exe"; case and a trailing ".exe" are ignored), then waits up to
// 200 ms for it to end. Only this user's processes whose executable lies in
// this installation are considered. True when one was terminated; callers
// repeat the call to end several.
bool KillProcessByName(std::string_view exeName);
