#pragma once
// The coin dump of the change module: the agent picks a coin store, the
// module moves its coins into the coin box store after store, and the screen
// follows. A store that held more coins than recorded books the surplus by
// coin value, reports it and prints a dump-more receipt. Runs on the
// application's thread; reaches the cash service, the screens and the rest
// of the automaton through the interfaces given at construction.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "KivCore/RororoduzEvents.h"
#include "mmi/MMICodes.h"
#include "mmi/MMIRecords.h"

class IMaintenanceCounter;

// What the dump asks of the cash service.
class ICoinDumpCash {
public:
    virtual ~ICoinDumpCash() = default;
    // Moves `coins` (65535 all) of store `entry` through `interfaceNumber` into the box; 0 when accepted.
    virtual int MoveIntoBox(int interfaceNumber, std::uint32_t entry, std::uint32_t coins) = 0;
    virtual void RefreshHopperInformation() = 0;
    // The coin value and count of a vault (5 to 8); false when it cannot be read.
    virtual bool VaultContent(int vault, std::int32_t& coinValue, std::int32_t& coinCount) = 0;
    // Re-initialises the change module; 0 when accepted.
    virtual int ReinitChangeModule() = 0;
    // Alarm 7 of the cash service (the coin selector) is active.
    virtual bool CoinSelectorAlarm() = 0;
};

// The dump's screens and the follow-up event it hands itself.
class ICoinDumpScreens {
public:
    virtual ~ICoinDumpScreens() = default;
    virtual void ShowCoinDump(int count1, int count2, int count3, int count4, int mode, int entry) = 0;
    // The legacy grid command (shows nothing).
    virtual void SendGrid(const MMIMaintGridMsg& grid) = 0;
    // Posts the start-of-dump screen event (250) without data.
    virtual void PostStartOfDump() = 0;
};

// What the dump-more receipt holds.
struct DumpMoreReceipt {
    std::int32_t vault = 0;
    std::int32_t dumpMore = 0;
    std::int32_t faceValue = 0;
    std::array<std::int32_t, 8> counts{};
    std::array<std::uint8_t, 32> report{};
};

// The rest of the automaton: its trace, agent timer, central reports, receipts and global amount.
class ICoinDumpHost {
public:
    virtual ~ICoinDumpHost() = default;
    virtual void TraceLine(int level, const std::string& text) = 0;
    virtual void RelaunchAgentTimer() = 0;
    virtual void DisarmAgentTimer() = 0;
    virtual void ReportCoins(int position, std::int32_t count) = 0;
    virtual void PrintDumpMore(const DumpMoreReceipt& receipt) = 0;
    virtual void RecalculateGlobalAmount() = 0;
};

// The mark of a store.
enum ECoinDumpMark : std::int32_t {
    COIN_DUMP_WAITING = 0,
    COIN_DUMP_DUMPING = 1,
    COIN_DUMP_DONE = 2,
    COIN_DUMP_FAILED = 6,
    COIN_DUMP_CANCELLED = 7,
};

// The dump's result.
enum ECoinDumpResult : std::int32_t {
    COIN_DUMP_RUNNING = 0,
    COIN_DUMP_ENDED = 1,
    COIN_DUMP_ENDED_WITH_FAILURE = 2,
    COIN_DUMP_CANCELLED_WHILE_DUMPING = 3,
};

class CoinDump {
public:
    static constexpr int kEntries = 8;
    static constexpr std::uint32_t kAllCoins = 65535;
    // The screen events of the dump state.
    static constexpr std::int16_t kReinit = 463;
    // Surplus counters by face value, from 734 on.
    static constexpr int kSurplusCounter = 734;
    static constexpr int kFaceValueCounter = 700;

    using Lists = std::array<std::int32_t, kEntries>;

    // Any of them may be null but the host.
    CoinDump(ICoinDumpCash* cash, IMaintenanceCounter* counters, ICoinDumpScreens* screens, ICoinDumpHost& host)
        : m_cash(cash), m_counters(counters), m_screens(screens), m_host(host) {}

    // The entry of the dump state: fresh counts and the main panel.
    void Begin();
    // What a screen event asks: 77 with the next state, else 0.
    struct ScreenAnswer {
        int result = 0;
        int nextState = 0;
        bool showTestMenu = false;
    };
    // `record` is the event's answer record, null when it has none; `typed` the keyed text.
    ScreenAnswer TreatScreenEvent(std::int16_t code, const MMIAnswerRecord* record, const std::string& typed);
    // A cash event; `report` the move-into-box report of tag 15, none when it cannot be read.
    void TreatCashEvent(std::int16_t userType, bool success, const std::optional<RororoduzMoveIntoBoxReport>& report);
    void Cancel();
    void DisplayScreen();
    void UpdateScreen(bool reinit, std::int32_t reinitStatus);

    // The checkout's start: store 5 (every store) is dumped; false when the move was refused.
    bool StartCheckoutDump();
    // Clears the selections and marks (the checkout's entry).
    void ClearSelections();

    // True once the dump has nothing left to do (ended, failed or cancelled).
    bool IsOver() const { return m_result != COIN_DUMP_RUNNING; }
    bool Error() const { return m_error; }
    void SetError(bool error) { m_error = error; }
    std::int32_t Result() const { return m_result; }
    std::int32_t Current() const { return m_current; }
    const Lists& Selected() const { return m_selected; }
    const Lists& Marks() const { return m_marks; }
    const Lists& Counts() const { return m_counts; }
    const Lists& DumpMore() const { return m_dumpMore; }
    bool KeyInPending() const { return m_keyInPending; }

    // The interface number of a store's move command.
    static int InterfaceOf(int entry);

private:
    void ChooseAtStart(bool entryFiveException, bool& found);
    void ChooseAfterReport(bool& found, bool& update);
    [[nodiscard]] bool SendMove(int entry);
    void ReadInitialCounts();
    void BookSurplus(const RororoduzMoveIntoBoxReport& report);
    void ReportCoinList(const RororoduzMoveIntoBoxReport& report);
    void PrintDumpMore(const RororoduzMoveIntoBoxReport& report, std::int32_t faceValue);
    std::int32_t Counter(int index) const;
    void Trace(const std::string& text) const;

    ICoinDumpCash* const m_cash;
    IMaintenanceCounter* const m_counters;
    ICoinDumpScreens* const m_screens;
    ICoinDumpHost& m_host;
    Lists m_selected{};
    Lists m_marks{};
    Lists m_coinValues{};
    Lists m_counts{};
    Lists m_initial{};
    Lists m_dumpMore{};
    std::int32_t m_current = 0;
    bool m_error = false;
    std::int32_t m_result = COIN_DUMP_RUNNING;
    bool m_keyInPending = false;
    bool m_mainPanelShown = false;
    // The checkout's dump runs behind the checkout screen: the dump's own screens stay away.
    bool m_behindCheckout = false;
};
