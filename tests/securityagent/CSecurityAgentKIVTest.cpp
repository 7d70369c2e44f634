/*
 * Drives the security agent with a working signing library and with library paths that fail to
 * load. Make writes the settings, builds the agent and gives it a fake host that records alarms
 * and counters. A test then either calls Start, which runs the agent's thread and has its events
 * reach the sink through the dispatcher, or calls Activate directly when no thread is needed.
 * Where an expected signature is needed, a second library object with the same key computes it
 * independently. The dispatcher and the software error handler are shared by the process, so
 * TearDown has to put both back.
 */
#include "securityagent/CSecurityAgentKIV.h"

#include "KivBase/CDispatcher.h"
#include "KivBase/SoftwareErrorHook.h"
#include "KivCore/CentralLinkValues.h"
#include "KivCore/CSecurityEvents.h"
#include "platform/Registry.h"
#include "platform/Utf16.h"
#include "securityagent/CSecurityAgentKIVFactory.h"
#include "securityagent/CSecurityLibrary.h"
#include "securityagent/ISecurityAgentHost.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/securityagent/SecurityTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace {

namespace fs = std::filesystem;
using securitytest::EventSink;

// Called from the agent's thread while the test reads it.
class FakeHost : public ISecurityAgentHost {
public:
    bool SignalAlarm(int component, int alarm, int value) override {
        std::lock_guard lock(m_mutex);
        m_alarms.push_back({component, alarm, value});
        return true;
    }
    bool HasMaintenanceCounters() override { return true; }
    void SetMaintenanceCounter(int index, std::int64_t value) override {
        std::lock_guard lock(m_mutex);
        m_counters[index] = value;
    }
    // Leaves the locking to Counter; the mutex is not recursive, so taking it here as well would
    // deadlock.
    std::int64_t GetMaintenanceCounter(int index) override { return Counter(index); }
    void AddMaintenanceCounter(int index, std::int64_t amount) override {
        std::lock_guard lock(m_mutex);
        // A counter not seen before is created as 0 by the map and then increased.
        m_counters[index] += amount;
    }
    void SaveMaintenanceCounters() override {}

    // Gives a copy made under the lock, so that the test can compare it while the agent's thread
    // adds more.
    std::vector<std::array<int, 3>> Alarms() const {
        std::lock_guard lock(m_mutex);
        return m_alarms;
    }
    std::int64_t Counter(int index) const {
        std::lock_guard lock(m_mutex);
        const auto it = m_counters.find(index);
        // A counter that was never set reads as 0 and is not created by the lookup.
        return it == m_counters.end() ? 0 : it->second;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::array<int, 3>> m_alarms;
    std::map<int, std::int64_t> m_counters;
};

class SecurityAgentTest : public ::testing::Test {
protected:
    // The agent is stopped before the dispatcher that carries its events. The error handler is
    // cleared in any case, since it may refer to a local variable of the test that has just ended.
    void TearDown() override {
        if (m_started) {
            m_agent->Stop();
            CDispatcher::GetInstance().Stop();
        }
        SetSoftwareErrorHandler({});
    }

    // The settings are written before the agent is constructed. Security is on and the token check
    // off unless the test asks otherwise.
    void Make(const std::string& dllPath, bool securityOn = true, bool checkToken = false) {
        securitytest::WriteSettings(m_root, dllPath, securityOn, checkToken);
        m_agent = std::make_unique<CSecurityAgentKIV>();
        m_agent->SetHost(&m_host);
    }

    // Starts the agent's thread behind the dispatcher and waits for its start report.
    int Start() {
        CDispatcher& dispatcher = CDispatcher::GetInstance();
        // The sink subscribes before anything runs, or the start report could pass unseen.
        for (EEventType type : {START_EVENT, RETURN_EVENT, AUTO_EVENT})
            dispatcher.Subscribe(SECURITY_COMP, type, &m_sink);
        dispatcher.Start();
        // Set before the agent starts, so that TearDown stops both threads even if the report
        // never comes.
        m_started = true;
        m_agent->Start();
        EXPECT_TRUE(testsupport::WaitFor([&] { return m_sink.Find(START_EVENT).has_value(); }));
        const auto report = m_sink.Find(START_EVENT);
        // Gives -1 when no report arrived.
        return report ? report->GetStatus() : -1;
    }

