/*
 * Runs the machine's link with the central system. A UDP presence packet starts a handshake
 * through the CORBA client; success marks the link up, and timers then watch it and, if
 * configured, renew the authentication. Outgoing tags pass through the component's own event queue
 * to the store and, while connected, to the client; incoming tags, station data and keys leave as
 * events. The component's lock guards the shared state but is released during a handshake, when a
 * flag reserves the client and holds back the component's own events. Nested calls take the lock
 * again, so it must be re-entrant.
 */
#include "MsgCom/CMsgCom_v2.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include <arpa/inet.h>
#include <strings.h>

#include "Data/ILog.h"
#include "Data/SupervisionTagReader.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTimer.h"
#include "kivtools/CTrace.h"
#include "Monitoring/IAlarmManager.h"
#include "MsgCom/SpsPacketReference.h"
#include "platform/PathMap.h"
#include "platform/Utf16.h"

namespace {

constexpr const char* kAddressFile = "..//KIV_NTP//IPConfig.txt";
constexpr int kStockOutIndex = 106;

// Returns a reference so that the trace can be created inside the constructor's initialiser list,
// where the store already needs it.
CTrace& MakeTrace(std::unique_ptr<CTrace>& slot) {
    slot = std::make_unique<CTrace>("MsgCom", 5);
    return *slot;
}

}  // namespace

CMsgCom_v2::CMsgCom_v2(std::uint32_t componentId, SMsgComOptions options)
    : CThreadedComponent(componentId, platform::locks::kMsgCom),
      m_options(std::move(options)),
      m_supervisionTags(m_options.supervisionTags ? m_options.supervisionTags
                                                  : std::make_shared<SupervisionTagReader>()),
      m_store(MakeTrace(m_pTrace), *m_supervisionTags) {
    std::lock_guard<CThreadedComponent> guard(*this);
    m_store.Load();
    m_udpPort = m_store.UdpPort();
}

// Order matters: the warm handshake uses the client and its end arms timers, and the listener's
// thread does the same through NetworkActivityUpdate. Both must have ended before the timers and
// the client are destroyed.
CMsgCom_v2::~CMsgCom_v2() {
    Stop();
    JoinWarmAuthentication();
    m_listener.reset();  // its thread ends before what it calls goes
    m_saccomTimer.reset();
    m_warmTimer.reset();
    m_client.reset();
}

int CMsgCom_v2::ReloadConfig() {
    std::lock_guard<CThreadedComponent> guard(*this);
    return ReloadMsgComParameters(m_settings, *m_pTrace);
}

void CMsgCom_v2::LoadConfig() {
    std::lock_guard<CThreadedComponent> guard(*this);
    LoadMsgComSettings(m_settings, *m_pTrace);
    m_readStationId = m_settings.readStationIdFromUdpPacket;
    // The reload runs as an argument of this trace call, so removing the trace would also remove
    // the reload.
    m_pTrace->Info("End of LoadConfig( void )", ReloadConfig(), __FILE__, __LINE__);
}

// The settings are loaded before the listener is made, which takes its addresses and perhaps its
// port from them. Listener and timers are created once, so a later activation reuses them.
int CMsgCom_v2::Activate() {
    Subscribe(CENTRAL_PROXY_COMP, AUTO_EVENT);
    SignalLinkAlarm(1);
    m_log = FindComponent<ILog>(LOG_COMP);
    if (!m_log) m_pTrace->Error(" Could not retrieve LOG interface", 0, __FILE__, __LINE__);
    LoadConfig();
    std::lock_guard<CThreadedComponent> guard(*this);
    if (!m_listener) {
        // A port kept in the store wins; the configured one only replaces a stored 0.
        if (m_store.UdpPort() == 0) m_store.SetUdpPort(m_settings.udpPort);
        m_udpPort = m_store.UdpPort();
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "In Activate() - Initial UDP Port = %d",
                        static_cast<int>(m_store.UdpPort()));
        m_listener = std::make_unique<CUdpConnector>(this, m_store.UdpPort(), m_pTrace.get(),
                                                     m_settings.centralAddresses, m_options.listenTiming);
    }
    if (!m_saccomTimer) m_saccomTimer = std::make_unique<CTimer>(this, kSaccomTimer);
    if (!m_warmTimer) m_warmTimer = std::make_unique<CTimer>(this, kWarmAuthenticationTimer);
    return 0;
}

