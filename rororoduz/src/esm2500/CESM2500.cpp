/*
 * Runs the command and answer protocol of a coin module over a serial line. SendCommand lays a
 * frame in a shared buffer, wakes the reader thread and waits for that command's answer event, a
 * disconnection or its timeout. The reader sends the frame, polls when idle, and passes received
 * data blocks to the decoder. A decoded answer is stored in a table by type before the waiting
 * command is woken, while a machine state change is queued for the event thread, which calls the
 * response interface. State 3 means disconnected and makes new commands fail at once.
 */
#include "rororoduz/src/esm2500/CESM2500.h"

#include <algorithm>
#include <cstring>

#include "platform/Format.h"
#include "rororoduz/src/esm2500/Esm2500Frames.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "Services/Inta/CashSettingsFile.h"

namespace {

using ms = std::chrono::milliseconds;

constexpr int kDefaultPollPeriod = 200;
constexpr std::size_t kHeader = 4;  // 05, header, a byte not used, L

}  // namespace

CESM2500::CESM2500(ICHSResp* resp) : CESM2500(resp, Options{}) {}

CESM2500::CESM2500(ICHSResp* resp, Options options)
    : m_options(options),
      m_pTraceLog(std::make_unique<CDebugTracelog>("D://KIV//log//Log_ESM2500", true)),
      m_pLink(std::make_unique<CRs232_Synchrone_2>(options.link)),
      m_decoder(*m_pTraceLog),
      m_pResp(resp) {
    // A period given in the options wins; otherwise it comes from the configuration file, and a
    // remark from reading it goes to the trace.
    if (options.pollPeriod) {
        m_nPollPeriod = *options.pollPeriod;
    } else {
        const WaitSetting period =
            ReadWaitSetting("BankNote_Dispenser", "Wait_TimeOut", kDefaultPollPeriod, cash::kConfigurationFile);
        if (!period.note.empty()) Trace(period.note);
        m_nPollPeriod = period.wait;
    }
    // The checks are verified unless the setting is 0, in which case ReadDataBlock decodes a block
    // despite a mismatch.
    m_bVerifyReceivedChecks = ReadPrivateProfileInt("Rororoduz", "VerifyReceivedChecks", 1, cash::kSettingsFile) != 0;
}

CESM2500::~CESM2500() {
    // Both threads use this object and must have ended before its members go. The reader looks at
    // its stop event only between two exchanges, so the join can last as long as a running read.
    m_readerStop.Set();
    m_eventThreadStop.Set();
    if (m_readerThread.joinable()) m_readerThread.join();
    if (m_eventThread.joinable()) m_eventThread.join();
}

void CESM2500::Trace(std::string_view text, std::source_location where) {
    m_pTraceLog->Write(text, where.file_name(), static_cast<int>(where.line()));
}

bool CESM2500::Start(std::int32_t port, std::uint32_t baudRate) {
    // A joinable reader marks the driver as started. A failed OpenPort below leaves no thread, so
    // Start may be tried again.
    if (m_readerThread.joinable()) {
        Trace("Start - already started");
        return false;
    }
    DCB dcb;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = baudRate;
    dcb.ByteSize = 8;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = ONESTOPBIT;
    m_pLink->SetPortSettings(&dcb, port);
    if (!m_pLink->OpenPort()) return false;
    m_readerThread = std::thread([this] { ReaderThread(); });
    m_eventThread = std::thread([this] { EventThread(); });
    return true;
}

// ---- commands

std::optional<CESM2500::Slot> CESM2500::SlotOf(std::uint16_t code) {
    // Several threads can wait on different events because each command code has its own slot.
    // SendCommand and TreatDataBlok dereference the result unchecked, so a new command needs its
    // case here first.
    switch (code) {
        case 0x02:
            return kHopperSetting;
        case 0x06:
            return kParameterSetting;
        case 0x07:
            return kInit;
        case 0x0C:
            return kStatus;
        case 0x0D:
            return kVersion;
        case 0x0E:
            return kHopperId;
        case 0x20:
            return kOpenAcceptor;
        case 0x21:
            return kCloseAcceptor;
        case 0x30:
            return kTransactionControl;
        case 0x31:
            return kCancelPay;
        case 0x32:
            return kPrepareRefund;
        case 0x33:
            return kReleaseRefund;
        case 0x40:
            return kCollection;
        default:
            return std::nullopt;
    }
}

