/*
 * Runs the machine's CORBA link to the central system in both directions. StartOrb creates the
 * ORB, two servants and the thread that serves incoming calls, while outgoing calls go through the
 * agent that do_resolve obtains. The later steps build on that: do_get_certificate stores the
 * certificate that the signed form of do_challenge needs, and do_register hands the root servant's
 * reference to the agent. Guarded turns exceptions in these steps into a trace line and a false
 * result. StopOrb gives the agent back while the ORB still runs, then takes the rest down.
 */
#include "MsgCom/CCorbaInterface_v2.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>

#include <arpa/inet.h>
#include <omniORB4/omniIOR.h>
#include <omniORB4/omniObjRef.h>
#include <strings.h>

#include "KivCore/CentralLinkValues.h"
#include "KivCore/ModeAccess.h"
#include "kivtools/CTrace.h"
#include "MsgCom/EqController_impl_v2.h"
#include "MsgCom/EqRoot_impl_v2.h"
#include "MsgCom/IEquipmentProxy_v2.h"
#include "MsgCom/MachineIdentity.h"
#include "MsgCom/MsgComSettings.h"
#include "MsgCom/ReferenceHosts.h"
#include "platform/Format.h"
#include "platform/Utf16.h"
#include "securityagent/ICentralAuthentication.h"

namespace {

// Returning false tells omniORB not to repeat a call that failed with TRANSIENT, so the exception
// reaches the caller at once.
CORBA::Boolean NeverRetry(void*, CORBA::ULong, const CORBA::TRANSIENT&) { return false; }

// The span only points into the sequence's buffer, so the sequence must outlive it and keep its
// length meanwhile.
std::span<const std::uint8_t> Octets(const XARN::OctetSequence& sequence) {
    return {sequence.get_buffer(), sequence.length()};
}

// Copies the octets into a CORBA sequence of the requested type. The length is set first because
// only indexes below it are valid; an empty vector gives a sequence of length 0.
template <class Sequence>
Sequence ToSequence(const std::vector<std::uint8_t>& octets) {
    Sequence sequence;
    sequence.length(static_cast<CORBA::ULong>(octets.size()));
    for (std::size_t i = 0; i < octets.size(); ++i) sequence[static_cast<CORBA::ULong>(i)] = octets[i];
    return sequence;
}

// Writes the failure table's line of `operation` for what `body` throws; false then.
template <class Body>
bool Guarded(CTrace& trace, const char* general, const char* comm, const char* system, const char* other,
             const char* internal, Body body) {
    // The handlers run from derived to base type: COMM_FAILURE is a SystemException, which is a
    // CORBA::Exception, so a base handler placed earlier would hide the special cases. A
    // std::runtime_error thrown by a body ends in the last handler and gets the internal text.
    try {
        return body();
    } catch (const XARN::GeneralException&) {
        trace.Error(general, 0, __FILE__, __LINE__);
    } catch (const CORBA::COMM_FAILURE& error) {
        // Only the comm and system texts are passed along with two integers, minor and completed,
        // so only they may contain %d.
        trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, comm, static_cast<int>(error.minor()),
                    static_cast<int>(error.completed()));
    } catch (const CORBA::SystemException& error) {
        trace.Trace(CTrace::kError, 0, __FILE__, __LINE__, system, static_cast<int>(error.minor()),
                    static_cast<int>(error.completed()));
    } catch (const CORBA::Exception&) {
        trace.Error(other, 0, __FILE__, __LINE__);
    } catch (...) {
        trace.Error(internal, 0, __FILE__, __LINE__);
    }
    // Reached only after a caught exception; a body that itself returns false gets no trace line
    // here.
    return false;
}

}  // namespace

