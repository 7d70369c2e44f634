/*
 * Runs a turn-based block protocol with a card device. A side bids for the line with ENQ, sends
 * blocks that are each acknowledged by DLE and a digit, and ends its turn with EOT. The reader
 * thread takes in every message, updates the turn state under the line mutex and wakes the sender
 * through m_hSemaphoreComACK. Accepted blocks are queued until the device's EOT; then the command
 * thread matches them with the pending command or hands them out as incoming messages. A sender
 * keeps the line mutex except while it waits for an answer.
 */
#include "rororoduz/src/rs232_fidcard/CRs232_FidCard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/Format.h"
#include "platform/Pause.h"
#include "rororoduz/src/CDebugTracelog.h"

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, DLE = 0x10, NAK = 0x15, ETB = 0x17;
// The check byte is not counted: the end character sits at index 83 at most, the check byte at 84.
// SendCommand also cuts a command to this length.
constexpr std::size_t kBlockMax = 84;  // received: STX through the end character
constexpr std::size_t kDataMax = 252;  // sent: data bytes of one block
// Only the interval is set, so a read has no total limit of its own; ReadByte therefore passes a
// cap.
constexpr COMMTIMEOUTS kTimeouts{1, 0, 0, 0, 0};
constexpr int kPortFailures = 20;  // failed reads in a row that end the reader

// The card link's trace, one for the process.
CDebugTracelog& TestCardTracelog() {
    // Built at the first trace and shared by all card links of the process; the language makes
    // this first construction thread-safe.
    static CDebugTracelog g_pTestCardTracelog("D://KIV//log//TestCardTracelog", true);
    return g_pTestCardTracelog;
}

std::string Text(const std::uint8_t* bytes, std::size_t max) {
    const auto* chars = reinterpret_cast<const char*>(bytes);
    return std::string(chars, strnlen(chars, max));
}

}  // namespace

CRs232_FidCard::CRs232_FidCard(Options options)
    : CRs232Link(OpenStyle{kTimeouts, true, true, false, false}), m_options(options) {}

// The base destructor would reach only its own Close, after this class's members are gone. The
// threads must be joined here, since destroying a joinable std::thread ends the process.
CRs232_FidCard::~CRs232_FidCard() { Close(); }

// Some callers pass a counter or an elapsed time as the line, so the number in the trace is not
// always a source position.
void CRs232_FidCard::CardTrace(std::string_view text, int line, bool echo) const {
    TestCardTracelog().Write(text, __FILE__, line);
    if (echo && m_options.consoleEcho)
        std::fprintf(stderr, "%.*s line - %d\n", static_cast<int>(text.size()), text.data(), line);
}

// A macro, so that __LINE__ is the line of the caller.
#define CARD_TRACE(text) CardTrace(text, __LINE__)

bool CRs232_FidCard::OpenPort() {
    // A second open must not replace the port under running threads, nor assign to a joinable
    // std::thread.
    if (ThreadsRunning()) return false;
    if (!CRs232Link::OpenPort()) return false;
    m_bPortOpen = true;
    // The overlapped open style asked for DTR to be off; the card link raises it again.
    m_hComPort->SetDtr(true);
    // A line just opened has no turn in progress.
    m_bIsIdling = true;
    m_bIsMaster = false;
    // Both flags are still set from an earlier Close; unless they are cleared before the threads
    // start, the threads would end at once.
    m_readerStop = false;
    m_commandStop = false;
    m_hReaderThread = std::thread(&CRs232_FidCard::ThreadWaitMessage, this);
    m_hCommandThread = std::thread(&CRs232_FidCard::ThreadCardCmd, this);
    return true;
}

bool CRs232_FidCard::Close() {
    // Both stops are set before the first join, so the threads wind down side by side. The port is
    // closed only after the joins because the reader uses it without the port lock. A thread
    // cannot join itself, so neither of the two may call this.
    m_readerStop = true;
    m_commandStop = true;
    if (m_hReaderThread.joinable()) m_hReaderThread.join();
    if (m_hCommandThread.joinable()) m_hCommandThread.join();
    m_bPortOpen = false;
    return CRs232Link::Close();
}

