#pragma once
// The F56 bill dispenser driver. Each command's frame goes out through the
// link thread (DLE ENQ, DLE ACK, frame, DLE ACK); the reader thread takes the
// dispenser's frames, acknowledges them and hands the reply to the command
// that waits for it; the poll thread polls every 200 ms while the payment
// automaton is idle. Trace "D://KIV//log//F56".
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Event.h"
#include "platform/TimedMutex.h"
#include "rororoduz/include/IBNA_F56.h"
#include "rororoduz/include/IBNDispenserResp.h"
#include "rororoduz/src/bna_f56/F56Frame.h"
#include "rororoduz/src/bna_f56/F56Reply.h"
#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/rs232_asynchrone_2/CRs232_Asynchrone2.h"

class CBNA_F56 final : public IBNA_F56 {
public:
    struct Options {
        std::chrono::milliseconds ackWait{800};          // for the DLE ACK of an ENQ or a frame
        std::chrono::milliseconds pollPeriod{200};       // between two looks of the poll thread
        std::chrono::milliseconds startPause{100};       // between the threads' start and the first poll
        std::chrono::milliseconds semaphoreWait{60000};  // for the command lock
        std::chrono::milliseconds busyPause{50};         // 20 of them for a frame still in flight
        // Every command's reply wait; unset, each command keeps its own.
        std::optional<std::chrono::milliseconds> replyWait;
        // How long the reader waits for input before it looks at its stop flag.
        std::chrono::milliseconds readerPass{100};
        // Between a line that hung up (closed) and the next open of the port.
        std::chrono::milliseconds reopenPause{5000};
        // For the command lock that a firmware download holds throughout.
        std::chrono::milliseconds downloadLockWait{600000};
        CRs232_Asynchrone2::Waits link;
        // Called by the poll thread after each look, polled or not (tests count the looks).
        std::function<void()> pollTick;
    };

    // Dropped bytes between two frames are traced once the line goes quiet, or after this many.
    static constexpr std::size_t kGarbageTraceEvery = 65536;

    // Link states.
    static constexpr std::int32_t kLinkAcknowledged = 1;
    static constexpr std::int32_t kLinkFailed = 2;

    explicit CBNA_F56(IBNDispenserResp* owner);
    CBNA_F56(IBNDispenserResp* owner, Options options);
    // Stops and joins the threads, then closes the link.
    ~CBNA_F56() override;
    CBNA_F56(const CBNA_F56&) = delete;
    CBNA_F56& operator=(const CBNA_F56&) = delete;

    bool Start(std::int32_t port, std::uint32_t baudRate, std::uint8_t cassette0Present, std::uint8_t cassette1Present,
               std::uint8_t trashBoxPresent) override;
    void SetPeriph(IRororoduzDriverOwner* owner) override { m_pPeriph = owner; }

    bool SendInit() override;
    bool SendInitWithCassettes(const CassetteInitRecord* cassettes) override;
    bool SendBillCount(int count1, int count2, int dispenseRetry1, int dispenseRetry2, int pickRetry1,
                       int pickRetry2) override;
    bool SendBillCountBack(int count1, int count2, int dispenseRetry1, int dispenseRetry2, int pickRetry1,
                           int pickRetry2);
    bool SendEjectBack() override;
    bool SendBillReject(int count1, int count2);
    bool SendPoll();
    bool SendCassetteDataRequest(std::uint8_t selector);
    void Reinitialize() override;

    void GetCommandResult(F56CommandResult* out) override;
    std::string GetVersion() override;
    void GetCassetteDenominations(int cassette, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c,
                                  std::uint8_t* d) override;
    std::uint8_t GetPollResult() override { return m_pollResult; }
    bool IsConnected() override { return m_linkState == kLinkAcknowledged; }
    bool IsDisconnected() override { return m_linkState == kLinkFailed; }
    bool IsMediaInPool() override { return m_mediaInPool; }
    void SetReady(std::uint8_t ejectBackFailed) override { m_ejectBackFailed = ejectBackFailed; }
    bool IsEjectBackFailed() override { return m_ejectBackFailed != 0; }
    bool StartFirmwareDownload(const std::uint8_t* request) override;
    std::int32_t GetDownloadProgress() override { return m_downloadProgress; }
    // The download of the stored request, on the download thread; true once the program reset was answered.
    bool DownloadFirmware();

    // The cassette data of the last cassette data reply.
    std::array<F56Reply::CassetteData, 4> GetCassetteData();
    const F56CassetteConfig& CassetteConfig(int cassette) const { return m_cassettes.cassette[cassette & 1]; }

private:
    struct Frame {
        std::uint8_t code;   // the command byte of its frame and of its reply
        std::uint32_t kind;  // the result record's kind
        std::chrono::milliseconds wait;
        bool locked = true;  // runs under the command lock
        const char* start = nullptr;
        const char* busy = nullptr;
        const char* timeout = nullptr;
        const char* result = nullptr;
    };

