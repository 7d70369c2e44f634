// xarnwireserver <file>: serves test servants of the central interface module
// over loopback GIOP and writes their references to <file>, one "name IOR" a
// line: root (EqRoot), controller (EqController), impostor (an object of
// another interface), manager and agent (a dynamic servant that answers
// RegManager and RegAgent operations). The root's getModuleConfiguration
// answers one module per call the servants have seen, named in
// swModuleVersion; updateKey raises GeneralException with keyVersion as its
// error type.
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <omniORB4/CORBA.h>

#include "MsgCom/equipmentinterface/equ_sps_arrays.h"
#include "MsgCom/equipmentinterface/equ_sps_skel.h"
#include "tests/MsgCom/wireserver/foreign.h"

namespace {

// The ORB may run calls on several threads, so g_calls is touched only with this lock held.
std::mutex g_lock;
std::vector<std::string> g_calls;

void Record(const std::string& name) {
    std::lock_guard guard(g_lock);
    g_calls.push_back(name);
}

class Controller : public POA_XARN::EqController {
public:
    void write(const char* tag, const CORBA::Any&) override { Record(std::string("write ") + tag); }
    void read(const char* tag, CORBA::Any_out value) override {
        Record(std::string("read ") + tag);
        // The value has to be a new object on the heap, which the ORB frees after sending it. For
        // a tag other than the two below it stays an empty Any, without an exception.
        value = new CORBA::Any;
        const std::string name = tag;
        if (name == "tab80") {
            // The second argument of the forany, 1, means no copy: the Any takes the array over
            // and frees it later, so it must not be freed here. The same holds for the two-element
            // array.
            XARN::tab_80elt_slice* array = XARN::tab_80elt_alloc();
            for (CORBA::UShort i = 0; i < 80; ++i) array[i] = i;
            *value <<= XARN::tab_80elt_forany(array, 1);
        } else if (name == "tab2") {
            XARN::tab_2elt_slice* array = XARN::tab_2elt_alloc();
            // The two bytes of each element differ, so a mistake in byte order would change the
            // value the client reads.
            array[0] = 0x0102;
            array[1] = 0x0304;
            *value <<= XARN::tab_2elt_forany(array, 1);
        }
    }
    void bulkRead(XARN::StatusList_out tags) override {
        Record("bulkRead");
        tags = new XARN::StatusList;
    }
    void setEventHandler(XARN::EventHandler_ptr) override { Record("setEventHandler"); }
};

class Root : public POA_XARN::EqRoot {
public:
    // The _var member releases its reference at the end, so it needs one of its own. The caller
    // keeps the one it passed in.
    explicit Root(CORBA::Object_ptr controller) : m_controller(CORBA::Object::_duplicate(controller)) {}

