#pragma once
// The device models of the simulated library and the instances it knows by
// name: "Servitude" (power supply, air conditioning, 25 indicators),
// "LedBoard", "TopPanelGraphic", "TokenDispenser" (token dispenser, two
// hoppers, reader/writer; CSimDispenserDevices.h), "TfcDispenser" and "CtDispenser" (card
// dispenser, hopper, reader/writer, printer), the readers "FrontCscReader"
// and "BackCscReader", "AddValueCscReader" and "BankCardReader"
// (CSimCardReaders.h), and "ReceiptPrinter" (CSimPrinter.h). Their devices answer the generic control commands;
// besides:
//   event auto 1 901 1701 data <72 hex digits>   a temperature record
//   event auto 0 1201 2101 data <24 hex digits>  a power record
//   alarm set ALARM_POWER_OFF                     an alarm key
//   event auto 0 521 1405                         a scenario error of the display
//   alarm set OUT_OF_PAPER                        a printer alarm key
//   answer 0 PrintPage 0x81010001                 a refused page print
//   device 0 status 2                             the printer's next print status
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSimInstance;
class CSimPeripheral;

namespace simmodels {

// The type codes of an instance that has no "SimPeripherals" setting; none for an unknown name.
std::vector<std::uint32_t> DefaultPeripheralTypes(const std::string& instance);

// Control commands run before the instance's own "SimScript".
std::vector<std::string> DefaultScript(const std::string& instance);

// A peripheral of that type code: its device model where one exists, else a plain one.
std::unique_ptr<CSimPeripheral> MakePeripheral(CSimInstance& instance, int index, std::uint32_t typeCode,
                                               std::string name);

}  // namespace simmodels