int CMsgCom_v2::Disable() {
    // Off the lock: the handshake's end takes it.
    JoinWarmAuthentication();
    std::lock_guard<CThreadedComponent> guard(*this);
    m_pTrace->Info("NotifyOnNetworkActivity(false)", 0, __FILE__, __LINE__);
    Deliver(false);
    if (m_isConnectedToSps) {
        m_pTrace->Info("DisconnectFromSps : we were connected", 0, __FILE__, __LINE__);
        DisconnectFromSps();
    }
    return 0;
}

void CMsgCom_v2::Deliver(bool on) {
    if (m_listener) m_listener->NotifyOnNetworkActivity(on);
}

void CMsgCom_v2::SignalLinkAlarm(std::int16_t value) {
    m_pTrace->Info("SignalLinkAlarm - alarm (COM_MSG_COMP, 1) set to", value, __FILE__, __LINE__);
    if (auto* alarms = FindComponent<IAlarmManager>(ALARM_COMP)) {
        if (alarms->SignalAlarm(static_cast<std::int16_t>(m_id), kLinkAlarm, value) != 0) {
            m_pTrace->Warning("SignalAlarm refused", value, __FILE__, __LINE__);
        }
    }
}

void CMsgCom_v2::Post(EEventType type, std::int16_t userType, std::int16_t status) {
    CKIVEvent event(m_id, type);
    event.SetUserType(userType);
    event.SetStatus(status);
    SendEvent(event);
}

void CMsgCom_v2::ArmTimer(CTimer* timer, std::uint32_t seconds) {
    if (!timer) return;
    timer->Disarm();
    // The flag follows the timer's own answer, so after a refused arming no expiry is accepted.
    // With msPerSecond at 1000, 30 seconds become 30000 ms, and the 32-bit product wraps above
    // 4294967 seconds.
    const bool armed = timer->Arm(seconds * m_options.msPerSecond, false) == 0;
    (timer == m_saccomTimer.get() ? m_saccomArmed : m_warmArmed) = armed;
}

void CMsgCom_v2::DisarmTimers() {
    if (m_saccomTimer) m_saccomTimer->Disarm();
    if (m_warmTimer) m_warmTimer->Disarm();
    // An expiry already queued is then dropped.
    m_saccomArmed = false;
    m_warmArmed = false;
}

// The packet is recorded and delivery stopped under the lock, the handshake runs without it, and
// the result is applied under it again. Every path that passes the first check ends in
// EndPresence, which sets delivery to match the link.
void CMsgCom_v2::NetworkActivityUpdate(SpsUdpPacket& packet) {
    ICentralClient* client = nullptr;
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        // Connect can switch delivery on during a handshake, so a packet may still arrive here; a
        // second handshake would use the same client at once.
        if (m_authenticating) {
            m_pTrace->Warning("NetworkActivityUpdate - a registration is under way, packet refused", packet.SeqNumber,
                              __FILE__, __LINE__);
            return;
        }
        Deliver(false);
        m_lastPacket = packet;
        m_lastStationId = packet.StationID;
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                        "Magic Nb=%u Version=%u TransportID=%u SPS ID=%u StationID=%u RAStartTime=%u SeqNumber=%u",
                        packet.MagicNb, packet.Version, packet.TransportID, packet.SpsId, packet.StationID,
                        packet.RAStartTime, packet.SeqNumber);
        if (m_isConnectedToSps) {
            m_pTrace->Info("m_isConnectedToSps already true", 0, __FILE__, __LINE__);
            EndPresence();
            return;
        }
        if (!m_client && m_options.clientFactory) {
            m_client = m_options.clientFactory(*this, *m_pTrace, m_settings);
            if (m_client) m_client->StartOrb(m_settings.orbPort);
        }
        DisarmTimers();
        client = BeginAuthentication();
    }
    // The handshake runs on this thread, off the component's lock.
    const SHandshake outcome = RunHandshake(client, false, packet);
    std::lock_guard<CThreadedComponent> guard(*this);
    // The connected flag is set only after EndAuthentication, which reads it to tell a first
    // authentication from a warm one.
    if (EndAuthentication(outcome)) {
        m_isConnectedToSps = true;
        m_pTrace->Info("Because CertificateAndAuthentif, m_isconnectedtoSps is now true", 0, __FILE__, __LINE__);
        SignalLinkAlarm(0);
        WriteAddressFile();
        ArmTimer(m_saccomTimer.get(), m_settings.saccomTimeout);
    }
    EndPresence();
}