    // Queues a check of `path` and gives the verdict's status.
    int CheckVerdict(const std::string& path) {
        CKIVEvent request(SELF_COMP, AUTO_EVENT);
        request.SetUserType(SECURITY_EVT_USERTYPE_CHECK_FILE);
        request.AddStdWString(SECURITY_EVT_TAG_FILE_NAME, platform::ToUtf16(path));
        // The count is taken before the request is queued; taken afterwards, it could already
        // include the verdict and the wait would run out.
        const std::size_t before = m_sink.Count();
        m_agent->OnEvent(request);
        EXPECT_TRUE(testsupport::WaitFor([&] { return m_sink.Count() > before; }));
        const auto verdict = m_sink.Find(RETURN_EVENT, SECURITY_EVT_USERTYPE_CHECK_FILE);
        std::u16string name;
        // A missing verdict and one without a file name both give -1.
        if (!verdict || verdict->GetStdWString(SECURITY_EVT_TAG_FILE_NAME, name) != 0) return -1;
        // The verdict must name the file that was asked about, which exposes one left over from an
        // earlier check.
        EXPECT_EQ(platform::ToUtf8(name), path);
        return verdict->GetStatus();
    }

    std::string TraceText() const { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/SecurityAgent.txt"); }

    testsupport::TestRoot m_root;
    FakeHost m_host;
    EventSink m_sink;
    std::unique_ptr<CSecurityAgentKIV> m_agent;
    bool m_started = false;
};

TEST_F(SecurityAgentTest, GoodLibrarySignsAndChecksFilesAndWritesTheRegistryValue) {
    Make(KIV_SIGNING_LIBRARY, true, true);
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(m_agent->IsLibraryLoaded());
    // With security and the token check both on, the start leaves 1 in the registry; the test with
    // both off finds 0.
    EXPECT_EQ(platform::registry::GetDword(CSecurityAgentKIV::kRegistryKey, CSecurityAgentKIV::kRegistryValue), 1u);
    EXPECT_TRUE(m_host.Alarms().empty());
    EXPECT_EQ(m_host.Counter(31), 1);
    EXPECT_GT(m_host.Counter(36), 0);

    // A file with its 16-byte signature block, signed in place.
    const std::string path = "..\\Data\\signed.bin";
    // 40 bytes of data and 16 bytes of room, 56 in all. Signing fills the room in the file itself,
    // so the file must be made with it.
    m_root.WriteFile("Data/signed.bin", std::string(40, 'x') + std::string(16, '\0'));
    ASSERT_TRUE(m_agent->CertifyAndSignFile(path));
    EXPECT_EQ(CheckVerdict(path), SECURITY_STATUS_GOOD);

    std::string bytes = m_root.ReadFile("Data/signed.bin");
    // Changes one bit within the data and leaves the signature block as it was. The result goes to
    // a second file, so that the signed one stays good for the last check.
    bytes[3] ^= 0x01;
    m_root.WriteFile("Data/tampered.bin", bytes);
    EXPECT_EQ(CheckVerdict("..\\Data\\tampered.bin"), SECURITY_STATUS_BAD_SIGNATURE);

    EXPECT_TRUE(m_agent->VerifyFileCertificateAndSignature(path, nullptr, 0));
}

TEST_F(SecurityAgentTest, MissingLibraryFailsTheStartAndEveryCheck) {
    // Atomic because the handler may run on the agent's thread; -1 means it was not called.
    std::atomic<int> softwareError{-1};
    SetSoftwareErrorHandler([&](EComponentId component) { softwareError = component; });
    Make("..\\NoSuch\\Corvasec.dll");
    EXPECT_EQ(Start(), CSecurityAgentKIV::kActivateFailed);
    EXPECT_EQ(softwareError.load(), SECURITY_COMP);
    // Exactly one alarm is expected, so a repeated one would fail here too.
    EXPECT_EQ(m_host.Alarms(), (std::vector<std::array<int, 3>>{{SECURITY_COMP, 0, 1}}));
    // The failed start is counted after its report.
    EXPECT_TRUE(testsupport::WaitFor([&] { return m_host.Counter(35) == 1; }));
    EXPECT_NE(TraceText().find("In Activate - Security DLL failure: Failed to load security dll"), std::string::npos);

    m_root.WriteFile("Data/any.bin", std::string(32, 'a'));
    // With security on, a missing library makes each of these calls fail; none falls back to
    // letting the file or tag pass.
    EXPECT_FALSE(m_agent->CertifyAndSignFile("..\\Data\\any.bin"));
    EXPECT_FALSE(m_agent->VerifyFileCertificateAndSignature("..\\Data\\any.bin", nullptr, 0));
    std::uint8_t tag[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(m_agent->SignTag(tag, sizeof tag));
    EXPECT_FALSE(m_agent->CheckTag(tag, sizeof tag));
    // A check that reaches the agent anyway is answered "bad".
    EXPECT_EQ(CheckVerdict("..\\Data\\any.bin"), SECURITY_STATUS_BAD_SIGNATURE);
}

// The library is missing here as well, so the start fails as in the test before. The checks pass
// all the same, because with security off they do not depend on the library.
TEST_F(SecurityAgentTest, SecurityOffPassesEverythingButTracesAnErrorAtStart) {
    Make("..\\NoSuch\\Corvasec.dll", false);
    EXPECT_EQ(Start(), CSecurityAgentKIV::kActivateFailed);  // the library is loaded in every case
    EXPECT_EQ(platform::registry::GetDword(CSecurityAgentKIV::kRegistryKey, CSecurityAgentKIV::kRegistryValue), 0u);

    std::uint8_t tag[6] = {9, 8, 7, 6, 5, 4};
    EXPECT_TRUE(m_agent->SignTag(tag, sizeof tag));
    // SignTag reports success but leaves the last byte alone: no stamp is written.
    EXPECT_EQ(tag[5], 4);
    EXPECT_TRUE(m_agent->CheckTag(tag, sizeof tag));
    EXPECT_TRUE(m_agent->CertifyAndSignFile("..\\Data\\whatever.bin"));
    // An empty file name is refused even with security off.
    EXPECT_FALSE(m_agent->CertifyAndSignFile(""));
    EXPECT_EQ(CheckVerdict("..\\Data\\whatever.bin"), SECURITY_STATUS_GOOD);

    const std::string text = TraceText();
    const auto off = text.find("In Activate() - Security is OFF");
    ASSERT_NE(off, std::string::npos);
    // Goes back to the line break before the message, so that the error level is looked for in the
    // same trace line and not somewhere else in the file.
    const auto lineStart = text.rfind('\n', off);
    EXPECT_NE(text.substr(lineStart, off - lineStart).find("<ERROR"), std::string::npos);
    EXPECT_NE(text.find("In OnAutoEvent() - Security is OFF -> Check file Ok"), std::string::npos);
}

TEST_F(SecurityAgentTest, LibraryWritableByOthersIsRefused) {
    const fs::path folder = m_root.Path() / "lib";
    fs::create_directories(folder);
    // Works on a copy, so that the mode of the built library stays as it is. 0666 gives write
    // permission to the group and to others.
    fs::copy_file(KIV_SIGNING_LIBRARY, folder / "libCorvasec.so");
    ::chmod((folder / "libCorvasec.so").c_str(), 0666);
    Make((folder / "libCorvasec.so").string());
    // Activate runs on the test's own thread and returns the status directly, with no dispatcher
    // or start report.
    EXPECT_EQ(m_agent->Activate(), CSecurityAgentKIV::kActivateFailed);
    EXPECT_FALSE(m_agent->IsLibraryLoaded());
}

TEST_F(SecurityAgentTest, SignedTagsPassAndAnyChangedByteFails) {
    Make(KIV_SIGNING_LIBRARY);
    ASSERT_EQ(m_agent->Activate(), 0);

    std::uint8_t tag[20];
    // Gives distinct values 1, 8, 15 up to 134. The last one is only a placeholder, since SignTag
    // puts the stamp there.
    for (std::uint8_t i = 0; i < sizeof tag; ++i) tag[i] = static_cast<std::uint8_t>(i * 7 + 1);
    ASSERT_TRUE(m_agent->SignTag(tag, sizeof tag));
    EXPECT_TRUE(m_agent->CheckTag(tag, sizeof tag));

    // The last byte is the exclusive-or of the library's signature of the others.
    CSecurityLibrary library;
    library.Load(KIV_SIGNING_LIBRARY);
    ASSERT_TRUE(library.LoadKey(securitytest::kKeyPath));
    const auto stampOf = [&](const std::uint8_t* bytes) {
        CSecurityLibrary::Signature signature{};
        EXPECT_TRUE(library.SignFileBuffer({bytes, sizeof tag - 1}, signature));
        std::uint8_t stamp = 0;
        // Folds the whole signature into one byte: the bytes 0x12 and 0x34 alone would give 0x26.
        for (std::uint8_t byte : signature) stamp ^= byte;
        return stamp;
    };
    EXPECT_EQ(tag[sizeof tag - 1], stampOf(tag));

    std::uint8_t changed[sizeof tag];
    std::copy(std::begin(tag), std::end(tag), changed);
    // The data is unchanged, so its stamp is too; a different last byte can never match.
    changed[sizeof tag - 1] ^= 0x01;
    EXPECT_FALSE(m_agent->CheckTag(changed, sizeof changed));
    // A one-byte stamp: a changed data byte passes only when the stamps collide.
    for (std::size_t i = 0; i + 1 < sizeof tag; ++i) {
        // Starts from the signed tag in each round, so that exactly one data byte differs. The
        // loop ends before the stamp at index 19.
        std::copy(std::begin(tag), std::end(tag), changed);
        changed[i] ^= 0x40;
        EXPECT_EQ(m_agent->CheckTag(changed, sizeof changed), stampOf(changed) == changed[sizeof tag - 1]) << i;
    }
    // The stamp covers only the first n - 1 bytes: signing again gives the same tag.
    std::uint8_t again[sizeof tag];
    std::copy(std::begin(tag), std::end(tag), again);
    // Clears the stamp first, so that the equality below proves it was computed anew.
    again[sizeof again - 1] = 0;
    ASSERT_TRUE(m_agent->SignTag(again, sizeof again));
    EXPECT_TRUE(std::equal(std::begin(tag), std::end(tag), again));

    // Length 0 leaves no byte for the stamp and must be refused.
    EXPECT_FALSE(m_agent->SignTag(tag, 0));
    EXPECT_FALSE(m_agent->CheckTag(tag, 0));
}

TEST_F(SecurityAgentTest, MachineIdentifiers) {
    Make(KIV_SIGNING_LIBRARY);
    ASSERT_EQ(m_agent->Activate(), 0);
    m_agent->SetEquipmentSerialNumber(291);
    // 291 is 0x123. Above its three hex digits stand the equipment type 8 and the operator 2,
    // which gives 0x28123.
    EXPECT_EQ(m_agent->GetEquipmentMachineId(), 0x28123u);
    EXPECT_NE(TraceText().find("Machine ID        = 0x028123 <=> (dec) 164131"), std::string::npos);

    std::uint32_t machineId = 0;
    m_agent->BuildMachineId(0x123, machineId);
    EXPECT_EQ(machineId, 0x00028123u);
    std::uint8_t bytes[4] = {};
    int operatorId = 0, equipmentType = 0, equipmentNumber = 0;
    m_agent->SplitMachineId(machineId, bytes, operatorId, equipmentType, equipmentNumber);
    EXPECT_EQ(operatorId, 2);
    EXPECT_EQ(equipmentType, 8);
    EXPECT_EQ(equipmentNumber, 0x123);
    // The four bytes are not simply the number from high to low, which would be 00 02 81 23: the
    // two low bytes come out swapped, as 23 81.
    EXPECT_EQ((std::array<int, 4>{bytes[0], bytes[1], bytes[2], bytes[3]}),
              (std::array<int, 4>{0x00, 0x02, 0x23, 0x81}));

    m_agent->SetEquipmentNumber(0x5291);
    // Only the low twelve bits are the serial number, so the 5 of 0x5291 is dropped.
    EXPECT_EQ(m_agent->GetEquipmentSerialNumber(), 0x291u);
}

TEST_F(SecurityAgentTest, SerialNumberSurvivesARestartInTheContextFile) {
    Make(KIV_SIGNING_LIBRARY);
    ASSERT_EQ(m_agent->Activate(), 0);
    m_agent->SetEquipmentSerialNumber(0x456);
    // The second agent shares no memory with the first, only the test's root. The number must
    // therefore come back from the file when it is activated.
    m_agent = std::make_unique<CSecurityAgentKIV>();
    ASSERT_EQ(m_agent->Activate(), 0);
    EXPECT_EQ(m_agent->GetEquipmentSerialNumber(), 0x456u);
}

// Activate is not called: building and comparing certificates works without the library or its
// key.
TEST_F(SecurityAgentTest, CentralCertificatesAreBuiltAndCheckedByIdentity) {
    Make(KIV_SIGNING_LIBRARY);
    const SMachineIdentity own{300, 0x28123};
    // Twelve octets of FF and then 300 as four octets, high byte first: 0x0000012C.
    EXPECT_EQ(m_agent->GetEqpCertificate(own),
              (ICentralAuthentication::Octets{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0x00, 0x00, 0x01, 0x2C}));
    // Eight octets of FF, the machine ID 0x00028123 and then 300, both with the high byte first.
    const ICentralAuthentication::Octets good{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                              0x00, 0x02, 0x81, 0x23, 0x00, 0x00, 0x01, 0x2C};
    const struct {
        int at;  // the octet changed, -1 none
        std::size_t size;
        bool accepted;
    } cases[] = {{-1, 16, true}, {-1, 15, false}, {-1, 17, false}, {0, 16, false},
                 {7, 16, false}, {11, 16, false}, {15, 16, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << "/" << c.size);
        ICentralAuthentication::Octets certificate = good;
        // Cuts the certificate to 15 octets or pads it to 17; a wrong size alone must be enough
        // for a refusal.
        certificate.resize(c.size, 0xFF);
        if (c.at >= 0) certificate[static_cast<std::size_t>(c.at)] ^= 0x01;
        SCertificateIds ids;
        EXPECT_EQ(m_agent->CheckSpsCertificate(certificate, own, ids), c.accepted);
    }
}

TEST_F(SecurityAgentTest, SignedChallengesTakeTheKeyAndAreUsedOnce) {
    Make(KIV_SIGNING_LIBRARY);
    ASSERT_EQ(m_agent->Activate(), 0);
    CSecurityLibrary library;  // the central side's signer, with the same key
    library.Load(KIV_SIGNING_LIBRARY);
    ASSERT_TRUE(library.LoadKey(securitytest::kKeyPath));
    const ICentralAuthentication::Octets central(16, 0x42);
    const auto answer = [&](std::uint8_t side, const ICentralAuthentication::Octets& challenge,
                            const ICentralAuthentication::Octets& certificate) {
        // The signed input is a side letter, the challenge and the certificate. The letter, 'S'
        // for the central side and 'E' for the machine, keeps an answer made by one side from
        // being accepted as the other's.
        ICentralAuthentication::Octets input{side};
        input.insert(input.end(), challenge.begin(), challenge.end());
        input.insert(input.end(), certificate.begin(), certificate.end());
        CSecurityLibrary::Mac mac{};
        EXPECT_TRUE(library.SignData(input, mac));
        ICentralAuthentication::Octets response{AUTH_ACCEPTED};
        response.insert(response.end(), mac.begin(), mac.end());
        return response;
    };
    const auto first = m_agent->CreateEqpChallenge();
    ASSERT_EQ(first.size(), 16u);
    // The agent keeps only the newest challenge, so making this one invalidates the first.
    const auto second = m_agent->CreateEqpChallenge();
    EXPECT_NE(first, second);
    EXPECT_FALSE(m_agent->ProcessSPSResponse(answer('S', first, central), central)) << "a forgotten challenge";
    const auto third = m_agent->CreateEqpChallenge();
    const auto response = answer('S', third, central);
    EXPECT_FALSE(m_agent->ProcessSPSResponse(answer('E', third, central), central)) << "the other side's MAC";
    // The MAC in `response` is right for the third challenge; the new one made here has taken its
    // place.
    m_agent->CreateEqpChallenge();
    EXPECT_FALSE(m_agent->ProcessSPSResponse(response, central)) << "an answer to an earlier challenge";
    const auto fourth = m_agent->CreateEqpChallenge();
    EXPECT_TRUE(m_agent->ProcessSPSResponse(answer('S', fourth, central), central));
    // The accepted answer used up the challenge, so sending the same octets again fails.
    EXPECT_FALSE(m_agent->ProcessSPSResponse(answer('S', fourth, central), central)) << "used once";

    // The machine's answer to the central challenge.
    const ICentralAuthentication::Octets own = m_agent->GetEqpCertificate({300, 5});
    // Compares the complete answer: the accept code and the MAC made with 'E' over the central
    // challenge and the machine's own certificate.
    EXPECT_EQ(m_agent->ProcessSPSChallenge(central, own, true), answer('E', central, own));
    // A refusal is the single code with no MAC. An empty challenge is refused too, even when the
    // last argument is true.
    EXPECT_EQ(m_agent->ProcessSPSChallenge(central, own, false), ICentralAuthentication::Octets{AUTH_REFUSED});
    EXPECT_EQ(m_agent->ProcessSPSChallenge({}, own, true), ICentralAuthentication::Octets{AUTH_REFUSED});
    EXPECT_FALSE(m_agent->UpdateKey());
}

TEST_F(SecurityAgentTest, WithoutTheLibraryNoSignedChallengePasses) {
    Make("");
    (void)m_agent->Activate();
    const ICentralAuthentication::Octets central(16, 0x42);
    const auto challenge = m_agent->CreateEqpChallenge();
    // The accept code followed by eight zero octets where the MAC belongs. Without the library
    // there is nothing to compare with, and zeros must not pass as a match.
    ICentralAuthentication::Octets response(9, 0);
    response[0] = AUTH_ACCEPTED;
    EXPECT_FALSE(m_agent->ProcessSPSResponse(response, central));
    EXPECT_EQ(m_agent->ProcessSPSChallenge(central, central, true), ICentralAuthentication::Octets{AUTH_REFUSED});
}

// Create gives the agent that GetInstance returns, the same object on each call, and null for
// another component's identifier.
TEST(SecurityAgentFactory, MakesTheAgentForItsIdentifierOnly) {
    testsupport::TestRoot root;
    CSecurityAgentKIVFactory factory;
    EXPECT_EQ(factory.Create(SECURITY_COMP).get(), &CSecurityAgentKIV::GetInstance());
    EXPECT_EQ(factory.Create(SECURITY_COMP).get(), factory.Create(SECURITY_COMP).get());
    EXPECT_EQ(factory.Create(ALARM_COMP), nullptr);
}

}  // namespace
