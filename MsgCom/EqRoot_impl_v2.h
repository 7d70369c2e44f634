#pragma once
// The machine's EqRoot servant: the object the machine registers with the
// central system, which reads the module versions, sets the station context,
// gets the controller and checks the machine's identity through it.
#include <cstdint>
#include <string>

#include "MsgCom/equipmentinterface/equ_sps_skel.h"

class CTrace;
class ICentralAuthentication;
class IEquipmentProxy_v2;

// The module versions by version-handler entry (the version handler answers them).
class IModuleVersions {
public:
    virtual ~IModuleVersions() = default;
    virtual bool GetVersionText(int entry, std::string& text) = 0;
};

// How the servant answers the central system's challenge: by identity alone, or signed
// ("SignedChallenge" 1) by the agent.
struct SRootAuthentication {
    ICentralAuthentication* agent = nullptr;
    bool signedForm = false;
};

class EqRoot_impl_v2 : public POA_XARN::EqRoot {
public:
    // `versions` may be null: no module but the security access module is reported.
    EqRoot_impl_v2(IEquipmentProxy_v2* proxy, CTrace* trace, CORBA::Object_ptr controller, IModuleVersions* versions,
                   SRootAuthentication authentication = {});

    void getModuleConfiguration(XARN::EqRoot::ModuleInfoList_out modules) override;
    void getKeyVersion(XARN::EqRoot::KeyDescriptorList_out keys) override;
    void updateKey(const XARN::EqRoot::KeyDescriptor& key, const XARN::EqRoot::KeyData& data) override;
    void setStationContext(const XARN::EqRoot::StationParamList& parameters) override;
    CORBA::Object_ptr queryInterface(XARN::EqRoot::InterfaceType_e kind) override;
    void exchangeCertificates(const XARN::Authenticable::Certificate& own,
                              XARN::Authenticable::Certificate_out peer) override;
    void authenticate(const XARN::Authenticable::Challenge& question,
                      XARN::Authenticable::Response_out answer) override;

private:
    CORBA::Object_var m_controller;
    IEquipmentProxy_v2* const m_pEquipmentProxy;
    CTrace* const m_pTrace;
    IModuleVersions* const m_versions;
    const SRootAuthentication m_authentication;
};
