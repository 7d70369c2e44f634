/*
 * Drives a banknote dispenser over a serial line, one command at a time. Run hands a frame to the
 * link thread, which does the ENQ and ACK handshake, and then sleeps until the reader thread has
 * matched a reply, seen a NAK, or the wait is over. The reader thread also acknowledges frames,
 * fills the shared result record and raises box events to the owner. m_busy gates the line:
 * queueing a frame sets it, and a reply or a failure clears it. Start has to open the port and
 * launch the threads before commands can be answered.
 */
#include "rororoduz/src/bna_f56/CBNA_F56.h"

#include <algorithm>
#include <cstring>

#include "platform/Format.h"
#include "platform/Pause.h"
#include "rororoduz/src/bna_f56/F56Frame.h"
#include "rororoduz/src/IRororoduzDriverOwner.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "Services/Inta/CashSettingsFile.h"

namespace {

using std::chrono::milliseconds;

constexpr const char* kParameterFile = cash::kSettingsFile;
constexpr const char* kCassetteFile = cash::kSettingsFile;
constexpr std::uint32_t kKindInit = 1;
constexpr std::uint32_t kKindCount = 2;
constexpr std::uint32_t kKindPoll = 4;
constexpr std::uint32_t kKindEjectBack = 5;
constexpr std::uint32_t kKindCassetteData = 6;

// ParseReply passes in the kind already in the record, so a reply to a command not listed here
// leaves that kind as it was.
std::uint32_t KindOf(std::uint8_t command, std::uint32_t unchanged) {
    switch (command) {
        case kF56Init:
            return kKindInit;
        case kF56BillCount:
        case kF56BillCountBack:
        case kF56BillReject:
            return kKindCount;
        case kF56Poll:
            return kKindPoll;
        case kF56EjectBack:
            return kKindEjectBack;
        case kF56CassetteData:
            return kKindCassetteData;
        case 0xD1:
            return 7;
        case 0xD2:
            return 8;
        case 0xD4:
            return 9;
        default:
            return unchanged;
    }
}

}  // namespace

CBNA_F56::CBNA_F56(IBNDispenserResp* owner) : CBNA_F56(owner, Options{}) {}

CBNA_F56::CBNA_F56(IBNDispenserResp* owner, Options options)
    : m_options(options), m_pOwner(owner), m_pTraceLog(std::make_unique<CDebugTracelog>("D://KIV//log//F56", true)) {
    // A missing key reads as 1, so received frames are checked unless the setting is explicitly 0.
    m_bVerifyReceivedChecks = ReadPrivateProfileInt("Rororoduz", "VerifyReceivedChecks", 1, kParameterFile) != 0;
    const WaitSetting ejectBack = ReadWaitSetting("Rororoduz", "Wait_SendEjectBack", 20000, kParameterFile);
    m_ejectBackWait = ejectBack.wait;
    if (!ejectBack.note.empty()) Trace(ejectBack.note);
    LoadCassetteConfiguration();
}

// The order of the joins matters. A poll still under way needs the link thread to send and the
// reader to take the answer, so the poll thread ends first; the link thread in turn waits for ACKs
// that the reader signals. The port is closed last, when no thread uses it. Joining the poll
// thread can take as long as its current command.
CBNA_F56::~CBNA_F56() {
    m_downloadStop.Set();
    if (m_downloadThread.joinable()) m_downloadThread.join();
    m_pollStop.Set();
    if (m_pollThread.joinable()) m_pollThread.join();
    m_linkStop.Set();
    if (m_linkThread.joinable()) m_linkThread.join();
    m_readerStop = true;
    // Cuts short the pause between two attempts to reopen the port; the stop flag is set first so
    // that the woken reader sees it.
    m_readerWake.Set();
    if (m_readerThread.joinable()) m_readerThread.join();
    if (m_pLink) m_pLink->Close();
}

void CBNA_F56::Trace(std::string_view text, std::source_location where) {
    m_pTraceLog->Write(text, where.file_name(), static_cast<int>(where.line()));
}

