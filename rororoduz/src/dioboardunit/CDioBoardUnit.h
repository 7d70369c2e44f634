#pragma once
// The I/O board unit of the cash peripheral: the board library and its entry
// points, the input image the board reports on its own thread (door 0, the
// passenger detector, the module positions, the box position sensors, the
// sensor test), the door operations with the door timer that turns a door
// left open into an unauthorised opening, the maintenance mode, the outputs
// and the buzzer with its timer. It reaches the host only through
// IDioBoardHost. The doors record is shared by the board's, the timer's and
// the host's threads under its lock.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>

#include "platform/Library.h"
#include "rororoduz/include/IDIOResp.h"
#include "rororoduz/src/CTimerThread.h"
#include "rororoduz/src/dioboardunit/DioEntryPoints.h"
#include "rororoduz/src/dioboardunit/IDioBoardHost.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzSettings.h"
#include "rororoduz/src/RororoduzTimings.h"
#include "Services/Inta/CashPayloads.h"

// What was last seen at one box position: the box's identifier (0 while out)
// and the position sensor (1 = box out).
struct RororoduzBoxSensor {
    std::uint32_t id = 0;
    std::uint8_t sensor = 0;
};

class CDioBoardUnit final : public IDIOResp {
public:
    static constexpr std::int32_t kBoxPositions = 10;

    // `settings` (the input mapping and the two timer periods) outlives the unit; the
    // timers' expiries call `buzzerExpiry` and `doorExpiry` on the timers' threads.
    CDioBoardUnit(IDioBoardHost& host, const RororoduzSettings& settings, const RororoduzTimings& timings,
                  CTimerThread::Callback buzzerExpiry, CTimerThread::Callback doorExpiry);
    ~CDioBoardUnit();
    CDioBoardUnit(const CDioBoardUnit&) = delete;
    CDioBoardUnit& operator=(const CDioBoardUnit&) = delete;

    // ---- The board library ----
    // Loads it (once) from its place, binds its entry points, starts the board and
    // registers this unit for its reports: true when the board started.
    bool LoadLibrary();
    // Withdraws the board's callback and forgets the entry points; the library stays loaded.
    void ReleaseLibrary();
    // The library's place (empty: libDioDLL.so beside the cash library).
    void SetLibraryPath(std::filesystem::path path) { m_libraryPath = std::move(path); }
    bool IsLibraryLoaded() const { return m_library.IsLoaded(); }
    const DioEntryPoints& Entries() const { return m_entries; }
    // Puts one entry point in place (a board of the caller's own).
    template <class Entry>
    void SetEntry(Entry DioEntryPoints::*entry, std::type_identity_t<Entry> function) {
        m_entries.*entry = function;
    }

    // ---- Inputs ----
    // The board's report of a new image (IDIOResp), on the board's thread.
    void OnSensorChange(const std::uint8_t* inputs) override;
    // The image byte behind a logical input; 0 when its mapping is above 7.
    std::uint8_t Input(std::uint32_t logicalInput, const std::uint8_t* image) const;
    // The position sensor's value (0 to 255); -1 for a position without a sensor.
    std::int32_t BoxSensorValue(const std::uint8_t* image, std::int32_t position) const;
    // The last image the board reported.
    void Inputs(std::uint8_t (*inputs)[8]);
    bool IsPassengerDetected() const { return m_passengerDetected; }
    // With it on, every reported image goes to the host as event 1809.
    void SetSensorTestMode(bool on) { m_sensorTestMode = on; }
    // One poll of the board: its status read and its connection alarm.
    void Poll();
    // The board's version text; null without one.
    const char* Version() const;

    // ---- Box position sensors (positions 0 to 9; outside, reads zero and stores nothing) ----
    RororoduzBoxSensor BoxSensor(std::int32_t position) const;
    void SetBoxSensor(std::int32_t position, RororoduzBoxSensor sensor);
    void SetBoxSensorId(std::int32_t position, std::uint32_t id);
    // The sensor, and the identifier when one is given, in one step.
    void UpdateBoxSensor(std::int32_t position, std::uint8_t sensor, std::optional<std::uint32_t> id);

    // ---- Doors and maintenance mode ----
    std::uint32_t AcceptOpenning(std::uint32_t door);
    std::uint32_t DenyOpenning(std::uint32_t door);
    std::uint32_t GetDoorsStatus();
    std::uint32_t SetMaintenanceMode(bool on);
    bool IsMaintenanceMode() const { return m_maintenanceMode; }
    // Arms the door timer from a thread of its own; the caller does not wait.
    std::uint32_t StartCountIntrusion();
    void StartDoorTimer();
    // The door timer's expiry: a door still open is an unauthorised opening.
    void OnDoorTimer();

    // ---- Outputs and the buzzer ----
    // Outputs 0 to 4: tray light, coin light, banknote light, coin shutter, buzzer.
    std::uint32_t StartDIOSignal(std::uint32_t output, std::uint32_t flag);
    // Opens the coin shutter and lights the coin entry: the shutter's result; empty when
    // the board lacks either function (then nothing is sent).
    std::optional<bool> OpenCoinEntry();
    // Closes the coin shutter and puts the coin light off: false when the board lacks
    // either function (then nothing is sent).
    bool CloseCoinEntry();
    // The banknote entry's light, when the board has the function.
    void SetBanknoteLight(bool on);
    // The buzzer on, then off when its timer runs out.
    void StartBuzzer();
    void StopBuzzer();
    // StartBuzzer on a thread of its own (the one before has ended or ends at once).
    void StartBuzzerThread();
    // Joins the short-lived door-timer and buzzer threads.
    void JoinShortLivedThreads();
    // Joins the buzzer thread only.
    void JoinBuzzerThread();
    // Ends both timers; their expiries no longer come.
    void EndTimers();

private:
    IDioBoardHost& m_host;
    const RororoduzSettings& m_settings;

    DioEntryPoints m_entries;
    platform::Library m_library;
    std::filesystem::path m_libraryPath;

    std::unique_ptr<CTimerThread> m_buzzerTimer;
    std::unique_ptr<CTimerThread> m_doorTimer;

    cash::RororoduzDoorsStatus m_doorStatus;
    std::uint8_t m_inputs[8] = {};
    std::mutex m_csDoorStatus;  // m_doorStatus and m_inputs; a leaf
    std::array<RororoduzBoxSensor, kBoxPositions> m_boxSensors{};
    mutable std::mutex m_csBoxSensors;  // a leaf

    std::atomic<bool> m_maintenanceMode{false};
    std::atomic<bool> m_passengerDetected{false};
    std::atomic<bool> m_sensorTestMode{false};

    // Runs `body` on `slot` once the thread it held has ended, and joins a slot's
    // thread; the joins wait with the lock released.
    void StartShortLived(std::thread& slot, void (CDioBoardUnit::*body)());
    void JoinShortLived(std::thread& slot);

    std::mutex m_csShortLivedThreads;  // m_buzzerThread, m_intrusionThread; a leaf, never held across a join
    std::thread m_buzzerThread;
    std::thread m_intrusionThread;
};