// A commandWait in the options replaces the individual waits of all commands.
ms CESM2500::WaitFor(ms own) const { return m_options.commandWait.value_or(own); }

CHSCommandOutcome CESM2500::SendCommand(std::uint16_t code, std::uint8_t parameter,
                                        std::span<const std::uint8_t> payload, std::uint32_t answerType, ms wait) {
    // Refused without touching the line. The reader keeps polling meanwhile, and a block that
    // brings another state lets commands through again.
    if (m_nState == 3) return {EDriverStatus::Disconnected, std::nullopt};
    // One command at a time: the send buffer, the pending flags and the disconnect event serve a
    // single waiter.
    std::lock_guard command(m_csCommand);
    // Set before the frame is handed over, since the reader signals an answer or a disconnection
    // only while this flag is on.
    m_bCommandPending = true;
    // Code 0x30 stands for two commands, and the answer does not go by the code alone; this flag
    // tells the decoder which of them was sent.
    if (code == 0x30) m_bEncashPending = answerType == CHS_EVENT_ENCASH_TO_COINBOX;
    {
        std::lock_guard send(m_sendLock);
        const auto frame = esm2500::CommandFrame(code, parameter, payload);
        m_SendBuffer.fill(0);
        // A frame longer than the buffer is cut to its size.
        m_nFrameLength = std::min(frame.size(), m_SendBuffer.size());
        std::copy_n(frame.begin(), m_nFrameLength, m_SendBuffer.begin());
    }
    platform::Event& answer = m_answerEvents[*SlotOf(code)];
    // A late answer of an earlier command must not end this one.
    answer.Reset();
    m_disconnectEvent.Reset();
    // Comes last, when buffer and events are ready, because the reader may send the frame at once.
    m_sendRequest.Set();
    platform::Event* waits[] = {&answer, &m_disconnectEvent};
    const auto waited = platform::WaitForMultiple(waits, false, wait);
    const bool answered = waited.status == platform::WaitStatus::Signalled && waited.index == 0;
    CHSCommandOutcome outcome;
    if (answered) {
        CHSEvent record;
        record.type = answerType;
        // The reader stored the record before it set the event, so the table already holds this
        // command's answer.
        GetCHSEventAnswer(answerType, &record);
        outcome = CHSCommandOutcome::Of(record);
    } else {
        Trace(code == 0x32 ? "CHS_EVENT_PREPARE_REFUND Failed Push"
                           : (code == 0x40 ? "CHS_EVENT_COLLECTION Push" : "Push"));
        CHSEvent failed;
        failed.type = answerType;
        failed.result = E_RESULT_NO_ANSWER;
        // Overwrites the entry of this type, so that a later GetCHSEventAnswer finds the failure
        // and not the answer of an earlier command.
        StoreAnswer(failed);
        outcome.status = IsDisconnected() ? EDriverStatus::Disconnected : EDriverStatus::TimedOut;
    }
    m_bCommandPending = false;
    return outcome;
}

CHSCommandOutcome CESM2500::SendHopperSetting(CHSHopperSetting setting) {
    const auto payload = esm2500::HopperSettingPayload(setting.words, platform::LocalTimeNow());
    return SendCommand(0x02, 0, payload, CHS_EVENT_HOPPER_SETTING, WaitFor(ms(30000)));
}

