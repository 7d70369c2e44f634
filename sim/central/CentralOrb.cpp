#include "sim/central/CentralOrb.h"

#include <cstdio>
#include <map>
#include <sstream>
#include <thread>

#include <omniORB4/CORBA.h>

#include "MsgCom/CentralLinkValues.h"
#include "MsgCom/equipmentinterface/equ_sps_arrays.h"
#include "MsgCom/equipmentinterface/equ_sps_skel.h"
#include "sim/central/sim_arrays.h"

namespace sim::central {

namespace {

std::string Describe(const CORBA::Any& any) {
    CORBA::TypeCode_var type = any.type();
    if (type->kind() == CORBA::tk_null || type->kind() == CORBA::tk_void) return "empty";
    CORBA::UShort single = 0;
    const XARN::UnsignedShortSequence* shorts = nullptr;
    const XARN::OctetSequence* octets = nullptr;
    std::ostringstream out;
    if (any >>= single) {
        out << "ushort " << single;
    } else if (any >>= shorts) {
        out << "ushortseq";
        for (CORBA::ULong i = 0; i < shorts->length(); ++i) out << ' ' << (*shorts)[i];
    } else if (any >>= octets) {
        out << "octetseq";
        char hex[4];
        for (CORBA::ULong i = 0; i < octets->length(); ++i) {
            std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned>((*octets)[i]));
            out << hex;
        }
    } else {
        out << "other";
    }
    return out.str();
}

std::string Failure(const CORBA::Exception& error) {
    if (const auto* general = XARN::GeneralException::_downcast(&error))
        return "error GeneralException " + std::to_string(static_cast<int>(general->error_type));
    return std::string("error ") + error._name();
}

template <class Forany, class Alloc>
void PutArray(CORBA::Any& any, Alloc alloc, const std::vector<CORBA::UShort>& values, std::size_t count) {
    auto* slice = alloc();
    for (std::size_t i = 0; i < count; ++i) slice[i] = i < values.size() ? values[i] : 0;
    any <<= Forany(slice, 1);
}

// Fills `any` by the kind and values of a write command; false for an unknown kind.
bool MakeValue(const std::string& kind, std::istringstream& words, CORBA::Any& any) {
    std::vector<CORBA::UShort> numbers;
    std::string word;
    if (kind == "none") return true;
    if (kind == "string") {
        std::getline(words >> std::ws, word);
        any <<= word.c_str();
        return true;
    }
    if (kind == "long") {
        long value = 0;
        words >> value;
        any <<= static_cast<CORBA::Long>(value);
        return true;
    }
    if (kind == "octets" || kind == "octetfill") {
        XARN::OctetSequence sequence;
        std::vector<CORBA::Octet> bytes;
        if (kind == "octetfill") {
            std::size_t count = 0;
            words >> count;
            bytes.assign(count, 0x5A);
        }
        while (words >> word) bytes.push_back(static_cast<CORBA::Octet>(std::stoul(word, nullptr, 16)));
        sequence.length(static_cast<CORBA::ULong>(bytes.size()));
        for (std::size_t i = 0; i < bytes.size(); ++i) sequence[static_cast<CORBA::ULong>(i)] = bytes[i];
        any <<= sequence;
        return true;
    }
    while (words >> word) numbers.push_back(static_cast<CORBA::UShort>(std::stoul(word, nullptr, 0)));
    if (kind == "ushort") {
        any <<= numbers.empty() ? CORBA::UShort{0} : numbers.front();
        return true;
    }
    if (kind == "ushorts") {
        XARN::UnsignedShortSequence sequence;
        sequence.length(static_cast<CORBA::ULong>(numbers.size()));
        for (std::size_t i = 0; i < numbers.size(); ++i) sequence[static_cast<CORBA::ULong>(i)] = numbers[i];
        any <<= sequence;
        return true;
    }
    using Put = void (*)(CORBA::Any&, const std::vector<CORBA::UShort>&);
    static const std::map<std::string, Put> arrays = {
        {"tab2", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_2elt_forany>(a, XARN::tab_2elt_alloc, v, 2); }},
        {"tab3", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_3elt_forany>(a, XARN::tab_3elt_alloc, v, 3); }},
        {"tab4", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_4elt_forany>(a, XARN::tab_4elt_alloc, v, 4); }},
        {"tab5", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_5elt_forany>(a, XARN::tab_5elt_alloc, v, 5); }},
        {"tab6", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_6elt_forany>(a, XARN::tab_6elt_alloc, v, 6); }},
        {"tab7", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_7elt_forany>(a, XARN::tab_7elt_alloc, v, 7); }},
        {"tab8", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_8elt_forany>(a, XARN::tab_8elt_alloc, v, 8); }},
        {"tab9", [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_9elt_forany>(a, XARN::tab_9elt_alloc, v, 9); }},
        {"tab10",
         [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_10elt_forany>(a, XARN::tab_10elt_alloc, v, 10); }},
        {"tab80",
         [](CORBA::Any& a, const auto& v) { PutArray<XARN::tab_80elt_forany>(a, XARN::tab_80elt_alloc, v, 80); }},
        {"tab1", [](CORBA::Any& a,
                    const auto& v) { PutArray<SimForeign::tab_1elt_forany>(a, SimForeign::tab_1elt_alloc, v, 1); }},
        {"tab12", [](CORBA::Any& a,
                     const auto& v) { PutArray<SimForeign::tab_12elt_forany>(a, SimForeign::tab_12elt_alloc, v, 12); }},
    };
    if (const auto found = arrays.find(kind); found != arrays.end()) {
        found->second(any, numbers);
        return true;
    }
    return false;
}

