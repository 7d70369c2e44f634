#pragma once
// The checkout of a shift: the coins of the change module dumped into the
// coin box, optionally the token dispenser emptied, every cash box in place
// released for extraction; when all of this has completed the checkout
// record goes into the checkout history and the trash-box reset and checkout
// receipts are printed. The steps still to complete wait in a queue and are
// removed as their completions arrive. Runs on the application's thread.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Data/ICheckoutHistory.h"

class IMaintenanceCounter;

enum ECheckoutAction : std::int32_t {
    CHECKOUT_START_COIN_DUMP = 0,
    CHECKOUT_START_TOKEN_DUMP = 1,
    CHECKOUT_COIN_DUMP_DONE = 2,
    CHECKOUT_TOKEN_DUMP_DONE = 3,
    CHECKOUT_COIN_BOX_EXTRACTION = 4,
    CHECKOUT_BANKNOTE_BOX_EXTRACTION = 5,
    CHECKOUT_BILL_HOPPER0_EXTRACTION = 6,
    CHECKOUT_BILL_HOPPER1_EXTRACTION = 7,
    CHECKOUT_BILL_TRASH_BOX_EXTRACTION = 8,
    CHECKOUT_COIN_HOPPER0_EXTRACTION = 9,
};

// The devices a checkout works with.
class ICheckoutDevices {
public:
    virtual ~ICheckoutDevices() = default;
    // The cash service allows the coin dump; false without it.
    virtual bool CoinDumpAllowed() = 0;
    // The cash-service alarm that reports a box out is raised.
    virtual bool BoxOutAlarm(std::int16_t alarm) = 0;
    // Releases a box for extraction (it stays unlocked for the intervention); false without the cash service.
    virtual bool ReleaseBox(int box) = 0;
    // Starts the dump of the change module's coins; false when refused (its error flag then set).
    virtual bool StartCoinDump() = 0;
    virtual bool CoinDumpError() = 0;
    virtual bool HasTokenDispenser() = 0;
    // 0 when the token dispenser took the dump.
    virtual int DumpTokens() = 0;
    virtual void ResetTokenTrash() = 0;
};

// The checkout's screens; skipped without the user-interface bridge.
class ICheckoutScreens {
public:
    virtual ~ICheckoutScreens() = default;
    // Mode 1 the choice of checkout (no block), 2 the progress with the eight-value block.
    virtual void ShowCheckout(int mode, const std::int32_t* block) = 0;
    // 2 ended with errors, 3 ended, 4 coin dump not possible.
    virtual void ShowResult(int kind, bool coinError, bool tokenError) = 0;
};

// What a finished checkout books and prints, and the automaton's trace and agent timer.
class ICheckoutBookings {
public:
    virtual ~ICheckoutBookings() = default;
    virtual void TraceLine(int level, const std::string& text) = 0;
    virtual void RelaunchAgentTimer() = 0;
    virtual std::int64_t Now() = 0;
    virtual std::int32_t AgentId() = 0;
    // The audit registers of the checkout group; empty without the financial counters.
    virtual std::map<std::int32_t, std::int64_t> CheckoutRegisters() = 0;
    virtual void AddToHistory(const CheckoutHistoryRecord& record) = 0;
    virtual void PrintTrashReset(std::int32_t countBefore) = 0;
    virtual void PrintCheckout() = 0;
    // Has the current log files closed for the central system (manual checkout).
    virtual void CloseLogFiles() = 0;
};

// One token container as the checkout found it.
struct CheckoutTokenContainer {
    std::int32_t container = 0;
    std::int32_t serial = 0;
    std::int32_t quantity = 0;
    std::int32_t fourth = 0;
};

// The checkout record of the registers (numbers 0 to 199 only), time, transaction number and agent.
CheckoutHistoryRecord MakeCheckoutRecord(const std::map<std::int32_t, std::int64_t>& registers, std::uint32_t time,
                                         std::int64_t transaction, std::int32_t agentId);

class CheckoutQueue {
public:
    static constexpr int kTimerFunction = 84;
    static constexpr std::size_t kBlockSize = 8;
    using Block = std::array<std::int32_t, kBlockSize>;

    // `commandInProgress` is the automaton's flag of a running command; the counters may be null.
    CheckoutQueue(ICheckoutDevices& devices, ICheckoutScreens& screens, ICheckoutBookings& bookings,
                  IMaintenanceCounter* counters, std::uint8_t& commandInProgress)
        : m_devices(devices),
          m_screens(screens),
          m_bookings(bookings),
          m_counters(counters),
          m_commandInProgress(commandInProgress) {}

    // Kind 0 without, 1 with the token dispenser. A checkout already running refuses another.
    void Push(int kind);
    // The completion (or the start) of a step.
    void StartNext(std::int32_t done);
    void End();
    // The agent timer ran out: the checkout stops; its queue stays until the next one.
    void Abandon();

    const std::vector<std::int32_t>& Queue() const { return m_queue; }
    bool InProgress() const { return m_inProgress; }
    bool Started() const { return m_started; }
    void ClearStarted() { m_started = false; }
    bool WithTokenDispenser() const { return m_withTokenDispenser; }
    bool TokenDumpError() const { return m_tokenDumpError; }
    void SetTokenDumpError(bool error) { m_tokenDumpError = error; }
    const std::array<CheckoutTokenContainer, 2>& TokenContainers() const { return m_tokenContainers; }
    // The progress block of the screen: the dumps' results and the six boxes, 1 out (or failed), 2 in place.
    Block ProgressBlock() const;

private:
    void Append(std::int32_t action);
    void Remove(std::int32_t action);
    std::int32_t Counter(int index) const;
    void Trace(const std::string& text) const;

    ICheckoutDevices& m_devices;
    ICheckoutScreens& m_screens;
    ICheckoutBookings& m_bookings;
    IMaintenanceCounter* const m_counters;
    std::uint8_t& m_commandInProgress;
    std::vector<std::int32_t> m_queue;
    bool m_inProgress = false;
    bool m_started = false;
    bool m_withTokenDispenser = false;
    bool m_tokenDumpError = false;
    // EndCheckout runs once per checkout.
    bool m_ended = true;
    std::array<CheckoutTokenContainer, 2> m_tokenContainers{};
};