std::uint8_t CRs232_FidCard::ComputeBCC(std::span<const std::uint8_t> bytes) {
    std::uint8_t bcc = 0;
    for (std::uint8_t b : bytes) bcc ^= b;
    return bcc;
}

// The check byte covers everything after STX, the end character included. A last record "A"
// becomes 02 31 41 03 73, since 0x31 ^ 0x41 ^ 0x03 = 0x73. Data ends at the first zero byte or
// after 252 bytes; ETX marks the last block, ETB one that is followed by more.
std::vector<std::uint8_t> CRs232_FidCard::BuildFrame(const Record& record, bool last) {
    std::vector<std::uint8_t> block{STX, '1'};
    for (std::size_t i = 0; i < kDataMax && record[i] != 0; ++i) block.push_back(record[i]);
    block.push_back(last ? ETX : ETB);
    block.push_back(ComputeBCC(std::span(block).subspan(1)));
    return block;
}

// ---- both sides -------------------------------------------------------------

bool CRs232_FidCard::WritePort(std::span<const std::uint8_t> bytes) {
    std::size_t sent = 0;
    for (int attempt = 0; attempt < 3 && sent < bytes.size(); ++attempt) {
        if (!m_hComPort) return false;
        // Each try goes on after the bytes already sent: if 6 of 10 went, the next try writes the
        // other 4. A failed write uses up one of the three tries.
        const auto written = m_hComPort->Write(bytes.subspan(sent), std::nullopt);
        if (written) sent += *written;
    }
    return sent == bytes.size();
}

void CRs232_FidCard::SetSent(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(m_sentLock);
    // Cleared first, so nothing of a longer earlier message remains behind a shorter one.
    m_MessageSent.fill(0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), m_MessageSent.size()), m_MessageSent.begin());
}

std::array<std::uint8_t, 256> CRs232_FidCard::Sent() const {
    std::lock_guard lock(m_sentLock);
    return m_MessageSent;
}

void CRs232_FidCard::ClearSentIfEnq() {
    std::lock_guard lock(m_sentLock);
    if (m_MessageSent[0] == ENQ) std::fill_n(m_MessageSent.begin(), kBlockMax, 0);
}

int CRs232_FidCard::SendByte(std::span<const std::uint8_t> bytes) {
    if (!m_bPortOpen) return kRefused;
    if (!WritePort(bytes)) return kRefused;
    // The reader judges an answer by what was sent last. Senders hold the line mutex here, so the
    // reader cannot treat the answer before this record is made.
    SetSent(bytes);
    return kPositive;
}

// ---- sending side -------------------------------------------------------------

bool CRs232_FidCard::TakeLine() {
    // m_lineHeld makes repeated calls harmless: helpers may take or release the line without
    // knowing whether their caller already did. It describes the sending side only; the reader
    // locks the mutex directly.
    if (!m_lineHeld) {
        m_hLineMutex.lock();
        m_lineHeld = true;
    }
    return true;
}

void CRs232_FidCard::ReleaseLine() {
    if (!m_lineHeld) return;
    m_lineHeld = false;
    m_hLineMutex.unlock();
}

void CRs232_FidCard::SetIdle() {
    m_bIsMaster = false;
    m_bIsIdling = true;
}

int CRs232_FidCard::WaitDLE() {
    CardTrace("WaitSingleObject ", __LINE__, false);
    const auto start = Clock::now();
    if (m_hSemaphoreComACK.TakeFor(m_options.answerWait)) {
        // A wake-up without the flag is a NAK or a collision of two bids. DLE '?' sets the flag
        // but wakes nobody, so it ends in the time-out below.
        if (m_bAckReceived) return kPositive;
        // A remembered ENQ would make the device's next ENQ look like another collision.
        ClearSentIfEnq();
        return kRefused;
    }
    const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
    CardTrace("WAIT_DLE timeout:", static_cast<int>(waited));
    {
        std::lock_guard lock(m_sentLock);
        // With the last message forgotten, a late DLE '0' or '1' no longer matches anything and is
        // ignored.
        std::fill_n(m_MessageSent.begin(), kBlockMax, 0);
    }
    return RET_TIMEOUT;
}

