#pragma once
// The calls the message-communication component makes on its CORBA client.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

class CTrace;
class IEquipmentProxy_v2;
struct SMsgComSettings;

class ICentralClient {
public:
    virtual ~ICentralClient() = default;
    virtual void StartOrb(int orbPort) = 0;
    // Turns the presence packet's reference into the central registration agent.
    virtual bool do_resolve(bool warm, std::string_view reference) = 0;
    virtual bool do_get_certificate() = 0;
    virtual bool do_challenge() = 0;
    virtual bool do_register() = 0;
    virtual void do_unresolve() = 0;
    virtual bool IsSpsAlive() = 0;
    virtual bool Send(const char* name, const std::uint8_t* value, std::uint32_t size) = 0;
    virtual bool Send(const char* name) = 0;
};

// Makes the client at the first presence packet; may answer null (no client).
using CentralClientFactory = std::function<std::unique_ptr<ICentralClient>(IEquipmentProxy_v2& proxy, CTrace& trace,
                                                                           const SMsgComSettings& settings)>;