CHSCommandOutcome CESM2500::SendParameterSetting(std::uint8_t oneDollarLimit, std::uint8_t fiftyCentLimit,
                                                 std::uint8_t oneDollarRefundLimit, std::uint8_t fiftyCentRefundLimit,
                                                 std::uint8_t fullCollection) {
    const auto payload = esm2500::ParameterPayload(oneDollarLimit, fiftyCentLimit, oneDollarRefundLimit,
                                                   fiftyCentRefundLimit, fullCollection);
    return SendCommand(0x06, 0, payload, CHS_EVENT_SET_PARAMETER, WaitFor(ms(10000)));
}

CHSCommandOutcome CESM2500::SendInit(std::int32_t mode) {
    // The mode travels in the upper four bits of the parameter: mode 1 is sent as 0x10. The cast
    // keeps the low byte, so only modes 0 to 15 remain distinct.
    return SendCommand(0x07, static_cast<std::uint8_t>(mode << 4), {}, CHS_EVENT_INIT, WaitFor(ms(60000)));
}

CHSCommandOutcome CESM2500::SendStatus() { return SendCommand(0x0C, 0, {}, CHS_EVENT_STUTAS, WaitFor(ms(10000))); }

CHSCommandOutcome CESM2500::SendGetVersionNumber() {
    const std::uint8_t payload[] = {0x02, 0x00};
    return SendCommand(0x0D, 0, payload, CHS_EVENT_GET_VERSION_NUMBER, WaitFor(ms(10000)));
}

CHSCommandOutcome CESM2500::SendGetHopperID(std::uint16_t hopper) {
    const std::uint16_t words[] = {hopper};
    return SendCommand(0x0E, 0, esm2500::WordsPayload(words), E_GET_HOPPER_ID, WaitFor(ms(30000)));
}

CHSCommandOutcome CESM2500::SendOpenAccepter() {
    return SendCommand(0x20, 0, {}, CHS_EVENT_OPEN_ACCEPTER, WaitFor(ms(30000)));
}

CHSCommandOutcome CESM2500::SendCloseAccepter() {
    return SendCommand(0x21, 0, {}, CHS_EVENT_CLOSE_ACCEPTER, WaitFor(ms(60000)));
}

CHSCommandOutcome CESM2500::SendTransactionControl(std::uint8_t flag) {
    return SendCommand(0x30, flag, {}, CHS_EVENT_TRANSACTION_CONTROL, WaitFor(ms(30000)));
}

CHSCommandOutcome CESM2500::SendEncashToCoinbox() {
    // The same frame as SendTransactionControl(0). Only the answer type differs, which sets
    // m_bEncashPending in SendCommand.
    return SendCommand(0x30, 0, {}, CHS_EVENT_ENCASH_TO_COINBOX, WaitFor(ms(30000)));
}

CHSCommandOutcome CESM2500::SendCancelPay() {
    return SendCommand(0x31, 0, {}, CHS_EVENT_CANCEL_PAY, WaitFor(ms(60000)));
}

CHSCommandOutcome CESM2500::SendPrepareRefund(std::uint16_t firstTypeCount, std::uint16_t secondTypeCount) {
    const std::uint16_t words[] = {firstTypeCount, secondTypeCount};
    return SendCommand(0x32, 0, esm2500::WordsPayload(words, 4), CHS_EVENT_PREPARE_REFUND, WaitFor(ms(60000)));
}

CHSCommandOutcome CESM2500::SendReleaseRefund() {
    return SendCommand(0x33, 0, {}, CHS_EVENT_RELEASE_REFUND, WaitFor(ms(60000)));
}

CHSCommandOutcome CESM2500::SendCollection(std::uint16_t count0, std::uint16_t count1, std::uint16_t count2,
                                           std::uint16_t count3) {
    const std::uint16_t words[] = {count0, count1, count2, count3};
    // The longest wait of all commands, five minutes.
    return SendCommand(0x40, 0, esm2500::WordsPayload(words), CHS_EVENT_COLLECTION, WaitFor(ms(300000)));
}

// ---- answers and accessors

void CESM2500::StoreAnswer(const CHSEvent& event) {
    std::lock_guard lock(m_answerLock);
    // Each type keeps its latest answer only.
    m_AnswerTable[event.type] = event;
}