// Two lookups per cassette: the face value first, then the note's measures in the section named
// after it. A face value of 20 for cassette 1 reads section BnakNote_20, spelled exactly so.
// Missing keys read as 0, and a denomination setting above 0 becomes 1.
void CBNA_F56::LoadCassetteConfiguration() {
    for (int n = 1; n <= 2; ++n) {
        F56CassetteConfig& c = m_cassettes.cassette[n - 1];
        const int face = ReadPrivateProfileInt("BankNote_Dispenser", platform::Format("Cassette_FacialValue_%d", n), 0,
                                               kCassetteFile);
        c.FacialValue = static_cast<std::uint16_t>(face);
        const std::string section = platform::Format("BnakNote_%d", face);
        auto value = [&](const char* key) { return ReadPrivateProfileInt(section, key, 0, kCassetteFile); };
        c.Length_H = static_cast<std::uint16_t>(value("Length_H"));
        c.Length_L = static_cast<std::uint16_t>(value("Length_L"));
        c.Thickness = static_cast<std::uint8_t>(value("Thickness"));
        c.DenominationA = value("DenominationA") > 0 ? 1 : 0;
        c.DenominationB = value("DenominationB") > 0 ? 1 : 0;
        c.DenominationC = value("DenominationC") > 0 ? 1 : 0;
        c.DenominationD = value("DenominationD") > 0 ? 1 : 0;
    }
}

// False has two meanings. After a refused second start or a port that did not open, nothing was
// launched, and a failed open may be tried again. When just the first poll went unanswered, the
// threads are running all the same and a further Start is refused.
bool CBNA_F56::Start(std::int32_t port, std::uint32_t baudRate, std::uint8_t cassette0Present,
                     std::uint8_t cassette1Present, std::uint8_t trashBoxPresent) {
    if (m_readerThread.joinable()) {
        Trace("Start - already started");
        return false;
    }
    // Reduced to 0 or 1 because ParseReply compares these with the reported state and raises an
    // event on a difference. They are set before the first poll so that boxes already known to be
    // present cause no insertion event.
    m_presence = {static_cast<std::uint8_t>(cassette0Present ? 1 : 0),
                  static_cast<std::uint8_t>(cassette1Present ? 1 : 0),
                  static_cast<std::uint8_t>(trashBoxPresent ? 1 : 0)};
    m_pLink = std::make_unique<CRs232_Asynchrone2>(m_options.link);
    m_port = port;
    m_baudRate = baudRate;
    if (!OpenLink()) {
        Trace(platform::Format("Start - OpenPort COM%d failed", port));
        return false;
    }
    m_busy = 0;
    // Link and reader threads must both run before the first poll, which needs one to send and the
    // other to receive. The periodic polling starts after it.
    m_linkThread = std::thread(&CBNA_F56::LinkThread, this);
    m_readerThread = std::thread(&CBNA_F56::ReaderThread, this);
    std::this_thread::sleep_for(m_options.startPause);
    const bool polled = SendPoll();
    m_pollThread = std::thread(&CBNA_F56::PollThread, this);
    m_downloadThread = std::thread(&CBNA_F56::DownloadThread, this);
    return polled;
}

// Used by Start and by the reader after a hang-up, so both open the port with the same settings.
bool CBNA_F56::OpenLink() {
    DCB dcb{};
    dcb.DCBlength = sizeof(DCB);
    dcb.BaudRate = m_baudRate;
    dcb.ByteSize = 8;
    dcb.Parity = EVENPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = 1;
    // In a DCB this turns the parity check off although a parity bit is configured; damaged frames
    // are left to the CRC check in ReceiveFrame.
    dcb.fParity = 0;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    // The zeroed DCB leaves XON/XOFF flow control off, so these byte values can occur as data
    // inside a binary frame.
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    m_pLink->SetPortSettings(&dcb, m_port);
    if (!m_pLink->OpenPort()) return false;
    // The port's event mask has no counterpart here: the reader waits in poll().
    m_pLink->SetTimeouts(COMMTIMEOUTS{MAXDWORD, 0, 0, 0, 20000});
    return true;
}

// A replyWait option replaces the command's own limit. Without it a poll waits 10000 ms and a bill
// count 30000 ms.
std::chrono::milliseconds CBNA_F56::WaitOf(std::chrono::milliseconds own) const {
    return m_options.replyWait.value_or(own);
}

// Records a failure found on this side of the line; an error the dispenser reports gets its code
// in ParseReply. The other fields keep what Run's clearing left in them.
void CBNA_F56::Fail(std::uint32_t kind, std::uint32_t errorCode) {
    std::lock_guard lock(m_resultLock);
    m_result.kind = kind;
    m_result.positive = 0;
    m_result.errorCode = errorCode;
}