int CRs232_FidCard::AwaitAnswer() {
    // The reader takes the answer in under the line lock: nothing released
    // before this point can be this answer.
    CardTrace("WaitSingleObject ", __LINE__, false);
    m_hSemaphoreComACK.TryTake();
    ReleaseLine();
    const int answer = WaitDLE();
    // Taken back so that the caller goes on with the line held, as it was before the call.
    TakeLine();
    return answer;
}

int CRs232_FidCard::SendEOT() {
    static constexpr std::uint8_t kEot[] = {EOT};
    const int result = SendByte(kEot);
    // The turn ends and the line is let go even if the EOT could not be written.
    SetIdle();
    ReleaseLine();
    return result;
}

// Bids for the line and returns kPositive with the line mutex held and this side as master. Only
// failed writes are tried again, up to three times; a refusal or a time-out ends the bid. Waiting
// for a busy line costs no attempt but is bounded by lineWait.
int CRs232_FidCard::RequestPhase() {
    static constexpr std::uint8_t kEnq[] = {ENQ};
    CARD_TRACE("RequestPhase - Start");
    int result = kRefused;
    int attempts = 0;
    const auto deadline = Clock::now() + m_options.lineWait;
    while (!m_bIsEndTxReq && result != kPositive && attempts < 3) {
        TakeLine();
        if (!(m_bIsIdling && !m_bIsMaster)) {
            // The mutex is let go during the pause, because the reader needs it to process the
            // messages that make the line idle.
            ReleaseLine();
            if (Clock::now() >= deadline) {
                CARD_TRACE("RequestPhase - the line stays busy");
                return kRefused;
            }
            platform::Pause(milliseconds(100), "fiduciary card line busy");
            continue;
        }
        if (SendByte(kEnq) != kPositive) {
            ReleaseLine();
            ++attempts;
            continue;
        }
        result = AwaitAnswer();
        if (result != kPositive) {
            SetIdle();
            ReleaseLine();
            return kRefused;
        }
        // The device acknowledged with DLE '<', which also asks this side to stop, so the turn is
        // given back unused.
        if (m_bIsEndTxReq) {
            SendEOT();
            return kRefused;
        }
    }
    return result;
}

// Returns kPositive once the device took the block and RET_TIMEOUT when no answer came, which
// leaves the line held for the recovery. The other outcomes end the turn. Refusals and failed
// writes are counted apart, and three of either give up.
int CRs232_FidCard::TransferOneBlock(std::span<const std::uint8_t> block) {
    CARD_TRACE("Data --> " + HexLine(block));
    int refusals = 0;
    int writeFailures = 0;
    int result = kRefused;
    while (CanTransmit() && refusals < 3) {
        CardTrace("TransferOneBlock - ", refusals);
        if (SendByte(block) != kPositive) {
            CARD_TRACE("TransferOneBlock - Sendbyte failed");
            if (++writeFailures >= 3) {
                SendEOT();
                return kRefused;
            }
            continue;
        }
        const int answer = AwaitAnswer();
        if (answer == kPositive) {
            if (m_bIsEndTxReq) {
                CARD_TRACE("TransferOneBlock - m_bIsEndTxReq");
                SendEOT();
                return kRefused;
            }
            CARD_TRACE("TransferOneBlock - Not m_bIsEndTxReq");
            return kPositive;
        }
        if (answer == RET_TIMEOUT) {
            CARD_TRACE("TransferOneBlock - RET_TIMEOUT");
            m_bWaitRequested = false;
            return RET_TIMEOUT;
        }
        // A NAK asks for the same block again; the third one ends the turn with EOT.
        if (m_LastRecvdMessage[0] == NAK) {
            CARD_TRACE("TransferOneBlock - NAK");
            if (++refusals >= 3) {
                SendEOT();
                return kRefused;
            }
            continue;
        }
        CARD_TRACE("TransferOneBlock - Not ok.");
        // A refusal that is not a NAK stops the whole message, not just this block.
        m_bIsEndTxReq = true;
        SendEOT();
        return kRefused;
    }
    return result;
}

