/*
 * Turns each request into a word with text arguments and folds recording it and running any
 * configured command into one bool; the computer name is read separately, from the environment or
 * else the host.
 */
#include "platform/SystemControl.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/RecordedRequest.h"

namespace platform {

namespace {

bool Request(const char* word, const std::vector<std::string>& arguments) {
    const RequestOutcome outcome = RecordRequest("power-requests.log", "KIV_POWER_COMMAND", word, arguments);
    if (!outcome.recorded) return false;
    return !outcome.commandSet || outcome.exitStatus == 0;
}

}  // namespace

bool RequestReboot(int delaySeconds) { return Request("REBOOT", {std::to_string(delaySeconds)}); }

bool RequestPowerOff(int delaySeconds) { return Request("POWEROFF", {std::to_string(delaySeconds)}); }

bool RequestLogOff() { return Request("LOGOFF", {}); }

bool RequestComputerName(std::string_view name) { return Request("COMPUTERNAME", {std::string(name)}); }

bool ReadComputerName(std::string& name) {
    if (const char* configured = std::getenv("KIV_COMPUTER_NAME"); configured && *configured) {
        name = configured;
        return true;
    }
    // gethostname may leave a cut-off name unterminated; offering it 255 of the 256 zeroed bytes
    // keeps a final 0 for the string copy.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0) return false;
    name = host;
    return true;
}

}  // namespace platform
