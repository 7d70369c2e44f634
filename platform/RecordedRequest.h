#pragma once
// A request to the machine that the programs never carry out themselves: one
// line "<local time>\t<WORD>[\t<argument>...]" is appended to
// $KIV_ROOT/Registry/<log>, and, only when the environment variable named
// `commandVariable` names a program, that program runs with the word and the
// arguments as its arguments (no shell) and is waited for.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct RequestOutcome {
    bool recorded = false;
    // The command's exit status; nothing when no command is set, or when it could not run or did not exit.
    std::optional<int> exitStatus;
    bool commandSet = false;
};

// Records the request; runs the command when `run` and the variable is set.
RequestOutcome RecordRequest(std::string_view log, const char* commandVariable, std::string_view word,
                             const std::vector<std::string>& arguments, bool run = true);

}  // namespace platform