// Delivery runs only while there is no link. The stored state is updated before the event goes
// out, so a receiver that then reads SPSCOM from the store finds 0.
void CMsgCom_v2::EndPresence() {
    Deliver(!m_isConnectedToSps);
    m_pTrace->Debug("Calling updateSaccom", 0, __FILE__, __LINE__);
    UpdateSaccomState();
    if (m_isConnectedToSps) {
        m_pTrace->Info("In NetworkActivityUpdate(...) - ConnectedtoSPS true so send event to inform others comp", 0,
                       __FILE__, __LINE__);
        Post(AUTO_EVENT, MSGCOM_EVT_CONNECTED, 1);
        m_pTrace->Info("In NetworkActivityUpdate(...) - KIV Is Now Connected to the SPS via Corba m_isConnectedToSps",
                       0, __FILE__, __LINE__);
    }
}

// The flag goes up only when there is a client to reserve. Callers hold the lock, so the check and
// the reservation are one step.
ICentralClient* CMsgCom_v2::BeginAuthentication() {
    if (m_client) m_authenticating = true;
    return m_client.get();
}

// Takes the packet as a parameter because the member may be cleared by a disconnect while this
// runs unlocked. The steps stop at the first failure, and do_unresolve follows in either case once
// there is a client. The numbers 1 to 4 only reach the trace; the connection error event carries
// one common status.
CMsgCom_v2::SHandshake CMsgCom_v2::RunHandshake(ICentralClient* client, bool warm, const SpsUdpPacket& packet) {
    if (!client) return {false, 1, " InCMsgCom_v2::CertificateAndAuthenticate( void ), no CORBA client"};
    // The client calls the servants back, which take the component's lock: nothing of ours is held. While
    // the flag is up, this thread alone uses the client.
    SHandshake outcome{true, 1, nullptr};
    client->do_resolve(warm, SpsPacketReference(packet));
    if (!client->do_get_certificate()) {
        outcome = {false, 3, " InCMsgCom_v2::CertificateAndAuthenticate( void ), could not get Exchange Certificate"};
    } else if (!client->do_challenge()) {
        outcome = {false, 2, " InCMsgCom_v2::CertificateAndAuthenticate( void ), could not Authenticate"};
    } else {
        m_changeAllowed = true;
        if (!client->do_register())
            outcome = {false, 4, " InCMsgCom_v2::CertificateAndAuthenticate( void ), could not register"};
    }
    client->do_unresolve();
    return outcome;
}

// Runs under the lock. The flag falls first, because the failure path disconnects and may touch
// the client only when no handshake owns it. A failure also switches delivery on again through
// YieldConnectionError, so the next packet can start a new attempt.
bool CMsgCom_v2::EndAuthentication(const SHandshake& outcome) {
    m_authenticating = false;
    // What waited for the client goes back to the queue, in its order.
    for (const CKIVEvent& held : m_heldForHandshake) (void)OnEvent(held);
    m_heldForHandshake.clear();
    if (!outcome.success) {
        YieldConnectionError(MSGCOM_ERR_AUTHENTICATION_FAILED);
        m_pTrace->Error(outcome.text, outcome.code, __FILE__, __LINE__);
    } else if (m_settings.performWarmAuthentication) {
        ArmTimer(m_warmTimer.get(), m_settings.authenticationPeriod);
    }
    // A failed warm authentication has dropped the link by now: it reports as a first one.
    Post(AUTO_EVENT, m_isConnectedToSps ? MSGCOM_EVT_WARM_AUTHENTICATION : MSGCOM_EVT_AUTHENTICATION,
         outcome.success ? 1 : 0);
    return outcome.success;
}