// Sends ENQ to have the device repeat its last answer. kPositive means the block had arrived and
// only its answer was lost, kRefused that the caller must send the block again, and kGaveUp that
// the turn is over. The digit to expect is in m_bRecoveryDigit, which TreatDLE checks.
int CRs232_FidCard::RecoveryProcedure() {
    static constexpr std::uint8_t kEnq[] = {ENQ};
    int result = kRefused;
    int timeouts = 0;
    int writeFailures = 0;
    while (CanTransmit() && result != kPositive && timeouts < 3) {
        CARD_TRACE("RecoveryProcedure");
        if (SendByte(kEnq) != kPositive) {
            if (++writeFailures >= 3) {
                SendEOT();
                return kGaveUp;
            }
            continue;
        }
        const int answer = AwaitAnswer();
        if (answer == kPositive) {
            if (m_bIsEndTxReq) {
                SendEOT();
                return kGaveUp;
            }
            result = kPositive;
        } else if (answer == kRefused) {
            return kRefused;
        } else if (answer == RET_TIMEOUT) {
            // The device asked for more time. Returning lets SendTheMessage start another pass
            // with a fresh count of time-outs.
            if (m_bWaitRequested) {
                m_bWaitRequested = false;
                return RET_TIMEOUT;
            }
            if (++timeouts >= 3) {
                SendEOT();
                return kGaveUp;
            }
        } else {
            m_bIsEndTxReq = true;
            SendEOT();
            return kGaveUp;
        }
    }
    return result;
}

int CRs232_FidCard::SendTheMessage(const std::vector<Record>& records) {
    CARD_TRACE("SendTheMessage - Start");
    // Keeps whole messages apart when several threads send; m_lineHeld and the recovery fields
    // rely on it too.
    std::lock_guard send(m_hSendMutex);
    m_bRecovery = false;
    bool digit = true;
    int result = RequestPhase();
    std::size_t next = 0;
    int counter = 0;
    while (CanTransmit() && next < records.size() && result == kPositive) {
        CardTrace("SendTheMessage ", ++counter);
        const std::vector<std::uint8_t> block = BuildFrame(records[next], next + 1 == records.size());
        result = TransferOneBlock(block);
        // Each pass first asks what became of the block and sends it again only after a refusal. A
        // repeated block that times out leads to the next pass, 15 at most.
        for (int pass = 1; result == RET_TIMEOUT && pass <= 15; ++pass) {
            CardTrace("Retry", pass);
            m_bRecovery = true;
            // The digit starts as true, which stands for '1', and flips after each accepted block.
            // It must be set before the ENQ goes out, since the reader compares the answer with
            // it.
            m_bRecoveryDigit = digit;
            result = RecoveryProcedure();
            if (result == kRefused) result = TransferOneBlock(block);
        }
        if (result == RET_TIMEOUT) {
            // After the last pass without an answer the state goes back to idle, or later bids
            // would find the line busy.
            TakeLine();
            SetIdle();
            ReleaseLine();
        }
        if (result == kPositive) {
            digit = !digit;
            ++next;
        }
    }
    if (result == kPositive && next == records.size()) result = SendEOT();
    // Whatever ended the turn, the line is not kept.
    ReleaseLine();
    m_bRecovery = false;
    // A stop request counts for one message; left set, it would keep the next RequestPhase from
    // bidding.
    m_bIsEndTxReq = false;
    return result;
}

bool CRs232_FidCard::TakeCommandLock() {
    // The owner gets through without locking again. That lets a thread send several commands under
    // one lock by passing releaseLock as false until the last.
    if (m_commandOwner == std::this_thread::get_id()) return true;
    if (!m_hCommandMutex.try_lock_for(m_options.commandLockWait)) return false;
    m_commandOwner = std::this_thread::get_id();
    return true;
}

void CRs232_FidCard::ReleaseCommandLock() {
    // A mutex may be unlocked only by the thread that locked it, so a call from another thread
    // does nothing.
    if (m_commandOwner != std::this_thread::get_id()) return;
    m_commandOwner = std::thread::id{};
    m_hCommandMutex.unlock();
}