void CESM2500::GetCHSEventAnswer(std::uint32_t type, CHSEvent* out) {
    Trace("GetCHSEventAnswer Start");
    {
        std::lock_guard lock(m_answerLock);
        const auto it = m_AnswerTable.find(type);
        if (it != m_AnswerTable.end()) {
            Trace(platform::Format("Found Type:[%02x]", type));
            // When the type is not found the caller's record stays as it was, so it should be
            // filled in beforehand, as SendCommand does with the type.
            if (out) *out = it->second;
        } else {
            Trace(platform::Format("No Found Type:[%02x]", type));
        }
    }
    Trace("GetCHSEventAnswer End");
}

void CESM2500::GetCoinOutputInfo(CHSCoinOutputInfo* out) {
    if (!out) return;
    // The decoder changes these counts on the reader thread under the same lock.
    std::lock_guard lock(m_dataLock);
    const auto& counts = m_decoder.CoinOutput();
    out->count[0] = counts[0];
    out->count[1] = counts[1];
}

void CESM2500::GetMachineInfo(std::uint32_t* out) {
    if (!out) return;
    std::lock_guard lock(m_dataLock);
    // Copies the first four report bytes as they lie, so the number's value depends on the
    // machine's byte order.
    std::memcpy(out, m_decoder.ErrorReport().data(), 4);
}

const std::uint8_t* CESM2500::GetVersionNumber() {
    std::lock_guard lock(m_dataLock);
    // The pointer returned leads into this member, which the next call overwrites; callers should
    // take the bytes out before that.
    m_versionCopy = m_decoder.Version();
    return m_versionCopy.data();
}

bool CESM2500::IsMachineOk() {
    std::lock_guard lock(m_dataLock);
    return m_decoder.MachineOk();
}

bool CESM2500::IsDisconnected() { return m_nState == 3; }

// ---- event thread

void CESM2500::EventThread() {
    platform::Event* waits[] = {&m_eventThreadStop, &m_eventQueued};
    for (;;) {
        const auto outcome = platform::WaitForMultiple(waits, false);
        if (outcome.status != platform::WaitStatus::Signalled || outcome.index == 0) return;
        // Empties the whole queue for one signal, since several events may have been queued before
        // this thread woke. The stop event is looked at again only afterwards.
        for (;;) {
            CHSEvent event;
            {
                std::lock_guard lock(m_queueLock);
                if (m_EventQueue.empty()) break;
                event = m_EventQueue.front();
                m_EventQueue.pop_front();
            }
            Trace(platform::Format("Event[%d]EventResult[%d]", event.type, event.result));
            // Called with the queue unlocked and away from the reader thread. On the reader
            // thread, a handler that sent a command would wait for an answer that nobody could
            // read.
            if (m_pResp) m_pResp->OnCHSResponse(&event);
        }
    }
}

// ---- reader thread: the only user of the port

void CESM2500::ReaderThread() {
    platform::Event* waits[] = {&m_readerStop, &m_sendRequest};
    for (;;) {
        // The poll period is the timeout of this wait, so a command is sent without waiting for
        // the next poll.
        const auto outcome = platform::WaitForMultiple(waits, false, m_nPollPeriod);
        if (outcome.status == platform::WaitStatus::Signalled && outcome.index == 0) return;
        if (outcome.status == platform::WaitStatus::Signalled) {
            std::array<std::uint8_t, kBufferSize> frame;
            std::size_t length = 0;
            {
                std::lock_guard send(m_sendLock);
                // Copied out so that the lock is not held during the slow serial exchange.
                frame = m_SendBuffer;
                length = m_nFrameLength;
            }
            WriteFrame(std::span(frame).first(length), true);
        } else {
            // Polls also fetch the answers of commands: an acknowledged command ends its own
            // exchange in ReadAnswer, and its data block is then read in a later one.
            WriteFrame(esm2500::PollFrame(), false);
        }
    }
}

