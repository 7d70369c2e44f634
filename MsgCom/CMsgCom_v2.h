#pragma once
// The message-communication component COM_MSG_COMP: keeps the link with the
// station's central system. It listens for the presence packet, registers
// through its CORBA client, watches the link (SACCOM, warm authentication),
// sends the tags other components hand it and turns what the central system
// writes into events. The context and tag table are CMsgComStore's, the
// settings MsgComSettings', the packets CUdpConnector's.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KivBase/CThreadedComponent.h"
#include "KivCore/CKIVEvent.h"
#include "MsgCom/CMsgComStore.h"
#include "MsgCom/CUdpConnector.h"
#include "MsgCom/ICentralClient.h"
#include "MsgCom/IEquipmentProxy_v2.h"
#include "MsgCom/IModeMsgCom.h"
#include "MsgCom/IMsgCom.h"
#include "MsgCom/IUdpObserver.h"
#include "MsgCom/MsgComSettings.h"
#include "platform/RecursiveLock.h"

class CTimer;
class ILog;
class SupervisionTagReader;

struct SMsgComOptions {
    // Makes the CORBA client at the first presence packet; none: every registration fails.
    CentralClientFactory clientFactory;
    // The length of the settings' second for the two timers; tests shorten it.
    std::uint32_t msPerSecond = 1000;
    SUdpListenTiming listenTiming;
    // The supervision-tag dictionary; none: the component reads one of its own.
    std::shared_ptr<const SupervisionTagReader> supervisionTags;
};

class CMsgCom_v2 : public CThreadedComponent,
                   public virtual IEquipmentProxy_v2,
                   public virtual IUdpObserver,
                   public virtual IMsgCom,
                   public IModeMsgCom {
public:
    static constexpr std::uint16_t kSaccomTimer = 1;
    static constexpr std::uint16_t kWarmAuthenticationTimer = 2;
    static constexpr std::int16_t kLinkAlarm = 1;

    CMsgCom_v2(std::uint32_t componentId, SMsgComOptions options = {});
    ~CMsgCom_v2() override;

    // CThreadedComponent
    int ReloadConfig() override;
    int Activate() override;
    int Disable() override;
    int OnAutoEvent(CKIVEvent& event) override;
    int OnTimer(CKIVEvent& event) override;

    // IUdpObserver
    void NetworkActivityUpdate(SpsUdpPacket& packet) override;

    // IEquipmentProxy_v2
    bool GetTagValue(const char* name, std::uint8_t* buffer, std::uint32_t& size, std::uint32_t capacity) override;
    // As many reads, with the component's lock taken once for the values the log lacks.
    void GetTagValues(const std::vector<std::string>& names, std::uint32_t capacity, STagValues& values) override;
    void OnCentralCommand(const char* name) override;
    void TreatRcvTag(const char* name, const std::uint8_t* value, std::uint32_t size) override;
    void TreatRcvStation(const StationContext& context) override;
    void TreatRcvKey(std::int32_t keyType, std::int32_t keyVersion, const std::uint8_t* key,
                     std::uint32_t length) override;
    void SetCertificateIds(std::int32_t mid1, std::int32_t did1, std::int32_t mid2, std::int32_t did2) override;
    void GetCertificateIds(std::int32_t* mid1, std::int32_t* did1, std::int32_t* mid2, std::int32_t* did2) override;
    void SetScIpAddress(const char16_t* address) override;
    bool IsCentralChangeAllowed() override { return m_changeAllowed; }
    const SupervisionTagReader& SupervisionTags() const override { return *m_supervisionTags; }

    // IMsgCom (and the mode manager's Connect)
    bool Send(const RMsgComMessage& message) override;
    void ResendStatus() override;
    void Reconnect() override;
    void Connect() override;
    std::uint16_t GetUdpPort() override { return m_udpPort; }
    void SetUdpPort(std::uint16_t port) override;
    void GetScIpAddress(char16_t* buffer, std::size_t capacity) override;
    bool IsConnectedToSps() override { return m_isConnectedToSps; }

    // True while the presence listener holds its port.
    bool IsListening();

    bool FindBasicTagIndex(const char* name, int& index);
    bool SetTag(const char* name, const std::uint8_t* value, std::uint32_t size);
    bool SendTag(const char* name, std::uint32_t size, const std::uint8_t* value);

private:
    // How a handshake with the central system ended, and the trace that says so.
    struct SHandshake {
        bool success;
        int code;
        const char* text;
    };

    void LoadConfig();
    // The handshake in three steps: begun and ended under the component's lock, run off it.
    ICentralClient* BeginAuthentication();
    SHandshake RunHandshake(ICentralClient* client, bool warm, const SpsUdpPacket& packet);
    bool EndAuthentication(const SHandshake& outcome);
    void StartWarmAuthentication();
    void JoinWarmAuthentication();
    void EndPresence();
    // True when the event needs the client while a handshake has it: it is handled after.
    bool HoldDuringHandshake(const CKIVEvent& event);
    void UpdateSaccomState();
    void DisconnectFromSps();
    void YieldConnectionError(std::int16_t status);
    bool IsSpsAlive();
    void HandleSend(const CKIVEvent& event);
    void WriteAddressFile();
    void SignalLinkAlarm(std::int16_t value);
    void Post(EEventType type, std::int16_t userType, std::int16_t status);
    void ArmTimer(CTimer* timer, std::uint32_t seconds);
    void Deliver(bool on);
    void DisarmTimers();

    const SMsgComOptions m_options;
    const std::shared_ptr<const SupervisionTagReader> m_supervisionTags;
    SMsgComSettings m_settings;
    CMsgComStore m_store;
    std::unique_ptr<CUdpConnector> m_listener;
    platform::RankedMutex m_portMove{
        platform::locks::kMsgComPortMove};  // one listener move at a time, outside the component lock
    std::unique_ptr<ICentralClient> m_client;
    std::thread m_warmHandshake;  // the warm authentication, off the component's lock
    std::vector<CKIVEvent> m_heldForHandshake;
    std::unique_ptr<CTimer> m_saccomTimer;
    std::unique_ptr<CTimer> m_warmTimer;
    bool m_saccomArmed = false;  // under the lock: an expiry of a disarmed timer is dropped
    bool m_warmArmed = false;
    std::atomic<bool> m_isConnectedToSps{false};
    std::atomic<bool> m_changeAllowed{false};
    std::atomic<bool> m_authenticating{false};
    std::atomic<bool> m_readStationId{false};
    std::atomic<std::uint16_t> m_udpPort{0};
    std::atomic<std::uint32_t> m_lastStationId{0};
    SpsUdpPacket m_lastPacket{};
    std::atomic<std::int32_t> m_certificateIds[4] = {0, 0, 0, 0};
    ILog* m_log = nullptr;
    std::string m_scIpAddress;
};