    void exchangeCertificates(const XARN::Authenticable::Certificate& own,
                              XARN::Authenticable::Certificate_out peer) override {
        Record("exchangeCertificates");
        peer = new XARN::Authenticable::Certificate;
        peer->length(own.length());
        // Copies back to front: with 16 bytes, element 0 takes own[15]. An empty certificate gives
        // an empty answer, as the loop does not run.
        for (CORBA::ULong i = 0; i < own.length(); ++i) (*peer)[i] = own[own.length() - 1 - i];
    }
    void authenticate(const XARN::Authenticable::Challenge& question,
                      XARN::Authenticable::Response_out answer) override {
        Record("authenticate");
        answer = new XARN::Authenticable::Response;
        // The second octet holds the low eight bits of the challenge length, so a length of 256
        // would read as 0, just like an empty one.
        answer->length(2);
        (*answer)[0] = 0xA5;
        (*answer)[1] = static_cast<CORBA::Octet>(question.length());
    }
    void getModuleConfiguration(XARN::EqRoot::ModuleInfoList_out modules) override {
        // The lock is held for the whole copy, so the list cannot grow between setting the length
        // and filling it. Record must not be called from here: it takes the same mutex, which is
        // not recursive, and would wait for itself.
        std::lock_guard guard(g_lock);
        modules = new XARN::EqRoot::ModuleInfoList;
        modules->length(static_cast<CORBA::ULong>(g_calls.size()));
        for (CORBA::ULong i = 0; i < g_calls.size(); ++i) {
            (*modules)[i].moduleType = XARN::EqRoot::MODULE_ENQUIRY;
            (*modules)[i].hwModuleVersion = CORBA::string_dup("");
            (*modules)[i].swModuleVersion = CORBA::string_dup(g_calls[i].c_str());
            (*modules)[i].moduleTypeIndex = static_cast<CORBA::Long>(i);
        }
    }
    void getKeyVersion(XARN::EqRoot::KeyDescriptorList_out keys) override {
        Record("getKeyVersion");
        keys = new XARN::EqRoot::KeyDescriptorList;
    }
    void updateKey(const XARN::EqRoot::KeyDescriptor& key, const XARN::OctetSequence&) override {
        Record("updateKey");
        // The number is cast without a range check, so a client can ask for an error type that has
        // no label and test how its own side decodes it.
        throw XARN::GeneralException(static_cast<XARN::ErrorType>(key.keyVersion), "refused");
    }
    void setStationContext(const XARN::EqRoot::StationParamList&) override { Record("setStationContext"); }
    CORBA::Object_ptr queryInterface(XARN::EqRoot::InterfaceType_e) override {
        Record("queryInterface");
        // The ORB releases the returned reference after sending it, so it gets a duplicate and the
        // member stays valid for the next call.
        return CORBA::Object::_duplicate(m_controller);
    }

private:
    CORBA::Object_var m_controller;
};

// Shares an operation name with EqRoot, so a call made through an unchecked EqRoot reference lands
// here and ends in an exception that EqRoot does not declare.
class Impostor : public POA_TestForeign::Impostor {
public:
    void getKeyVersion() override { throw TestForeign::Oops(7); }
};

// Answers whatever operation arrives, recording its name as it came on the wire.
class Registration : public PortableServer::DynamicImplementation {
public:
    explicit Registration(CORBA::ORB_ptr orb) : m_orb(CORBA::ORB::_duplicate(orb)) {}
    void invoke(CORBA::ServerRequest_ptr request) override {
        const std::string operation = request->operation();
        Record(operation);
        CORBA::NVList_ptr arguments;
        // A dynamic servant has to describe the arguments itself before the ORB can decode them.
        // The list is handed to the request even when it is empty, because a result may be set
        // only after that.
        m_orb->create_list(0, arguments);
        // The nil reference only supplies the argument's type. The ORB puts the received value in
        // its place when it decodes the request.
        if (operation == "register") *arguments->add(CORBA::ARG_IN)->value() <<= XARN::EqRoot::_nil();
        if (operation == "deleteInterface") *arguments->add(CORBA::ARG_IN)->value() <<= XARN::RegAgent::_nil();
        request->arguments(arguments);
        // Any other operation leaves the result unset, which answers as void.
        if (operation == "createInterface" || operation == "createInterface_warm") {
            // Itself, as the agent.
            CORBA::Object_var self = _this();
            // The static type decides the TypeCode in the Any, so the reference has to be typed as
            // a RegAgent before it is inserted. The unchecked narrow does this without asking the
            // object for its type.
            XARN::RegAgent_var agent = XARN::RegAgent::_unchecked_narrow(self);
            CORBA::Any result;
            result <<= agent.in();
            request->set_result(result);
        }
    }
    // This id goes into every reference to the servant, the one listed as manager included. The
    // caller frees the string, so it has to be a copy.
    char* _primary_interface(const PortableServer::ObjectId&, PortableServer::POA_ptr) override {
        return CORBA::string_dup("IDL:XARN/RegAgent:1.0");  // the manager is reached unchecked
    }

private:
    CORBA::ORB_var m_orb;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    // The port is left out after the colon, so the system picks a free one and several servers can
    // run side by side.
    const char* options[][2] = {{"endPoint", "giop:tcp:127.0.0.1:"}, {nullptr, nullptr}};
    // A count of 1 shows the ORB just the program name, so the file argument is not read as an ORB
    // option.
    int orbArgc = 1;
    CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, argv, "omniORB4", options);
    CORBA::Object_var object = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var poa = PortableServer::POA::_narrow(object);
    auto* controller = new Controller;
    // The controller is activated first because the root needs its reference when it is
    // constructed.
    PortableServer::ObjectId_var controllerId = poa->activate_object(controller);
    CORBA::Object_var controllerRef = poa->id_to_reference(controllerId);
    auto* root = new Root(controllerRef);
    auto* impostor = new Impostor;
    auto* registration = new Registration(orb);
    PortableServer::ObjectId_var rootId = poa->activate_object(root);
    PortableServer::ObjectId_var impostorId = poa->activate_object(impostor);
    PortableServer::ObjectId_var registrationId = poa->activate_object(registration);
    {
        // Written under a temporary name, and the enclosing block closes and flushes the stream
        // before the rename. A reader that waits for the final name never sees half a file.
        std::ofstream out(std::string(argv[1]) + ".tmp");
        const auto line = [&](const char* name, const PortableServer::ObjectId& id) {
            CORBA::Object_var ref = poa->id_to_reference(id);
            CORBA::String_var text = orb->object_to_string(ref);
            out << name << ' ' << text.in() << '\n';
        };
        line("root", rootId);
        line("controller", controllerId);
        line("impostor", impostorId);
        // The agent gets no line of its own: the create operations hand out this same object as
        // the agent.
        line("manager", registrationId);
    }
    std::rename((std::string(argv[1]) + ".tmp").c_str(), argv[1]);
    PortableServer::POAManager_var manager = poa->the_POAManager();
    // The root POA's manager starts out holding requests. A client that reads the file before this
    // point just waits for its answer until the manager is active.
    manager->activate();
    // Serves until the ORB is shut down, which nothing here does, so the process has to be ended
    // from outside.
    orb->run();
    return 0;
}
