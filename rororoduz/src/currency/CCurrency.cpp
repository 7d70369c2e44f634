/*
 * Loads the coin and bill values, coin weights and refund limits from the host configuration and
 * answers lookups in them. LoadConfig reads through a short-lived CurrencyReader, which pairs the
 * reads with their trace. Optional keys fall back to 0, while missing required keys make the load
 * fail without stopping it. The lookups search the lists that LoadConfig filled, so they find
 * nothing before it has run.
 */
#include "rororoduz/src/currency/CCurrency.h"

#include <algorithm>

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/IDMConfig.h"
#include "Services/Inta/IDMLog.h"

namespace {

// The host calls of one LoadConfig, with its trace.
class CurrencyReader {
public:
    // With tracing off the log pointer is dropped, so the one null check in Trace covers both a
    // disabled trace and a missing log.
    CurrencyReader(IDMConfig* config, IDMLog* log, bool trace, std::string package, std::string component)
        : m_config(config),
          m_log(trace ? log : nullptr),
          m_package(std::move(package)),
          m_component(std::move(component)) {}

    void Trace(const std::string& text, std::int32_t line) const {
        if (!m_log) return;
        const std::int32_t value = 0;
        m_log->Log(m_package, m_component, "LoadConfig", text, __FILE__, &line, &value);
    }

    bool ReadText(const std::string& key, std::string* value) const {
        // The host call reports success as 0. A null configuration reads as if the key were
        // absent.
        return m_config && m_config->GetVarConfigString(m_package, m_component, key, value) == 0;
    }
    bool ReadNumber(const std::string& key, std::int32_t* value) const {
        return m_config && m_config->GetVarConfigInt(m_package, m_component, key, value) == 0;
    }

    void Found(const std::string& key, const std::string& value, std::int32_t line) const {
        Trace(key + " found with value = '" + value + "'", line);
    }
    void Missing(const std::string& key, std::int32_t line) const { Trace(key + " unknown. Error.", line); }

    // A number that defaults to 0 with a trace when absent.
    std::int32_t Optional(const std::string& key, std::int32_t line) const {
        std::int32_t value = 0;
        if (ReadNumber(key, &value)) {
            Found(key, std::to_string(value), line);
            return value;
        }
        Trace(key + " not found, use default value = '0'", line);
        return 0;
    }

    // A required number: stored when present, else the member stays; false when absent.
    bool Required(const std::string& key, std::int32_t* member, std::int32_t line) const {
        // Read into a local first, so a failed read cannot disturb the member.
        std::int32_t value = 0;
        if (!ReadNumber(key, &value)) {
            Missing(key, line);
            return false;
        }
        *member = value;
        Found(key, std::to_string(value), line);
        return true;
    }

private:
    IDMConfig* m_config;
    IDMLog* m_log;
    std::string m_package;
    std::string m_component;
};

}  // namespace

// Reading goes on after a failure so that the trace names each missing key. On a reload the lists
// start empty, but a required number that is absent keeps its earlier value.
std::uint32_t CCurrency::LoadConfig(IDMConfig* config, IDMLog* log, bool trace, std::string packageName,
                                    std::string componentName) {
    const CurrencyReader reader(config, log, trace, std::move(packageName), std::move(componentName));
    std::uint32_t result = INTA_RESULT_OK;
    reader.Trace("In", __LINE__);

    m_Bills.clear();
    m_Coins.clear();
    m_Weights.clear();

    std::string currency;
    // The currency only has to be present; its text is traced and not stored.
    if (reader.ReadText("Cnf_Currency", &currency)) {
        reader.Found("Cnf_Currency", currency, __LINE__);
    } else {
        reader.Missing("Cnf_Currency", __LINE__);
        result = INTA_RESULT_PERIPHERAL_FAILURE;
    }
    if (!reader.Required("Cnf_Coins_Exp", &m_nCoinsExp, __LINE__)) result = INTA_RESULT_PERIPHERAL_FAILURE;

    // A coin and its weight share one index. Absent keys still add a 0, so CNF_COIN_VAL2 and
    // CNF_WEIGHT_VAL2 land at position 2 even if earlier ones are missing.
    for (int i = 0; i < kTypeCount; ++i) {
        m_Coins.push_back(reader.Optional("CNF_COIN_VAL" + std::to_string(i), __LINE__));
        m_Weights.push_back(reader.Optional("CNF_WEIGHT_VAL" + std::to_string(i), __LINE__));
    }
    for (int i = 0; i < kTypeCount; ++i) {
        m_Bills.push_back(reader.Optional("CNF_BILL_VAL" + std::to_string(i), __LINE__));
    }

    // Must follow the loops above, because the check searches the filled lists. With values 50 and
    // 100 loaded, a minimum of 50 passes and 20 fails the load.
    if (reader.Required("CNF_REFUND_MIN_VAL", &m_nRefundMin, __LINE__)) {
        if (!IsKnownValue(m_nRefundMin)) {
            reader.Trace("CNF_REFUND_MIN_VAL does not exists as a coin or bill, failure.", __LINE__);
            result = INTA_RESULT_PERIPHERAL_FAILURE;
        }
    } else {
        result = INTA_RESULT_PERIPHERAL_FAILURE;
    }
    if (!reader.Required("CNF_REFUND_MAX_VAL", &m_nRefundMax, __LINE__)) result = INTA_RESULT_PERIPHERAL_FAILURE;
    return result;
}

bool CCurrency::IsKnownValue(std::int32_t value) const { return FindValue(value, true, true); }

// Unconfigured positions hold 0, so a search for 0 matches them.
bool CCurrency::FindValue(std::int32_t value, bool searchCoins, bool searchNotes) const {
    const auto holds = [value](const std::vector<std::int32_t>& list) {
        return std::find(list.begin(), list.end(), value) != list.end();
    };
    return (searchCoins && holds(m_Coins)) || (searchNotes && holds(m_Bills));
}

// Gives the number in the CNF_BILL_VAL key, or -1 when absent; duplicates yield the lowest. With
// bills 5, 10, 20, the value 20 gives 2.
std::int32_t CCurrency::IndexOfBill(std::int32_t value) const {
    const auto it = std::find(m_Bills.begin(), m_Bills.end(), value);
    return it == m_Bills.end() ? -1 : static_cast<std::int32_t>(it - m_Bills.begin());
}
