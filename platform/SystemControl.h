#pragma once
// Reboot, power-off, log-off and computer-name requests.
//
// Nothing is carried out on this machine by itself: each request appends one
// line "<local time>\t<REQUEST>[\t<argument>...]" to
// $KIV_ROOT/Registry/power-requests.log, and, only when the environment
// variable KIV_POWER_COMMAND names a program, runs that program with the
// request word and arguments as its arguments (no shell) and waits for it.
// Request words: "REBOOT", "POWEROFF", "LOGOFF", "COMPUTERNAME".
//
// Each returns true when the request was recorded and, where a command is
// set, the command ran and exited with 0.
#include <string>
#include <string_view>

namespace platform {

bool RequestReboot(int delaySeconds);
bool RequestPowerOff(int delaySeconds);
bool RequestLogOff();
bool RequestComputerName(std::string_view name);

// The machine's host name as the programs see it: the environment variable
// KIV_COMPUTER_NAME when set (tests, installations that name the machine
// apart from its host), else the host name. False when neither can be read.
bool ReadComputerName(std::string& name);

}  // namespace platform