// The returned factory holds both pointers and the timeout by value and builds a new client at
// each call, so the objects behind the pointers must outlive the factory and its clients. The
// address list and the challenge form come from the settings passed to that call.
CentralClientFactory CorbaClientFactory(IModuleVersions* versions, ICentralAuthentication* authentication,
                                        std::uint32_t callTimeoutMs) {
    return
        [versions, authentication, callTimeoutMs](IEquipmentProxy_v2& proxy, CTrace& trace,
                                                  const SMsgComSettings& settings) -> std::unique_ptr<ICentralClient> {
            SCorbaOptions options;
            options.clientCallTimeoutMs = callTimeoutMs;
            options.allowed = settings.centralAddresses;
            options.versions = versions;
            options.authentication = authentication;
            options.signedChallenge = settings.signedChallenge;
            return std::make_unique<CCorbaInterface_v2>(&proxy, &trace, std::move(options));
        };
}

// The trace is used at once and must not be null. No ORB exists yet; StartOrb creates it.
CCorbaInterface_v2::CCorbaInterface_v2(IEquipmentProxy_v2* proxy, CTrace* trace, SCorbaOptions options)
    : m_pEquipmentProxy(proxy), m_pTrace(trace), m_options(std::move(options)) {
    m_pTrace->Debug("End of CCorbaInterface_v2(...)", 0, __FILE__, __LINE__);
}

// The ORB thread uses this object, and destroying a std::thread that is still joinable ends the
// program, so the stop has to happen here.
CCorbaInterface_v2::~CCorbaInterface_v2() { StopOrb(); }

// The first octet sits in the lowest byte, as a network-order address reads on a little-endian
// machine: 0x0100007F gives 127.0.0.1. Address 0 stands for an unknown address and yields
// loopback, which only this machine can reach.
std::string CCorbaInterface_v2::EndPoint(std::uint32_t address, int port) {
    if (address == 0) return platform::Format("giop:tcp:127.0.0.1:%d", port);
    return platform::Format("giop:tcp:%d.%d.%d.%d:%d", static_cast<int>(address & 0xFF),
                            static_cast<int>(address >> 8 & 0xFF), static_cast<int>(address >> 16 & 0xFF),
                            static_cast<int>(address >> 24), port);
}

// The leading :: selects the free function; without it the member would call itself without end.
std::string CCorbaInterface_v2::AddressHost(const std::string& address) { return ::AddressHost(address); }

// Decides whether a reference may be used; `what` only names it in the trace line.
bool CCorbaInterface_v2::IsAllowedReference(CORBA::Object_ptr object, const char* what) const {
    // An empty list means that no restriction is set, not that every host is refused.
    if (m_options.allowed.empty()) return true;
    // Every address the ORB may try, not only the first: an alternate would be tried once it fails.
    const std::string refused = FirstHostNotAllowed(ReferenceHosts(object), m_options.allowed);
    if (refused.empty()) return true;
    m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__, "do_resolve - the %s's host '%s' is not in CentralAddresses",
                    what, refused.c_str());
    return false;
}

// Reads the first address out of the object's IOR, or gives an empty string for a nil object or an
// empty list. It relies on omniORB's internal classes, so it is tied to that ORB.
std::string CCorbaInterface_v2::FirstAddress(CORBA::Object_ptr object) {
    if (CORBA::is_nil(object)) return {};
    omniIOR_var ior = object->_PR_getobj()->_getIOR();
    omni::giopAddressList& addresses = ior->getIORInfo()->addresses();
    return addresses.empty() ? std::string() : std::string(addresses.front()->address());
}