BOOL CRs232_FidCard::SendCommand(std::span<const std::uint8_t> command, bool noAnswer, std::uint32_t answerTimeoutMs,
                                 bool releaseLock) {
    const std::size_t length = std::min(command.size(), kBlockMax);
    CARD_TRACE("SendCommand - Start");
    CARD_TRACE("Data --> " + Text(command.data(), length));
    if (!TakeCommandLock()) return 0;
    // Empties the signal, so that the wait below ends only when the command thread releases it for
    // this command. It also blocks while another command is under way; the Release at the end
    // opens it again.
    m_hAnswerSemaphore.Take();
    Record record{};
    std::copy_n(command.begin(), length, record.begin());
    {
        // Pending before the message goes, so that an answer as quick as the line finds it.
        std::lock_guard lock(m_recordLock);
        m_PendingCommand.fill(0);
        std::copy_n(command.begin(), length, m_PendingCommand.begin());
        m_pendingActive = !noAnswer;
    }
    bool result = SendTheMessage({record}) == kPositive;
    // Without an expected answer, success means only that the message and its EOT went out.
    if (result && !noAnswer) result = m_hAnswerSemaphore.TakeFor(milliseconds(answerTimeoutMs));
    {
        std::lock_guard lock(m_recordLock);
        // From here on a late answer no longer matches a command and is treated like other
        // received messages.
        m_PendingCommand.fill(0);
        m_pendingActive = false;
    }
    if (releaseLock) ReleaseCommandLock();
    m_hAnswerSemaphore.Release();
    return result ? 1 : 0;
}

BOOL CRs232_FidCard::SendCmd(const char* text) {
    CARD_TRACE("SendCmd - Start");
    Record record{};
    // Null text sends a block without data, and longer text is cut so that a closing zero remains.
    if (text) std::copy_n(text, std::min(std::strlen(text), record.size() - 1), record.begin());
    return SendTheMessage({record}) == kPositive ? 1 : 0;
}

bool CRs232_FidCard::WaitIncomingMessage(std::chrono::milliseconds timeout, Record* out) {
    if (!m_hIncomingSemaphore.TakeFor(timeout)) return false;
    std::lock_guard lock(m_recordLock);
    // Only the latest message is kept: if two came since the last call, one call succeeds with the
    // second and the next one waits.
    if (out) *out = m_IncomingMessage;
    return true;
}

CRs232_FidCard::Record CRs232_FidCard::GetAnswer() const {
    std::lock_guard lock(m_recordLock);
    return m_Answer;
}

// ---- receiving side -----------------------------------------------------------

bool CRs232_FidCard::ReadByte(std::size_t place) {
    int empty = 0;
    int failures = 0;
    while (!m_readerStop) {
        const auto got = ReadBytes(std::span(m_currentRecvdMessage).subspan(place, 1), m_options.readTry);
        if (!got) {
            if (++failures >= kPortFailures) {
                m_portFailed = true;
                return false;
            }
            platform::Pause(milliseconds(1), "fiduciary card read retry");
            continue;
        }
        if (*got == 1) return true;
        if (++empty >= 4) return false;
    }
    return false;
}

void CRs232_FidCard::KeepReceived(std::span<const std::uint8_t> bytes) {
    m_LastRecvdMessage.fill(0);
    std::copy_n(bytes.begin(), std::min(bytes.size(), m_LastRecvdMessage.size()), m_LastRecvdMessage.begin());
}

void CRs232_FidCard::Positive() {
    // Set before the release, because WaitDLE reads it as soon as it wakes.
    m_bAckReceived = true;
    CARD_TRACE("Release m_hSemaphoreComACK");
    CardTrace("Release Semaphore ", __LINE__, false);
    m_hSemaphoreComACK.Release();
}

void CRs232_FidCard::SendAck(std::uint8_t blockCharacter) {
    const std::uint8_t ack[] = {DLE, static_cast<std::uint8_t>(blockCharacter == '0' ? '0' : '1')};
    SendByte(ack);
}

void CRs232_FidCard::Refuse() {
    static constexpr std::uint8_t kNak[] = {NAK};
    SendByte(kNak);
    // Remembered so that an ENQ asking for the last answer again gets the NAK repeated instead of
    // an acknowledgement.
    m_bNakAnswered = true;
    KeepReceived(std::span(m_currentRecvdMessage).first(kBlockMax));
}

