/*
 * Maps an instance name to its peripheral type codes and start-up commands, and a type code to the
 * object that plays the device. The name tables and the factory are separate steps: the factory
 * takes any type code with any instance and looks at the name only to choose between the two card
 * dispenser models. Nothing is stored here between calls, and the one setting read is the
 * display's load delay, at the moment a display is made.
 */
#include "sim/drivers/core/SimDeviceModels.h"

#include <chrono>
#include <exception>
#include <utility>

#include "Services/Inta/ECmdType.h"
#include "sim/drivers/core/CSimCardReaders.h"
#include "sim/drivers/core/CSimCardReceiver.h"
#include "sim/drivers/core/CSimDispenserDevices.h"
#include "sim/drivers/core/CSimDisplayDevices.h"
#include "sim/drivers/core/CSimInstance.h"
#include "sim/drivers/core/CSimPrinter.h"
#include "sim/drivers/core/CSimServitudeDevices.h"

namespace simmodels {

namespace {

constexpr int kServitudeIndicators = 25;
constexpr int kDefaultLoadDelayMs = 20;

// Falls back to 20 ms when the setting is missing, does not start with a number or does not fit an
// int. std::stoi stops at the first character it cannot use, so "50ms" still gives 50 ms.
std::chrono::milliseconds LoadDelay(const CSimInstance& instance) {
    std::string text;
    if (!instance.ReadSetting("SimLoadDelayMs", text)) return std::chrono::milliseconds(kDefaultLoadDelayMs);
    try {
        return std::chrono::milliseconds(std::stoi(text));
    } catch (const std::exception&) {
        return std::chrono::milliseconds(kDefaultLoadDelayMs);
    }
}

}  // namespace

// Names must match exactly, case included. An unknown name is no error but gives an empty list.
std::vector<std::uint32_t> DefaultPeripheralTypes(const std::string& instance) {
    if (instance == "Servitude") {
        std::vector<std::uint32_t> types{ECMDTYPE_POWERSUPPLY, ECMDTYPE_AIRCONDITIONNING};
        // Appends 25 equal codes after the first two, 27 entries in all.
        types.insert(types.end(), kServitudeIndicators, ECMDTYPE_INDICATOR);
        return types;
    }
    if (instance == "LedBoard") return {ECMDTYPE_LEDBOARD};
    if (instance == "TopPanelGraphic") return {ECMDTYPE_DISPLAY};
    if (instance == "TokenDispenser")
        return {ECMDTYPE_CARDDISPENSER, ECMDTYPE_HOPPER, ECMDTYPE_HOPPER, ECMDTYPE_READERWRITER};
    if (instance == "TfcDispenser" || instance == "CtDispenser")
        return {ECMDTYPE_CARDDISPENSER, ECMDTYPE_HOPPER, ECMDTYPE_READERWRITER, ECMDTYPE_PRINTER};
    if (instance == "FrontCscReader" || instance == "BackCscReader") return {ECMDTYPE_READERWRITER};
    if (instance == "AddValueCscReader") return {ECMDTYPE_ADDVALUE};
    if (instance == "BankCardReader") return {ECMDTYPE_CREDITCARD};
    if (instance == "CscReceiver") return {ECMDTYPE_CARDRECEIVER, ECMDTYPE_READERWRITER};
    if (instance == "ReceiptPrinter") return {ECMDTYPE_PRINTER};
    return {};
}

// The number in a command is a position in DefaultPeripheralTypes: for "TokenDispenser" entry 0 is
// the card dispenser, so a new order there needs a matching change here.
std::vector<std::string> DefaultScript(const std::string& instance) {
    if (instance == "TopPanelGraphic") return {"complete * LoadScenario async"};
    // A reader answers its card commands from its own thread.
    if (instance == "FrontCscReader" || instance == "BackCscReader" || instance == "CscReceiver")
        return {"complete * SmartIso async"};
    // The token dispenser distributes and its reader answers from their own thread.
    if (instance == "TokenDispenser") return {"complete * SmartIso async", "complete 0 DistributeMedia async"};
    return {};
}

// The caller owns the returned device. `name` is moved from, which is sound because a call reaches
// exactly one of the branches.
std::unique_ptr<CSimPeripheral> MakePeripheral(CSimInstance& instance, int index, std::uint32_t typeCode,
                                               std::string name) {
    switch (typeCode) {
        case ECMDTYPE_POWERSUPPLY:
            return std::make_unique<CSimPowerSupply>(instance, index, typeCode, std::move(name));
        case ECMDTYPE_AIRCONDITIONNING:
            return std::make_unique<CSimAirConditioning>(instance, index, typeCode, std::move(name));
        case ECMDTYPE_INDICATOR:
            return std::make_unique<CSimIndicator>(instance, index, typeCode, std::move(name));
        case ECMDTYPE_LEDBOARD:
            return std::make_unique<CSimLedBoard>(instance, index, typeCode, std::move(name));
        case ECMDTYPE_CARDDISPENSER:
            // Both dispenser models share one type code, so the instance's name has to decide.
            if (instance.Name() == "TokenDispenser")
                return std::make_unique<CSimTokenDispenser>(instance, index, typeCode, std::move(name));
            return std::make_unique<CSimCardDispenser>(instance, index, typeCode, std::move(name));
        case ECMDTYPE_HOPPER:
            return std::make_unique<CSimDispenserHopper>(instance, index, typeCode, std::move(name));
        case ECMDTYPE_PRINTER:
            return std::make_unique<CSimPrinter>(instance, index, typeCode, std::move(name));
        case ECMDTYPE_DISPLAY:
            // The delay is read once and handed to the constructor.
            return std::make_unique<CSimDisplay>(instance, index, typeCode, std::move(name), LoadDelay(instance));
        case ECMDTYPE_READERWRITER:
            return std::make_unique<CSimReader>(instance, index, typeCode, std::move(name));
        case ECMDTYPE_ADDVALUE:
            return std::make_unique<CSimAddValue>(instance, index, typeCode, std::move(name));
        case ECMDTYPE_CREDITCARD:
            return std::make_unique<CSimCreditCard>(instance, index, typeCode, std::move(name));
        case ECMDTYPE_CARDRECEIVER:
            return std::make_unique<CSimCardReceiver>(instance, index, typeCode, std::move(name));
        default:
            // A type code without a model still yields a usable plain peripheral, so callers never
            // get null from here.
            return std::make_unique<CSimPeripheral>(instance, index, typeCode, std::move(name));
    }
}

}  // namespace simmodels