// Creates the ORB and fetches the root POA and its manager. m_orbPort must be set before, as the
// end point is built from it. A failure shows only in the trace and in members left nil.
void CCorbaInterface_v2::InitOrb() {
    Guarded(*m_pTrace, "InitOrb -  XARN::GeneralException ", "InitOrb -  XARN::COMM_FAILURE ",
            "InitOrb -  XARN::SystemException", "InitOrb -  XARN::Exception", "InitOrb -  Internal exception", [&] {
                IModeAccess* const mode = GetModeAccess();
                // Without mode access the address counts as 0, which leads to the loopback end
                // point.
                const std::uint32_t address = mode ? mode->GetIpAddress() : 0;
                if (address == 0)
                    m_pTrace->Warning("InitOrb - no address of the machine: the ORB listens on 127.0.0.1", 0, __FILE__,
                                      __LINE__);
                const std::string endPoint = EndPoint(address, m_orbPort);
                const std::string timeout = std::to_string(m_options.clientCallTimeoutMs);
                std::vector<std::string> rules;
                // Each allowed address becomes a rule that admits it over tcp. The value is copied
                // into in_addr unchanged, so it must be in network order.
                for (const std::uint32_t allowed : m_options.allowed) {
                    char text[INET_ADDRSTRLEN] = {};
                    in_addr in{};
                    in.s_addr = allowed;
                    ::inet_ntop(AF_INET, &in, text, sizeof text);
                    rules.push_back(std::string(text) + " tcp");
                }
                // omniORB applies the first rule that matches, so the refusal of all other hosts
                // must stand last. With an empty list no rule is added and the ORB keeps its
                // default.
                if (!rules.empty()) rules.push_back("* none");
                // Names and values alternate, so entries must be added in twos. The list only
                // points to the timeout and end point texts, which therefore have to live until
                // ORB_init has run.
                std::vector<const char*> pairs = {"scanGranularity",
                                                  "2",
                                                  "serverCallTimeOutPeriod",
                                                  "43212425",
                                                  "clientCallTimeOutPeriod",
                                                  timeout.c_str(),
                                                  "outConScanPeriod",
                                                  "43212425",
                                                  "inConScanPeriod",
                                                  "43212425",
                                                  "endPoint",
                                                  endPoint.c_str()};
                // The pointers are taken only once rules is complete; adding to it afterwards
                // could move the strings and leave the pointers dangling.
                for (const std::string& rule : rules) {
                    pairs.push_back("serverTransportRule");
                    pairs.push_back(rule.c_str());
                }
                // One slot more than there are pairs, for the null pair that ends the list. Two
                // allowed addresses make three rules: 12 + 6 = 18 entries, so 9 pairs and 10
                // slots.
                std::vector<const char* [2]> options(pairs.size() / 2 + 1);
                for (std::size_t i = 0; i < pairs.size() / 2; ++i) {
                    options[i][0] = pairs[2 * i];
                    options[i][1] = pairs[2 * i + 1];
                }
                options.back()[0] = nullptr;
                options.back()[1] = nullptr;
                // ORB_init expects a command line, so it gets one with just a program name; the
                // settings travel in the options table.
                int argc = 1;
                char name[] = "CCorbaInterface_v2";
                char* argv[] = {name, nullptr};
                m_orb = CORBA::ORB_init(argc, argv, "omniORB4", options.data());
                // This handler applies to the whole process, not to a single reference.
                omniORB::installTransientExceptionHandler(nullptr, NeverRetry);
                m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__, "InitOrb - end point %s", endPoint.c_str());
                if (CORBA::is_nil(m_orb)) return false;
                CORBA::Object_var object = m_orb->resolve_initial_references("RootPOA");
                m_rootPoa = PortableServer::POA::_narrow(object);
                // A new POA manager holds requests back until it is activated, which the ORB
                // thread does.
                if (!CORBA::is_nil(m_rootPoa)) m_poaManager = m_rootPoa->the_POAManager();
                return true;
            });
}