// The client and a copy of the last packet are captured before the thread starts, since a
// disconnect can clear the member. The thread takes the lock at its end, so it cannot apply its
// result before the caller lets go.
void CMsgCom_v2::StartWarmAuthentication() {
    // The last one has ended: it cleared the flag under the lock this thread holds now.
    if (m_warmHandshake.joinable()) m_warmHandshake.join();
    ICentralClient* client = BeginAuthentication();
    const SpsUdpPacket packet = m_lastPacket;
    m_warmHandshake = std::thread([this, client, packet] {
        const SHandshake outcome = RunHandshake(client, true, packet);
        std::lock_guard<CThreadedComponent> guard(*this);
        if (EndAuthentication(outcome)) {
            m_pTrace->Info("In OnTimer(...) - Warm Authentication Succeeded !", 0, __FILE__, __LINE__);
        } else {
            m_pTrace->Error("In OnTimer(...) - Warm Authentication FAILED !", 0, __FILE__, __LINE__);
        }
    });
}

void CMsgCom_v2::JoinWarmAuthentication() {
    if (m_warmHandshake.joinable()) m_warmHandshake.join();
}

void CMsgCom_v2::UpdateSaccomState() {
    const std::uint16_t saccom = m_isConnectedToSps ? 0 : 1;
    // High byte first, as in the store's slots: connected gives 0x00 0x00, disconnected 0x00 0x01.
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(saccom >> 8), static_cast<std::uint8_t>(saccom)};
    SetTag("SPSCOM", bytes, 2);
    m_pTrace->Info(
        saccom == 0 ? "End of UpdateSaccomState( void ) - SACCOM = 0" : "End of UpdateSaccomState( void ) - SACCOM = 1",
        saccom, __FILE__, __LINE__);
}

// Posts no event and leaves delivery as it was; callers do both where they need it. Disarming the
// timers keeps a later expiry from acting on a link that is gone.
void CMsgCom_v2::DisconnectFromSps() {
    m_isConnectedToSps = false;
    m_changeAllowed = false;
    UpdateSaccomState();
    // During a handshake the client is the handshake's, which ends by releasing the reference.
    if (m_client && !m_authenticating) m_client->do_unresolve();
    m_lastPacket = {};
    m_lastStationId = 0;
    DisarmTimers();
}

// The link is dropped before the event goes out, and delivery comes last so that the next presence
// packet can start a new handshake.
void CMsgCom_v2::YieldConnectionError(std::int16_t status) {
    m_pTrace->Warning("YieldConnectionError - MSGCOM_EVT_CONNECTION_ERROR", status, __FILE__, __LINE__);
    DisconnectFromSps();
    Post(STATUS_EVENT, MSGCOM_EVT_CONNECTION_ERROR, status);
    Deliver(true);
}

// True means the caller must leave the event for now: a copy waits in arrival order until
// EndAuthentication queues it again.
bool CMsgCom_v2::HoldDuringHandshake(const CKIVEvent& event) {
    if (!m_authenticating) return false;
    m_heldForHandshake.push_back(event);
    return true;
}

// More than a query: a live answer restarts the watch through OnCentralCommand, while a missing
// link, a missing client or a silent peer drops the link and posts the connection error.
bool CMsgCom_v2::IsSpsAlive() {
    if (m_isConnectedToSps && m_client && m_client->IsSpsAlive()) {
        OnCentralCommand("SPSCOM");
        return true;
    }
    YieldConnectionError(MSGCOM_ERR_SPS_NOT_ALIVE);
    return false;
}

// An expiry can sit in the queue after its timer was disarmed, so the armed flags decide whether
// it counts. Any type other than kSaccomTimer is checked against the warm flag.
int CMsgCom_v2::OnTimer(CKIVEvent& event) {
    if (event.GetSource() != SELF_COMP) return 0;
    bool& armed = event.GetUserType() == kSaccomTimer ? m_saccomArmed : m_warmArmed;
    if (!armed) {
        m_pTrace->Debug("In OnTimer(...) - expiry of a disarmed timer dropped", event.GetUserType(), __FILE__,
                        __LINE__);
        return 0;
    }
    // Cleared before acting, because the branches below may arm the same timer and set the flag
    // again.
    armed = false;
    if (m_authenticating) {
        // The handshake under way decides the link; the watch starts again.
        m_pTrace->Info("In OnTimer(...) - a registration is under way, the timer starts again", event.GetUserType(),
                       __FILE__, __LINE__);
        ArmTimer(event.GetUserType() == kSaccomTimer ? m_saccomTimer.get() : m_warmTimer.get(),
                 event.GetUserType() == kSaccomTimer ? m_settings.saccomTimeout : m_settings.authenticationPeriod);
        return 0;
    }
    if (event.GetUserType() == kSaccomTimer) {
        if (IsSpsAlive()) {
            m_pTrace->Info("In OnTimer(...) - SACCOM timed out but SPS's still alive", 0, __FILE__, __LINE__);
        } else {
            m_pTrace->Error("In OnTimer(...) - SACCOM TIMEOUT !!!", 0, __FILE__, __LINE__);
        }
    } else if (event.GetUserType() == kWarmAuthenticationTimer) {
        if (!m_isConnectedToSps) {
            m_pTrace->Error("In Ontimer(...) - received unrequested warm auth. timer order m_connectedtosps is false!",
                            0, __FILE__, __LINE__);
        } else {
            StartWarmAuthentication();
        }
    }
    return 0;
}