void CRs232_FidCard::ThreadWaitMessage() {
    CARD_TRACE("ThreadWaitMessage Start");
    while (!m_readerStop) {
        // The short wait lets the loop notice a stop request and the idle timer within about 100
        // ms.
        const bool data = m_hComPort && m_hComPort->WaitForBytes(1, Clock::now() + milliseconds(100));
        if (m_frameTimerOn && Clock::now() - m_lastFrameTime >= m_options.idleAfterBlock) {
            // The device's EOT that should have ended its turn did not come.
            std::unique_lock line(m_hLineMutex, std::try_to_lock);
            if (line) {
                SetIdle();
                m_frameTimerOn = false;
            }
        }
        if (!data) continue;
        m_currentRecvdMessage.fill(0);
        m_frameTimerOn = false;
        if (!ReadByte(0)) {
            if (m_portFailed) {
                CARD_TRACE("ThreadWaitMessage: the port failed");
                break;
            }
            continue;
        }
        CARD_TRACE("ThreadWaitMessage: Waiting for message");
        std::unique_lock line(m_hLineMutex, std::defer_lock);
        // Taken before the message is treated, so an answer waits until the sender has recorded
        // what it sent and released the line. Waiting in short steps lets Close end the thread
        // even while a sender keeps the line.
        while (!line.try_lock_for(milliseconds(100)))
            if (m_readerStop) return;
        CARD_TRACE(platform::Format("ThreadWaitMessage: 0x%02X", m_currentRecvdMessage[0]));
        // Both flags describe one message; a value left from an earlier one would be read as part
        // of this answer.
        m_bWaitRequested = false;
        m_bAckReceived = false;
        switch (m_currentRecvdMessage[0]) {
            case STX:
                TreatSTX();
                break;
            case EOT:
                TreatEOT();
                break;
            case ENQ:
                TreatENQ();
                break;
            case DLE:
                TreatDLE();
                break;
            case NAK:
                TreatNAK();
                break;
            case '/':
                CARD_TRACE("0x02f Received");
                break;
            default:
                break;
        }
    }
}

void CRs232_FidCard::TreatENQ() {
    CARD_TRACE("TreatENQ");
    const std::uint8_t enq[] = {ENQ};
    if (m_bIsIdling) {
        if (Sent()[0] == ENQ) {
            // Both sides bid at once: the link's bid fails, the device's is not answered.
            CardTrace("Release Semaphore ", __LINE__, false);
            // The acknowledge flag is still false, so the waiting RequestPhase sees a refusal.
            m_hSemaphoreComACK.Release();
            return;
        }
        static constexpr std::uint8_t kAck0[] = {DLE, '0'};
        SendByte(kAck0);
        KeepReceived(enq);
        // A new turn of the device starts its block characters afresh; TreatSTX then expects '1'
        // for the first block.
        m_lastAcceptedBlock.fill(0);
    } else if (m_LastRecvdMessage[0] == STX) {
        // Within the device's turn an ENQ asks for the last answer again, so the answer to the
        // last block is repeated.
        if (m_bNakAnswered) {
            static constexpr std::uint8_t kNak[] = {NAK};
            SendByte(kNak);
        } else {
            SendAck(m_LastRecvdMessage[1]);
        }
    } else if (m_LastRecvdMessage[0] == ENQ) {
        static constexpr std::uint8_t kAck0[] = {DLE, '0'};
        SendByte(kAck0);
    }
    // The device has the turn now: blocks are accepted until its EOT.
    m_bIsMaster = false;
    m_bIsIdling = false;
}

