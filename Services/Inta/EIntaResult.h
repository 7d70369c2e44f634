#pragma once
// Results of the calls between the main program and a peripheral driver
// library, in both directions. Calls return them as std::uint32_t so a driver
// may answer a code of its own that is not listed here.
#include <cstdint>

enum EIntaResult : std::uint32_t {
    INTA_RESULT_OK = 0,
    // A start of an object (a peripheral, a box) that is already started.
    INTA_RESULT_ALREADY_STARTED = 0x2012,
    INTA_RESULT_PERIPHERAL_FAILURE = 0x80002001,
    // No such key, name or instance; also a bad parameter, or an instance name in use.
    INTA_RESULT_INSTANCE_EXISTS = 0x80002002,
    INTA_RESULT_NO_SUCH_KEY = INTA_RESULT_INSTANCE_EXISTS,
    // A configuration value out of its range.
    INTA_RESULT_CONFIGURATION = 0x80002008,
    INTA_RESULT_NOT_IMPLEMENTED = 0x8000200b,
    INTA_RESULT_NOT_STARTED = 0x80002011,
    INTA_RESULT_INSTANCES_REMAIN = 0x80002014,
    INTA_RESULT_BUSY = 0x80003001,
    // The device is not present or not available.
    INTA_RESULT_NOT_PRESENT = 0x80003005,
    INTA_RESULT_NOT_LOCKED = 0x80004001,
    INTA_RESULT_XFS_TIMEOUT = 0x80004003,
    INTA_RESULT_CREATION_FAILED = 0x80005001,
    INTA_RESULT_TIMEOUT = 0x81070003,
};