bool CBNA_F56::QueueFrame(std::span<const std::uint8_t> frame) {
    // On a failed link just the commands Run marks with 1 pass, the poll and the eject back. An
    // ACK to one of them sets the link state back in ReaderThread, and the other commands are let
    // through again.
    if (m_linkState == kLinkFailed && m_pendingCode != 1) return false;
    for (int check = 0; check < 10; ++check) {
        // Declared anew on each pass because a failed exchange overwrites it with the current
        // value. Winning the exchange gives this caller the send area, which is filled before the
        // link thread is woken.
        std::int32_t clear = 0;
        if (m_busy.compare_exchange_strong(clear, 1)) {
            {
                std::lock_guard lock(m_sendLock);
                m_sendArea.assign(frame.begin(), frame.end());
            }
            m_sendRequest.Set();
            return true;
        }
    }
    return false;
}

// True means that a reply to this command arrived, even a negative one; whether the dispenser
// succeeded is in the positive field of the result record. A poll does not clear the record or
// store a failure in it, so an unanswered poll leaves the last command's outcome readable.
bool CBNA_F56::Run(const Frame& command, std::span<const std::uint8_t> data) {
    const bool poll = command.code == kF56Poll;
    std::unique_lock lock(m_csCommand, std::defer_lock);
    // Giving up here leaves the result record untouched. Commands with locked false skip this
    // mutex and are held back by m_busy alone.
    if (command.locked && !lock.try_lock_for(m_options.semaphoreWait)) return false;
    if (command.start) Trace(command.start);
    if (!poll) {
        std::lock_guard result(m_resultLock);
        m_result = F56CommandResult{};
    }
    // Waits out a frame still in progress, for at most 20 pauses, before reporting busy.
    for (int pause = 0; m_busy && pause < 20; ++pause) platform::Pause(m_options.busyPause, "F56 busy");
    if (m_busy) {
        if (!poll) Fail(command.kind, F56_ERROR_BUSY);
        if (command.busy) Trace(command.busy);
        return false;
    }
    // The events are cleared and the reply expected before the frame is queued. In another order a
    // quick answer would be dropped as unexpected, or an old signal would end the new wait.
    m_replyEvent.Reset();
    m_nakEvent.Reset();
    {
        std::lock_guard reply(m_replyLock);
        m_expectingReply = true;
        m_replyDelivered = false;
    }
    m_pendingCode = (poll || command.code == kF56EjectBack) ? 1u : command.code;
    m_inFlightCommand = command.code;
    bool nak = false;
    bool queued = QueueFrame(BuildF56Frame(data));
    if (queued) {
        // The index is tested below: 0 is the reply, 1 the NAK.
        platform::Event* events[] = {&m_replyEvent, &m_nakEvent};
        const platform::WaitOutcome outcome = platform::WaitForMultiple(events, false, command.wait);
        nak = outcome.status == platform::WaitStatus::Signalled && outcome.index == 1;
    }
    // The flag under the lock decides, not the outcome of the wait: a reply may be delivered just
    // as the time runs out and then still counts. Once m_expectingReply is false, the reader
    // discards whatever comes later.
    bool answered = false;
    {
        std::lock_guard reply(m_replyLock);
        m_expectingReply = false;
        answered = m_replyDelivered;
    }
    if (!answered) {
        // Nothing was queued, so m_busy belongs to another frame or is already clear and is left
        // alone. A NAK frees the line but keeps the link state, since the dispenser did respond;
        // silence marks the link as failed.
        if (!queued) {
            if (!poll) Fail(command.kind, F56_ERROR_NO_ANSWER);
        } else if (nak) {
            if (!poll) Fail(command.kind, F56_ERROR_NAK);
            m_busy = 0;
        } else {
            m_linkState = kLinkFailed;
            m_busy = 0;
            if (!poll) Fail(command.kind, F56_ERROR_NO_ANSWER);
            if (command.timeout) Trace(command.timeout);
        }
    }
    if (command.result) Trace(platform::Format(command.result, answered ? 1 : 0));
    return answered;
}

