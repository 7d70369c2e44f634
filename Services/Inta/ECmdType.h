#pragma once
// Type codes of the device interfaces, one bit each. A driver library hands
// every peripheral with the code of the interface it offers; the host casts
// the ICmdPeripheral to that interface.
#include <cstdint>

enum ECmdType : std::uint32_t {
    ECMDTYPE_DISPLAY = 0x1,            // ICmdDisplay
    ECMDTYPE_READERWRITER = 0x2,       // ICmdReaderWriter
    ECMDTYPE_PRINTER = 0x4,            // ICmdPrinter
    ECMDTYPE_CREDITCARD = 0x8,         // ICmdCreditCard
    ECMDTYPE_AIRCONDITIONNING = 0x40,  // ICmdAirConditionning
    ECMDTYPE_BOXSECURITY = 0x80,       // ICmdBoxSecurity
    ECMDTYPE_POWERSUPPLY = 0x100,      // ICmdPowerSupply
    ECMDTYPE_INDICATOR = 0x200,        // ICmdIndicator
    ECMDTYPE_CARDDISPENSER = 0x1000,   // ICmdCardDispenser
    ECMDTYPE_HOPPER = 0x2000,          // ICmdHopper
    ECMDTYPE_ACCEPTOR = 0x4000,        // ICmdAcceptor
    ECMDTYPE_LEDBOARD = 0x200000,      // ICmdLedBoard
    ECMDTYPE_CARDRECEIVER = 0x400000,  // ICmdCardReceiver
    ECMDTYPE_ADDVALUE = 0x800000,      // ICmdAddValue
};