class Handler : public POA_XARN::EventHandler {
public:
    void notify(const XARN::Status& change) override {
        std::lock_guard guard(m_lock);
        m_log.push_back(std::string(change.TagName.in()) + "=" + Describe(change.ParamValue));
    }
    void alive() override {}
    std::string Log() {
        std::lock_guard guard(m_lock);
        std::string text = "ok " + std::to_string(m_log.size());
        for (const auto& entry : m_log) text += " " + entry;
        return text;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_log;
};

// What the registration answers, as scripted, and what it saw.
struct Registration {
    std::mutex lock;
    std::string certificate = "ok";  // ok, 15, 17, wrong
    std::string auth = "accept";     // accept, refuse, two
    std::uint32_t did = 0;           // DID1 of the central certificate
    int registered = 0;
    int deleted = 0;
    int rootAuth = -1;  // the octet the machine's EqRoot answered
    int modules = -1;
    int bulk = -1;
    std::string controller = "-";
    std::vector<std::thread> followUps;
};

class Agent : public POA_XARN::RegAgent {
public:
    Agent(Registration& registration, XARN::EventHandler_ptr handler, CORBA::ORB_ptr orb)
        : m_registration(registration),
          m_handler(XARN::EventHandler::_duplicate(handler)),
          m_orb(CORBA::ORB::_duplicate(orb)) {}
    void exchangeCertificates(const XARN::Authenticable::Certificate& own,
                              XARN::Authenticable::Certificate_out peer) override {
        std::lock_guard guard(m_registration.lock);
        peer = new XARN::Authenticable::Certificate;
        const std::string& kind = m_registration.certificate;
        peer->length(kind == "15" ? 15 : kind == "17" ? 17 : 16);
        std::uint32_t fields[4] = {CERT_ID_UNSET, CERT_ID_UNSET, kind == "wrong" ? 12345u : m_registration.did, 0};
        if (own.length() == 16)
            fields[3] = static_cast<std::uint32_t>(own[12]) << 24 | static_cast<std::uint32_t>(own[13]) << 16 |
                        static_cast<std::uint32_t>(own[14]) << 8 | own[15];
        for (CORBA::ULong i = 0; i < peer->length() && i < 16; ++i)
            (*peer)[i] = static_cast<CORBA::Octet>(fields[i / 4] >> (24 - 8 * (i % 4)));
    }
    void authenticate(const XARN::Authenticable::Challenge&, XARN::Authenticable::Response_out answer) override {
        std::lock_guard guard(m_registration.lock);
        answer = new XARN::Authenticable::Response;
        answer->length(m_registration.auth == "two" ? 2 : 1);
        (*answer)[0] = m_registration.auth == "refuse" ? AUTH_REFUSED : AUTH_ACCEPTED;
    }
    void _cxx_register(XARN::EqRoot_ptr equipment) override {
        XARN::EqRoot_var root = XARN::EqRoot::_duplicate(equipment);
        std::lock_guard guard(m_registration.lock);
        ++m_registration.registered;
        // Once registered, the central system calls the machine's root and controller.
        m_registration.followUps.emplace_back([this, root] { FollowUp(root); });
    }

private:
    void FollowUp(XARN::EqRoot_var root) {
        int octet = -1, modules = -1, bulk = -1;
        std::string controllerText = "-";
        try {
            XARN::Authenticable::Certificate empty;
            XARN::Authenticable::Certificate_var certificate;
            root->exchangeCertificates(empty, certificate.out());
            XARN::Authenticable::Response_var answer;
            root->authenticate(empty, answer.out());
            if (answer->length() == 1) octet = answer[0];
            XARN::EqRoot::ModuleInfoList_var list;
            root->getModuleConfiguration(list.out());
            modules = static_cast<int>(list->length());
            CORBA::Object_var object = root->queryInterface(XARN::EqRoot::INTERFACE_EQ_CONTROLLER);
            XARN::EqController_var controller = XARN::EqController::_narrow(object);
            controller->setEventHandler(m_handler);
            XARN::StatusList_var tags;
            controller->bulkRead(tags.out());
            bulk = static_cast<int>(tags->length());
            CORBA::String_var text = m_orb->object_to_string(controller);
            controllerText = text.in();
        } catch (const CORBA::Exception& error) {
            std::fprintf(stderr, "centralsim: follow-up failed: %s\n", error._name());
        }
        std::lock_guard guard(m_registration.lock);
        m_registration.rootAuth = octet;
        m_registration.modules = modules;
        m_registration.bulk = bulk;
        m_registration.controller = controllerText;
    }