bool CBNA_F56::SendInitData(const CassetteInitRecord& cassettes, std::chrono::milliseconds wait, const char* busy) {
    for (int i = 0; i < 2; ++i) {
        const F56CassetteConfig& c = m_cassettes.cassette[i];
        // Packed fields go to the trace as copies, never as references.
        const auto high = c.Length_H;
        const auto low = c.Length_L;
        const auto thickness = c.Thickness;
        Trace(platform::Format("Cassette[%d]Length_H[%d]Length_L[%d]Thickness[%d]", i, high, low, thickness));
    }
    const F56CassetteConfig& c1 = cassettes.cassette[0];
    const F56CassetteConfig& c2 = cassettes.cassette[1];
    // The 13 bytes are a zero, four length pairs and four thicknesses, with the last two places of
    // each group zero. Length fields are wider than a byte and keep their low 8 bits, so 300 would
    // go out as 44; configured values have to stay within 0 to 255.
    const std::uint8_t parameters[] = {0x00,
                                       static_cast<std::uint8_t>(c1.Length_H),
                                       static_cast<std::uint8_t>(c1.Length_L),
                                       static_cast<std::uint8_t>(c2.Length_H),
                                       static_cast<std::uint8_t>(c2.Length_L),
                                       0,
                                       0,
                                       0,
                                       0,
                                       c1.Thickness,
                                       c2.Thickness,
                                       0,
                                       0};
    const Frame command{kF56Init,
                        kKindInit,
                        wait,
                        true,
                        "Start Send Init",
                        busy,
                        "Failed to Send Init DisConnected",
                        "SendInit Result [%d]"};
    return Run(command, F56CommandData(kF56Init, parameters));
}

bool CBNA_F56::SendInit() { return SendInitData(m_cassettes, WaitOf(milliseconds(30000)), "Failed to Send Init"); }

bool CBNA_F56::SendInitWithCassettes(const CassetteInitRecord* cassettes) {
    if (!cassettes) return false;
    return SendInitData(*cassettes, WaitOf(milliseconds(10000)), "Send Init Failed");
}

bool CBNA_F56::SendBillCount(int count1, int count2, int dispenseRetry1, int dispenseRetry2, int pickRetry1,
                             int pickRetry2) {
    const Frame command{kF56BillCount,
                        kKindCount,
                        WaitOf(milliseconds(30000)),
                        true,
                        "Start Send BillCount",
                        "Send BillCount Failed",
                        "Send BillCount Failed - Disconnect",
                        "SendBillCount Result [%d]"};
    return Run(command,
               F56CountData(kF56BillCount, count1, count2, dispenseRetry1, dispenseRetry2, pickRetry1, pickRetry2));
}

bool CBNA_F56::SendBillCountBack(int count1, int count2, int dispenseRetry1, int dispenseRetry2, int pickRetry1,
                                 int pickRetry2) {
    const Frame command{kF56BillCountBack,
                        kKindCount,
                        WaitOf(milliseconds(30000)),
                        false,
                        "Start Send SendBillCountBack",
                        "Send BillCount Failed",
                        "Send SendBillCountBack Failed - Disconnect",
                        "SendBillCountBack Result [%d]"};
    return Run(command,
               F56CountData(kF56BillCountBack, count1, count2, dispenseRetry1, dispenseRetry2, pickRetry1, pickRetry2));
}

// The flag is cleared first and set when no reply came; a negative reply does not set it. This
// command is sent even while the link is marked failed, see QueueFrame.
bool CBNA_F56::SendEjectBack() {
    m_ejectBackFailed = 0;
    const Frame command{kF56EjectBack, kKindEjectBack, WaitOf(m_ejectBackWait),    true, "Start SendEjectBack",
                        nullptr,       nullptr,        "SendEjectBack Result [%d]"};
    const std::uint8_t parameters[] = {0xF0};
    const bool answered = Run(command, F56CommandData(kF56EjectBack, parameters));
    if (!answered) m_ejectBackFailed = 1;
    return answered;
}

bool CBNA_F56::SendBillReject(int count1, int count2) {
    const Frame command{kF56BillReject, kKindCount, WaitOf(milliseconds(20000)), true, "Start SendBillReject",
                        nullptr,        nullptr,    "SendBillReject Result [%d]"};
    return Run(command, F56RejectData(count1, count2));
}

bool CBNA_F56::SendPoll() {
    const Frame command{kF56Poll, kKindPoll, WaitOf(milliseconds(10000)), true, "Start Send Poll",
                        nullptr,  nullptr,   "SendPoll Result [%d]"};
    return Run(command, F56PollData());
}