void CRs232_FidCard::TreatDLE() {
    CARD_TRACE("TreatDLE");
    const bool second = ReadByte(1);
    const auto sent = Sent();
    CARD_TRACE(platform::Format("TreatDLE: m_currentRecvdMessage[1] = 0x%02X      ===== m_MessageSent[0] = 0x%02X",
                                m_currentRecvdMessage[1], sent[0]));
    if (!second) return;
    const std::uint8_t c = m_currentRecvdMessage[1];
    const auto answer = std::span(m_currentRecvdMessage).first(2);
    if (c == '0' || c == '1') {
        // The answer belongs to an ENQ. For a bid only '0' grants the turn; '1' wakes nobody and
        // the bid runs into its time-out. In a recovery the digit must be that of the block in
        // doubt, so '1' counts while m_bRecoveryDigit is true.
        if (sent[0] == ENQ) {
            if (!m_bRecovery) {
                if (c == '0') {
                    m_bIsMaster = true;
                    m_bIsIdling = false;
                    m_bAckReceived = true;
                    CardTrace("Release Semaphore ", __LINE__, false);
                    m_hSemaphoreComACK.Release();
                }
            } else if ((c == '1') == m_bRecoveryDigit) {
                Positive();
                m_bRecovery = false;
            }
            KeepReceived(answer);
        } else if (sent[0] == STX && sent[1] == c && !m_bIsIdling) {
            // The digit equals the block character sent, so this acknowledges that very block; one
            // with another digit is ignored.
            Positive();
            KeepReceived(answer);
        }
    } else if (c == '<') {
        // Acknowledges and asks for the turn at once: the sender wakes with success, sees this
        // flag and ends with EOT.
        m_bIsEndTxReq = true;
        Positive();
        KeepReceived(answer);
    } else if (c == '?') {
        m_bAckReceived = true;
        // Nobody is woken, so the sender's wait runs out and the recovery asks again later.
        m_bWaitRequested = true;
        KeepReceived(answer);
    }
}

void CRs232_FidCard::TreatNAK() {
    CARD_TRACE("TreatNAK");
    // A bid leaves the state idle until it is granted, so a NAK to a bid is closed with EOT here.
    if (m_bIsIdling) {
        static constexpr std::uint8_t kEot[] = {EOT};
        SendByte(kEot);
        SetIdle();
    }
    const std::uint8_t nak[] = {NAK};
    // Kept before the release, since TransferOneBlock looks for NAK here to decide on sending
    // again.
    KeepReceived(nak);
    CardTrace("Release Semaphore ", __LINE__, false);
    m_hSemaphoreComACK.Release();
}

void CRs232_FidCard::TreatSTX() {
    CARD_TRACE("TreatSTX");
    // Blocks count only in the device's turn, which its ENQ must have opened.
    if (m_bIsIdling || m_bIsMaster) return;
    const auto start = Clock::now();
    std::size_t place = 1;
    std::size_t end = 0;
    while (place < kBlockMax && Clock::now() - start < m_options.blockTime) {
        if (!ReadByte(place)) {
            if (m_portFailed || m_readerStop) return;
            continue;
        }
        const std::uint8_t b = m_currentRecvdMessage[place];
        // The place does not advance, so the next byte overwrites the zero.
        if (b == 0) continue;  // dropped
        if (b == ETX || b == ETB) {
            end = place;
            break;
        }
        ++place;
    }
    if (end == 0) {
        // Too long or not ended in time: nothing answered, the device's reply request gets NAK.
        if (m_hComPort) m_hComPort->Purge(true, false);
        KeepReceived(std::span(m_currentRecvdMessage).first(kBlockMax));
        m_bNakAnswered = true;
        return;
    }
    if (!ReadByte(end + 1)) return;
    // Covers the block character through the end character. For STX '1' 'E' '0' '1' ETX the end
    // index is 5: the sum runs over bytes 1 to 5 and the check byte is at 6.
    const std::uint8_t bcc = ComputeBCC(std::span(m_currentRecvdMessage).subspan(1, end));
    if (bcc != m_currentRecvdMessage[end + 1]) return Refuse();
    const std::uint8_t blockCharacter = m_currentRecvdMessage[1];
    if (m_lastAcceptedBlock[0] == STX && m_lastAcceptedBlock[1] == blockCharacter) {
        if (std::equal(m_lastAcceptedBlock.begin(), m_lastAcceptedBlock.end(), m_currentRecvdMessage.begin())) {
            SendAck(blockCharacter);  // a repetition: answered again, kept once
            m_bNakAnswered = false;
            return;
        }
        // Same block character but other content is neither a repetition nor the next block.
        return Refuse();
    }
    if (m_lastAcceptedBlock[0] != STX && blockCharacter != '1') return Refuse();
    SendAck(blockCharacter);
    m_bNakAnswered = false;
    // Starts the wait for the next block or EOT; without either, the reader sets the line idle
    // after idleAfterBlock.
    m_lastFrameTime = Clock::now();
    m_frameTimerOn = true;
    KeepReceived(std::span(m_currentRecvdMessage).first(kBlockMax));
    std::copy_n(m_currentRecvdMessage.begin(), kBlockMax, m_lastAcceptedBlock.begin());
    Record record{};
    // Leaves out STX, the block character and the end character, so at most 81 data bytes remain;
    // the rest of the record stays zero.
    std::copy(m_currentRecvdMessage.begin() + 2, m_currentRecvdMessage.begin() + static_cast<std::ptrdiff_t>(end),
              record.begin());
    {
        std::lock_guard lock(m_queueLock);
        m_ReceivedQueue.push_back(record);
    }
    m_bMessageReceived = true;
}