// Each part is created only if it is missing, so a repeated call keeps the existing ORB and
// ignores a different port.
void CCorbaInterface_v2::StartOrb(int orbPort) {
    Guarded(*m_pTrace, "StartOrb -  XARN::GeneralException ", "StartOrb -  XARN::COMM_FAILURE ",
            "StartOrb -  XARN::SystemException", "StartOrb -  XARN::Exception", "StartOrb Internal exception", [&] {
                if (CORBA::is_nil(m_orb)) {
                    m_orbPort = orbPort;
                    InitOrb();
                }
                // InitOrb returns nothing, so a nil root POA is the sign that it failed.
                if (CORBA::is_nil(m_rootPoa)) return false;
                if (!m_pEqController) {
                    // The controller comes before the root servant, whose constructor takes a
                    // reference to it. `new` gives this class one count on the servant and
                    // activation adds the POA's own; StopOrb gives back the one held here.
                    m_pEqController = new EqController_impl_v2(m_pEquipmentProxy, m_pTrace, m_options.allowed);
                    PortableServer::ObjectId_var id = m_rootPoa->activate_object(m_pEqController);
                }
                if (!m_pEqRoot) {
                    CORBA::Object_var controller = m_rootPoa->servant_to_reference(m_pEqController);
                    m_pEqRoot = new EqRoot_impl_v2(m_pEquipmentProxy, m_pTrace, controller, m_options.versions,
                                                   {m_options.authentication, m_options.signedChallenge != 0});
                    PortableServer::ObjectId_var id = m_rootPoa->activate_object(m_pEqRoot);
                }
                if (!m_orbThread.joinable()) {
                    // run blocks until the ORB shuts down, hence the separate thread. It needs its
                    // own Guarded, because the outer one cannot catch across threads and an
                    // exception that leaves a thread function ends the program.
                    m_orbThread = std::thread([this] {
                        Guarded(*m_pTrace, "OrbThreadLoop -  XARN::GeneralException ",
                                "OrbThreadLoop -  XARN::COMM_FAILURE ", "OrbThreadLoop -  XARN::SystemException",
                                "OrbThreadLoop -  XARN::Exception", "OrbThreadLoop - Internal exception", [&] {
                                    // Requests are let in only now, when both servants exist.
                                    if (!CORBA::is_nil(m_poaManager)) m_poaManager->activate();
                                    if (!CORBA::is_nil(m_orb)) m_orb->run();
                                    return true;
                                });
                    });
                }
                return true;
            });
}

// Takes the link down and leaves the members nil, so that a later StartOrb can build everything
// anew.
void CCorbaInterface_v2::StopOrb() {
    // This must come first, since deleteInterface is a remote call that needs the ORB.
    do_unresolve();
    Guarded(*m_pTrace, "StopOrb -  XARN::GeneralException ", "StopOrb -  XARN::COMM_FAILURE ",
            "StopOrb -  XARN::SystemException", "StopOrb -  XARN::Exception", "StopOrb Internal exception", [&] {
                if (!CORBA::is_nil(m_orb)) {
                    // The argument true waits for running requests to finish; run then returns and
                    // the thread can be joined. StopOrb must therefore not be called from within a
                    // servant's call, which would be waiting for itself.
                    m_orb->shutdown(true);
                    if (m_orbThread.joinable()) m_orbThread.join();
                    // The references are let go while their ORB still exists.
                    reg_agent_ = XARN::RegAgent::_nil();
                    m_manager = XARN::RegManager::_nil();
                    m_poaManager = PortableServer::POAManager::_nil();
                    m_rootPoa = PortableServer::POA::_nil();
                    m_orb->destroy();  // releases the servants
                    m_orb = CORBA::ORB::_nil();
                }
                // Gives back the count that came with `new`; the servant goes away once the POA
                // has dropped its count too.
                if (m_pEqRoot) m_pEqRoot->_remove_ref();
                if (m_pEqController) m_pEqController->_remove_ref();
                m_pEqRoot = nullptr;
                m_pEqController = nullptr;
                return true;
            });
    // Serves the case where the block above threw before its own join; after a normal stop the
    // thread is no longer joinable.
    if (m_orbThread.joinable()) m_orbThread.join();
}