bool CBNA_F56::SendCassetteDataRequest(std::uint8_t selector) {
    const Frame command{kF56CassetteData, kKindCassetteData, WaitOf(milliseconds(30000)), false};
    const std::uint8_t parameters[] = {selector};
    return Run(command, F56CommandData(kF56CassetteData, parameters));
}

// Both return values are dropped. The init runs last, so the record normally ends up with its
// outcome and not that of the zero count.
void CBNA_F56::Reinitialize() {
    SendBillCount(0, 0, 0, 0, 0, 0);
    SendInit();
}

void CBNA_F56::GetCommandResult(F56CommandResult* out) {
    if (!out) return;
    std::lock_guard lock(m_resultLock);
    *out = m_result;
}

std::array<F56Reply::CassetteData, 4> CBNA_F56::GetCassetteData() {
    std::lock_guard lock(m_resultLock);
    return m_cassetteData;
}

// Taken from the shared record, which Run clears at the start of a command other than a poll, so
// the numbers are those of the last decoded reply since then.
std::string CBNA_F56::GetVersion() {
    std::lock_guard lock(m_resultLock);
    return platform::Format("%d.%d", m_result.versionMajor, m_result.versionMinor);
}

void CBNA_F56::GetCassetteDenominations(int cassette, std::uint8_t* a, std::uint8_t* b, std::uint8_t* c,
                                        std::uint8_t* d) {
    const F56CassetteConfig& config = CassetteConfig(cassette);
    if (a) *a = config.DenominationA;
    if (b) *b = config.DenominationB;
    if (c) *c = config.DenominationC;
    if (d) *d = config.DenominationD;
}

bool CBNA_F56::WriteTraced(std::span<const std::uint8_t> bytes, const char* title) {
    Trace(title + CRs232Link::HexLine(bytes));
    return m_pLink->WritePort(bytes) != 0;
}

// Sends one queued frame per request: DLE ENQ, wait for ACK, the frame, wait for ACK or NAK. Each
// failure marks the link failed and clears m_busy, because a gate left set would block the
// commands that follow.
void CBNA_F56::LinkThread() {
    static constexpr std::uint8_t kEnq[] = {kF56Dle, kF56Enq};
    platform::Event* events[] = {&m_linkStop, &m_sendRequest};
    while (true) {
        const platform::WaitOutcome outcome = platform::WaitForMultiple(events, false);
        if (outcome.status != platform::WaitStatus::Signalled || outcome.index == 0) return;
        // An ACK left over from earlier traffic must not pass as the answer to this ENQ.
        m_ackEvent.Reset();
        if (!WriteTraced(kEnq, "Write Bytes: ")) {
            Trace("Send ENQ Failed");
            m_linkState = kLinkFailed;
            m_busy = 0;
            continue;
        }
        if (m_ackEvent.Wait(m_options.ackWait) != platform::WaitStatus::Signalled) {
            Trace("WaitForAck TimeOut");
            m_linkState = kLinkFailed;
            m_busy = 0;
            Trace("WaitForAck Failed");
            continue;
        }
        // The ACK to the ENQ is used up here; left set, it would count as the ACK to the frame.
        m_ackEvent.Reset();
        m_frameNak.Reset();
        std::vector<std::uint8_t> frame;
        {
            std::lock_guard lock(m_sendLock);
            // Copied so that the lock is not held during the slow port write.
            frame = m_sendArea;
        }
        if (!WriteTraced(frame, "Write Bytes: ")) {
            m_linkState = kLinkFailed;
            m_busy = 0;
            continue;
        }
        // The dispenser answers the frame with ACK or NAK; the command thread handles a NAK.
        platform::Event* answers[] = {&m_ackEvent, &m_frameNak};
        // After an ACK m_busy stays set: the reply is still to come, and ReceiveFrame or the
        // timeout in Run clears it.
        if (platform::WaitForMultiple(answers, false, m_options.ackWait).status != platform::WaitStatus::Signalled) {
            Trace("WaitForAck TimeOut");
            m_linkState = kLinkFailed;
            m_busy = 0;
        }
    }
}

