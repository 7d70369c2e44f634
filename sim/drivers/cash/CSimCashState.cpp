/*
 * Keeps the log, the scripts, the completions and the settings under one mutex, so that test code
 * can change them while peripherals use them. Getters return copies, which stay valid after the
 * lock is released. Call in the peripherals uses Record first and then Answer, each of which takes
 * the lock by itself.
 */
#include "sim/drivers/cash/CSimCashState.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Services/Inta/CashPayloads.h"

CSimCashState::CSimCashState() {
    // Door 0 closed and locked, two doors reported.
    cash::RororoduzDoorsStatus doors;
    doors.count = 2;
    doors.doors[0].locked = 1;
    // The settings hold the raw bytes of the structure, in its layout in memory.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&doors);
    m_settings.doorsData.assign(bytes, bytes + sizeof(doors));
    cash::RororoduzElementState state;
    // Leaves the first and the last value at their defaults: with five values, indexes 1 to 3
    // would be set.
    for (std::size_t i = 1; i < cash::RororoduzElementState::kValues - 1; ++i) state.values[i] = 8;
    bytes = reinterpret_cast<const std::uint8_t*>(&state);
    m_settings.elementStateData.assign(bytes, bytes + sizeof(state));
    m_settings.chsVersion = {1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    m_settings.bnaVersion = {'2', '.', '1', 0};
    m_settings.billDispenserVersion = {'3', '.', '4', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

void CSimCashState::Record(const std::string& call) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(call);
    if (!m_callFile.empty()) {
        // Opened and closed for each call, so that another process can read the line at once. The
        // lock held here keeps the file in the order of m_calls.
        std::ofstream out(m_callFile, std::ios::app);
        out << call << '\n';
    }
}

std::vector<std::string> CSimCashState::Calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

void CSimCashState::ClearCalls() {
    std::lock_guard lock(m_mutex);
    // Empties only the list in memory; the call file keeps its lines.
    m_calls.clear();
}

void CSimCashState::SetCallFile(const std::string& instanceName) {
    const char* root = std::getenv("KIV_ROOT");
    if (root == nullptr) return;
    const std::filesystem::path run = std::filesystem::path(root) / "Run";
    std::error_code error;
    // The overload with an error code returns false for a missing folder instead of throwing, and
    // m_callFile stays empty.
    if (!std::filesystem::is_directory(run, error)) return;
    std::lock_guard lock(m_mutex);
    m_callFile = (run / ("SimCash-" + instanceName + ".calls")).string();
}

void CSimCashState::Script(const std::string& operation, std::uint32_t result, int times) {
    std::lock_guard lock(m_mutex);
    // Replaces an earlier script of the operation together with its remaining times.
    m_scripts[operation] = ScriptEntry{result, times};
}

std::uint32_t CSimCashState::Answer(const std::string& operation, std::uint32_t normal) {
    std::lock_guard lock(m_mutex);
    const auto it = m_scripts.find(operation);
    if (it == m_scripts.end() || it->second.times == 0) return normal;
    // A script of 5 for two times answers 5, 5 and then `normal`; a negative count is never
    // lowered, so it lasts.
    if (it->second.times > 0) --it->second.times;
    return it->second.result;
}

void CSimCashState::SetCompletion(const std::string& operation, std::uint32_t eventType) {
    std::lock_guard lock(m_mutex);
    m_completions[operation] = eventType;
}

std::uint32_t CSimCashState::Completion(const std::string& operation) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_completions.find(operation);
    // Without an entry the completion is 1, success.
    return it == m_completions.end() ? 1 : it->second;
}

CSimCashState::Settings CSimCashState::GetSettings() const {
    std::lock_guard lock(m_mutex);
    return m_settings;
}

void CSimCashState::SetModuleStatus(std::uint32_t module, std::string code) {
    std::lock_guard lock(m_mutex);
    m_moduleStatus[module] = std::move(code);
}

std::optional<std::string> CSimCashState::ModuleStatus(std::uint32_t module) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_moduleStatus.find(module);
    if (it == m_moduleStatus.end()) return std::nullopt;
    return it->second;
}
