#pragma once
// The common rules of the newer maintenance screens (states 113 to 226): the
// keyed-text buffer and its trace, the state's own trace line, the menu tree
// (function id to state), the escape parents and the screens that any event
// leaves.
#include <cstddef>

namespace newscreens {

// The hardware maintenance menu's functions: each opens a device's maintenance menu, whose
// agent timer runs under the same function.
enum EHardwareMaintenanceFunction : int {
    kBnrMaintenanceFunction = 531,
    kChsMaintenanceFunction,
    kBidMaintenanceFunction,
    kTdMaintenanceFunction,
    kPrinterMaintenanceFunction = 536,
    kIoMaintenanceFunction,
    kRfidMaintenanceFunction,
    kLedMaintenanceFunction,
    kEcuMaintenanceFunction = 541,
    kTouchScreenMaintenanceFunction,
    kExternalComTestFunction,
    kAddValueMaintenanceFunction,
};

// The parent of the screens that go back where their opener said (the menus' return state).
inline constexpr int kReturnState = -2;
inline constexpr int kNone = -1;

enum class KeyTrace {
    kNone,
    kText,         // the text itself, info
    kKeyInInfo,    // "KeyBoard Key IN [%s]", info
    kKeyInDebug,   // "KeyBoard Key IN [%s]", debug
    kKeyInNumber,  // "KeyBoard Key IN [%d]" with the number, info
};

// 16, or 32 in the menu and status screens and the states that key longer texts.
std::size_t KeyedBufferSize(int state);
KeyTrace KeyedTextTrace(int state);
// True for the states that trace "TreatAllMMIAll - <name> MMI event" on every event.
bool WritesStateLine(int state);

bool IsManagerMenu(int state);
// The device status screens (121, 122, 137, 163 to 171, 174 to 177).
bool IsDeviceStatusScreen(int state);
// The state a menu's function leads to; kNone when the menu does not list it.
int MenuChoice(int state, int function);
// Where escape goes: a state, kReturnState, or kNone for a state without the rule.
int EscapeParent(int state);
// The escape screens that wait while a command runs (120, 125, 191, 219).
bool EscapeWaitsForCommand(int state);
// The escape trace: "ECS Received" unless the state has its own; null for none.
const char* EscapeTrace(int state);

// The screens any event of the bridge leaves: the next state and the trace (null: none).
struct AnyEventExit {
    int next = kNone;
    const char* trace = nullptr;
};
AnyEventExit LeaveOnAnyEvent(int state);

}  // namespace newscreens