    Registration& m_registration;
    XARN::EventHandler_var m_handler;
    CORBA::ORB_var m_orb;
};

class Manager : public POA_XARN::RegManager {
public:
    Manager(Registration& registration, XARN::RegAgent_ptr agent)
        : m_registration(registration), m_agent(XARN::RegAgent::_duplicate(agent)) {}
    XARN::RegAgent_ptr createInterface() override { return XARN::RegAgent::_duplicate(m_agent); }
    XARN::RegAgent_ptr createInterface_warm() override { return XARN::RegAgent::_duplicate(m_agent); }
    void deleteInterface(XARN::RegAgent_ptr) override {
        std::lock_guard guard(m_registration.lock);
        ++m_registration.deleted;
    }

private:
    Registration& m_registration;
    XARN::RegAgent_var m_agent;
};

}  // namespace

struct CentralOrb::State {
    CORBA::ORB_var orb;
    Handler* handler = nullptr;
    XARN::EventHandler_var handlerRef;
    Registration registration;
    std::string managerIor;
    std::thread loop;
};

CentralOrb::CentralOrb() : m_state(std::make_unique<State>()) {
    const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
    int argc = 0;
    m_state->orb = CORBA::ORB_init(argc, nullptr, "omniORB4", options);
    CORBA::Object_var object = m_state->orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(object);
    m_state->handler = new Handler;
    PortableServer::ObjectId_var id = poa->activate_object(m_state->handler);
    CORBA::Object_var ref = poa->id_to_reference(id);
    m_state->handlerRef = XARN::EventHandler::_narrow(ref);
    auto* agent = new Agent(m_state->registration, m_state->handlerRef, m_state->orb);
    PortableServer::ObjectId_var agentId = poa->activate_object(agent);
    CORBA::Object_var agentRef = poa->id_to_reference(agentId);
    XARN::RegAgent_var agentObject = XARN::RegAgent::_narrow(agentRef);
    auto* registrar = new Manager(m_state->registration, agentObject);
    PortableServer::ObjectId_var managerId = poa->activate_object(registrar);
    CORBA::Object_var managerRef = poa->id_to_reference(managerId);
    CORBA::String_var managerText = m_state->orb->object_to_string(managerRef);
    m_state->managerIor = managerText.in();
    PortableServer::POAManager_var manager = poa->the_POAManager();
    manager->activate();
    m_state->loop = std::thread([orb = CORBA::ORB::_duplicate(m_state->orb)] {
        orb->run();
        CORBA::release(orb);
    });
}