// Only events with this component's own id as source are handled, which is how Send and Reconnect
// get here. During a handshake they wait, because both may touch the client.
int CMsgCom_v2::OnAutoEvent(CKIVEvent& event) {
    if (event.GetSource() != m_id) {
        m_pTrace->Debug("OnAutoEvent - event of another component dropped", event.GetSource(), __FILE__, __LINE__);
        return 0;
    }
    if (HoldDuringHandshake(event)) return 0;
    if (event.GetUserType() == MSGCOM_EVT_RECONNECT) {
        m_pTrace->Info("OnAutoEvent - received RECONNECT request => Disconnect from SPS first", 0, __FILE__, __LINE__);
        DisconnectFromSps();
        Deliver(true);
    } else if (event.GetUserType() == MSGCOM_EVT_SEND) {
        HandleSend(event);
    }
    return 0;
}

// The tag is offered to the store first, connected or not, so its latest value can be kept without
// a link. It goes out only when connected and when the dictionary marks it as managed. The
// stock-out tag is answered in every case past the message checks, with status 1 only when the
// send succeeded.
void CMsgCom_v2::HandleSend(const CKIVEvent& event) {
    auto message = std::make_unique<RMsgComMessage>();
    std::memset(message.get(), 0, sizeof *message);
    if (event.GetData(msgcomtag::kMessage, message.get(), sizeof *message) != 0) return;
    // The length counts kMinLength besides the value, so kMinLength + 2 means a two-byte value and
    // kMinLength alone an empty one. The upper bound keeps later reads inside the message.
    if (message->length < RMsgComMessage::kMinLength || message->length > RMsgComMessage::kMaxLength) {
        m_pTrace->Warning("OnAutoEvent - send request of a bad length dropped", message->length, __FILE__, __LINE__);
        return;
    }
    if (std::memchr(message->name, 0, sizeof message->name) == nullptr) {
        m_pTrace->Warning("OnAutoEvent - send request whose name has no end dropped", 0, __FILE__, __LINE__);
        return;
    }
    const char* name = message->name;
    const auto size = static_cast<std::uint32_t>(message->length - RMsgComMessage::kMinLength);
    SetTag(name, message->value, size);
    bool sent = false;
    if (m_isConnectedToSps) {
        unsigned char managed = 0;
        if (!m_supervisionTags->IsManagedBySps(name, managed)) {
            m_pTrace->Warning("OnAutoEvent - Tag '" + std::string(name) +
                                  "' is not found in SupervisionTagReader, so it cannot be sent",
                              0, __FILE__, __LINE__);
        } else if (managed == 0) {
            m_pTrace->Warning(
                "OnAutoEvent - Tag '" + std::string(name) + "' is not managed by SPS, so it will not be sent", 0,
                __FILE__, __LINE__);
        } else {
            sent = SendTag(name, size, message->value);
            // A failed send may mean a lost link; this asks the peer and disconnects if it does
            // not answer. The value is not sent again here.
            if (!sent) IsSpsAlive();
        }
    } else {
        m_pTrace->Debug("OnAutoEvent - ULMO is not connected to SPS, so no need to send anything", 0, __FILE__,
                        __LINE__);
    }
    if (m_log && m_log->GetTagIndex(platform::ToUtf16(name).c_str()) == kStockOutIndex) {
        CKIVEvent answer(m_id, RETURN_EVENT);
        answer.SetUserType(MSGCOM_EVT_STOCK_OUT_SENT);
        answer.SetStatus(sent ? 1 : 0);
        answer.AddLong(msgcomtag::kStockOutIndex, kStockOutIndex);
        SendEvent(answer);
    }
}