// Turns the reference into a manager and asks it for an agent; true means that reg_agent_ holds
// the new agent. `warm` only selects which remote method creates it. An agent from an earlier call
// is given back first.
bool CCorbaInterface_v2::do_resolve(bool warm, std::string_view reference) {
    do_unresolve();
    bool resolved = false;
    const std::string text(reference);
    Guarded(*m_pTrace, "do_resolve XARN::GeneralException :  ", "do_resolve CORBA::COMM_FAILURE  ",
            "do_resolve CORBA::SystemException", "do_resolve CORBA::Exception unknown ",
            "do_resolve - Internal exception", [&] {
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test. Other forms, such as corbaname:, are turned down.
                if (text.rfind("IOR:", 0) != 0 && text.rfind("corbaloc:", 0) != 0) {
                    m_pTrace->Error("do_resolve - the presence packet's reference is neither IOR: nor corbaloc:", 0,
                                    __FILE__, __LINE__);
                    return false;
                }
                CORBA::Object_var object = m_orb->string_to_object(text.c_str());
                // Checked before _narrow, which may already contact the host to ask for the
                // object's type.
                if (!IsAllowedReference(object, "reference")) return false;
                m_manager = XARN::RegManager::_narrow(object);
                if (CORBA::is_nil(m_manager)) {
                    m_pTrace->Error("m_manager is NULL", 0, __FILE__, __LINE__);
                    return false;
                }
                XARN::RegAgent_var agent = warm ? m_manager->createInterface_warm() : m_manager->createInterface();
                // The agent is a reference of its own and may name other hosts than the manager,
                // so it is checked as well. A refused agent already exists on the central side and
                // is deleted there.
                if (!IsAllowedReference(agent.in(), "agent")) {
                    m_manager->deleteInterface(agent.in());
                    return false;
                }
                // _retn hands ownership to reg_agent_, so the local variable no longer releases
                // it.
                reg_agent_ = agent._retn();
                resolved = true;
                return true;
            });
    // do_unresolve keeps the old agent when its remote call throws; clearing it here stops it from
    // outliving a failed resolve.
    if (!resolved) reg_agent_ = XARN::RegAgent::_nil();
    if (resolved) ExtractSpsIpAddress();
    m_pTrace->Debug("End of do_resolve(...)", 0, __FILE__, __LINE__);
    return resolved;
}

// Takes the central host's address from the agent's reference and passes it to the proxy. The
// strings are declared outside the guarded block, so after an exception the proxy still gets a
// value, possibly an empty one.
void CCorbaInterface_v2::ExtractSpsIpAddress() {
    m_pTrace->Debug("Enterring in ExtractSpsIpAddress ", 0, __FILE__, __LINE__);
    std::string address, ip;
    Guarded(*m_pTrace, "ExtractSpsIpAddress XARN::GeneralException :  ", "ExtractSpsIpAddress CORBA::COMM_FAILURE  ",
            "ExtractSpsIpAddress CORBA::SystemException", "ExtractSpsIpAddress CORBA::Exception unknown ",
            "ExtractSpsIpAddress - Internal exception", [&] {
                // Both texts are cut to 259 characters; a start of 0 is valid for an empty string
                // too.
                address = FirstAddress(reg_agent_.in()).substr(0, 259);
                ip = AddressHost(address).substr(0, 259);
                return true;
            });
    if (m_pEquipmentProxy) m_pEquipmentProxy->SetScIpAddress(platform::ToUtf16(ip).c_str());
    m_pTrace->Trace(CTrace::kWarning, 0, __FILE__, __LINE__, "ExtractSpsIpAddress GIOP=%s SPS_IP=%s", address.c_str(),
                    ip.c_str());
}

