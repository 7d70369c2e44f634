// The settings the cash peripheral reads at start, from the host keys of its
// component and from its ini file.
#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzBoxTable.h"
#include "rororoduz/src/HostKeyNumber.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "Services/Inta/CashSettingsFile.h"
#include "Services/Inta/EIntaResult.h"

namespace {

// Fills m_Settings and the cash boxes from two sources, the host keys read through GetVarConfig
// and the ini file. The lambdas in LoadConfig build on each other: read fetches and converts a
// host key, counted and announced add a trace, and count and flag add a range check with a
// fallback. A missing host key is no error. A value out of range turns the result into
// INTA_RESULT_CONFIGURATION, but loading goes on, so the other settings are still filled.
constexpr const char* kFunction = "CRororoduzPeriph::LoadConfig";
constexpr const char* kIni = cash::kSettingsFile;

// Keeps the low eight bits: 256 becomes 0 and -1 becomes 255.
std::uint8_t LowByte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

}  // namespace

std::uint32_t CRororoduzPeriph::LoadConfig() {
    std::uint32_t result = INTA_RESULT_OK;
    const auto read = [this](const char* key, std::int32_t* value) {
        std::string text;
        // On failure *value is left untouched, so callers must test the return before using it.
        if (GetVarConfig(key, &text) != 0) return false;
        *value = HostKeyNumber(text);
        return true;
    };
    // Counted idiom: traced with its value, then checked.
    const auto counted = [&](const char* key, std::int32_t* value) {
        if (!read(key, value)) return false;
        Log(kFunction, platform::Format("%s known : %i", key, *value), __FILE__, __LINE__);
        return true;
    };
    // Announced idiom: traced with a fixed text.
    const auto announced = [&](const char* key, const char* text, std::int32_t* value) {
        if (!read(key, value)) return false;
        Log(kFunction, text, __FILE__, __LINE__);
        return true;
    };
    // A value out of its range is not used: the verdict, and a trace of what is used instead.
    const auto outOfRange = [&](const char* key, std::int32_t value, const std::string& used) {
        // Nothing sets the result back to success, so one bad value marks the whole load even when
        // later keys are good.
        result = INTA_RESULT_CONFIGURATION;
        Log(kFunction, platform::Format("%s %i is out of range, %s", key, value, used), __FILE__, __LINE__);
    };
    // The three change keys are counts: a negative one gives the default.
    const auto count = [&](const char* key, std::int32_t* member, std::int32_t defaultValue) {
        // With a default of 9, a missing key gives 9 and no error, -1 gives 9 and a configuration
        // error, and 0 is kept as 0.
        std::int32_t value = 0;
        if (!counted(key, &value)) {
            Log(kFunction, platform::Format("%s not found, use default value: %i", key, defaultValue), __FILE__,
                __LINE__);
            *member = defaultValue;
        } else if (value < 0) {
            outOfRange(key, value, platform::Format("default value used: %i", defaultValue));
            *member = defaultValue;
        } else {
            *member = value;
        }
    };
    // Flags take 0 or 1; another value leaves the flag as it was.
    const auto flag = [&](const char* key, std::atomic<bool>* member) {
        std::int32_t value = 0;
        // A missing key also leaves the flag as it was, but without changing the result.
        if (!counted(key, &value)) return;
        if (value == 0 || value == 1)
            *member = value != 0;
        else
            outOfRange(key, value, platform::Format("kept: %i", member->load() ? 1 : 0));
    };

    // Shared by the reads below. It may still hold the number of an earlier key, so it is used
    // only after its own read has succeeded.
    std::int32_t value = 0;
    count("Cnf_No_BILL_Change_100", &m_Settings.noBillChange100, 9);
    count("Cnf_No_BILL_Change_500", &m_Settings.noBillChange500, 0);
    count("Cnf_No_Coin_Change_1", &m_Settings.noCoinChange1, 9);
    flag("BNA_Available", &m_Settings.bnaAvailable);
    flag("ModeNoteOnly", &m_Settings.modeNoteOnly);
    if (announced("Global_Insertion_Timeout", "GLOBAL_INSERTION_TIMEOUT known", &value)) {
        // The value must be positive before the cast to unsigned: -1 would become 4294967295.
        if (value > 0)
            m_Settings.globalInsertionTimeout = static_cast<std::uint32_t>(value);
        else
            outOfRange("Global_Insertion_Timeout", value,
                       platform::Format("kept: %u", m_Settings.globalInsertionTimeout));
    }

    namespace boxes = rororoduzboxes;
    // The box values are handed on as read and do not affect the result. When a key is missing the
    // setter is not called, and the box keeps what it had.
    if (announced("Cnf_Till_Max_Weight", "CNF_TILL_MAX_WEIGHT known", &value)) {
        boxes::SetMaxWeight(m_Boxes.Till(), value);
    }
    if (announced("Cnf_Till_Almost_Full_Weight", "CNF_TILL_ALMOST_FULL_WEIGHT known", &value)) {
        boxes::SetAlmostFullWeight(m_Boxes.Till(), value);
    }
    if (announced("Cnf_Hopper_Almost_Empty_ThresHold", "CNF_HOPPER_ALMOST_EMPTY known", &value)) {
        // One key serves all the hoppers; there is no threshold per box.
        for (CHopperFidiciary* box : m_Boxes.Hoppers()) boxes::SetAlmostEmptyThreshold(box, value);
    }
    if (announced("Cnf_Recycler_Almost_Empty_ThresHold", "CNF_RECYCLER_ALMOST_EMPTY known", &value)) {
        for (CRecyclerHopper* box : m_Boxes.Vaults()) boxes::SetAlmostEmptyThreshold(box, value);
    }
    if (announced("Cnf_BillHopper_Almost_Empty_ThresHold", "CNF_BILLHOPPER_ALMOST_EMPTY known", &value)) {
        for (CHopperFidiciary* box : m_Boxes.BNDispensers()) boxes::SetAlmostEmptyThreshold(box, value);
    }
    if (announced("Cnf_Hopper_Content0", "CNF_HOPPER_CONTENT0 known", &value)) {
        boxes::SetContentValue(m_Boxes.Hopper(0), value);
    }
    if (announced("Cnf_Hopper_Content1", "CNF_HOPPER_CONTENT1 known", &value)) {
        boxes::SetContentValue(m_Boxes.Hopper(1), value);
    }
    // The ini keys count from 1 and the dispensers from 0, so Cassette_FacialValue_1 goes to
    // dispenser 0. Unlike the host keys above, a missing entry is still written, as 0.
    for (int i = 1; i <= 2; ++i) {
        const int facial =
            ReadPrivateProfileInt("BankNote_Dispenser", platform::Format("Cassette_FacialValue_%d", i), 0, kIni);
        boxes::SetContentValue(m_Boxes.BNDispenser(i - 1), facial);
    }

    // The defaults are a permutation of 0 to 7. Each key falls back on its own, so a partly filled
    // section mixes with them: if only eDIOMapping_0 is missing, entry 0 gets 7. A section that
    // sets some keys must therefore avoid repeating a default left in use.
    static constexpr std::uint8_t kDioDefaults[8] = {7, 0, 2, 1, 3, 5, 4, 6};
    for (int i = 0; i < 8; ++i) {
        m_Settings.dioMapping[i] =
            LowByte(ReadPrivateProfileInt("DIO_Mapping", platform::Format("eDIOMapping_%d", i), kDioDefaults[i], kIni));
    }

    // Unlike the flags above, a missing key or a number other than 1 gives false, with no trace
    // and no error. The read is tested first so that a number left by an earlier key is not
    // compared.
    m_Settings.updateGlobalAmount = read("UpdateGlobalAmount", &value) && value == 1;

    m_Settings.maxCoinRejected = ReadPrivateProfileInt("Rororoduz", "Max_Coin_Rejected", 10, kIni);
    const auto wait = [this](const char* key, int defaultMs) {
        const WaitSetting setting = ReadWaitSetting("Rororoduz", key, defaultMs, kIni);
        // Waits do not go through outOfRange: a note is traced, and the result of the load stays
        // as it was.
        if (!setting.note.empty()) Log(kFunction, setting.note, __FILE__, __LINE__);
        return static_cast<std::uint32_t>(setting.wait.count());
    };
    m_Settings.rejectedCoinTimer = wait("Rejected_Coin_Timer", 10000);
    m_Settings.intrusionTimer = wait("IntrutionTimer", 30000);
    m_Settings.autoDumpingNumber = ReadPrivateProfileInt("RecyclerConf", "AutoDumpingNumber", 10, kIni);
    // The four coin limits are stored as single bytes, so an ini value of 300 would be kept as 44.
    m_Settings.oneDollarLimit = LowByte(ReadPrivateProfileInt("Rororoduz", "ESM2500_OneDollarLimit", 15, kIni));
    m_Settings.fiftyCentLimit = LowByte(ReadPrivateProfileInt("Rororoduz", "ESM2500_FiftyCentLimit", 0, kIni));
    m_Settings.oneDollarRefundLimit =
        LowByte(ReadPrivateProfileInt("Rororoduz", "ESM2500_OneDollarRefundLimit", 30, kIni));
    m_Settings.fiftyCentRefundLimit =
        LowByte(ReadPrivateProfileInt("Rororoduz", "ESM2500_FiftyCentRefundLimit", 30, kIni));
    // Every nonzero number switches this on, whereas the host flags accept 0 and 1 alone.
    m_Settings.isFullCollection = ReadPrivateProfileInt("Rororoduz", "ESM2500_IsFullCollection", 0, kIni) != 0;
    return result;
}