bool CMsgCom_v2::IsListening() {
    std::lock_guard<CThreadedComponent> guard(*this);
    return m_listener && m_listener->IsListening();
}

bool CMsgCom_v2::FindBasicTagIndex(const char* name, int& index) {
    std::lock_guard<CThreadedComponent> guard(*this);
    return m_store.FindBasicTagIndex(name, index);
}

bool CMsgCom_v2::SetTag(const char* name, const std::uint8_t* value, std::uint32_t size) {
    std::lock_guard<CThreadedComponent> guard(*this);
    return m_store.SetTag(name, value, size);
}

// Refused during a handshake, when the client belongs to that thread. A size of 0 selects the call
// without a value, but the value pointer must still be set.
bool CMsgCom_v2::SendTag(const char* name, std::uint32_t size, const std::uint8_t* value) {
    std::lock_guard<CThreadedComponent> guard(*this);
    if (m_authenticating) {
        m_pTrace->Info("SendTag - a registration is under way", 0, __FILE__, __LINE__);
        return false;
    }
    if (m_isConnectedToSps && m_client && name && value) {
        return size > 0 ? m_client->Send(name, value, size) : m_client->Send(name);
    }
    m_pTrace->Info("SendTag - No connection to SPS/Corba Interface", 0, __FILE__, __LINE__);
    return false;
}

// Sources in order: the stored VERSUS block, the log, then the table slot. A VERSUS request with a
// buffer below 160 bytes falls through to the log. Without a log the result 5 counts as a failure,
// so the table is tried. The size is set only on success.
bool CMsgCom_v2::GetTagValue(const char* name, std::uint8_t* buffer, std::uint32_t& size, std::uint32_t capacity) {
    if (!name || !buffer || capacity == 0) return false;
    ILog* log = nullptr;
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        if (MsgComNameMatches(name, "VERSUS") && m_store.ReadVersus(buffer, capacity, size)) return true;
        log = m_log;
    }
    // The log is asked without the component's lock: it answers from components of its own.
    std::uint32_t length = 0;
    const int result = log ? log->GetTagValue(name, capacity, &length, buffer, true) : 5;
    if (result == 0) {
        size = length;
        return true;
    }
    bool written = false;
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        written = m_store.ReadSlot(name, buffer, capacity, size);
    }
    if (written) {
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                        "GetTagValue - log retrieval value failure l_res=%d, getting from context", result);
    } else {
        m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "GetTagValue - no value for the tag %s", name);
        m_pTrace->Error("GetTagValue - ERROR", 0, __FILE__, __LINE__);
    }
    return written;
}

// Entries keep the order of the names, while the bytes are laid down in the order found. If the
// log answers names 0 and 2 and the table name 1, each with two bytes, the entries start at 0, 4
// and 2. Offsets are kept rather than pointers, because the byte vector may move as it grows.
void CMsgCom_v2::GetTagValues(const std::vector<std::string>& names, std::uint32_t capacity, STagValues& values) {
    values.entries.assign(names.size(), {});
    values.bytes.clear();
    values.bytes.reserve(2 * names.size());
    if (capacity == 0) return;
    ILog* log = nullptr;
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        log = m_log;
    }
    const auto keep = [&values](std::size_t i, const std::uint8_t* data, std::uint32_t size) {
        values.entries[i] = {true, static_cast<std::uint32_t>(values.bytes.size()), size};
        values.bytes.insert(values.bytes.end(), data, data + size);
    };
    std::vector<std::uint8_t> buffer(capacity, 0);
    std::vector<std::size_t> fromStore;
    int logResult = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const char* name = names[i].c_str();
        std::uint32_t size = 0;
        if (MsgComNameMatches(name, "VERSUS")) {
            if (GetTagValue(name, buffer.data(), size, capacity)) keep(i, buffer.data(), size);
            continue;
        }
        // The log is asked without the component's lock: it answers from components of its own.
        std::uint32_t length = 0;
        const int result = log ? log->GetTagValue(name, capacity, &length, buffer.data(), true) : 5;
        if (result == 0) {
            keep(i, buffer.data(), length);
        } else {
            logResult = result;
            fromStore.push_back(i);
        }
    }
    if (fromStore.empty()) return;
    std::vector<std::size_t> missing;
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        for (const std::size_t i : fromStore) {
            std::uint32_t size = 0;
            if (m_store.ReadSlot(names[i].c_str(), buffer.data(), capacity, size))
                keep(i, buffer.data(), size);
            else
                missing.push_back(i);
        }
    }
    m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                    "GetTagValues - log retrieval value failure l_res=%d, %d of %d tags getting from context",
                    logResult, static_cast<int>(fromStore.size() - missing.size()), static_cast<int>(names.size()));
    for (const std::size_t i : missing) {
        m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "GetTagValue - no value for the tag %s", names[i]);
        m_pTrace->Error("GetTagValue - ERROR", 0, __FILE__, __LINE__);
    }
}

