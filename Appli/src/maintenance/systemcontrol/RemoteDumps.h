#pragma once
// The dumps the central system asks for while an agent holds the machine: the
// coins of one store moved into the coin box, or a token container emptied
// (3: both). One of each runs at a time. A command that starts nothing is
// answered at once: refused or impossible (2), busy (3), bad number (4); the
// end of a started one is answered 1 done or 2 failed. Runs on the
// application's thread.
#include <array>
#include <cstdint>
#include <string>

class IAutomatonTrace;

// The cash service, the counters and the token dispenser as the dumps use them.
class IRemoteDumpDevices {
public:
    virtual ~IRemoteDumpDevices() = default;
    // The coins the store's counter holds; 0 for a store without its own.
    virtual std::int32_t StoreCoins(int store) = 0;
    // 0 when the cash service took the move.
    virtual int MoveIntoBox(int interface, std::uint32_t store, std::uint32_t coins) = 0;
    virtual void RefreshHopperInformation() = 0;
    virtual bool HasTokenDispenser() = 0;
    // 0 when the token dispenser took the dump of container 0 or 1, or of both (`container` -1).
    virtual int DumpTokens(int container) = 0;
};

// Where the answers go: the central system's completion of a command.
class IRemoteDumpAnswers {
public:
    virtual ~IRemoteDumpAnswers() = default;
    virtual void Answer(int command, int result) = 0;
};

struct RemoteDumpPorts {
    IRemoteDumpDevices* devices = nullptr;
    // Null: nothing is answered.
    IRemoteDumpAnswers* answers = nullptr;
    IAutomatonTrace* trace = nullptr;
};

class RemoteDumps {
public:
    static constexpr int kCoinDumpCommand = 38;
    static constexpr int kTokenDumpCommand = 40;
    static constexpr std::size_t kStores = 8;
    using Stores = std::array<int, kStores>;

    enum class [[nodiscard]] Start{kTaken, kBusy};

    explicit RemoteDumps(const RemoteDumpPorts& ports) : m_ports(ports) {}

    // Store 1 to 4, or 5 the other store (taken with a store marked before it).
    Start StartCoinDump(int store);
    void StartTokenDump(int container);
    bool CoinDumpPending() const { return m_coinDumpPending; }
    bool TokenDumpPending() const { return m_tokenDumpPending; }
    // The cash service moved the coins (or failed to): answered, the stores cleared.
    void CoinDumpEnded(bool success);
    // The stores marked for the running coin dump (1 marked), as the dump receipts list them.
    const Stores& MarkedStores() const { return m_requests; }
    // The dispenser's end of the token dump, booked or not.
    void TokenDumpEnded(bool booked);

private:
    void Answer(int command, int result);
    void Line(int level, const std::string& text) const;
    void ClearStores();

    RemoteDumpPorts m_ports;
    bool m_coinDumpPending = false;
    bool m_tokenDumpPending = false;
    // Per store: 1 marked; the progress 1 moving, 2 done, 6 failed.
    Stores m_requests{};
    Stores m_progress{};
    int m_running = 0;
};
