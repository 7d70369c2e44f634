#pragma once
// The registry key shared with the spawner program
// ("SOFTWARE\VORDANE_OZK\VOG\SPAWN\"): what the spawner reports after a
// software change, the requests left for it at shutdown, the start and exit
// stamps and a few values kept across restarts. The key belongs to the
// spawner; it is never deleted here. Every operation opens the key, does its
// work and leaves it; a failure is traced where a text is given and ignored.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/Clock.h"

class CTrace;

class CSpawnerRegistry {
public:
    // "%s%s%s\\" of "SOFTWARE\VORDANE_OZK\", "VOG\" and "SPAWN".
    static std::string KeyPath();
    static constexpr int kExBoxCount = 5;

    explicit CSpawnerRegistry(CTrace& trace);
    CSpawnerRegistry(const CSpawnerRegistry&) = delete;
    CSpawnerRegistry& operator=(const CSpawnerRegistry&) = delete;

    // Reads "SoftwareOldRestored" and "SoftwareChanged" into their mirrors; a
    // missing value leaves its mirror unchanged.
    void GetSpawnerResult();
    // Creates the key when missing; only when it existed before writes
    // "SoftwareError", "SoftwareChange" and zeroes both acknowledgements.
    void SetSpawnerCommand(bool softwareError, std::uint32_t softwareChange);
    // The main loop's clearing of "SoftwareError" (creates the key when missing).
    void ClearSoftwareError();
    // "StartupDateTime" as "%d-%.2d-%.2d@%.2dh%.2dm%.2ds" of the local time.
    void WriteStartupDateTime(std::time_t now = platform::NowSeconds());
    static std::string FormatStartupDateTime(std::time_t now);
    void SetExitProperly(bool properly);

    std::uint32_t GetVGLanguage();
    void WriteVGLanguage(std::uint32_t language);
    std::uint32_t GetLastResetARTime();
    // Index 0 "exCashBox", 1 "exCoinBox", 2..4 "exHopper0".."exHopper2".
    void WriteExBox(int index, std::uint32_t value);
    std::uint32_t GetExBox(int index) const;

    // Moves the spawner's backup program and settings back onto their targets.
    void RestoreOldSpawner();

    std::uint32_t SoftwareChanged() const { return m_softwareChanged; }
    std::uint32_t SoftwareOldRestored() const { return m_softwareOldRestored; }
    std::uint32_t VGLanguage() const { return m_vgLanguage; }
    std::uint32_t LastResetARTime() const { return m_lastResetARTime; }

private:
    static std::string_view ExBoxName(int index);
    // Opens the key for full access: creates it when missing. True when it existed before.
    bool OpenOrCreate() const;

    CTrace& m_trace;
    const std::string m_key;
    // Each written by its own operation, possibly from different threads.
    std::atomic<std::uint32_t> m_softwareChanged{0};
    std::atomic<std::uint32_t> m_softwareOldRestored{0};
    std::atomic<std::uint32_t> m_vgLanguage{0};
    std::atomic<std::uint32_t> m_lastResetARTime{0};
};