// Any name beginning with SPSCOM restarts the full watch period; other commands do not.
void CMsgCom_v2::OnCentralCommand(const char* name) {
    std::lock_guard<CThreadedComponent> guard(*this);
    if (name && strncasecmp(name, "SPSCOM", 6) == 0) ArmTimer(m_saccomTimer.get(), m_settings.saccomTimeout);
}

// Builds the same message layout that HandleSend takes apart, so the length is the value's size
// plus kMinLength. An empty value may come with a null pointer.
void CMsgCom_v2::TreatRcvTag(const char* name, const std::uint8_t* value, std::uint32_t size) {
    if (!name || (size != 0 && !value) || size > static_cast<std::uint32_t>(RMsgComMessage::kMaxValue)) {
        m_pTrace->Error("TreatRcvTag - value refused, not forwarded", static_cast<int>(size), __FILE__, __LINE__);
        return;
    }
    auto message = std::make_unique<RMsgComMessage>();
    std::memset(message.get(), 0, sizeof *message);
    // The field is zeroed and its last byte is left out of the copy, so a terminator stays; a
    // longer name is cut.
    std::strncpy(message->name, name, sizeof message->name - 1);
    message->length = static_cast<std::int32_t>(size) + RMsgComMessage::kMinLength;
    if (size != 0) std::memcpy(message->value, value, size);
    CKIVEvent event(m_id, AUTO_EVENT);
    event.SetUserType(MSGCOM_EVT_TAG_RECEIVED);
    event.AddData(msgcomtag::kMessage, message.get(), sizeof *message);
    SendEvent(event);
}

// When so configured, the station number of the copy comes from the last presence packet instead
// of the given context.
void CMsgCom_v2::TreatRcvStation(const StationContext& context) {
    StationContext copy = context;
    if (m_readStationId) copy.stationReferenceNumber = m_lastStationId;
    CKIVEvent event(m_id, AUTO_EVENT);
    event.SetUserType(MSGCOM_EVT_STATION_CONTEXT);
    event.AddData(msgcomtag::kStationContext, &copy, sizeof copy);
    SendEvent(event);
}

void CMsgCom_v2::TreatRcvKey(std::int32_t keyType, std::int32_t keyVersion, const std::uint8_t* key,
                             std::uint32_t length) {
    CKIVEvent event(m_id, AUTO_EVENT);
    event.SetUserType(MSGCOM_EVT_KEY_RECEIVED);
    event.AddLong(msgcomtag::kKeyType, keyType);
    event.AddLong(msgcomtag::kKeyVersion, keyVersion);
    // A refused key drops the whole event, so no receiver is told of a type and version whose
    // bytes did not fit.
    if (key && length != 0 && event.AddData(msgcomtag::kKeyBytes, key, length) != 0) {
        m_pTrace->Error("TreatRcvKey - key too long for the event, not forwarded", static_cast<int>(length), __FILE__,
                        __LINE__);
        return;
    }
    event.AddULong(msgcomtag::kKeyLength, length);
    SendEvent(event);
}

void CMsgCom_v2::SetCertificateIds(std::int32_t mid1, std::int32_t did1, std::int32_t mid2, std::int32_t did2) {
    m_certificateIds[0] = mid1;
    m_certificateIds[1] = did1;
    m_certificateIds[2] = mid2;
    m_certificateIds[3] = did2;
}