// Bytes that HuntDle read ahead are older than those in the port, so they are handed out first. A
// read that brings nothing ends the call, and the count returned may then be short.
std::size_t CBNA_F56::ReadQuiet(std::uint8_t* out, std::size_t count) {
    std::size_t got = std::min(count, m_hunted.size());
    std::copy_n(m_hunted.begin(), got, out);
    m_hunted.erase(m_hunted.begin(), m_hunted.begin() + static_cast<std::ptrdiff_t>(got));
    while (got < count) {
        std::uint32_t read = 0;
        m_pLink->ReadPort({out + got, count - got}, static_cast<std::uint32_t>(count - got), &read);
        if (read == 0) break;
        got += read;
    }
    return got;
}

std::size_t CBNA_F56::ReadExactly(std::uint8_t* out, std::size_t count) {
    const std::size_t got = ReadQuiet(out, count);
    if (got) Trace("Read Bytes: " + CRs232Link::HexLine({out, got}));
    return got;
}

// Swallows an overlong frame, so that its contents are not searched for the start of another one.
// A count of 600 is taken in pieces of at most 256, for example 256, 256 and 88. The count
// includes the 4 bytes after the data, which the trace subtracts again, so it must be at least 4.
void CBNA_F56::Drain(std::size_t count) {
    std::array<std::uint8_t, 256> scratch{};
    std::size_t dropped = 0;
    while (dropped < count) {
        const std::size_t read = ReadQuiet(scratch.data(), std::min(scratch.size(), count - dropped));
        if (read == 0) break;
        dropped += read;
    }
    Trace(platform::Format("Frame of %u bytes announced: %u bytes dropped", static_cast<unsigned>(count - 4),
                           static_cast<unsigned>(dropped)));
}

// On true a DLE is at the front of m_hunted; on false the waiting bytes are used up. Stray bytes
// before it are counted and removed, so two of them followed by DLE STX add 2 to m_garbage and
// leave DLE STX. It asks for no more than is already waiting.
bool CBNA_F56::HuntDle() {
    for (;;) {
        const auto dle = std::find(m_hunted.begin(), m_hunted.end(), kF56Dle);
        m_garbage += static_cast<std::size_t>(dle - m_hunted.begin());
        m_hunted.erase(m_hunted.begin(), dle);
        if (m_garbage >= kGarbageTraceEvery) EndGarbageBurst();
        if (!m_hunted.empty()) return true;
        platform::SerialPort* port = m_pLink->GetHandle();
        const std::size_t waiting = port ? std::min(port->BytesWaiting(), m_receiveArea.size()) : 0;
        if (waiting == 0) return false;
        m_hunted.resize(waiting);
        std::uint32_t read = 0;
        m_pLink->ReadPort(m_hunted, static_cast<std::uint32_t>(waiting), &read);
        m_hunted.resize(read);
        if (read == 0) return false;
    }
}

// Turns a run of noise into one trace line. It is called when the line goes quiet, a valid control
// pair arrives, the count reaches its limit or the port hangs up.
void CBNA_F56::EndGarbageBurst() {
    if (m_garbage == 0) return;
    Trace(platform::Format("Bytes outside a frame dropped: %u", static_cast<unsigned>(m_garbage)));
    m_garbage = 0;
}

void CBNA_F56::ReopenAfterHangUp() {
    EndGarbageBurst();
    // Bytes from before the hang-up may be half a frame and must not be joined to what comes after
    // it.
    m_hunted.clear();
    Trace("Line hung up: link failed, port closed");
    m_linkState = kLinkFailed;
    m_busy = 0;
    m_pLink->Close();
    bool traced = false;
    while (!m_readerStop) {
        // A signal here comes from the destructor. Otherwise the pause has passed and the port is
        // tried again; the link stays marked failed until an ACK arrives.
        if (m_readerWake.Wait(m_options.reopenPause) == platform::WaitStatus::Signalled) return;
        if (OpenLink()) {
            Trace(platform::Format("Port COM%d reopened", m_port));
            return;
        }
        if (!traced) Trace(platform::Format("Port COM%d cannot be reopened yet", m_port));
        traced = true;
    }
}

