#pragma once
// The machine's CORBA end of the link with the central system: the ORB and its
// thread, the two servants, and one call per registration step.
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MsgCom/equipmentinterface/equ_sps_skel.h"
#include "MsgCom/ICentralClient.h"

class CTrace;
class EqController_impl_v2;
class ICentralAuthentication;
class EqRoot_impl_v2;
class IEquipmentProxy_v2;
class IModuleVersions;

struct SCorbaOptions {
    std::uint32_t clientCallTimeoutMs = 300000;
    // The central systems' IPv4 addresses (network order): when set, every address of a
    // reference (each profile and alternate) must be one of them, and only they may call the servants.
    std::vector<std::uint32_t> allowed;
    IModuleVersions* versions = nullptr;
    // Builds and checks the certificates and signs the challenges; without it every exchange fails.
    ICentralAuthentication* authentication = nullptr;
    // 1: the challenges are signed both ways ("SignedChallenge").
    int signedChallenge = 0;
};

// The component's client factory: a CCorbaInterface_v2 with the component's central addresses
// and challenge form.
CentralClientFactory CorbaClientFactory(IModuleVersions* versions, ICentralAuthentication* authentication,
                                        std::uint32_t callTimeoutMs = 300000);

class CCorbaInterface_v2 : public ICentralClient {
public:
    CCorbaInterface_v2(IEquipmentProxy_v2* proxy, CTrace* trace, SCorbaOptions options = {});
    ~CCorbaInterface_v2() override;
    CCorbaInterface_v2(const CCorbaInterface_v2&) = delete;
    CCorbaInterface_v2& operator=(const CCorbaInterface_v2&) = delete;

    void StartOrb(int orbPort) override;
    bool do_resolve(bool warm, std::string_view reference) override;
    bool do_get_certificate() override;
    bool do_challenge() override;
    bool do_register() override;
    void do_unresolve() override;
    bool IsSpsAlive() override;
    bool Send(const char* name, const std::uint8_t* value, std::uint32_t size) override;
    bool Send(const char* name) override;
    void StopOrb();

    // "giop:tcp:<a.b.c.d>:<port>" of an address stored with its first octet in the low byte;
    // 0 gives 127.0.0.1.
    static std::string EndPoint(std::uint32_t address, int port);
    // The host of an ORB address text ("giop:tcp:10.1.2.3:2809" gives 10.1.2.3, "giop:unix:/tmp/sps" /tmp/sps).
    static std::string AddressHost(const std::string& address);

private:
    void InitOrb();
    void ExtractSpsIpAddress();
    // True without an allow-list, or when every host of `object` is in it; traced otherwise.
    bool IsAllowedReference(CORBA::Object_ptr object, const char* what) const;
    // The first address of a reference's first profile, "" when it has none.
    static std::string FirstAddress(CORBA::Object_ptr object);

    CORBA::ORB_var m_orb;
    int m_orbPort = 0;
    std::thread m_orbThread;
    PortableServer::POAManager_var m_poaManager;
    PortableServer::POA_var m_rootPoa;
    XARN::RegAgent_var reg_agent_;
    XARN::RegManager_var m_manager;
    std::unique_ptr<XARN::Authenticable::Certificate> m_spsCertificate;
    std::vector<std::uint8_t> m_eqpCertificate;       // the one sent in the last exchange
    EqRoot_impl_v2* m_pEqRoot = nullptr;              // owned through the POA's reference count
    EqController_impl_v2* m_pEqController = nullptr;  // likewise
    IEquipmentProxy_v2* const m_pEquipmentProxy;
    CTrace* const m_pTrace;
    const SCorbaOptions m_options;
};
