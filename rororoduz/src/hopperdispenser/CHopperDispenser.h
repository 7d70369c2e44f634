/*
 * Declares a dispenser that is built idle, receives its port and drop timeout in Start, and then
 * serves commands over one board link. The connection flag and the timeout are atomics, so the
 * inline getters can read them while another thread runs a command.
 */
#pragma once
// The hopper dispenser board: up to three dispensing hoppers on one serial
// line, in the board frame of the tag reader.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "rororoduz/include/IHopperDispenser.h"
#include "rororoduz/src/tagcontrol/CTagBoardLink.h"
#include "Services/Inta/CashSettingsFile.h"

class CDebugTracelog;

class CHopperDispenser final : public IHopperDispenser {
public:
    struct Options {
        std::string configurationFile = cash::kConfigurationFile;  // DropCoinTimeout
        std::string parameterFile = cash::kSettingsFile;           // VerifyReceivedChecks
        std::string traceName = "..//TraceLogFile//Current//HopperDispenser";
    };

    CHopperDispenser();
    explicit CHopperDispenser(Options options);
    ~CHopperDispenser() override;

    bool Start(std::int32_t port, std::int32_t baudRate) override;
    bool CheckConnection() override;
    TagCommandOutcome SendDistributeItem(int hopper, std::uint8_t count) override;
    int SendPolling();

    bool IsConnected() const { return m_bConnected; }
    std::uint32_t GetDropCoinTimeoutMs() const { return m_DropCoinTimeoutMs; }

private:
    void TraceStatusText(std::uint8_t code);
    void Trace(const std::string& text, int line) const;

    const Options m_options;
    std::unique_ptr<CDebugTracelog> m_pTraceLog;
    // Must stay declared after m_options and m_pTraceLog, since members are built in declaration
    // order and the link's constructor is given both.
    CTagBoardLink m_link;
    std::int32_t m_port = 0;
    std::atomic<bool> m_bConnected{false};
    // Holds 20000 only until Start replaces it with the configured value.
    std::atomic<std::uint32_t> m_DropCoinTimeoutMs{20000};
};