void CBNA_F56::ReaderThread() {
    static constexpr std::uint8_t kAck[] = {kF56Dle, kF56Ack};
    while (!m_readerStop) {
        platform::SerialPort* port = m_pLink->GetHandle();
        if (!port) {
            ReopenAfterHangUp();
            continue;
        }
        // Bytes already read ahead no longer show up in the port, so waiting there while some are
        // left would delay a frame that has partly arrived.
        if (m_hunted.empty()) {
            const auto deadline = platform::SerialPort::Clock::now() + m_options.readerPass;
            if (!port->WaitForBytes(1, deadline)) {
                // The wait ends before its deadline only when the line failed.
                if (platform::SerialPort::Clock::now() < deadline)
                    ReopenAfterHangUp();
                else
                    EndGarbageBurst();
                continue;
            }
        }
        if (!HuntDle()) continue;
        m_receiveArea.fill(0);
        if (ReadQuiet(m_receiveArea.data(), 2) < 2) continue;
        const std::uint8_t code = m_receiveArea[1];
        if (code != kF56Stx && code != kF56Enq && code != kF56Ack && code != kF56Nak) {
            // A DLE of the noise: what follows it may start a frame.
            ++m_garbage;
            // The byte goes back because it may itself be a DLE. With DLE DLE STX the first is
            // counted as noise and the second pairs with STX on the next pass.
            m_hunted.insert(m_hunted.begin(), code);
            continue;
        }
        EndGarbageBurst();
        Trace("Read Bytes: " + CRs232Link::HexLine(std::span(m_receiveArea).first(2)));
        switch (code) {
            case kF56Stx:
                ReceiveFrame();
                break;
            case kF56Enq:
                WriteTraced(kAck, "Write bytes: ");
                break;
            case kF56Ack:
                m_linkState = kLinkAcknowledged;
                m_ackEvent.Set();
                break;
            case kF56Nak: {
                // Two events for two waiters: this one releases the link thread, and m_nakEvent
                // releases Run, provided a command still expects a reply.
                m_frameNak.Set();
                std::lock_guard lock(m_replyLock);
                if (m_expectingReply) m_nakEvent.Set();
                Trace("Receive Nak");
                break;
            }
            default:
                break;
        }
    }
}

void CBNA_F56::ReceiveFrame() {
    static constexpr std::uint8_t kAck[] = {kF56Dle, kF56Ack};
    if (ReadExactly(&m_receiveArea[2], 2) < 2) return;
    // High byte first: 0x00 0x14 announces 20 data bytes, and 24 are then read, since 4 more
    // follow the data. The limit is tested before any data goes into m_receiveArea.
    const std::size_t length = (std::size_t{m_receiveArea[2]} << 8) | m_receiveArea[3];
    if (length > kF56MaxData) {
        Drain(length + 4);
        return;
    }
    // The bytes go to the trace once the frame is whole: noise that looks like a frame costs one line.
    const std::size_t got = ReadQuiet(&m_receiveArea[4], length + 4);
    if (got < length + 4) {
        Trace(platform::Format("Frame cut short: %u of %u bytes after the length", static_cast<unsigned>(got),
                               static_cast<unsigned>(length + 4)));
        return;
    }
    const std::span<const std::uint8_t> frame = std::span(m_receiveArea).first(length + kF56FrameOverhead);
    if (!F56FrameIntact(frame)) {
        Trace(platform::Format("Frame of %u bytes with a wrong CRC or trailer", static_cast<unsigned>(length)) +
              std::string(m_bVerifyReceivedChecks ? ": not acknowledged" : ": taken, checks are off"));
        // A rejected frame ends nothing: the command goes on waiting until an intact reply comes
        // or its time is up.
        if (m_bVerifyReceivedChecks) return;
    }
    Trace("Read Bytes: " + CRs232Link::HexLine(frame.subspan(4)));
    WriteTraced(kAck, "Write bytes: ");
    const std::span<const std::uint8_t> data(&m_receiveArea[4], length);
    // Held until the reply is decoded, so Run cannot settle on a timeout halfway and finds a
    // complete record once m_replyDelivered is set.
    std::lock_guard lock(m_replyLock);
    // The command has already given up; its late reply frees the line but does not touch the
    // result record.
    if (!m_expectingReply) {
        m_busy = 0;
        return;
    }
    // The second data byte names the command being answered. On a mismatch m_busy stays set, as
    // the awaited reply may still come.
    if (data.size() < 2 || data[1] != m_inFlightCommand) {
        Trace(platform::Format("Reply to command 0x%02X while 0x%02X waits: not taken", data.size() < 2 ? 0 : data[1],
                               m_inFlightCommand.load()));
        return;
    }
    ParseReply(data);
    // Cleared before the event, so that the woken thread finds the line free for its next command.
    m_busy = 0;
    m_replyDelivered = true;
    m_replyEvent.Set();
}

