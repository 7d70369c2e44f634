#pragma once
// The device-control block of an open port, read from and written to termios.
#include <string>
#include <vector>

#include "rororoduz/src/rs232/Rs232Types.h"

// The block the port holds now: speed, size, parity, stop bits, parity check,
// flow control and the event character; DTR and RTS read as enabled.
DCB GetCommState(platform::SerialPort& port);

// Writes the block. The modem lines (DTR and RTS control) are set only with
// `modemLines`. Returns what the port refused ("parity", "DTR", ...), empty
// when all took.
std::vector<std::string> SetCommState(platform::SerialPort& port, const DCB& dcb, bool modemLines);
