#pragma once
// The program's console: title, text colour and the console control handler.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

// Sets the terminal's title (OSC 0 sequence, only when stdout is a terminal)
// and remembers it.
void SetConsoleTitle(std::string_view title);
std::string ConsoleTitle();

// There is no Close command to remove from a terminal: does nothing.
void RemoveConsoleCloseMenuItem();

// Windows character attribute: foreground bits 1 blue, 2 green, 4 red,
// 8 intensity; the same shifted by 4 for the background. Written as an ANSI
// colour sequence when stdout is a terminal. Returns true.
bool SetConsoleTextAttribute(std::uint16_t attribute);

// Control events and the signals they stand for.
enum class CtrlType {
    CTRL_C = 0,      // SIGINT
    CTRL_BREAK = 1,  // SIGTERM
    CTRL_CLOSE = 2,  // SIGHUP
};

// Installs the console control handler (an empty function removes it). It is
// called on a thread of its own, one event at a time; returning true means
// the event is handled. An event with no handler, or one the handler refuses,
// gets the signal's default action (the process ends).
//
// The first call blocks SIGINT, SIGTERM and SIGHUP in the calling thread;
// threads inherit the mask from their creator, so call it from the main
// thread BEFORE any other thread starts, or those threads would still take
// the signals themselves. Signals must be sent to the process (kill), not
// raised at one thread.
void SetConsoleCtrlHandler(std::function<bool(CtrlType)> handler);

}  // namespace platform