// Exchanges certificates with the agent, so do_resolve must have succeeded before. Each refusal is
// thrown, so that Guarded writes the closing trace line and the method returns false.
bool CCorbaInterface_v2::do_get_certificate() {
    const bool done = Guarded(
        *m_pTrace, "do_get_certificate XARN::GeneralException", "do_get_certificate CORBA::COMM_FAILURE",
        "do_get_certificate CORBA::SystemException", "do_get_certificate CORBA::Exception unknown",
        "do_get_certificate - Internal exception", [&] {
            ICentralAuthentication* const agent = m_options.authentication;
            if (!agent) {
                m_pTrace->Error("In do_get_certificate() - no security agent", 0, __FILE__, __LINE__);
                throw std::runtime_error("Bad security agent");
            }
            // Read once, so that the certificate sent and the check of the answer rest on the same
            // ids.
            const SMachineIdentity own = CurrentMachineIdentity();
            m_eqpCertificate = agent->GetEqpCertificate(own);
            m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                            "In do_get_certificate() - certificate sent with MID1 = %d, DID1 = %d ", own.mid,
                            static_cast<int>(CERT_ID_UNSET));
            m_pTrace->Debug("In do_get_certificate() - Asking SPS to exchange Certificates (MSB is on the left) !", 0,
                            __FILE__, __LINE__);
            XARN::Authenticable::Certificate_var answer;
            reg_agent_->exchangeCertificates(ToSequence<XARN::Authenticable::Certificate>(m_eqpCertificate),
                                             answer.out());
            // A copy is needed because `answer` is freed at the end of this block, while
            // do_challenge uses the certificate later.
            m_spsCertificate = std::make_unique<XARN::Authenticable::Certificate>(answer.in());
            // Tested first, so that CheckSpsCertificate gets only input of exactly
            // CERTIFICATE_SIZE octets.
            if (answer->length() != CERTIFICATE_SIZE) {
                m_pTrace->Error("In do_get_certificate() - SPS certificate size mismatch ! (cf arg)", 0, __FILE__,
                                __LINE__);
                throw std::runtime_error("Bad SPS Certificate");
            }
            SCertificateIds ids;
            const bool names = agent->CheckSpsCertificate(Octets(answer.in()), own, ids);
            m_pTrace->Trace(CTrace::kInfo, 0, __FILE__, __LINE__,
                            "In do_get_certificate() - received certificate = '%s' with : DID2=%d MID2=%d DID1=%d "
                            "MID1=%d",
                            "", static_cast<int>(ids.did2), static_cast<int>(ids.mid2), static_cast<int>(ids.did1),
                            static_cast<int>(ids.mid1));
            // The central certificate must name this machine; otherwise no id is kept.
            if (!names) {
                m_pTrace->Trace(CTrace::kError, 0, __FILE__, __LINE__,
                                "In do_get_certificate() - the central certificate does not name this machine "
                                "(MID %d / DID %d)",
                                own.mid, own.did);
                throw std::runtime_error("Bad SPS Certificate");
            }
            // The argument order is MID1, DID1, MID2, DID2, the reverse of the trace line above.
            if (m_pEquipmentProxy)
                m_pEquipmentProxy->SetCertificateIds(
                    static_cast<std::int32_t>(ids.mid1), static_cast<std::int32_t>(ids.did1),
                    static_cast<std::int32_t>(ids.mid2), static_cast<std::int32_t>(ids.did2));
            return true;
        });
    m_pTrace->Debug("End of do_get_certificate(...)", 0, __FILE__, __LINE__);
    return done;
}

// Sends a challenge and judges the answer in one of two forms. In the signed form the security
// agent makes the challenge and checks the response against the certificate stored by
// do_get_certificate; otherwise an empty challenge is sent.
bool CCorbaInterface_v2::do_challenge() {
    const bool signedForm = m_options.signedChallenge != 0;
    if (!signedForm)
        m_pTrace->Warning("do_challenge - SignedChallenge 0: the central system goes unchecked", 0, __FILE__, __LINE__);
    const bool accepted = Guarded(
        *m_pTrace, "do_challenge XARN::GeneralException",
        "do_challenge CORBA::COMM_FAILURE : minor = %d, completed = %d",
        "do_challenge CORBA::SystemException : minor = %d, completed = %d", "do_challenge CORBA::Exception unknown ",
        "do_challenge - Internal exception", [&] {
            ICentralAuthentication* const agent = m_options.authentication;
            XARN::Authenticable::Challenge challenge;
            if (signedForm) {
                // Lacking an agent or a certificate, the signed form fails before the remote call
                // and does not fall back to the other form.
                if (!agent || !m_spsCertificate) throw std::runtime_error("Bad security agent");
                const std::vector<std::uint8_t> octets = agent->CreateEqpChallenge();
                if (octets.empty()) throw std::runtime_error("No challenge");
                challenge = ToSequence<XARN::Authenticable::Challenge>(octets);
            }
            XARN::Authenticable::Response_var answer;
            reg_agent_->authenticate(challenge, answer.out());
            // The plain answer must be exactly one octet equal to AUTH_ACCEPTED; testing the
            // length first keeps an empty answer from being indexed.
            const bool ok = signedForm ? agent->ProcessSPSResponse(Octets(answer.in()), Octets(*m_spsCertificate))
                                       : answer->length() == 1 && answer[0] == AUTH_ACCEPTED;
            if (ok) return true;
            m_pTrace->Error("do_challenge SPS answered NOK on authenticate", 0, __FILE__, __LINE__);
            throw std::runtime_error("Bad SPS Certificate");
        });
    m_pTrace->Debug("End of do_challenge(...)", accepted ? 1 : 0, __FILE__, __LINE__);
    return accepted;
}

