#pragma once
// The stand-in's scripts, settings and call log, shared by its peripherals
// and steered through ISimCashControl. The call log is also appended to
// "$KIV_ROOT/Run/SimCash-<instance>.calls" when that folder exists, so that a
// test can read what another process's library was asked.
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/drivers/cash/SimCashControl.h"

class CSimCashState {
public:
    void Record(const std::string& call);
    std::vector<std::string> Calls() const;
    void ClearCalls();
    void SetCallFile(const std::string& instanceName);

    void Script(const std::string& operation, std::uint32_t result, int times);
    // The scripted answer of this call of `operation`, else `normal`.
    std::uint32_t Answer(const std::string& operation, std::uint32_t normal = 0);
    void SetCompletion(const std::string& operation, std::uint32_t eventType);
    std::uint32_t Completion(const std::string& operation) const;

    struct Settings {
        std::chrono::milliseconds takeTimeout{10000};
        bool withAcceptor = true;
        int boxes = 12;
        ESimAnswer lockAnswer = ESimAnswer::Now;
        ESimAnswer doorsAnswer = ESimAnswer::Later;
        std::vector<std::uint8_t> doorsData;
        ESimAnswer elementStateAnswer = ESimAnswer::Now;
        std::vector<std::uint8_t> elementStateData;
        bool refundPossible = true;
        std::vector<std::uint8_t> chsVersion;
        std::vector<std::uint8_t> bnaVersion;
        std::vector<std::uint8_t> billDispenserVersion;
    };
    CSimCashState();
    // The status text the coin module (1) or the recycler (2) reports, when scripted.
    void SetModuleStatus(std::uint32_t module, std::string code);
    std::optional<std::string> ModuleStatus(std::uint32_t module) const;
    Settings GetSettings() const;
    template <class F>
    void Change(F change) {
        std::lock_guard lock(m_mutex);
        change(m_settings);
    }

private:
    struct ScriptEntry {
        std::uint32_t result = 0;
        int times = 0;
    };
    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::string m_callFile;
    std::map<std::string, ScriptEntry> m_scripts;
    std::map<std::string, std::uint32_t> m_completions;
    Settings m_settings;
    std::map<std::uint32_t, std::string> m_moduleStatus;
};
