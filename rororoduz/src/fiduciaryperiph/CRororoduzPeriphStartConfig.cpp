// The settings the cash peripheral's start reads just before it uses them:
// the application's per-transaction limits, the devices' ports and speeds,
// the bill dispenser's cassettes and its dispense retries.
#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/HostKeyNumber.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "Services/Inta/CashSettingsFile.h"

namespace {

// Reads the start's settings from two ini files and, for the coin port, from the host's keys, with
// a default beside each key. Start and its device steps call these methods just before they need
// the values. The transaction limits and the dispense retries go into m_Settings, while port
// settings and cassettes are returned to the caller. Values are converted but not tested for range
// here.
constexpr const char* kApplicationIni = "..\\Data\\Parameters\\Application.ini";
constexpr const char* kParametersIni = cash::kSettingsFile;

// A negative setting wraps round: -1 becomes 4294967295.
std::uint32_t Unsigned(int value) { return static_cast<std::uint32_t>(value); }

}  // namespace

void CRororoduzPeriph::ReadTransactionLimits() {
    // Both limits fall back to 15 when their key is absent.
    m_Settings.maxCoinInsertionPerTx =
        Unsigned(ReadPrivateProfileInt("COMP_APPLICATION", "MaxCoinInsertionPerTx", 15, kApplicationIni));
    m_Settings.maxBanknoteInsertionPerTx =
        Unsigned(ReadPrivateProfileInt("COMP_APPLICATION", "MaxBanknoteInsertionPerTx", 15, kApplicationIni));
}

RororoduzPortSettings CRororoduzPeriph::ReadCardPortSettings() {
    RororoduzPortSettings settings;
    settings.baudRate = Unsigned(ReadPrivateProfileInt("Rororoduz", "CnfCardPortBaudRate", 9600, kParametersIni));
    settings.port = ReadPrivateProfileInt("Rororoduz", "CnfCardPortNumber", 7, kParametersIni);
    return settings;
}

// Host keys, traced when present; no range test.
RororoduzPortSettings CRororoduzPeriph::ReadCoinPortSettings() {
    RororoduzPortSettings settings{1, 9600};
    const auto read = [this](const char* key, std::int32_t fallback) {
        std::string text;
        // A result of 0 means the key was found. Anything else gives the fallback, without a
        // trace.
        if (GetVarConfig(key, &text) != 0) return fallback;
        const std::int32_t value = HostKeyNumber(text);
        Log("GetConfig", platform::Format("%s known : %i", key, value), __FILE__, __LINE__);
        return value;
    };
    settings.port = read("CnfCoinPortNumber", 1);
    settings.baudRate = static_cast<std::uint32_t>(read("CnfCoinPortBaudRate", 9600));
    return settings;
}

RororoduzPortSettings CRororoduzPeriph::ReadBillDispenserPortSettings() {
    RororoduzPortSettings settings;
    settings.baudRate = Unsigned(ReadPrivateProfileInt("Rororoduz", "CnfBillDispenserBaudRate", 9600, kParametersIni));
    settings.port = ReadPrivateProfileInt("Rororoduz", "CnfBillDispenserPortNumber", 10, kParametersIni);
    return settings;
}

// Entry i from "BillHopper_<i>" when cassette i is reported, zeros when not.
CassetteInitRecord CRororoduzPeriph::ReadBillHopperCassettes(bool cassette0, bool cassette1) {
    CassetteInitRecord record;
    const bool reported[2] = {cassette0, cassette1};
    for (int i = 0; i < 2; ++i) {
        // A skipped cassette keeps its default entry, and the index stays tied to the section:
        // with only cassette1 reported, "BillHopper_1" fills entry 1 and entry 0 is left alone.
        if (!reported[i]) continue;
        const std::string section = platform::Format("BillHopper_%d", i);
        F56CassetteConfig& entry = record.cassette[i];
        // The cast keeps the low 16 bits, so 65636 would arrive as 100. Thickness keeps only 8
        // bits, so 300 would become 44.
        entry.FacialValue =
            static_cast<std::uint16_t>(ReadPrivateProfileInt(section, "FacialValue", 100, kParametersIni));
        entry.Length_L = static_cast<std::uint16_t>(ReadPrivateProfileInt(section, "Length_L", 144, kParametersIni));
        entry.Length_H = static_cast<std::uint16_t>(ReadPrivateProfileInt(section, "Length_H", 146, kParametersIni));
        entry.Thickness = static_cast<std::uint8_t>(ReadPrivateProfileInt(section, "Thickness", 12, kParametersIni));
    }
    return record;
}

void CRororoduzPeriph::ReadRetryBillDispense() {
    // Start calls this after StartBillDispenser, so the dispenser's initialisation runs before the
    // value is read.
    m_Settings.retryBillDispense = ReadPrivateProfileInt("Rororoduz", "RetryBillDispense", 3, kParametersIni);
}