bool CCorbaInterface_v2::do_register() {
    // The agent comes from do_resolve and the root servant from StartOrb, so both must have
    // succeeded before.
    if (CORBA::is_nil(reg_agent_) || !m_pEqRoot) {
        m_pTrace->Error("In do_register() - invalid reg_agent_", 0, __FILE__, __LINE__);
        return false;
    }
    const bool registered = Guarded(*m_pTrace, "do_register XARN::GeneralException",
                                    "do_register CORBA::COMM_FAILURE : minor = %d, completed = %d",
                                    "do_register CORBA::SystemException : minor = %d, completed = %d",
                                    "do_register CORBA::Exception unknown ", "do_register - Internal exception", [&] {
                                        m_pTrace->Debug("In do_register() -  Registring to SPS", 0, __FILE__, __LINE__);
                                        CORBA::Object_var object = m_rootPoa->servant_to_reference(m_pEqRoot);
                                        XARN::EqRoot_var root = XARN::EqRoot::_narrow(object);
                                        // The IDL mapping puts _cxx_ before names that are C++
                                        // keywords, here register.
                                        reg_agent_->_cxx_register(root);
                                        return true;
                                    });
    if (registered) m_pTrace->Debug("End of do_register(...)", 0, __FILE__, __LINE__);
    return registered;
}

// Deletes the agent at its manager and forgets it. The manager reference stays, so a repeated call
// finds a nil agent and makes no remote call.
void CCorbaInterface_v2::do_unresolve() {
    Guarded(*m_pTrace, "do_unresolve XARN::GeneralException",
            "do_unresolve CORBA::COMM_FAILURE : minor = %d, completed = %d",
            "do_unresolve CORBA::SystemException : minor = %d, completed = %d",
            "do_unresolve - CORBA::Exception unknown ", "do_unresolve - Internal exception", [&] {
                if (!CORBA::is_nil(m_manager)) {
                    // If this call throws, the next line is skipped and the agent is kept.
                    if (!CORBA::is_nil(reg_agent_)) m_manager->deleteInterface(reg_agent_);
                    reg_agent_ = XARN::RegAgent::_nil();
                }
                return true;
            });
    m_pTrace->Debug("End of do_unresolve(...)", 0, __FILE__, __LINE__);
}

// Asks the controller servant whether its event handler is alive; without a controller, or when
// the question throws, the answer is false.
bool CCorbaInterface_v2::IsSpsAlive() {
    const bool alive = Guarded(*m_pTrace, "IsSpsAlive Error -  XARN::GeneralException ",
                               "IsSpsAlive Error -  XARN::COMM_FAILURE ", "IsSpsAlive Error -  XARN::SystemException",
                               "IsSpsAlive Error -  XARN::Exception", "IsSpsAlive - Internal exception",
                               [&] { return m_pEqController && m_pEqController->IsEventHandlerAlive(); });
    m_pTrace->Debug("End of IsSpsAlive( void )", 0, __FILE__, __LINE__);
    return alive;
}

// Fails without a controller, that is before StartOrb or after StopOrb. The size becomes a signed
// 32-bit number, so it must not exceed 2147483647.
bool CCorbaInterface_v2::Send(const char* name, const std::uint8_t* value, std::uint32_t size) {
    return m_pEqController && m_pEqController->Send(name, value, static_cast<std::int32_t>(size));
}

// Sends a name without a value, under the same condition.
bool CCorbaInterface_v2::Send(const char* name) { return m_pEqController && m_pEqController->Send(name); }
