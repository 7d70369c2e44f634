/*
 * Polls the reader board and reads and writes tags, turning each exchange into an outcome for the
 * caller. The constructor loads the simulated tags; Start opens the line, waits and polls once.
 * Polling fills the per-reader flags, which begin as false, so a channel that is not simulated
 * answers Disconnected until a polling has succeeded. Reads and writes look at the simulation
 * table under its mutex first and go to the serial link only when the channel is not simulated.
 */
#include "rororoduz/src/tagcontrol/CTagControl.h"

#include <cstring>
#include <thread>

#include "platform/Format.h"
#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "rororoduz/src/tagcontrol/BoardStatusText.h"
#include "rororoduz/src/tagcontrol/TagBoardFrame.h"
#include "rororoduz/src/tagcontrol/TagDataLayout.h"

#define TAG_TRACE(...) Trace(platform::Format(__VA_ARGS__), __LINE__)

namespace {

constexpr std::uint8_t kPolling = 5;
constexpr std::uint8_t kReadTag = 6;
constexpr std::uint8_t kWriteTag = 7;
constexpr int kTagBlock = 20;
constexpr std::uint32_t kSimulatedSerial = 7777;

// Stores the lowest byte first whatever the host's byte order: 1234 (0x04D2) becomes D2 04 00 00.
void PutLe32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

STagEvent Record(std::uint32_t event, std::uint32_t result) {
    STagEvent record;
    record.TagEvent = event;
    record.Result = result;
    return record;
}

}  // namespace

// Members are initialised in the order of their declaration, which matters here: the options come
// before the trace log that takes its name from them, and the log before the link that keeps a
// reference to it. Destruction runs in reverse, so the link goes away while its log still exists.
CTagControl::CTagControl(ITagResp* owner, Options options)
    : m_options(std::move(options)),
      m_pOwner(owner),
      m_pTraceLog(std::make_unique<CDebugTracelog>(m_options.traceName, true)),
      m_link(*m_pTraceLog, CTagBoardLink::Style{}, m_options.parameterFile) {
    LoadSimulation();
}

CTagControl::CTagControl(ITagResp* owner) : CTagControl(owner, Options{}) {}

// Defined here and not in the header because the unique_ptr needs the complete CDebugTracelog to
// delete it, and the header only declares that class.
CTagControl::~CTagControl() = default;

void CTagControl::Trace(const std::string& text, int line) const { m_pTraceLog->Write(text, __FILE__, line); }

void CTagControl::LoadSimulation() {
    const std::string& file = m_options.simulationFile;
    for (int i = 0; i < kChannels; ++i) {
        const std::string section = platform::Format("Hopper_Tag_%d", i);
        SimulatedTag& tag = m_Simulation[i];
        tag.enabled = ReadPrivateProfileInt(section, "Simulation", 0, file) != 0;
        if (!tag.enabled) continue;
        PutLe32(&tag.fields[0], static_cast<std::uint32_t>(ReadPrivateProfileInt(section, "HopperId", 1234, file)));
        const std::string device = ReadPrivateProfileString(section, "DeviceId", "012", file);
        // Copies the characters themselves, three at most: "012" is stored as 30 31 32. A shorter
        // id leaves the rest at 0, and byte 7 stays 0 in either case.
        std::memcpy(&tag.fields[4], device.data(), std::min<std::size_t>(device.size(), 3));
        PutLe32(&tag.fields[8],
                static_cast<std::uint32_t>(ReadPrivateProfileInt(section, "Date_Time", 1409616634, file)));
        PutLe32(&tag.fields[12], static_cast<std::uint32_t>(ReadPrivateProfileInt(section, "Amount", 2000, file)));
        TAG_TRACE("Hopper Tag %d is simulated data will be read from conf file", i);
        const std::string warning =
            platform::Format("WARNING - tag channel %d answers from %s, not from the board", i, file);
        TAG_TRACE("%s", warning);
        if (m_options.hostLog) m_options.hostLog(warning);
    }
}

std::vector<int> CTagControl::SimulatedChannels() const {
    std::lock_guard lock(m_simulationMutex);
    std::vector<int> channels;
    for (int i = 0; i < kChannels; ++i)
        if (m_Simulation[i].enabled) channels.push_back(i);
    return channels;
}

bool CTagControl::Start(std::int32_t port, std::int32_t baudRate) {
    m_port = port;
    TAG_TRACE("Start - port = %d, Baud = %d", port, baudRate);
    if (!m_link.Open(port, baudRate)) {
        TAG_TRACE("Start - OpenPort failed");
        return false;
    }
    TAG_TRACE("Start - OpenPort Success");
    m_bConnected = true;
    std::this_thread::sleep_for(m_options.startPause);
    // The result is not used: Start reports whether the port opened, and m_bConnected stays true
    // until CheckConnection polls again.
    SendPolling();
    return true;
}

