/*
 * Turns a remote command event into work for the ports it was built with. The two dump commands go
 * to RemoteDumps, which sends the completion answers itself; the device off goes to the screens,
 * the commands and the power port in that order. A null port skips its step, and an event of
 * another type is taken without effect.
 */
#include "Appli/src/maintenance/systemcontrol/RemoteCommands.h"

#include <cstdint>

#include "Appli/src/maintenance/systemcontrol/AgentExits.h"
#include "Appli/src/maintenance/systemcontrol/RemoteDumps.h"
#include "KivCore/CKIVEvent.h"

namespace {

constexpr std::int16_t kRemoteCoinDump = 31;   // CENTRAL_EVT_SEND_REMOTE_DUMPING_CHS
constexpr std::int16_t kRemoteTokenDump = 32;  // CENTRAL_EVT_SEND_REMOTE_DUMPING_TD
constexpr std::int16_t kDeviceOff = 33;        // CENTRAL_EVT_SEND_DEVICE_OFF
constexpr std::uint16_t kNumberTag = 17;
constexpr int kShutdownScreen = 2;

// The number the command carries; -1 without one.
int CommandNumber(const CKIVEvent& event) {
    // GetShort answers 0 when the tag was read. The -1 lies outside the range of both dumps, so a
    // command without a number ends as their bad number answer (4).
    std::int16_t number = -1;
    if (event.GetShort(kNumberTag, number) != 0) return -1;
    return number;
}

}  // namespace

RemoteCommands::Answer RemoteCommands::OnCommand(const CKIVEvent& event) {
    switch (event.GetUserType()) {
        case kRemoteCoinDump:
            if (m_ports.dumps != nullptr &&
                m_ports.dumps->StartCoinDump(CommandNumber(event)) == RemoteDumps::Start::kBusy)
                return Answer::kBusy;
            return Answer::kTaken;
        case kRemoteTokenDump:
            // A busy token dump still returns kTaken here, since StartTokenDump reports nothing
            // back; it has then answered 3 itself.
            if (m_ports.dumps != nullptr) m_ports.dumps->StartTokenDump(CommandNumber(event));
            return Answer::kTaken;
        case kDeviceOff:
            if (m_ports.screens != nullptr) m_ports.screens->ShowShutdown(kShutdownScreen);
            if (m_ports.commands != nullptr) m_ports.commands->SendOutOfService();
            if (m_ports.power != nullptr) m_ports.power->RequestPowerOff();
            return Answer::kTaken;
        default:
            return Answer::kTaken;
    }
}
