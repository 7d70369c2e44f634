// The generated central interface module over loopback GIOP, against the test
// servants of xarnwireserver.
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include <omniORB4/CORBA.h>

#include "MsgCom/equipmentinterface/equ_sps_arrays.h"
#include "MsgCom/equipmentinterface/equ_sps_skel.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TestRoot.h"

namespace {

// Each test gets its own server process and reference file, so the list of seen calls starts empty
// every time. Only the client ORB is shared by the suite.
class XarnWireTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        int argc = 0;
        // With no arguments passed in, the ORB takes no options from the test program's command
        // line.
        s_orb = CORBA::ORB_init(argc, nullptr, "omniORB4");
    }
    static void TearDownTestSuite() {
        s_orb->destroy();
        // s_orb is a plain pointer, not a _var, so its reference has to be given back by hand
        // after destroy.
        CORBA::release(s_orb);
    }

    XarnWireTest() : m_file(m_root.Path() / "wire.iors"), m_server(KIV_XARNWIRESERVER_PATH, {m_file.string()}) {
        // The server renames the finished file into place, so once the name exists all its lines
        // can be read.
        EXPECT_TRUE(testsupport::WaitFor([this] { return std::filesystem::exists(m_file); }, std::chrono::seconds(30)));
        std::ifstream in(m_file);
        std::string name, ior;
        while (in >> name >> ior) m_references[name] = s_orb->string_to_object(ior.c_str());
    }
    // The pointer is borrowed: the map keeps the reference, and the caller must not release it. A
    // name the server did not write makes at() throw.
    CORBA::Object_ptr Ref(const std::string& name) { return m_references.at(name).in(); }
    XARN::EqRoot_var Root() { return XARN::EqRoot::_narrow(Ref("root")); }
    // The operations the servants have seen, in order.
    std::vector<std::string> Calls() {
        XARN::EqRoot::ModuleInfoList_var modules;
        // The servant does not record this operation itself, so reading the calls does not change
        // them.
        Root()->getModuleConfiguration(modules.out());
        std::vector<std::string> calls;
        for (CORBA::ULong i = 0; i < modules->length(); ++i) calls.emplace_back(modules[i].swModuleVersion.in());
        return calls;
    }
    // A dynamic request; the system exception it ended with, or "" on success.
    static std::string Invoke(CORBA::Request_ptr request) {
        // A system exception can leave invoke as a C++ exception or be stored in the request's
        // environment. Both ways are reduced to the bare name, such as "MARSHAL".
        try {
            request->invoke();
        } catch (const CORBA::SystemException& error) {
            return error._name();
        }
        if (CORBA::Exception* error = request->env()->exception()) return error->_name();
        return {};
    }

    static CORBA::ORB_ptr s_orb;
    testsupport::TestRoot m_root;
    std::filesystem::path m_file;
    testsupport::SimProcess m_server;
    std::map<std::string, CORBA::Object_var> m_references;
};

CORBA::ORB_ptr XarnWireTest::s_orb = CORBA::ORB::_nil();

TEST_F(XarnWireTest, RootAnswersItsInterfacesAndAuthenticableReachesTheServant) {
    XARN::EqRoot_var root = Root();
    ASSERT_FALSE(CORBA::is_nil(root));
    EXPECT_TRUE(root->_is_a("IDL:XARN/EqRoot:1.0"));
    EXPECT_TRUE(root->_is_a("IDL:XARN/Authenticable:1.0"));
    EXPECT_FALSE(root->_is_a("IDL:XARN/EqController:1.0"));

    XARN::Authenticable::Certificate own;
    own.length(16);
    // Bytes 0 to 15 make the reversal visible: the first byte of the answer must be the last one
    // sent, 15.
    for (CORBA::ULong i = 0; i < 16; ++i) own[i] = static_cast<CORBA::Octet>(i);
    XARN::Authenticable::Certificate_var peer;
    root->exchangeCertificates(own, peer.out());
    ASSERT_EQ(peer->length(), 16u);
    EXPECT_EQ(peer[0], 15);                        // the servant answers it reversed
    XARN::OctetSequence& asOctets = peer.inout();  // a Certificate is an OctetSequence
    EXPECT_EQ(asOctets.length(), 16u);

    // The servant answers 0xA5 and then the length of the challenge, so the 0 in second place
    // shows that the empty sequence arrived as empty.
    XARN::Authenticable::Challenge empty;
    XARN::Authenticable::Response_var answer;
    root->authenticate(empty, answer.out());
    ASSERT_EQ(answer->length(), 2u);
    EXPECT_EQ(answer[0], 0xA5);
    EXPECT_EQ(answer[1], 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"exchangeCertificates", "authenticate"}));
}

