/*
 * Runs the CORBA client against a simulated central system and checks each step of a registration:
 * resolve, get certificate, challenge and register, then unresolve. A step runs only when the one
 * before it succeeded, and Register writes the outcome as four characters, such as 110- for a
 * refused challenge. Tests steer the simulator with script commands, then compare the steps, the
 * trace lines and the certificate ids that reached the proxy. Further tests cover which references
 * the client accepts and a central system on a Unix socket.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Data/SupervisionTagReader.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CentralLinkValues.h"
#include "kivtools/CTrace.h"
#include "MsgCom/CCorbaInterface_v2.h"
#include "MsgCom/IEquipmentProxy_v2.h"
#include "platform/Utf16.h"
#include "securityagent/CSecurityAgentKIV.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/MsgCom/CentralSim.h"
#include "tests/MsgCom/ReferenceBuilder.h"
#include "tests/securityagent/SecurityTestSupport.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/FreePort.h"
#include "tests/support/TestRoot.h"

namespace {

using referencetest::FirstProfile;
using referencetest::Rebuilt;
using referencetest::SAddress;

// From the low byte up, 0x0501A8C0 holds C0, A8, 01 and 05, which are 192, 168, 1 and 5. An
// address of 0 gives the loopback address.
TEST(CCorbaInterfaceTest, EndPointNamesTheMachinesAddressAndTheOrbPort) {
    // 192.168.1.5 kept with its first octet in the low byte.
    EXPECT_EQ(CCorbaInterface_v2::EndPoint(0x0501A8C0u, 10002), "giop:tcp:192.168.1.5:10002");
    EXPECT_EQ(CCorbaInterface_v2::EndPoint(0, 10002), "giop:tcp:127.0.0.1:10002");
}

TEST(CCorbaInterfaceTest, AddressHostOfEachTransport) {
    const std::pair<const char*, const char*> cases[] = {
        {"giop:tcp:10.1.2.3:2809", "10.1.2.3"},
        {"GIOP:TCP:10.1.2.3:2809", "10.1.2.3"},
        {"giop:unix:/tmp/sps", "/tmp/sps"},
        {"giop:ssl:host:1", "host"},
        {"", ""},
    };
    // The transport name is matched without regard to case. The tcp and ssl forms drop the port,
    // the unix form gives the whole path, and an empty address gives an empty host.
    for (const auto& [address, host] : cases) EXPECT_EQ(CCorbaInterface_v2::AddressHost(address), host) << address;
}

// What the client hands the message-communication component.
class RecordingProxy : public IEquipmentProxy_v2 {
public:
    void NetworkActivityUpdate(SpsUdpPacket&) override {}
    bool GetTagValue(const char*, std::uint8_t*, std::uint32_t& size, std::uint32_t) override {
        // The size is set to 0 along with the false answer, so that a caller finds no data
        // announced.
        size = 0;
        return false;
    }
    void OnCentralCommand(const char*) override {}
    void TreatRcvTag(const char*, const std::uint8_t*, std::uint32_t) override {}
    void TreatRcvStation(const StationContext&) override {}
    void TreatRcvKey(std::int32_t, std::int32_t, const std::uint8_t*, std::uint32_t) override {}
    void SetCertificateIds(std::int32_t mid1, std::int32_t did1, std::int32_t mid2, std::int32_t did2) override {
        std::lock_guard guard(m_lock);
        m_ids = {mid1, did1, mid2, did2};
        // Counted as well as stored: the count shows whether a registration delivered ids at all,
        // even if the values were the same as before.
        ++m_idsKept;
    }
    void GetCertificateIds(std::int32_t* mid1, std::int32_t* did1, std::int32_t* mid2, std::int32_t* did2) override {
        std::lock_guard guard(m_lock);
        *mid1 = m_ids[0];
        *did1 = m_ids[1];
        *mid2 = m_ids[2];
        *did2 = m_ids[3];
    }
    void SetScIpAddress(const char16_t* address) override {
        std::lock_guard guard(m_lock);
        m_address = address;
    }
    bool IsCentralChangeAllowed() override { return true; }
    const SupervisionTagReader& SupervisionTags() const override { return m_tags; }

    int IdsKept() {
        std::lock_guard guard(m_lock);
        return m_idsKept;
    }
    std::u16string Address() {
        std::lock_guard guard(m_lock);
        return m_address;
    }

private:
    std::mutex m_lock;
    // The parentheses matter: this is four zeros, whereas braces would give two elements, 4 and 0.
    // GetCertificateIds reads indexes 0 to 3 even before ids were set.
    std::vector<std::int32_t> m_ids = std::vector<std::int32_t>(4, 0);
    int m_idsKept = 0;
    std::u16string m_address;
    SupervisionTagReader m_tags;
};

// The client in this process, the real security agent with the signing library, centralsim as the peer.
class CorbaClientTest : public ::testing::Test {
protected:
    explicit CorbaClientTest(const std::vector<std::string>& simArguments = {})
        : m_trace("CorbaClient", 5), m_sim(simArguments) {
        // The settings and the signing library's location must be in place before the agent is
        // activated below.
        securitytest::WriteSettings(m_root, KIV_SIGNING_LIBRARY);
        CDispatcher::GetInstance().Start();
        EXPECT_EQ(m_agent.Activate(), 0);
        // An answer starts with "ok ", three characters; what follows is the manager's reference.
        m_manager = m_sim.Control("manager").substr(3);
    }
    ~CorbaClientTest() override {
        // The client holds pointers to the proxy, the trace and the agent, and goes first, before
        // the dispatcher stops.
        m_client.reset();
        CDispatcher::GetInstance().Stop();
    }
    void Make(int signedChallenge, std::vector<std::string> allowed = {"127.0.0.1"}) {
        SCorbaOptions options;
        // The script that delays the certificate by 4500 relies on this being shorter; a longer
        // time-out would let that call succeed.
        options.clientCallTimeoutMs = 3000;
        options.authentication = &m_agent;
        options.signedChallenge = signedChallenge;
        for (const std::string& host : allowed) {
            in_addr address{};
            ASSERT_EQ(::inet_pton(AF_INET, host.c_str(), &address), 1);
            // inet_pton leaves the address in network byte order, and the allowed list takes it in
            // that form.
            options.allowed.push_back(address.s_addr);
        }
        m_client = std::make_unique<CCorbaInterface_v2>(&m_proxy, &m_trace, std::move(options));
        // A port that is free now keeps the ORB from meeting another server on the machine.
        m_client->StartOrb(testsupport::FreeLoopbackPort());
    }
    // One registration in the component's order: each step's result ('1', '0', '-' when not run).
    std::string Register(const std::string& reference) {
        // A dash stays where a step was not run, so "10--" means that the certificate failed and
        // no challenge was sent.
        std::string steps = "----";
        const bool resolved = m_client->do_resolve(false, reference);
        steps[0] = resolved ? '1' : '0';
        if (resolved) {
            const bool certified = m_client->do_get_certificate();
            steps[1] = certified ? '1' : '0';
            if (certified) {
                const bool accepted = m_client->do_challenge();
                steps[2] = accepted ? '1' : '0';
                if (accepted) steps[3] = m_client->do_register() ? '1' : '0';
            }
        }
        // Called however far the registration got, so each attempt starts from a released
        // connection.
        m_client->do_unresolve();
        return steps;
    }
    std::string Trace() { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/CorbaClient.txt"); }
    // The trace written since the last call.
    std::string NewTrace() {
        const std::string all = Trace();
        // substr throws when its start lies past the end, so the mark is limited to the length of
        // the text.
        std::string fresh = all.substr(std::min(m_traceMark, all.size()));
        m_traceMark = all.size();
        return fresh;
    }
    // centralsim's registration report, once the follow-up of `registered` registrations is done.
    std::string Registration(int registered) {
        std::string report;
        // The central system goes on working after do_register has returned, so the report is
        // polled until it names a controller.
        EXPECT_TRUE(testsupport::WaitFor([&] {
            report = m_sim.Control("registration");
            // The blank after the number keeps 1 from matching 10.
            return report.find("registered=" + std::to_string(registered) + " ") != std::string::npos &&
                   report.find("controller=IOR:") != std::string::npos;
        }));
        return report;
    }

    struct Case {
        std::vector<std::string> script;  // centralsim commands before the registration
        const char* steps;
        const char* trace;  // a line the client traced, "" for none
    };
    // Runs each case from a fresh script; the ids are kept only when the certificate passed.
    void RunTable(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            std::string label;
            for (const std::string& line : c.script) label += line + "; ";
            SCOPED_TRACE(label);
            // The simulator keeps its script from one case to the next, so the answers and the
            // four faults are put back first. Without this a fault would spread into later cases.
            for (const char* reset :
                 {"script certificate ok", "script auth accept", "script fault create none",
                  "script fault certificate none", "script fault auth none", "script fault register none"})
                m_sim.Send(reset);
            for (const std::string& line : c.script) m_sim.Send(line);
            const int kept = m_proxy.IdsKept();
            // Drops what was traced up to now, so that a line found below belongs to this case.
            NewTrace();
            EXPECT_EQ(Register(m_manager), c.steps);
            const std::string trace = NewTrace();
            if (*c.trace) {
                EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
            }
            // A certificate that passed has delivered its ids even if a later step fails: 110-
            // raises the count by one, 10-- leaves it.
            EXPECT_EQ(m_proxy.IdsKept(), kept + (c.steps[1] == '1' ? 1 : 0));
            EXPECT_NE(trace.find("End of do_unresolve(...)"), std::string::npos);
        }
    }

    // Declared first and so destroyed last: the trace, the agent and the client have files below
    // this directory or use those that do.
    testsupport::TestRoot m_root;
    testsupport::FakeModeAccess m_mode;
    CTrace m_trace;
    CSecurityAgentKIV m_agent;
    RecordingProxy m_proxy;
    testsupport::CentralSim m_sim;
    std::unique_ptr<CCorbaInterface_v2> m_client;
    std::string m_manager;
    std::size_t m_traceMark = 0;
};

TEST_F(CorbaClientTest, PlainChallengeStepsAgainstTheCentralSimulator) {
    // With 0 a plain acceptance is enough, and the client traces that the central system goes
    // unchecked. Only an accepting answer passes: the zero and two answers end like a refusal.
    Make(0);
    RunTable({
        {{}, "1111", "End of do_register(...)"},
        {{"script certificate 15"}, "10--", "SPS certificate size mismatch ! (cf arg)"},
        {{"script certificate 17"}, "10--", "SPS certificate size mismatch ! (cf arg)"},
        {{"script certificate wrong"}, "10--", "the central certificate does not name this machine"},
        {{"script auth refuse"}, "110-", "do_challenge SPS answered NOK on authenticate"},
        {{"script auth two"}, "110-", "do_challenge SPS answered NOK on authenticate"},
        {{"script auth zero"}, "110-", "do_challenge SPS answered NOK on authenticate"},
        {{"script fault create exception"}, "0---", "do_resolve XARN::GeneralException :  "},
        {{"script fault certificate system"}, "10--", "do_get_certificate CORBA::SystemException"},
        {{"script fault auth exception"}, "110-", "do_challenge XARN::GeneralException"},
        {{"script fault register system"}, "1110", "do_register CORBA::SystemException : minor = 7, completed = 1"},
        {{"script fault auth delay=100"}, "1111", "SignedChallenge 0: the central system goes unchecked"},
        // Past the call time-out the call fails at once, without a retry.
        {{"script fault certificate delay=4500"}, "10--", "do_get_certificate CORBA::SystemException"},
    });
    EXPECT_EQ(m_proxy.Address(), u"127.0.0.1");
    // After each register the central system checked the machine's root by identity alone.
    const std::string report = Registration(2);
    EXPECT_NE(report.find("auth=1 rootmac=none"), std::string::npos) << report;
}

// The central system sets its event handler before the registration returns: the machine's first
// tag after it is notified, not refused for a handler still missing (which drops the link).
TEST_F(CorbaClientTest, TheFirstTagAfterTheRegistrationReachesTheCentralSystem) {
    Make(0);
    // Repeated because the order of two sides is at stake, and a single run could come out right
    // by chance.
    for (int registration = 1; registration <= 3; ++registration) {
        SCOPED_TRACE(registration);
        ASSERT_EQ(Register(m_manager), "1111");
        // Sent with no wait, since a pause would hide a handler that is set too late. Register has
        // already called do_unresolve, so the send must work without the manager reference.
        EXPECT_TRUE(m_client->Send("SPSCOM")) << NewTrace();
    }
    EXPECT_NE(m_sim.Control("notifies").find("SPSCOM"), std::string::npos) << m_sim.Control("notifies");
}

TEST_F(CorbaClientTest, SignedChallengeStepsAgainstTheCentralSimulator) {
    Make(1);
    // The simulator signs with the key file of the agent's own installation, so both sides compute
    // the same MAC.
    m_sim.Send("script key " + (m_root.Path() / "Data/Keys/security.key").string());
    // A plain acceptance, enough without signing, is refused here. A replayed answer has a genuine
    // MAC, but for an earlier challenge. A wrong certificate stops the registration before the
    // challenge, so a right signature does not help. The last case shows that the refusals leave
    // the client able to register.
    RunTable({
        {{"script auth signed"}, "1111", "End of do_register(...)"},
        {{"script auth accept"}, "110-", "do_challenge SPS answered NOK on authenticate"},
        {{"script auth badmac"}, "110-", "do_challenge SPS answered NOK on authenticate"},
        {{"script auth zero"}, "110-", "do_challenge SPS answered NOK on authenticate"},
        {{"script auth two"}, "110-", "do_challenge SPS answered NOK on authenticate"},
        // The first signed answer again, to a new challenge.
        {{"script auth replay"}, "110-", "do_challenge SPS answered NOK on authenticate"},
        {{"script certificate wrong", "script auth signed"}, "10--", "does not name this machine"},
        {{"script auth signed"}, "1111", ""},
    });
    // Searches the trace of the whole test and not just the last case: the unchecked mode must not
    // appear in it once.
    EXPECT_EQ(Trace().find("SignedChallenge 0"), std::string::npos);
    // The central system challenged the machine's root and found the MAC right.
    const std::string report = Registration(2);
    EXPECT_NE(report.find("auth=1 rootmac=ok"), std::string::npos) << report;
}

TEST_F(CorbaClientTest, ACentralSystemThatEndsUnderTheChallengeFailsItAndTheNextResolve) {
    Make(0);
    m_sim.Send("script fault auth drop");
    // Skips the trace of the setup, so the line searched for below comes from this registration.
    NewTrace();
    EXPECT_EQ(Register(m_manager), "110-");
    EXPECT_NE(NewTrace().find("do_challenge CORBA::COMM_FAILURE"), std::string::npos);
    // Nothing answers any more: the next registration fails at its first call, at once.
    EXPECT_EQ(Register(m_manager), "0---");
    EXPECT_NE(NewTrace().find("do_resolve CORBA::"), std::string::npos);
    // Only the first attempt got as far as a certificate.
    EXPECT_EQ(m_proxy.IdsKept(), 1);
}

TEST_F(CorbaClientTest, ReferencesOutsideTheSafeFormsAreRefused) {
    Make(0, {"127.0.0.2"});
    const struct {
        std::string reference;
        const char* trace;
    } cases[] = {
        {m_manager, "the reference's host '127.0.0.1' is not in CentralAddresses"},
        {"corbaname:rir:#RegManager", "neither IOR: nor corbaloc:"},
        {"garbage", "neither IOR: nor corbaloc:"},
        {std::string(1024, 'A'), "neither IOR: nor corbaloc:"},
        {"IOR:00", "do_resolve CORBA::SystemException"},
    };
    for (const auto& c : cases) {
        // Shortened because one of the references is 1024 characters long.
        SCOPED_TRACE(c.reference.substr(0, 40));
        NewTrace();
        // "IOR:00" has an accepted prefix and gets as far as the ORB, which cannot decode it; the
        // others are turned down by the client's own checks.
        EXPECT_EQ(Register(c.reference), "0---");
        EXPECT_NE(NewTrace().find(c.trace), std::string::npos);
    }
    EXPECT_EQ(m_proxy.IdsKept(), 0);
    // rfind from position 0 tests for a prefix. Both counts at 0 show that no registration reached
    // the central system.
    EXPECT_EQ(m_sim.Control("registration").rfind("ok registered=0 deleted=0 ", 0), 0u);
}

// A TCP listener on 127.0.0.2 that only counts the connections the kernel completed for it.
class Listener {
public:
    Listener() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        // The port stays 0 from the initialisation, so bind lets the kernel choose one;
        // getsockname reads it back below.
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_socket, 8), 0);
        socklen_t size = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_socket); }
    std::uint16_t Port() const { return m_port; }
    bool Connected() const {
        pollfd waiting{m_socket, POLLIN, 0};
        // A completed connection makes the listening socket readable even if accept is not called.
        // The time-out of 0 makes this a plain look that does not wait.
        return ::poll(&waiting, 1, 0) > 0;
    }

private:
    int m_socket = -1;
    std::uint16_t m_port = 0;
};

TEST_F(CorbaClientTest, EveryAddressOfAReferenceMustBeAllowed) {
    Make(0, {"127.0.0.1"});
    Listener other;
    // The simulator's real port, needed to build references that do lead to it.
    const std::uint16_t central = FirstProfile(m_manager).port;
    // The cases below rest on the simulator being on the allowed address.
    ASSERT_EQ(FirstProfile(m_manager).host, "127.0.0.1");
    // Nothing listens on the allowed first address: the ORB goes on to the next one it knows.
    const SAddress closed{"127.0.0.1", testsupport::FreeLoopbackPort()};
    const SAddress elsewhere{"127.0.0.2", other.Port()};
    const struct {
        const char* label;
        std::string reference;
    } refused[] = {
        {"alternate", Rebuilt(m_manager, closed, {elsewhere}, {})},
        {"second profile", Rebuilt(m_manager, closed, {}, {elsewhere})},
        {"allowed alternate, then another", Rebuilt(m_manager, closed, {{"127.0.0.1", central}, elsewhere}, {})},
        {"named host", Rebuilt(m_manager, {"localhost", central}, {}, {})},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        NewTrace();
        EXPECT_EQ(Register(c.reference), "0---");
        EXPECT_NE(NewTrace().find("is not in CentralAddresses"), std::string::npos);
        // A refusal is not enough by itself: it must come before the ORB has tried the other
        // address.
        EXPECT_FALSE(other.Connected()) << "a connection was made to 127.0.0.2";
    }
    EXPECT_EQ(m_sim.Control("registration").rfind("ok registered=0 deleted=0 ", 0), 0u);
    EXPECT_EQ(m_proxy.IdsKept(), 0);
    // Every address allowed: the alternate and the further profile are the central system itself.
    EXPECT_EQ(Register(Rebuilt(m_manager, {"127.0.0.1", central}, {{"127.0.0.1", central}}, {{"127.0.0.1", central}})),
              "1111");
}

TEST_F(CorbaClientTest, AReferenceOfAnotherInterfaceGivesNoManager) {
    Make(0);
    // A complete registration is needed first, because only then does the simulator's report hold
    // a controller reference.
    ASSERT_EQ(Register(m_manager), "1111");
    const std::string report = Registration(1);
    // 11 is the length of "controller=", so the text starts at the reference itself.
    const std::string controller = report.substr(report.find("controller=") + 11);
    NewTrace();
    // The reference is well formed and its address allowed, but the object is not a manager, so
    // narrowing it gives a nil reference and the resolve step fails.
    EXPECT_EQ(Register(controller), "0---");
    EXPECT_NE(NewTrace().find("m_manager is NULL"), std::string::npos);
}

// centralsim reachable only on a Unix socket. omniORB names such a server in its reference's
// profile by the host's name and port 0, the socket's path riding in a component: the first
// address, which the client takes, is that tcp one, and the calls go over the socket.
class UnixCorbaClientTest : public CorbaClientTest {
protected:
    // UnixPath is static because it is called before the base class, and so this object, is
    // constructed.
    UnixCorbaClientTest() : CorbaClientTest({"--unix", UnixPath()}) {}
    // The socket lies outside the test root, so the root's removal does not take it along.
    ~UnixCorbaClientTest() override { std::filesystem::remove(UnixPath()); }
    static std::string UnixPath() {
        // The process id keeps test runs that go on at the same time from sharing one socket.
        return (std::filesystem::temp_directory_path() / ("centralsim-" + std::to_string(::getpid()) + ".orb"))
            .string();
    }
};

TEST_F(UnixCorbaClientTest, TheCentralSystemOnAUnixSocketIsRegisteredWith) {
    // The list of allowed addresses is empty, and the registration over the socket still has to
    // succeed.
    Make(0, {});
    ASSERT_NE(m_manager.find("IOR:"), std::string::npos);
    EXPECT_EQ(Register(m_manager), "1111");
    const std::string trace = Trace();
    const std::string mark = "ExtractSpsIpAddress GIOP=";
    const auto at = trace.find(mark);
    ASSERT_NE(at, std::string::npos) << trace;
    // Takes the text from the end of the mark up to the next blank.
    const std::string address = trace.substr(at + mark.size(), trace.find(' ', at + mark.size()) - at - mark.size());
    EXPECT_EQ(address.rfind("giop:tcp:", 0), 0u) << address;
    // Port 0 shows that the address came from the profile and could not itself have been connected
    // to.
    EXPECT_EQ(address.substr(address.size() - 2), ":0") << address;
}

}  // namespace