void CMsgCom_v2::GetCertificateIds(std::int32_t* mid1, std::int32_t* did1, std::int32_t* mid2, std::int32_t* did2) {
    if (mid1) *mid1 = m_certificateIds[0];
    if (did1) *did1 = m_certificateIds[1];
    if (mid2) *mid2 = m_certificateIds[2];
    if (did2) *did2 = m_certificateIds[3];
}

void CMsgCom_v2::SetScIpAddress(const char16_t* address) {
    std::lock_guard<CThreadedComponent> guard(*this);
    m_store.SetScIpAddress(address);
}

// Only queues the message; true does not mean it was sent. The work happens in OnAutoEvent, which
// accepts it because the source is this component's own id.
bool CMsgCom_v2::Send(const RMsgComMessage& message) {
    CKIVEvent event(m_id, AUTO_EVENT);
    event.SetUserType(MSGCOM_EVT_SEND);
    event.AddData(msgcomtag::kMessage, &message, sizeof message);
    CThreadedComponent::OnEvent(event);
    return true;
}

void CMsgCom_v2::ResendStatus() {
    CKIVEvent event(m_id, AUTO_EVENT);
    event.SetUserType(MSGCOM_EVT_SEND);
    CThreadedComponent::OnEvent(event);
}

// Goes through the queue rather than disconnecting directly, so a handshake under way finishes
// first.
void CMsgCom_v2::Reconnect() {
    CKIVEvent event(m_id, AUTO_EVENT);
    event.SetUserType(MSGCOM_EVT_RECONNECT);
    CThreadedComponent::OnEvent(event);
}

// Only lets presence packets through; the next one received starts the handshake.
void CMsgCom_v2::Connect() {
    std::lock_guard<CThreadedComponent> guard(*this);
    if (m_listener && !m_isConnectedToSps) Deliver(true);
}

// The new port is stored and any link dropped under the lock, then the listener is moved without
// it. The pointer stays valid outside the lock because only the destructor resets the listener.
// The second mutex keeps two callers from moving it at the same time.
void CMsgCom_v2::SetUdpPort(std::uint16_t port) {
    CUdpConnector* listener = nullptr;
    {
        std::lock_guard<CThreadedComponent> guard(*this);
        if (!m_listener) {
            m_pTrace->Info("NO UDP CONNECTOR", 0, __FILE__, __LINE__);
            return;
        }
        if (port == 0) {
            m_pTrace->Error("In SetUdpPort() - port 0 refused", 0, __FILE__, __LINE__);
            return;
        }
        if (port == m_store.UdpPort()) return;
        m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "In SetUdpPort() - Old UDP Port = %d, New UDP Port = %d",
                        static_cast<int>(m_store.UdpPort()), static_cast<int>(port));
        m_store.SetUdpPort(port);
        m_udpPort = port;
        if (m_isConnectedToSps) {
            m_pTrace->Info("m_isConnectedToSPS true so DISCONNECT", 0, __FILE__, __LINE__);
            DisconnectFromSps();
        }
        listener = m_listener.get();
    }
    // Outside the lock: the listener's thread may be waiting for it.
    std::lock_guard move(m_portMove);
    listener->SetNewUdpPort(port);
}

void CMsgCom_v2::GetScIpAddress(char16_t* buffer, std::size_t capacity) {
    if (!buffer) return;
    std::lock_guard<CThreadedComponent> guard(*this);
    std::u16string address = m_store.ScIpAddress();
    if (address.empty()) address = u"127.0.0.1";
    if (address.size() + 1 > capacity) return;
    std::copy(address.begin(), address.end(), buffer);
    buffer[address.size()] = u'\0';
}

void CMsgCom_v2::WriteAddressFile() {
    char16_t wide[260] = {};
    GetScIpAddress(wide, 259);
    m_scIpAddress = platform::ToUtf8(wide).substr(0, 31);
    in_addr parsed{};
    // Checked before the file is opened, because opening truncates it: an invalid address leaves
    // the former file in place.
    if (::inet_pton(AF_INET, m_scIpAddress.c_str(), &parsed) != 1) {
        m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                        "WriteAddressFile - '%s' is not an IPv4 address, IPConfig.txt not written",
                        m_scIpAddress.c_str());
        return;
    }
    std::ofstream file(platform::MapPath(kAddressFile), std::ios::binary | std::ios::trunc);
    if (file) file << m_scIpAddress;
}