TEST_F(XarnWireTest, EnumerationsPastTheirLastLabelFailWithMarshal) {
    // InterfaceType_e 1: refused before the servant runs.
    CORBA::Request_var request = Ref("root")->_request("queryInterface");
    // An enumeration travels as an unsigned long, so a plain ULong can carry a value that has no
    // label.
    request->add_in_arg() <<= static_cast<CORBA::ULong>(1);
    request->set_return_type(CORBA::_tc_Object);
    EXPECT_EQ(Invoke(request), "MARSHAL");
    // InterfaceType_e 0 answers the controller.
    CORBA::Object_var controller = Root()->queryInterface(XARN::EqRoot::INTERFACE_EQ_CONTROLLER);
    EXPECT_TRUE(controller->_is_a("IDL:XARN/EqController:1.0"));
    // Two requests were sent but one is recorded, which shows that the refused one never reached
    // the servant.
    EXPECT_EQ(Calls(), std::vector<std::string>{"queryInterface"});

    // ErrorType 16 travels in a GeneralException; 17 is refused on decoding.
    XARN::OctetSequence data;
    try {
        // The servant raises its exception with keyVersion as the error type, so the 16 given here
        // comes back as ERR__INTERNAL_ERROR.
        Root()->updateKey(XARN::EqRoot::KeyDescriptor{XARN::EqRoot::KEY_TICKETING, 16}, data);
        ADD_FAILURE() << "no exception";
    } catch (const XARN::GeneralException& error) {
        EXPECT_EQ(error.error_type, XARN::ERR__INTERNAL_ERROR);
        EXPECT_STREQ(error.error_msg.in(), "refused");
    }
    // The 17 goes out as a key version and becomes an ErrorType only in the servant's answer.
    EXPECT_THROW(Root()->updateKey(XARN::EqRoot::KeyDescriptor{XARN::EqRoot::KEY_TICKETING, 17}, data), CORBA::MARSHAL);
}

TEST_F(XarnWireTest, SequenceCountBeyondTheMessageFailsWithMarshal) {
    // An OctetSequence announced with a huge count and no elements.
    CORBA::Request_var request = Ref("root")->_request("exchangeCertificates");
    // A sequence starts with its element count, so this lone number reads as a sequence of
    // 2147483632 octets with none behind it.
    request->add_in_arg() <<= static_cast<CORBA::ULong>(0x7FFFFFF0);
    request->add_out_arg();
    EXPECT_EQ(Invoke(request), "MARSHAL");
    // An empty list shows that the request was refused before the servant could record it.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(XarnWireTest, FixedArraysTravelAsTheirAliasAndTheirBytesOnly) {
    XARN::EqController_var controller = XARN::EqController::_narrow(Ref("controller"));
    struct Case {
        const char* tag;
        const char* id;
        CORBA::ULong elements;
        CORBA::ULong bytes;
    };
    // Each element takes two bytes, so 80 give 160 and 2 give 4. An element count in front would
    // add four more bytes to either.
    for (const Case& c :
         {Case{"tab80", "IDL:XARN/tab_80elt:1.0", 80, 160}, Case{"tab2", "IDL:XARN/tab_2elt:1.0", 2, 4}}) {
        SCOPED_TRACE(c.tag);
        CORBA::Any_var value;
        controller->read(c.tag, value.out());
        CORBA::TypeCode_var type = value->type();
        ASSERT_EQ(type->kind(), CORBA::tk_alias);
        EXPECT_STREQ(type->id(), c.id);
        // The alias wraps the array type, so one layer has to be taken off before the array's
        // length can be asked for.
        CORBA::TypeCode_var array = type->content_type();
        EXPECT_EQ(array->kind(), CORBA::tk_array);
        EXPECT_EQ(array->length(), c.elements);
        cdrMemoryStream stream;
        // Writes the value without its TypeCode, so the stream size is that of the array alone.
        value->NP_marshalDataOnly(stream);
        EXPECT_EQ(stream.bufSize(), c.bytes);  // no element count
    }
    CORBA::Any_var tab2;
    controller->read("tab2", tab2.out());
    XARN::tab_2elt_forany out;
    ASSERT_TRUE(tab2.in() >>= out);
    EXPECT_EQ(out[0], 0x0102);
    EXPECT_EQ(out[1], 0x0304);
    XARN::tab_80elt_forany wrong;
    // Extraction compares the types first, so a two-element array is not handed out as one of
    // eighty.
    EXPECT_FALSE(tab2.in() >>= wrong);
}

TEST_F(XarnWireTest, ForeignExceptionsAndUndeclaredOperations) {
    // A user exception the module does not declare arrives as UNKNOWN.
    XARN::EqRoot_var impostor = XARN::EqRoot::_unchecked_narrow(Ref("impostor"));
    XARN::EqRoot::KeyDescriptorList_var keys;
    EXPECT_THROW(impostor->getKeyVersion(keys.out()), CORBA::UNKNOWN);
    // An operation the interface does not declare: BAD_OPERATION.
    CORBA::Request_var request = Ref("root")->_request("noSuchOperation");
    request->set_return_type(CORBA::_tc_void);
    EXPECT_EQ(Invoke(request), "BAD_OPERATION");
}

TEST_F(XarnWireTest, RegistrationOperationsTravelUnderTheirOwnNames) {
    // The server publishes this reference with the type of RegAgent, so it can be used as a
    // RegManager only without the type check.
    XARN::RegManager_var manager = XARN::RegManager::_unchecked_narrow(Ref("manager"));
    XARN::RegAgent_var agent = manager->createInterface_warm();
    ASSERT_FALSE(CORBA::is_nil(agent));
    // "register" is a C++ keyword, so the mapping puts _cxx_ in front of it. The name on the wire
    // stays "register", as the recorded calls show.
    agent->_cxx_register(Root());
    manager->deleteInterface(agent);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"createInterface_warm", "register", "deleteInterface"}));
}

}  // namespace