void CBNA_F56::ParseReply(std::span<const std::uint8_t> data) {
    const F56Reply reply = DecodeF56Reply(data);
    m_lastCommand = reply.command;
    if (!reply.positive) {
        Trace(platform::Format("Error Code [%02x][%02x]", reply.errorCodeHigh, reply.errorCodeLow));
        Trace(platform::Format("Error Register [%02x][%02x][%02x]", reply.errorRegister[0], reply.errorRegister[1],
                               reply.errorRegister[2]));
    }
    const auto& s = reply.sensorRegister;
    Trace(platform::Format("Senser Register [%02x][%02x][%02x][%02x][%02x][%02x]", s[0], s[1], s[2], s[3], s[4], s[5]));
    Trace(platform::Format("Cassette Register [%02x][%02x]", reply.cassetteRegister[0], reply.cassetteRegister[1]));
    const F56CassetteStatus status1 = DecodeCassetteRegister(reply.cassetteRegister[0]);
    const F56CassetteStatus status2 = DecodeCassetteRegister(reply.cassetteRegister[1]);
    {
        // This lock ends with the block, before the box events, because GetCommandResult takes it
        // too and the owner may call that from its handler.
        std::lock_guard lock(m_resultLock);
        m_result.positive = reply.positive ? 1 : 0;
        m_result.versionMajor = reply.versionMajor;
        m_result.versionMinor = reply.versionMinor;
        m_result.errorCodeHigh = reply.errorCodeHigh;
        m_result.errorCodeLow = reply.errorCodeLow;
        if (reply.hasCassetteRegisters) {
            m_result.status1 = status1;
            m_result.status2 = status2;
        }
        if (!reply.positive) m_result.errorCode = F56ErrorClass(reply.errorRegister);
        // Other replies leave the note counts as they are, so a poll after a count does not
        // overwrite them.
        if (reply.command == kF56BillCount || reply.command == kF56BillCountBack || reply.command == kF56BillReject) {
            m_result.dispensed1 = reply.dispensed[0];
            m_result.rejected1 = reply.rejected[0];
            m_result.dispensed2 = reply.dispensed[1];
            m_result.rejected2 = reply.rejected[1];
        }
        if (reply.command == kF56CassetteData) m_cassetteData = reply.cassetteData;
        m_result.kind = KindOf(reply.command, m_result.kind);
    }
    if (reply.hasSensors) m_mediaInPool = reply.mediaInPool;
    // Box events once the record is complete, so that the owner reads it whole.
    if (reply.hasCassetteRegisters) {
        // Raises an event on a change, not on a state. If cassette 0 was present and is now
        // reported absent, m_presence[0] becomes 0 and one extraction event is sent; the next
        // equal report sends none. Adding i relies on the second hopper's event following the
        // first in the enumeration. The handler runs on the reader thread, so a command sent from
        // inside it could not get its reply before the handler returns.
        const std::uint8_t present[] = {status1.present, status2.present};
        for (int i = 0; i < 2; ++i) {
            if (present[i] == m_presence[i]) continue;
            m_presence[i] = present[i];
            if (m_pOwner)
                m_pOwner->OnBNDispenserResp(static_cast<EBNDispenserEvent>(
                    present[i] ? E_BND_EVENT_INSERTION_HOPPER0 + i : E_BND_EVENT_EXTRACTION_HOPPER0 + i));
        }
    }
    if (reply.hasSensors) {
        const std::uint8_t trash = reply.trashBoxPresent ? 1 : 0;
        if (trash != m_presence[2]) {
            m_presence[2] = trash;
            if (trash) Trace("raise insert");
            if (m_pOwner)
                m_pOwner->OnBNDispenserResp(trash ? E_BND_EVENT_INSERTION_TRASHBOX : E_BND_EVENT_EXTRACTION_TRASHBOX);
        }
    }
}

// The stop event doubles as the timer: a timeout means one period has passed, and a signal ends
// the thread without waiting for the rest of it. While there is no owner or it is not idle, no
// poll is sent and m_pollResult keeps its last value.
void CBNA_F56::PollThread() {
    while (m_pollStop.Wait(m_options.pollPeriod) != platform::WaitStatus::Signalled) {
        IRororoduzDriverOwner* periph = m_pPeriph;
        if (periph && periph->IsRororoduzAutomatonIdle()) m_pollResult = SendPoll() ? 1 : 0;
        if (m_options.pollTick) m_options.pollTick();
    }
}
