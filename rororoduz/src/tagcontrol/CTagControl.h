#pragma once
// The box tag reader board: eight reader channels on one serial line. Polls
// the board for its channels, reads and writes tags, and serves channels
// enabled in TagSimulation.ini from that file instead of the board.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rororoduz/include/ITagControl.h"
#include "rororoduz/src/tagcontrol/CTagBoardLink.h"
#include "Services/Inta/CashSettingsFile.h"

class CDebugTracelog;
class ITagResp;

class CTagControl final : public ITagControl {
public:
    static constexpr int kChannels = 8;

    struct Options {
        std::string simulationFile = "..\\Data\\Parameters\\TagSimulation.ini";
        std::string parameterFile = cash::kSettingsFile;  // VerifyReceivedChecks
        std::string traceName = "D:\\KIV\\log\\TagControler";
        std::chrono::milliseconds startPause{1000};  // between opening the line and the first polling
        // One line to the host's log for each channel answered from the simulation file.
        std::function<void(const std::string&)> hostLog;
    };

    explicit CTagControl(ITagResp* owner);
    CTagControl(ITagResp* owner, Options options);
    ~CTagControl() override;

    bool Start(std::int32_t port, std::int32_t baudRate) override;
    bool CheckConnection() override;
    bool IsDisconnected() override { return !m_bConnected; }
    int SetSuperviseHoppers(int) override { return 1; }
    TagCommandOutcome SendReadTag(int index, bool real) override;
    TagCommandOutcome SendWriteTag(int index, const std::uint8_t* data, int size) override;
    int SendPolling();

    bool IsReaderOk(int channel) const { return channel >= 0 && channel < kChannels && m_ReaderOk[channel]; }
    std::vector<int> SimulatedChannels() const;

private:
    struct SimulatedTag {
        bool enabled = false;
        std::array<std::uint8_t, 16> fields{};  // RororoduzTagData in field order
    };

    void LoadSimulation();
    void UpdateTagReaderStatus(std::uint8_t status);
    void TraceStatusText(std::uint8_t code);
    void Trace(const std::string& text, int line) const;
    static int Channel(int index);

    const Options m_options;
    ITagResp* const m_pOwner;
    std::unique_ptr<CDebugTracelog> m_pTraceLog;
    CTagBoardLink m_link;
    std::int32_t m_port = 0;
    std::atomic<bool> m_bConnected{false};
    std::array<std::atomic<bool>, kChannels> m_ReaderOk{};
    mutable std::mutex m_simulationMutex;
    std::array<SimulatedTag, kChannels> m_Simulation{};
};