    bool Run(const Frame& command, std::span<const std::uint8_t> data);
    bool QueueFrame(std::span<const std::uint8_t> frame);
    bool SendInitData(const CassetteInitRecord& cassettes, std::chrono::milliseconds wait, const char* busy);
    std::chrono::milliseconds WaitOf(std::chrono::milliseconds own) const;
    void Fail(std::uint32_t kind, std::uint32_t errorCode);

    void LinkThread();
    void ReaderThread();
    void PollThread();
    void DownloadThread();
    // One step of a download: its frame, its answer and its progress; false when it failed.
    bool SendDownloadStep(const Frame& command, std::span<const std::uint8_t> data);
    bool OpenLink();
    // The line failed: link failed, port closed, reopened after the pause.
    void ReopenAfterHangUp();
    // Drops what goes before the next DLE among the bytes buffered; true when one is at the front.
    bool HuntDle();
    void EndGarbageBurst();
    void ReceiveFrame();
    // From the bytes the hunt buffered first, then from the port; Quiet without a trace.
    std::size_t ReadQuiet(std::uint8_t* out, std::size_t count);
    std::size_t ReadExactly(std::uint8_t* out, std::size_t count);
    void Drain(std::size_t count);
    bool WriteTraced(std::span<const std::uint8_t> bytes, const char* title);
    void ParseReply(std::span<const std::uint8_t> data);
    void LoadCassetteConfiguration();
    void Trace(std::string_view text, std::source_location where = std::source_location::current());

    const Options m_options;
    IBNDispenserResp* const m_pOwner;
    std::unique_ptr<CDebugTracelog> m_pTraceLog;
    std::unique_ptr<CRs232_Asynchrone2> m_pLink;
    bool m_bVerifyReceivedChecks = true;
    std::chrono::milliseconds m_ejectBackWait{20000};
    CassetteInitRecord m_cassettes{};
    std::atomic<IRororoduzDriverOwner*> m_pPeriph{nullptr};

    // Link layer.
    std::atomic<std::int32_t> m_linkState{kLinkFailed};
    std::atomic<std::int32_t> m_busy{0};
    std::atomic<std::uint32_t> m_pendingCode{0};     // 1 for Poll and EjectBack, else the command byte
    std::atomic<std::uint8_t> m_inFlightCommand{0};  // the command byte its reply must carry
    std::mutex m_sendLock;                           // m_sendArea
    std::vector<std::uint8_t> m_sendArea;
    using ReceiveArea = std::array<std::uint8_t, kF56ReceiveArea>;
    static_assert(std::tuple_size_v<ReceiveArea> >= kF56MaxData + kF56FrameOverhead,
                  "the longest frame accepted must fit the receive area");
    ReceiveArea m_receiveArea{};         // reader thread only
    std::vector<std::uint8_t> m_hunted;  // reader thread only: bytes read ahead by the hunt for DLE
    std::size_t m_garbage = 0;           // reader thread only: bytes dropped in the current burst
    platform::Event m_sendRequest{platform::Event::ResetMode::Auto};
    platform::Event m_ackEvent{platform::Event::ResetMode::Manual};
    platform::Event m_replyEvent{platform::Event::ResetMode::Auto};
    platform::Event m_nakEvent{platform::Event::ResetMode::Auto};
    platform::Event m_frameNak{platform::Event::ResetMode::Manual};  // a NAK ends the wait for a frame's ACK
    platform::Event m_linkStop{platform::Event::ResetMode::Manual};
    platform::Event m_pollStop{platform::Event::ResetMode::Manual};
    std::atomic<bool> m_readerStop{false};
    platform::Event m_readerWake{platform::Event::ResetMode::Manual};  // ends the reopen pause
    std::int32_t m_port = 0;
    std::uint32_t m_baudRate = 0;

    // Hand-over of a reply: the reader parses and signals only while a
    // command expects one; the command stops expecting under the same lock.
    std::mutex m_replyLock;
    bool m_expectingReply = false;
    bool m_replyDelivered = false;

    platform::TimedMutex m_csCommand;  // one command at a time
    mutable std::mutex m_resultLock;   // m_result, m_cassetteData
    F56CommandResult m_result{};
    std::array<F56Reply::CassetteData, 4> m_cassetteData{};
    std::atomic<std::uint8_t> m_lastCommand{0};

    // Last known presence: cassette 1, cassette 2, trash box (reader thread once started).
    std::array<std::uint8_t, 3> m_presence{};
    std::atomic<bool> m_mediaInPool{false};
    std::atomic<std::uint8_t> m_ejectBackFailed{0};
    std::atomic<std::uint8_t> m_pollResult{1};
    // Download request: the checked path of the last request, and its wake-up.
    std::mutex m_downloadLock;
    std::filesystem::path m_downloadPath;
    platform::Event m_downloadRequest{platform::Event::ResetMode::Auto};
    platform::Event m_downloadStop{platform::Event::ResetMode::Manual};
    std::atomic<std::int32_t> m_downloadProgress{0};

    std::thread m_linkThread;
    std::thread m_readerThread;
    std::thread m_pollThread;
    std::thread m_downloadThread;
};
