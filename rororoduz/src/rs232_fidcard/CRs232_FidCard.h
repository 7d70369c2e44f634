#pragma once
// The card link: a half-duplex block protocol over a serial line. Each side
// bids for the line with ENQ; the winner sends blocks STX, block character,
// data, ETX or ETB, BCC (XOR from the block character through the end
// character), each answered DLE '0' / DLE '1' or NAK, and ends its turn with
// EOT. A reader thread runs the receiving side; a command thread sorts the
// device's messages into answers to commands and messages it starts itself
// (byte 0 'E'). Derived classes supply SetTimeouts and SetEventChar.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/TimedMutex.h"
#include "rororoduz/src/rs232/CRs232Link.h"
#include "rororoduz/src/rs232_fidcard/CCardSignal.h"

class CRs232_FidCard : public CRs232Link {
public:
    using Record = std::array<std::uint8_t, 4096>;

    struct Options {
        bool consoleEcho = false;                         // every protocol trace also on stderr
        std::chrono::milliseconds answerWait{2500};       // for the answer to what the link sent
        std::chrono::milliseconds blockTime{2000};        // for a received block to end
        std::chrono::milliseconds idleAfterBlock{10000};  // without a byte after a block: the line is idle
        std::chrono::milliseconds readTry{250};           // one try of a byte read (4 empty tries end it)
        std::chrono::milliseconds commandLockWait{60000};
        std::chrono::milliseconds lineWait{15000};  // for the line to be free before a bid
    };

    // Results of the protocol steps.
    static constexpr int kPositive = 1;
    static constexpr int kRefused = 2;
    static constexpr int RET_TIMEOUT = 3;
    static constexpr int kGaveUp = 4;

    explicit CRs232_FidCard(Options options);
    // Stops both threads and closes the port.
    ~CRs232_FidCard();

    bool OpenPort() override;
    // Stops both threads, then closes the port.
    bool Close() override;
    void SetTimeouts(COMMTIMEOUTS timeouts) override = 0;
    void SetEventChar(char c) override = 0;

    // Sends the first 84 bytes of `command` as one block and, unless
    // `noAnswer`, waits up to `answerTimeoutMs` for the record whose bytes 1
    // to 3 are the command's. With `releaseLock` false the calling thread keeps
    // the command lock for its next command.
    BOOL SendCommand(std::span<const std::uint8_t> command, bool noAnswer, std::uint32_t answerTimeoutMs,
                     bool releaseLock);
    // Sends a text (at most 252 characters go) as one block; no answer.
    BOOL SendCmd(const char* text);
    // A message the device started; a newer one overwrites one not taken yet.
    bool WaitIncomingMessage(std::chrono::milliseconds timeout, Record* out);
    Record GetAnswer() const;
    std::uint8_t GetAnswerStatus() const { return m_AnswerStatus; }

    bool IsIdling() const { return m_bIsIdling; }
    bool IsMaster() const { return m_bIsMaster; }
    bool ThreadsRunning() const { return m_hReaderThread.joinable() || m_hCommandThread.joinable(); }

    // STX, '1', the record's bytes up to its first NUL (at most 252), ETX or ETB, BCC.
    static std::vector<std::uint8_t> BuildFrame(const Record& record, bool last);
    static std::uint8_t ComputeBCC(std::span<const std::uint8_t> bytes);

private:
    void CardTrace(std::string_view text, int line, bool echo = true) const;

    // Sending side, on the owner's thread.
    int SendTheMessage(const std::vector<Record>& records);
    int RequestPhase();
    int TransferOneBlock(std::span<const std::uint8_t> block);
    int RecoveryProcedure();
    int SendEOT();
    int WaitDLE();
    // After a send under the line lock: lets the line go while it waits for the answer.
    int AwaitAnswer();
    bool TakeLine();
    void ReleaseLine();
    void SetIdle();
    bool CanTransmit() const { return m_bIsMaster && !m_bIsIdling && !m_bIsEndTxReq; }
    bool TakeCommandLock();
    void ReleaseCommandLock();

    // Both sides.
    int SendByte(std::span<const std::uint8_t> bytes);
    bool WritePort(std::span<const std::uint8_t> bytes);
    void SetSent(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, 256> Sent() const;
    void ClearSentIfEnq();

    // Receiving side, on the reader thread.
    void ThreadWaitMessage();
    bool ReadByte(std::size_t place);
    void TreatENQ();
    void TreatDLE();
    void TreatNAK();
    void TreatSTX();
    void TreatEOT();
    void SendAck(std::uint8_t blockCharacter);
    void Refuse();
    void KeepReceived(std::span<const std::uint8_t> bytes);
    void Positive();

    void ThreadCardCmd();

    const Options m_options;
    std::atomic<std::uint8_t> m_AnswerStatus{0};
    CCardSignal m_hIncomingSemaphore{false};
    platform::TimedMutex m_hCommandMutex;
    std::atomic<std::thread::id> m_commandOwner{};
    std::mutex m_hSendMutex;
    mutable std::mutex m_recordLock;  // m_IncomingMessage, m_Answer, m_PendingCommand
    Record m_IncomingMessage{};
    Record m_Answer{};
    std::atomic<bool> m_bPortOpen{false};

    CCardSignal m_hSemaphoreComACK{true};
    CCardSignal m_hAnswerSemaphore{true};
    CCardSignal m_hCommandSemaphore{false};
    std::atomic<bool> m_readerStop{false};
    std::atomic<bool> m_commandStop{false};
    std::thread m_hReaderThread;
    std::thread m_hCommandThread;

    platform::TimedMutex m_hLineMutex;
    bool m_lineHeld = false;  // by the sender (under m_hSendMutex)
    mutable std::mutex m_sentLock;
    std::array<std::uint8_t, 256> m_MessageSent{};
    std::array<std::uint8_t, 84> m_LastRecvdMessage{};  // reader thread, under the line mutex
    // The last block accepted in the device's turn, for telling a repetition
    // from a new block (a refused block is not one the device can repeat).
    std::array<std::uint8_t, 84> m_lastAcceptedBlock{};
    std::array<std::uint8_t, 256> m_currentRecvdMessage{};
    std::atomic<bool> m_bIsMaster{false};
    std::atomic<bool> m_bAckReceived{false};
    std::atomic<bool> m_bIsIdling{false};
    std::atomic<bool> m_bNakAnswered{false};
    std::atomic<bool> m_bRecovery{false};
    std::atomic<bool> m_bRecoveryDigit{true};
    std::atomic<bool> m_bIsEndTxReq{false};
    std::atomic<bool> m_bWaitRequested{false};
    bool m_bMessageReceived = false;  // reader thread
    std::mutex m_queueLock;
    std::deque<Record> m_ReceivedQueue;
    // The device's turns with messages, counted (a tick stamp could repeat within a tick).
    std::atomic<std::uint32_t> m_dwMessageTick{0};
    std::uint32_t m_dwLastMessageTick = 0;  // command thread
    bool m_pendingActive = false;           // under m_recordLock
    std::array<std::uint8_t, 256> m_PendingCommand{};
    std::chrono::steady_clock::time_point m_lastFrameTime{};  // reader thread
    bool m_frameTimerOn = false;
    bool m_portFailed = false;  // reader thread
};