void CESM2500::WriteFrame(std::span<const std::uint8_t> frame, bool trace) {
    m_pLink->GetHandle()->Purge(true, false);
    // After a failed write no answer is awaited.
    if (!m_pLink->WritePort(frame, trace)) return Disconnected();
    ReadAnswer();
}

void CESM2500::Disconnected() {
    // Holds until a short status or a decoded block sets another state.
    m_nState = 3;
    if (m_bCommandPending) {
        Trace("Disconnect");
        // Wakes SendCommand at once; without it the caller would sit out the full wait, up to
        // minutes.
        m_disconnectEvent.Set();
    }
}

bool CESM2500::Receive(std::size_t offset, std::size_t count) {
    // A request that does not fit is refused before anything is read, and the caller treats it
    // like a lost line.
    if (offset + count > m_ReceiveBuffer.size()) return false;
    std::uint32_t read = 0;
    return m_pLink->ReadPort(std::span(m_ReceiveBuffer).subspan(offset), &read, static_cast<std::uint32_t>(count),
                             false) &&
           read == count;
}

std::optional<std::uint8_t> CESM2500::ReceiveByte() {
    std::uint8_t byte = 0;
    std::uint32_t read = 0;
    if (!m_pLink->ReadPort(std::span(&byte, 1), &read, 1, false) || read != 1) return std::nullopt;
    return byte;
}

bool CESM2500::SendControlByte(std::uint8_t byte) {
    m_pLink->GetHandle()->Purge(true, false);
    const std::uint8_t bytes[] = {byte};
    return m_pLink->WritePort(bytes, false);
}

void CESM2500::ReadAnswer() {
    const auto first = ReceiveByte();
    // Silence after a frame or poll is taken as a disconnection.
    if (!first) return Disconnected();
    switch (*first) {
        case esm2500::kEot:
            Trace("End of message..");
            break;
        case esm2500::kAck: {
            // Completes the handshake of a command. This only confirms that the frame arrived; the
            // command's result comes as a data block.
            if (!SendControlByte(esm2500::kEot)) {
                Trace("Send EOT FAiled");
                break;
            }
            const auto eot = ReceiveByte();
            if (!eot) {
                Trace("No Data Read");
                Disconnected();
            } else {
                Trace(*eot == esm2500::kEot ? "Receive EOT" : "Com Error");
            }
            break;
        }
        case esm2500::kNak:
            Trace("NAK receive, Do retry");
            break;
        case esm2500::kEnq: {
            const auto header = ReceiveByte();
            if (!header) return Disconnected();
            m_ReceiveBuffer.fill(0);
            m_ReceiveBuffer[0] = esm2500::kEnq;
            m_ReceiveBuffer[1] = *header;
            // Bits 4 to 6 of the header give the kind of block: 0x41 gives 4, a data block, and
            // 0xC1 does too, as the top bit is masked off.
            switch ((*header >> 4) & 7) {
                case 1:  // short status
                    if (!Receive(2, 3)) return Disconnected();
                    // The three bytes just read are taken off the line but not passed on; the
                    // state comes from the flags the decoder already holds.
                    m_nState = m_decoder.StateFromFlags();
                    break;
                case 4:
                    ReadDataBlock();
                    break;
                case 5:
                    ReadLongBlock();
                    break;
                default:
                    break;
            }
            break;
        }
        default:
            break;
    }
}