bool CTagControl::CheckConnection() {
    // Only kFailed (0) clears the flag. A lock time-out returns 256, so a line that is busy with
    // another exchange counts as connected.
    m_bConnected = SendPolling() != 0;
    return m_bConnected;
}

int CTagControl::SendPolling() {
    TAG_TRACE("SendPolling - Start");
    // The named object holds the semaphore until the function returns; as a temporary it would
    // release it at the end of this statement, and another caller could overwrite the reply before
    // it is read.
    const CTagBoardLink::Exchange exchange = m_link.SendCommand(kPolling, 200);
    if (exchange.Result() != CTagBoardLink::kDone) {
        TAG_TRACE("SendPolling error SendCommand return error: %ld", exchange.Result());
        return exchange.Result();
    }
    const auto reply = m_link.Reply();
    // Byte 2 is the CMD of the frame and byte 3 the first DATA byte. Both exist here, because
    // kDone requires the full 7 bytes of a polling reply.
    if (reply[2] != kPolling) {
        TAG_TRACE("SendPolling - The reply message doesn't match the polling cmd");
        return CTagBoardLink::kFailed;
    }
    TAG_TRACE("SendPolling Success - update the tag reader status: %02X", reply[3]);
    UpdateTagReaderStatus(reply[3]);
    return CTagBoardLink::kDone;
}

void CTagControl::UpdateTagReaderStatus(std::uint8_t status) {
    for (int i = 0; i < kChannels; ++i) {
        // A set bit marks a reader as unusable, with bit 0 for reader 0: status 0x05 makes readers
        // 0 and 2 unusable and the other six usable.
        const bool usable = ((status >> i) & 1) == 0;
        // Stores the new state and fetches the old one in a single atomic step, so that a line is
        // traced only when the state changes.
        const bool old = m_ReaderOk[i].exchange(usable);
        if (old != usable)
            TAG_TRACE("UpdateTagReaderStatus - Reader %d status change from %d => %d", i, old ? 1 : 0, usable ? 1 : 0);
    }
}

void CTagControl::TraceStatusText(std::uint8_t code) {
    const char* text = BoardStatusText(code);
    Trace(text ? text : "Unknow -- please refer to the document", __LINE__);
}

// Folds the ten accepted indexes onto the eight channels: 8 shares channel 5 and 9 shares channel
// 2. The callers refuse indexes outside 0 to 9 first, so the result can index m_ReaderOk.
int CTagControl::Channel(int index) {
    if (index == 8) return 5;
    if (index == 9) return 2;
    return index;
}

TagCommandOutcome CTagControl::SendReadTag(int index, bool real) {
    TAG_TRACE("SendReadTag - Index = %d", index);
    if (index < 0 || index > 9) {
        TAG_TRACE("SendReadTag - ERROR - no tag reader for index %d", index);
        return {EDriverStatus::Refused, std::nullopt};
    }
    // Only indexes 0 to 7 have an entry in the simulation table; 8 and 9 go on to the board.
    if (index < kChannels) {
        std::unique_lock lock(m_simulationMutex);
        if (m_Simulation[index].enabled) {
            TAG_TRACE("Read tag is in simulation mode for this index, use the conf data ");
            std::uint8_t block[kTagBlock] = {};
            // Builds the same 20 bytes a board reply carries: the serial in bytes 0 to 3, then 16
            // content bytes in reader layout. Block byte 16 is layout byte 12, which the swap does
            // not write, so it keeps the 0 from the initialiser.
            PutLe32(block, kSimulatedSerial);
            SwapTagDataULMOtoIO8(m_Simulation[index].fields.data(), block + 4, nullptr);
            // The block is a local copy by now, so the tracing below need not hold up other users
            // of the table.
            lock.unlock();
            STagEvent tag = Record(TAG_EVENT_READ, TAG_RESULT_SUCCESS);
            std::memcpy(tag.Data, block, kTagBlock);
            Trace(CTagBoardLink::Hex(block), __LINE__);
            return {EDriverStatus::Ok, tag};
        }
    }
    const int channel = Channel(index);
    if (!real) {
        TAG_TRACE("Fake reading - the driver will send the buff data about the tag - safty mode for the tag");
        TAG_TRACE("Fake reading - Not implement yet");
        return {EDriverStatus::Refused, std::nullopt};
    }
    TAG_TRACE("This is a real read tag ");
    if (!m_ReaderOk[channel]) {
        TAG_TRACE("The tag reader status is K.O - the read tag is failed ");
        TAG_TRACE("SendReadTag - ERROR - The reader status is not ok :  %d", index);
        return {EDriverStatus::Disconnected, std::nullopt};
    }
    TAG_TRACE("The tag reader status is ok - so we can send the read tag to the card ");
    const std::uint8_t data[] = {static_cast<std::uint8_t>(channel)};
    int result = 0;
    // Each pass ends by destroying its Exchange, so the semaphore is free between attempts and
    // another caller may get in. A failed exchange, a reply to another command and an empty tag
    // all lead to a new attempt.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const CTagBoardLink::Exchange exchange = m_link.SendCommand(kReadTag, 200, data);
        // Overwritten by each attempt, so the last one decides the final status: two failures
        // followed by an answer without a tag give Refused, while an answer followed by two
        // failures gives TimedOut.
        result = exchange.Result();
        if (result != CTagBoardLink::kDone) continue;
        const auto reply = m_link.Reply();
        Trace(CTagBoardLink::Hex(reply), __LINE__);
        TraceStatusText(reply[3]);
        if (reply[2] != kReadTag) continue;
        // A tag counts as present when at least one serial byte (5 to 8) and one of the bytes 9 to
        // 20 are not zero. The status in byte 3 is traced but does not decide this.
        const bool serial = reply[5] || reply[6] || reply[7] || reply[8];
        bool content = false;
        for (int i = 9; i <= 20; ++i) content = content || reply[i] != 0;
        if (serial && content) {
            STagEvent tag = Record(TAG_EVENT_READ, TAG_RESULT_SUCCESS);
            // The 20 bytes from offset 5 end at byte 24, just before the ETX at 25 and the CHK at
            // 26 of the 27-byte reply.
            std::memcpy(tag.Data, reply.data() + 5, kTagBlock);
            return {EDriverStatus::Ok, tag};
        }
    }
    TAG_TRACE("SendReadTag error SendCommand return error: %ld", result);
    // Answered, but never with a tag: refused; not answered: timed out.
    return {result == CTagBoardLink::kDone ? EDriverStatus::Refused : EDriverStatus::TimedOut, std::nullopt};
}

