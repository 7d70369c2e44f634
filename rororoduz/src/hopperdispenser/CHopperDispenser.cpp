/*
 * Dispenses coins through a serial board, using one command to poll it and one to distribute.
 * Start reads the drop timeout and opens the port, and both commands then go through m_link. Each
 * checks the exchange result before it looks at the reply, then compares reply byte 2 with the
 * command code it sent. The connection flag is shared: Start and CheckConnection set it, and a
 * lock timeout in either command clears it.
 */
#include "rororoduz/src/hopperdispenser/CHopperDispenser.h"

#include <cstring>

#include "platform/Format.h"
#include "rororoduz/src/CDebugTracelog.h"
#include "rororoduz/src/PrivateProfileKit.h"
#include "rororoduz/src/tagcontrol/BoardStatusText.h"

// A macro rather than a function, so that __LINE__ is the line of the calling statement in the
// trace.
#define HOPPER_TRACE(...) Trace(platform::Format(__VA_ARGS__), __LINE__)

namespace {

constexpr std::uint8_t kPolling = 5;
constexpr std::uint8_t kDistribute = 8;

constexpr CTagBoardLink::Style kStyle{true, true, false};

STagEvent Record(std::uint32_t result) {
    STagEvent record;
    record.TagEvent = TAG_EVENT_DISTRIBUTE;
    record.Result = result;
    return record;
}

}  // namespace

CHopperDispenser::CHopperDispenser(Options options)
    : m_options(std::move(options)),
      m_pTraceLog(std::make_unique<CDebugTracelog>(m_options.traceName, true)),
      m_link(*m_pTraceLog, kStyle, m_options.parameterFile) {}

CHopperDispenser::CHopperDispenser() : CHopperDispenser(Options{}) {}

// Defined here because the header only forward-declares CDebugTracelog, and unique_ptr needs the
// complete type to delete it.
CHopperDispenser::~CHopperDispenser() = default;

void CHopperDispenser::Trace(const std::string& text, int line) const { m_pTraceLog->Write(text, __FILE__, line); }

bool CHopperDispenser::Start(std::int32_t port, std::int32_t baudRate) {
    // Read before the port is opened, so the configured timeout is in place even when Open fails.
    // 30000 applies when the setting gives no value.
    const WaitSetting dropCoin = ReadWaitSetting("Rororoduz", "DropCoinTimeout", 30000, m_options.configurationFile);
    m_DropCoinTimeoutMs = static_cast<std::uint32_t>(dropCoin.wait.count());
    if (!dropCoin.note.empty()) Trace(dropCoin.note, __LINE__);
    m_port = port;
    HOPPER_TRACE("Start - port = %d, Baud = %d", port, baudRate);
    if (!m_link.Open(port, baudRate)) return false;
    m_link.SetEventChar(0x02);
    HOPPER_TRACE("Start - OpenPort Success");
    m_bConnected = true;
    return true;
}

bool CHopperDispenser::CheckConnection() {
    m_bConnected = SendPolling() != 0;
    return m_bConnected;
}

int CHopperDispenser::SendPolling() {
    const CTagBoardLink::Exchange exchange = m_link.SendCommand(kPolling, 200);
    if (exchange.Result() == CTagBoardLink::kLockTimeout) m_bConnected = false;
    if (exchange.Result() != CTagBoardLink::kDone) {
        HOPPER_TRACE("SendPolling error SendCommand return error: %ld", exchange.Result());
        return exchange.Result();
    }
    if (m_link.Reply()[2] != kPolling) {
        HOPPER_TRACE("SendPolling - The reply message doesn't match the polling cmd");
        return CTagBoardLink::kFailed;
    }
    return CTagBoardLink::kDone;
}

// The two hopper codes are tested first, so their own texts win over whatever BoardStatusText
// holds for them. A code without any text is traced in hexadecimal.
void CHopperDispenser::TraceStatusText(std::uint8_t code) {
    if (code == 0x11) return Trace("Error - Not Enought coins", __LINE__);
    if (code == 0x81) return Trace("Error - nb coin hopper is fewer than the request.. create jam error ", __LINE__);
    if (const char* text = BoardStatusText(code)) return Trace(text, __LINE__);
    HOPPER_TRACE("Unknow -- please refer to the document: 0x%02X", code);
}

TagCommandOutcome CHopperDispenser::SendDistributeItem(int hopper, std::uint8_t count) {
    // Hoppers 1 to 3 are sent as their own number and anything else as 0, so hopper 2 with count 5
    // sends the bytes 2, 5, and hopper 7 sends 0, 5.
    const std::uint8_t code = hopper >= 1 && hopper <= 3 ? static_cast<std::uint8_t>(hopper) : 0;
    const std::uint8_t data[] = {code, count};
    const CTagBoardLink::Exchange exchange = m_link.SendCommand(kDistribute, m_DropCoinTimeoutMs, data);
    if (exchange.Result() == CTagBoardLink::kLockTimeout) m_bConnected = false;
    if (exchange.Result() != CTagBoardLink::kDone) {
        HOPPER_TRACE("SendDistributeItem error SendCommand return error: %ld", exchange.Result());
        // No record accompanies a failed exchange, because there is no reply to take data from. A
        // lock timeout reports Disconnected, any other failure TimedOut.
        return {
            exchange.Result() == CTagBoardLink::kLockTimeout ? EDriverStatus::Disconnected : EDriverStatus::TimedOut,
            std::nullopt};
    }
    const auto reply = m_link.Reply();
    if (reply[2] != kDistribute) {
        HOPPER_TRACE("SendDistributeItem - The reply message doesn't match the cmd");
        return {EDriverStatus::Refused, std::nullopt};
    }
    TraceStatusText(reply[3]);
    STagEvent record = Record(TAG_RESULT_SUCCESS);
    // Reply bytes 4 to 6 are copied before the status is judged, so a hopper fault record carries
    // them as well as a success.
    std::memcpy(record.Data, reply.data() + 4, 3);
    switch (reply[3]) {
        case 0x00:
            return {EDriverStatus::Ok, record};
        case 0x11:
        case 0x81:
            record.Result = TAG_RESULT_HOPPER_FAULT;
            return {EDriverStatus::Refused, record};
        // Any other status is refused without a record, so callers must test the optional before
        // using it.
        default:
            HOPPER_TRACE("SendDistributeItem - The reply message doesn't match the cmd");
            return {EDriverStatus::Refused, std::nullopt};
    }
}