void CESM2500::ReadDataBlock() {
    if (!Receive(2, 2)) return Disconnected();
    // L is unsigned: at most 255 + 1 bytes follow, well inside the buffer.
    const std::size_t length = m_ReceiveBuffer[3];
    if (!Receive(kHeader, length + 1)) return Disconnected();
    // With L = 10, eleven bytes follow and the frame has 15: four of header, nine of data, then P
    // and X.
    const std::size_t frameLength = kHeader + length + 1;
    const auto frame = std::span(m_ReceiveBuffer).first(frameLength);
    // With L = 0 only one byte follows, which leaves no room for both P and X.
    if (length < 1 || !esm2500::ChecksMatch(frame)) {
        // The range leaves out the leading 05 and the final P and X: for a frame of 15 bytes it
        // covers indexes 1 to 12.
        const esm2500::FrameChecks computed = esm2500::ComputeChecks(frame.subspan(1, frameLength - 3));
        const std::uint32_t count = ++m_ulChecksMismatches;
        Trace(platform::Format("TreatDataBlok - wrong P or X (%u): got P %02X X %02X, computed P %02X X %02X, %s: %s",
                               count, frame[frameLength - 2], frame[frameLength - 1], computed.parity, computed.xorSum,
                               m_bVerifyReceivedChecks ? "dropped" : "decoded", CRs232Link::HexLine(frame)));
        // A dropped block is not acknowledged and wakes nobody, so a waiting command goes on
        // waiting.
        if (m_bVerifyReceivedChecks) return;
    }
    TreatDataBlok(frameLength);
}

void CESM2500::ReadLongBlock() {
    if (!Receive(2, 3)) return Disconnected();
    // The length is 16 bits, low byte first: 0x10 then 0x02 gives 528.
    std::size_t left = m_ReceiveBuffer[3] | (std::size_t{m_ReceiveBuffer[4]} << 8);
    // Dropped: neither decoded nor acknowledged; a block longer than the
    // buffer is drained a buffer at a time.
    constexpr std::size_t kRoom = kBufferSize - 5;
    while (left > 0) {
        const std::size_t chunk = std::min(left, kRoom);
        // Each piece lands in the same place, as the content is not kept. It has to be read all
        // the same, or the rest would be taken for the start of the next answer.
        if (!Receive(5, chunk)) return Disconnected();
        left -= chunk;
    }
}

void CESM2500::TreatDataBlok(std::size_t frameLength) {
    Trace("TreatDataBlok");
    // The header and the two check bytes are not data. The test keeps the unsigned subtraction
    // from wrapping for a frame of 5 bytes, which can get here when the checks are not enforced.
    const std::size_t dataLength = frameLength > kHeader + 2 ? frameLength - kHeader - 2 : 0;
    esm2500::DecodeOutcome decoded;
    {
        std::lock_guard lock(m_dataLock);
        decoded = m_decoder.Decode(std::span(m_ReceiveBuffer).subspan(kHeader, dataLength), m_bEncashPending);
    }
    // The flag lasts until the decoder has used it, so unrelated blocks arriving first do not lose
    // it.
    if (decoded.encashConsumed) m_bEncashPending = false;
    if (decoded.state) m_nState = *decoded.state;
    switch (decoded.action) {
        case esm2500::DecodeOutcome::Action::Ignore:
            return;
        case esm2500::DecodeOutcome::Action::Queue: {
            std::lock_guard lock(m_queueLock);
            // State changes answer no command, so they go to the event thread and touch neither
            // the answer table nor the answer events.
            m_EventQueue.push_back(decoded.event);
        }
            m_eventQueued.Set();
            Trace("E_MACHINE_STATE_CHANGE END");
            return;
        case esm2500::DecodeOutcome::Action::Store:
            break;
    }
    // Must come before the event is set, because the woken SendCommand reads the table straight
    // away.
    StoreAnswer(decoded.event);
    if (decoded.acknowledge) Acknowledge();
    // Signals the slot of the code that was decoded. A late answer to another command sets that
    // command's event and does not wake the present waiter.
    if (m_bCommandPending) m_answerEvents[*SlotOf(decoded.code)].Set();
}

bool CESM2500::Acknowledge() {
    if (!SendControlByte(esm2500::kAck)) {
        Disconnected();
        return false;
    }
    // Clears the received block, so this may run only after decoding; the event stored by the
    // caller is a separate record.
    m_ReceiveBuffer.fill(0);
    // Only silence is a failure here; the value of the byte is not compared.
    if (!ReceiveByte()) {
        Disconnected();
        return false;
    }
    Trace("Receive EOT");
    return true;
}
