/*
 * Exchanges values with the spawner program through one registry key and puts backed-up program
 * files back in place. SetSpawnerCommand writes a request and clears the previous results, which
 * GetSpawnerResult reads later. Other values under the same key hold the start time, the
 * proper-exit flag, the voice guidance language, a reset time and the box values. Most reads keep
 * a copy in a member, but the registry remains the source. RestoreOldSpawner works on files only
 * and does not use the key.
 */
#include "Appli/CSpawnerRegistry.h"

#include "kivtools/CTrace.h"
#include "platform/Format.h"
#include "platform/PathMap.h"
#include "platform/Registry.h"

#include <array>
#include <filesystem>
#include <system_error>

namespace reg = platform::registry;

namespace {

// Backup and target are mapped to real paths only when used; the label serves the trace texts
// alone.
struct BackupFile {
    const char* backup;
    const char* target;
    const char* label;
};

constexpr std::array<BackupFile, 3> kBackupFiles{{
    {"..\\..\\out_backup\\bin\\spawner.exe.bak", "Spawner.exe", "Spawner.exe"},
    {"..\\..\\out_backup\\Data\\Parameters\\spawner.ini.bak", "..\\Data\\Parameters\\Spawner.ini", "Spawner.ini"},
    {"..\\..\\out_backup\\bin\\ini_kiv.exe.bak", "ini_kiv.exe", "ini_kiv.exe"},
}};

// Moves `from` onto `to`, replacing it; across file systems by copy and remove.
bool MoveReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    // Without a backup the function stops before the target is touched, so the installed file
    // stays as it is.
    if (!std::filesystem::is_regular_file(from, ec)) return false;
    std::filesystem::rename(from, to, ec);
    if (!ec) return true;
    // Rename cannot cross file systems, so a failure leads to a copy over the target. The error
    // must be cleared to judge the copy on its own.
    ec.clear();
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) return false;
    // Success is reported even if the backup cannot be removed, because the target already has its
    // new content.
    std::filesystem::remove(from, ec);
    return true;
}

}  // namespace

std::string CSpawnerRegistry::KeyPath() {
    return platform::Format("%s%s%s\\", "SOFTWARE\\VORDANE_OZK\\", "VOG\\", "SPAWN");
}

CSpawnerRegistry::CSpawnerRegistry(CTrace& trace) : m_trace(trace), m_key(KeyPath()) {}

// True only if the key was there before the call. A key that had to be created gives false, so
// callers that test the result write their values only from the next call on.
bool CSpawnerRegistry::OpenOrCreate() const {
    bool existed = false;
    if (!reg::CreateKey(m_key, &existed)) return false;
    return existed;
}

// A value missing from the registry leaves its member unchanged, unlike the language and reset
// time getters, which fall back to 0.
void CSpawnerRegistry::GetSpawnerResult() {
    m_trace.Debug("CMode::GetSpawnerResult - begin", 0, __FILE__, __LINE__);
    if (const auto restored = reg::GetDword(m_key, "SoftwareOldRestored")) {
        m_softwareOldRestored = *restored;
        m_trace.Debug("CMode::GetSpawnerResult - Old Software Restored (cf arg):", static_cast<int>(*restored),
                      __FILE__, __LINE__);
    }
    if (const auto changed = reg::GetDword(m_key, "SoftwareChanged")) {
        m_softwareChanged = *changed;
        m_trace.Debug("CMode::GetSpawnerResult - Software Updated (cf arg):", static_cast<int>(*changed), __FILE__,
                      __LINE__);
    }
    m_trace.Debug("CMode::GetSpawnerResult - end", 0, __FILE__, __LINE__);
}

void CSpawnerRegistry::SetSpawnerCommand(bool softwareError, std::uint32_t softwareChange) {
    m_trace.Debug("CMode::SetSpawnerCommand - begin", 0, __FILE__, __LINE__);
    if (OpenOrCreate()) {
        reg::SetDword(m_key, "SoftwareError", softwareError ? 1u : 0u);
        reg::SetDword(m_key, "SoftwareChange", softwareChange);
        // Both result values return to 0 together with the new command, so a later
        // GetSpawnerResult cannot take the outcome of an earlier update for this one.
        reg::SetDword(m_key, "SoftwareOldRestored", 0);
        reg::SetDword(m_key, "SoftwareChanged", 0);
    }
    m_trace.Debug("CMode::SetSpawnerCommand - end", 0, __FILE__, __LINE__);
}

// Resets only the error flag; a software change request written by SetSpawnerCommand stays in
// place.
void CSpawnerRegistry::ClearSoftwareError() {
    if (!OpenOrCreate()) return;
    if (reg::SetDword(m_key, "SoftwareError", 0))
        m_trace.Debug("CMode::MainLoop SoftwareError = 0 in registry", 0, __FILE__, __LINE__);
    else
        m_trace.Error("CMode::MainLoop Unable to set SofwareError flag to 0 in registry", 0, __FILE__, __LINE__);
}

std::string CSpawnerRegistry::FormatStartupDateTime(std::time_t now) {
    std::tm local{};
    localtime_r(&now, &local);
    // The tm structure counts years from 1900 and months from 0, hence the additions. 5 March 2024
    // at 07:08:09 has year 124 and month 2 and gives "2024-03-05@07h08m09s".
    return platform::Format("%d-%.2d-%.2d@%.2dh%.2dm%.2ds", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                            local.tm_hour, local.tm_min, local.tm_sec);
}