CentralOrb::~CentralOrb() {
    std::vector<std::thread> followUps;
    {
        std::lock_guard guard(m_state->registration.lock);
        followUps.swap(m_state->registration.followUps);
    }
    for (auto& thread : followUps) thread.join();
    m_state->orb->shutdown(true);
    if (m_state->loop.joinable()) m_state->loop.join();
    m_state->orb->destroy();
}

std::string CentralOrb::Command(const std::string& verb, const std::string& arguments) {
    if (verb == "notifies") return m_state->handler->Log();
    if (verb == "manager") return "ok " + m_state->managerIor;
    if (verb == "script" || verb == "identity" || verb == "registration") {
        Registration& r = m_state->registration;
        std::lock_guard guard(r.lock);
        std::istringstream words(arguments);
        std::string what, value;
        words >> what >> value;
        if (verb == "script" && what == "certificate")
            r.certificate = value;
        else if (verb == "script" && what == "auth")
            r.auth = value;
        else if (verb == "identity")
            r.did = static_cast<std::uint32_t>(std::stoul(what.substr(what.find('=') + 1)));
        else if (verb != "registration")
            return "error usage";
        if (verb != "registration") return std::string("ok");
        return "ok registered=" + std::to_string(r.registered) + " deleted=" + std::to_string(r.deleted) +
               " auth=" + std::to_string(r.rootAuth) + " modules=" + std::to_string(r.modules) +
               " bulk=" + std::to_string(r.bulk) + " controller=" + r.controller;
    }
    if (verb != "sethandler" && verb != "read" && verb != "bulkread" && verb != "write") return {};
    std::istringstream words(arguments);
    std::string ior;
    words >> ior;
    try {
        CORBA::Object_var object = m_state->orb->string_to_object(ior.c_str());
        XARN::EqController_var controller = XARN::EqController::_narrow(object);
        if (CORBA::is_nil(controller)) return "error not an EqController";
        if (verb == "sethandler") {
            controller->setEventHandler(m_state->handlerRef);
            return "ok";
        }
        if (verb == "read") {
            std::string tag;
            words >> tag;
            CORBA::Any_var value;
            controller->read(tag.c_str(), value.out());
            return "ok " + Describe(value.in());
        }
        if (verb == "bulkread") {
            XARN::StatusList_var tags;
            controller->bulkRead(tags.out());
            std::string text = "ok " + std::to_string(tags->length());
            for (CORBA::ULong i = 0; i < tags->length(); ++i)
                text += " " + std::string(tags[i].TagName.in()) + "=" + Describe(tags[i].ParamValue);
            return text;
        }
        std::string tag, kind;
        words >> tag >> kind;
        CORBA::Any value;
        if (!MakeValue(kind, words, value)) return "error unknown kind " + kind;
        controller->write(tag.c_str(), value);
        return "ok";
    } catch (const CORBA::Exception& error) {
        return Failure(error);
    } catch (const std::exception& error) {
        return std::string("error ") + error.what();
    }
}

}  // namespace sim::central