void CRs232_FidCard::TreatEOT() {
    CARD_TRACE("TreatEOT");
    if (m_bIsIdling || m_bIsMaster) {
        CARD_TRACE("IsIdling and IsMaster");
        return;
    }
    SetIdle();
    const std::uint8_t eot[] = {EOT};
    KeepReceived(eot);
    m_frameTimerOn = false;
    if (m_bMessageReceived) {
        // Raised before the release, so the command thread sees a new number when it wakes. A turn
        // without a new block wakes nobody.
        ++m_dwMessageTick;
        m_bMessageReceived = false;
        CARD_TRACE("Release m_hCommandSemaphore");
        m_hCommandSemaphore.Release();
    }
}

// ---- command thread -------------------------------------------------------------

void CRs232_FidCard::ThreadCardCmd() {
    std::deque<Record> local;
    while (true) {
        CARD_TRACE("ThreadCardCmd: iStillMessageInQueue == 0");
        bool woken = false;
        // Waits in steps of 100 ms so that a stop request is noticed; leaving the loop without a
        // signal means stop.
        while (!m_commandStop && !(woken = m_hCommandSemaphore.TakeFor(milliseconds(100)))) {
        }
        if (!woken) break;
        CARD_TRACE("ThreadCardCmd: m_hCommandSemaphore has been received");
        const std::uint32_t turn = m_dwMessageTick;
        // If a second turn ends after the wake-up but before the number is read, its blocks are
        // drained with the first. Its own signal then finds the number unchanged and is skipped.
        if (turn == m_dwLastMessageTick) {
            CARD_TRACE("ThreadCardCmd: time of received cmd did not change.. old cmd");
            continue;
        }
        CARD_TRACE("ThreadCardCmd: New message received...");
        m_dwLastMessageTick = turn;
        {
            std::lock_guard lock(m_queueLock);
            // Moved to a local queue in one go, so the reader is not held up while records are
            // matched and traced.
            while (!m_ReceivedQueue.empty()) {
                local.push_back(m_ReceivedQueue.front());
                m_ReceivedQueue.pop_front();
            }
        }
        while (!local.empty()) {
            const Record record = local.front();
            local.pop_front();
            if (record[0] == 0) continue;
            const std::string text = Text(record.data(), record.size());
            std::unique_lock lock(m_recordLock);
            // An answer repeats characters 1 to 3 of the pending command; the first may differ, so
            // "X012" matches a pending "Y012". This test comes first, so a matching record that
            // starts with 'E' is still taken as the answer.
            if (m_pendingActive && std::equal(record.begin() + 1, record.begin() + 4, m_PendingCommand.begin() + 1)) {
                m_AnswerStatus = record[4];
                // Stored before the release, so GetAnswer finds it once SendCommand has returned.
                m_Answer = record;
                lock.unlock();
                m_hAnswerSemaphore.Release();
            } else if (record[0] == 'E') {
                m_IncomingMessage = record;
                lock.unlock();
                CARD_TRACE("Command:  " + text);
                CARD_TRACE("Data <-- " + text);
                m_hIncomingSemaphore.Release();
            } else {
                lock.unlock();
                CARD_TRACE("Data <-- " + text);
            }
        }
    }
}
