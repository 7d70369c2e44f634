#pragma once
// The coin change module driver. Callers' commands are handed to the reader
// thread, the only user of the port, which polls the module whenever no
// command waits; the module's coin and state reports go to ICHSResp on the
// event thread. Trace "D://KIV//log//Log_ESM2500".
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <thread>

#include "platform/Event.h"
#include "rororoduz/include/ICHSResp.h"
#include "rororoduz/include/IESM2500.h"
#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/esm2500/CHSAnswerDecoder.h"
#include "rororoduz/src/rs232_synchrone_2/CRs232_Synchrone_2.h"

class CESM2500 final : public IESM2500 {
public:
    struct Options {
        // Every command's wait; unset, each command keeps its own (10 s to 300 s).
        std::optional<std::chrono::milliseconds> commandWait;
        // The idle time between two polls; unset, [BankNote_Dispenser] "Wait_TimeOut".
        std::optional<std::chrono::milliseconds> pollPeriod;
        // The link's wait for the bytes of an answer.
        CRs232_Synchrone_2::Waits link;
    };

    static constexpr std::size_t kBufferSize = 1024;

    explicit CESM2500(ICHSResp* resp);
    CESM2500(ICHSResp* resp, Options options);
    // Stops and joins both threads, then closes the link.
    ~CESM2500() override;
    CESM2500(const CESM2500&) = delete;
    CESM2500& operator=(const CESM2500&) = delete;

    bool Start(std::int32_t port, std::uint32_t baudRate) override;

    CHSCommandOutcome SendInit(std::int32_t mode) override;
    CHSCommandOutcome SendStatus() override;
    CHSCommandOutcome SendParameterSetting(std::uint8_t oneDollarLimit, std::uint8_t fiftyCentLimit,
                                           std::uint8_t oneDollarRefundLimit, std::uint8_t fiftyCentRefundLimit,
                                           std::uint8_t fullCollection) override;
    CHSCommandOutcome SendHopperSetting(CHSHopperSetting setting) override;
    CHSCommandOutcome SendGetVersionNumber() override;
    CHSCommandOutcome SendGetHopperID(std::uint16_t hopper) override;
    CHSCommandOutcome SendOpenAccepter() override;
    CHSCommandOutcome SendCloseAccepter() override;
    CHSCommandOutcome SendTransactionControl(std::uint8_t flag) override;
    CHSCommandOutcome SendEncashToCoinbox() override;
    CHSCommandOutcome SendCancelPay() override;
    CHSCommandOutcome SendPrepareRefund(std::uint16_t firstTypeCount, std::uint16_t secondTypeCount) override;
    CHSCommandOutcome SendReleaseRefund() override;
    CHSCommandOutcome SendCollection(std::uint16_t count0, std::uint16_t count1, std::uint16_t count2,
                                     std::uint16_t count3) override;

    void GetCHSEventAnswer(std::uint32_t type, CHSEvent* out) override;
    void GetCoinOutputInfo(CHSCoinOutputInfo* out) override;
    void GetMachineInfo(std::uint32_t* out) override;
    const std::uint8_t* GetVersionNumber() override;
    bool IsMachineOk() override;
    bool IsDisconnected() override;
    // Received blocks whose P or X differed from the bytes they cover, dropped or not.
    std::uint32_t ChecksMismatchCount() const { return m_ulChecksMismatches.load(); }

    std::chrono::milliseconds PollPeriod() const { return m_nPollPeriod; }

private:
    // One wake-up event per kind of answer.
    enum Slot : std::size_t {
        kParameterSetting,
        kInit,
        kStatus,
        kOpenAcceptor,
        kCloseAcceptor,
        kTransactionControl,
        kCancelPay,
        kPrepareRefund,
        kReleaseRefund,
        kCollection,
        kHopperSetting,
        kHopperId,
        kVersion,
        kSlotCount,
    };
    static std::optional<Slot> SlotOf(std::uint16_t code);

    CHSCommandOutcome SendCommand(std::uint16_t code, std::uint8_t parameter, std::span<const std::uint8_t> payload,
                                  std::uint32_t answerType, std::chrono::milliseconds wait);
    std::chrono::milliseconds WaitFor(std::chrono::milliseconds own) const;

    void ReaderThread();
    void EventThread();
    void WriteFrame(std::span<const std::uint8_t> frame, bool trace);
    void ReadAnswer();
    void ReadDataBlock();
    void ReadLongBlock();
    void TreatDataBlok(std::size_t frameLength);
    bool Acknowledge();
    void Disconnected();
    bool Receive(std::size_t offset, std::size_t count);
    std::optional<std::uint8_t> ReceiveByte();
    bool SendControlByte(std::uint8_t byte);
    void StoreAnswer(const CHSEvent& event);
    void Trace(std::string_view text, std::source_location where = std::source_location::current());

    const Options m_options;
    std::unique_ptr<CDebugTracelog> m_pTraceLog;
    std::unique_ptr<CRs232_Synchrone_2> m_pLink;
    std::chrono::milliseconds m_nPollPeriod{200};
    bool m_bVerifyReceivedChecks = true;  // [Rororoduz] "VerifyReceivedChecks": drop blocks whose P or X differ
    std::atomic<std::uint32_t> m_ulChecksMismatches{0};

    platform::Event m_readerStop;
    platform::Event m_sendRequest;
    platform::Event m_eventThreadStop;
    platform::Event m_eventQueued;
    std::array<platform::Event, kSlotCount> m_answerEvents;
    platform::Event m_disconnectEvent;

    std::recursive_mutex m_csCommand;  // one command at a time
    std::mutex m_sendLock;             // m_SendBuffer and m_nFrameLength
    std::array<std::uint8_t, kBufferSize> m_SendBuffer{};
    std::size_t m_nFrameLength = 0;
    std::array<std::uint8_t, kBufferSize> m_ReceiveBuffer{};  // reader thread only

    std::atomic<std::int32_t> m_nState{3};  // 1 ready, 2 busy or in fault, 3 no answer
    std::atomic<bool> m_bCommandPending{false};
    std::atomic<bool> m_bEncashPending{false};

    mutable std::mutex m_dataLock;  // m_decoder's blocks as the accessors read them
    esm2500::CHSAnswerDecoder m_decoder;
    std::array<std::uint8_t, 4> m_versionCopy{};

    std::mutex m_answerLock;
    std::map<std::uint32_t, CHSEvent> m_AnswerTable;
    std::mutex m_queueLock;
    std::deque<CHSEvent> m_EventQueue;

    ICHSResp* const m_pResp;
    std::thread m_readerThread;
    std::thread m_eventThread;
};