void CSpawnerRegistry::WriteStartupDateTime(std::time_t now) {
    // The key is only opened, never created, here.
    if (reg::KeyExists(m_key) && reg::SetString(m_key, "StartupDateTime", FormatStartupDateTime(now)))
        m_trace.Debug("CMode::WriteStartupDateTimeInRegistry - StartupDateTime sucessfully writtten in registry", 0,
                      __FILE__, __LINE__);
    else
        m_trace.Debug("CMode::WriteStartupDateTimeInRegistry - Error writing StartupDateTime in registry", 0, __FILE__,
                      __LINE__);
}

void CSpawnerRegistry::SetExitProperly(bool properly) { reg::SetDword(m_key, "KivExitProperly", properly ? 1u : 0u); }

// Reads the registry on each call and refreshes the member. A missing value gives 0, which the
// caller cannot tell from a stored 0.
std::uint32_t CSpawnerRegistry::GetVGLanguage() {
    m_trace.Debug("CMode::GetVGLanguage - begin", 0, __FILE__, __LINE__);
    if (const auto language = reg::GetDword(m_key, "VoiceGuidanceLanguage")) {
        m_vgLanguage = *language;
        m_trace.Debug("CMode::GetVGLanguage - Voice Guidance Language:", static_cast<int>(*language), __FILE__,
                      __LINE__);
    } else {
        m_vgLanguage = 0;
        m_trace.Debug("CMode::GetVGLanguage - No voice guidance value found in the registry:", 0, __FILE__, __LINE__);
    }
    m_trace.Debug("CMode::GetVGLanguage - end", 0, __FILE__, __LINE__);
    return m_vgLanguage;
}

// Writes only the registry; m_vgLanguage keeps its old value until GetVGLanguage is called again.
void CSpawnerRegistry::WriteVGLanguage(std::uint32_t language) {
    m_trace.Debug("CMode::WriteVGLanguageInRegistry - begin", 0, __FILE__, __LINE__);
    if (reg::SetDword(m_key, "VoiceGuidanceLanguage", language))
        m_trace.Debug("CMode::WriteVGLanguageInRegistry - VoiceGuidanceLanguage sucessfully written in registry", 0,
                      __FILE__, __LINE__);
    else
        m_trace.Debug("CMode::WriteVGLanguageInRegistry - Error writing VoiceGuidanceLanguage in registry", 0, __FILE__,
                      __LINE__);
    m_trace.Debug("CMode::WriteVGLanguageInRegistry - end", 0, __FILE__, __LINE__);
}

// Works like GetVGLanguage: a missing value also sets the member to 0, so no earlier time
// survives.
std::uint32_t CSpawnerRegistry::GetLastResetARTime() {
    m_trace.Debug("CMode::GetLastResetARTime - begin", 0, __FILE__, __LINE__);
    if (const auto time = reg::GetDword(m_key, "LastResetARTime")) {
        m_lastResetARTime = *time;
        m_trace.Debug("CMode::GetLastResetARTime - LastResetARTime:", static_cast<int>(*time), __FILE__, __LINE__);
    } else {
        m_lastResetARTime = 0;
        m_trace.Debug("CMode::GetLastResetARTime - No LastResetARTime value found in the registry:", 0, __FILE__,
                      __LINE__);
    }
    m_trace.Debug("CMode::GetLastResetARTime - end", 0, __FILE__, __LINE__);
    return m_lastResetARTime;
}

// Turns a box index into its registry value name; index 2, for example, is "exHopper0". The order
// of the names is therefore part of the stored format: reordering them would make existing values
// belong to other boxes. An index out of range gives an empty name, which WriteExBox and GetExBox
// test for. The names are static, so the returned view stays valid.
std::string_view CSpawnerRegistry::ExBoxName(int index) {
    static constexpr std::array<std::string_view, kExBoxCount> kNames{"exCashBox", "exCoinBox", "exHopper0",
                                                                      "exHopper1", "exHopper2"};
    if (index < 0 || index >= kExBoxCount) return {};
    return kNames[static_cast<std::size_t>(index)];
}

void CSpawnerRegistry::WriteExBox(int index, std::uint32_t value) {
    const std::string_view name = ExBoxName(index);
    if (!name.empty()) reg::SetDword(m_key, name, value);
}

// Returns 0 both for an index out of range and for a box with no stored value.
std::uint32_t CSpawnerRegistry::GetExBox(int index) const {
    const std::string_view name = ExBoxName(index);
    if (name.empty()) return 0;
    return reg::GetDword(m_key, name).value_or(0);
}

// Each file is handled on its own, so one failure does not stop the others and a mix of old and
// new files is possible. A successful move normally uses up its backup, so a second call reports a
// failure for that file unless a new backup has been made.
void CSpawnerRegistry::RestoreOldSpawner() {
    for (const BackupFile& file : kBackupFiles) {
        // The programs go back where the software update put them: "X.exe" is the file X.
        if (MoveReplacing(platform::MapPath(file.backup), platform::MapPath(platform::ProgramFileName(file.target))))
            m_trace.Debug(std::string("CMode::RestoreOldSpawner - ") + file.label + " sucessfully restored", 0,
                          __FILE__, __LINE__);
        else
            m_trace.Error(std::string("CMode::RestoreOldSpawner - Failed to restore ") + file.label, 0, __FILE__,
                          __LINE__);
    }
}