TagCommandOutcome CTagControl::SendWriteTag(int index, const std::uint8_t* data, int size) {
    // Null data or a size of 0 or less becomes length 0, so the trace gets an empty span and the
    // range check below refuses the call.
    const std::size_t length = data && size > 0 ? static_cast<std::size_t>(size) : 0;
    TAG_TRACE("SendWriteTag - index: %d  Data size: %d", index, size);
    Trace(CTagBoardLink::Hex({data, length}), __LINE__);
    // The channel number takes one of the 59 DATA bytes, so a block may have 20 to 58 bytes. A
    // longer one is refused here, since SendCommand would cut it without notice.
    if (index < 0 || index > 9 || length < kTagBlock || length + 1 > kBoardDataMax) {
        TAG_TRACE("SendWriteTag - ERROR - no tag reader for index %d or a block of %d bytes", index, size);
        return {EDriverStatus::Refused, std::nullopt};
    }
    if (index < kChannels) {
        std::lock_guard lock(m_simulationMutex);
        if (m_Simulation[index].enabled) {
            // Skips the 4 serial bytes and changes only the table in memory: a later read of this
            // channel returns the new content, still with the simulated serial.
            SwapTagDataIO8toULMO(data + 4, m_Simulation[index].fields.data(), nullptr);
            return {EDriverStatus::Ok, Record(TAG_EVENT_WRITE, TAG_RESULT_SUCCESS)};
        }
    }
    const int channel = Channel(index);
    if (!m_ReaderOk[channel]) {
        TAG_TRACE("SendWriteTag - ERROR - The tag reader status is unavailable");
        return {EDriverStatus::Disconnected, std::nullopt};
    }
    // The channel leads the DATA, followed by the block: 20 bytes make 21 of DATA and a frame of
    // 26.
    std::vector<std::uint8_t> frameData{static_cast<std::uint8_t>(channel)};
    frameData.insert(frameData.end(), data, data + length);
    const CTagBoardLink::Exchange exchange = m_link.SendCommand(kWriteTag, 500, frameData);
    // A write is tried once only, and a lock time-out is reported as TimedOut just like a failed
    // exchange.
    if (exchange.Result() != CTagBoardLink::kDone) {
        TAG_TRACE("SendWriteTag error SendCommand return error: %ld", exchange.Result());
        return {EDriverStatus::TimedOut, std::nullopt};
    }
    if (m_link.Reply()[2] != kWriteTag) {
        TAG_TRACE("SendWriteTag - The reply message doesn't match the polling cmd");
        return {EDriverStatus::Refused, std::nullopt};
    }
    if (m_link.Reply()[3] != 0) {
        TAG_TRACE("WriteTag failure: error 0x%02X", m_link.Reply()[3]);
        // The board answered with an error of its own, so the outcome carries a failure record;
        // the other unsuccessful returns carry none.
        return {EDriverStatus::Refused, Record(TAG_EVENT_WRITE, TAG_RESULT_FAILURE)};
    }
    return {EDriverStatus::Ok, Record(TAG_EVENT_WRITE, TAG_RESULT_SUCCESS)};
}
