/*
 * Runs signature checks of CParameters against a real security agent and the dispatcher. CheckFile
 * and CheckProgramFile only start a check and return at once; the verdict arrives later as a
 * RETURN_EVENT, which the fixture's sink collects and Next waits for. Start has to come before a
 * check, because it activates the agent and installs the verifier. The verifier pointer, the
 * dispatcher and TMPDIR are shared by the whole process, so the destructor puts them back.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Data/CParameters.h"
#include "Data/FileVerifier.h"
#include "EodFixtureWriter.h"
#include "KivBase/CDispatcher.h"
#include "KivCore/CSecurityEvents.h"
#include "platform/Utf16.h"
#include "securityagent/CAgentFileVerifier.h"
#include "securityagent/CSecurityAgentKIV.h"
#include "tests/Data/DataLayerTestSupport.h"
#include "tests/securityagent/SecurityTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Parameters behind the real security agent and dispatcher; the forwarded
// verdicts are collected from the parameters' return events.
class ParametersCheckTest : public ::testing::Test {
protected:
    ParametersCheckTest() {
        securitytest::WriteSettings(root, KIV_SIGNING_LIBRARY);
        root.WriteFile("Data/Keys/other.key", "FFEEDDCCBBAA99887766554433221100FFEEDDCCBBAA9988\n");
        fs::create_directories(root.Path() / "Data/Version");
        fs::create_directories(root.Path() / "tmp");
        // Sends temporary copies to a folder of this test, where TempFolderEmpty can see whether
        // one was left behind.
        setenv("TMPDIR", (root.Path() / "tmp").c_str(), 1);
        datatest::UseContextFolders();
    }
    ~ParametersCheckTest() override {
        // The global pointer refers to a member of this fixture, so it is cleared before the
        // members are destroyed.
        SetFileVerifier(nullptr);
        if (started) {
            agent.Stop();
            CDispatcher::GetInstance().Stop();
        }
        unsetenv("TMPDIR");
    }

    void Start() {
        ASSERT_EQ(agent.Activate(), 0);
        SetFileVerifier(&verifier);
        ASSERT_EQ(parameters.Start(), 0);
        CDispatcher& dispatcher = CDispatcher::GetInstance();
        // Subscribing before the dispatcher and the agent start ensures that the start event is
        // not missed.
        dispatcher.Subscribe(PARAM_COMP, RETURN_EVENT, &sink);
        dispatcher.Subscribe(SECURITY_COMP, START_EVENT, &startSink);
        dispatcher.Start();
        started = true;
        agent.Start();
        ASSERT_TRUE(testsupport::WaitFor([&] { return startSink.Count() > 0; }));
    }

    void Write(const std::string& name, const paramgen::Bytes& bytes, const std::string& key) {
        ASSERT_TRUE(paramgen::WriteSigned((root.Path() / "Data/Version" / name).string(), bytes, KIV_SIGNING_LIBRARY,
                                          (root.Path() / "Data/Keys" / key).string()));
    }

    struct Verdict {
        int status = -1;
        std::string name;
    };
    // The next verdict the parameters forward.
    Verdict Next() {
        // Call it once for each check that returned 0. The count grows with each call, so the
        // second call waits for a second event and is not satisfied by the first. If no event is
        // found, the status stays -1.
        ++expected;
        EXPECT_TRUE(testsupport::WaitFor([&] { return sink.Count() >= expected; }));
        Verdict verdict;
        if (const auto event = sink.Find(RETURN_EVENT)) {
            std::u16string name;
            event->GetStdWString(0, name);
            verdict = {event->GetStatus(), platform::ToUtf8(name)};
        }
        return verdict;
    }

    bool TempFolderEmpty() const { return fs::is_empty(root.Path() / "tmp"); }

    testsupport::TestRoot root;
    CSecurityAgentKIV agent;
    // Refers to agent, so it is declared after it and destroyed before it.
    CAgentFileVerifier verifier{agent};
    CParameters parameters{PARAM_COMP};
    securitytest::EventSink sink;  // forwarded verdicts
    // Kept apart so that start events do not add to the verdict count on which Next relies.
    securitytest::EventSink startSink;
    std::size_t expected = 0;  // verdicts asked for
    bool started = false;
};

TEST_F(ParametersCheckTest, GoodFileIsVerifiedAndWronglySignedOneRefusedWhileTablesStay) {
    // The signing library holds one key per process: write before the agent loads its own.
    Write("afceqsy.002", paramgen::EncodeEquipment(paramgen::Parse("send=100 log=200")), "security.key");
    Write("afceqsy.003", paramgen::EncodeEquipment(paramgen::Parse("send=300 log=400")), "other.key");
    Start();

    EXPECT_EQ(parameters.CheckFile(u"..\\Data\\Version\\afceqsy.002", 0, 0, 0), 0);
    Verdict good = Next();
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.name, "..\\Data\\Version\\afceqsy.002");
    ASSERT_EQ(parameters.LoadFile(u"afceqsy.002"), 0);
    EXPECT_EQ(parameters.Get_TransactionSendTime(0), 100);

    // The 0 says only that the check was started; the bad signature shows up in the verdict.
    // Version 3 is never loaded, so the send time stays 100 and not 300.
    EXPECT_EQ(parameters.CheckFile(u"..\\Data\\Version\\afceqsy.003", 0, 0, 0), 0);
    Verdict bad = Next();
    EXPECT_EQ(bad.status, SECURITY_STATUS_BAD_SIGNATURE);
    EXPECT_EQ(bad.name, "..\\Data\\Version\\afceqsy.003");
    EXPECT_EQ(parameters.Get_TransactionSendTime(0), 100);
    EXPECT_EQ(parameters.Get_GH_FileVersion(2), 2);
}

TEST_F(ParametersCheckTest, ProgramFilesAreCheckedThroughATemporaryCopyThatIsRemoved) {
    Start();
    // Signs a file just to obtain a matching signature: its last 128 bytes are the signature, and
    // what precedes them becomes the program.
    Write("signed.bin", paramgen::EncodeEodOfType(5), "security.key");
    std::ifstream in(root.Path() / "Data/Version/signed.bin", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // Without this guard a short file would make the subtraction of 128 below wrap around and the
    // iterators leave the vector.
    ASSERT_GT(bytes.size(), 128u);
    const std::vector<std::uint8_t> signature(bytes.end() - 128, bytes.end());
    {
        // The inner scope closes the stream, so the program is completely on disk before it is
        // checked.
        std::ofstream program(root.Path() / "Data/Version/prog.exe", std::ios::binary);
        program.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size() - 128));
    }
    const char16_t* program = u"..\\Data\\Version\\prog.exe";

    ASSERT_EQ(parameters.CheckProgramFile(program, signature.data(), 128, nullptr, 0), 0);
    Verdict good = Next();
    EXPECT_EQ(good.status, 0);
    // The verdict carries the program's own name, not that of the temporary copy.
    EXPECT_EQ(good.name, "..\\Data\\Version\\prog.exe");
    EXPECT_TRUE(TempFolderEmpty());

    std::vector<std::uint8_t> wrong = signature;
    // Flipping all the bits of one byte guarantees a difference, whatever value it had.
    wrong[0] ^= 0xFF;
    ASSERT_EQ(parameters.CheckProgramFile(program, wrong.data(), 128, nullptr, 0), 0);
    Verdict bad = Next();
    EXPECT_EQ(bad.status, SECURITY_STATUS_BAD_SIGNATURE);
    EXPECT_EQ(bad.name, "..\\Data\\Version\\prog.exe");
    EXPECT_TRUE(TempFolderEmpty());
    // Only the copy is removed after a check; the program itself stays.
    EXPECT_TRUE(fs::exists(root.Path() / "Data/Version/prog.exe"));

    // No copy, no check under way.
    EXPECT_EQ(parameters.CheckProgramFile(u"..\\Data\\Version\\missing.exe", signature.data(), 128, nullptr, 0), 26);
    EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(ParametersCheckTest, ChecksAreRefusedWithoutAVerifier) {
    CParameters p(PARAM_COMP);
    EXPECT_EQ(p.CheckFile(u"..\\Data\\Version\\afceqsy.002", 0, 0, 0), 26);
    // The program exists here, so the 26 comes from the absent verifier and not from a missing
    // file.
    root.WriteFile("Data/Version/prog.exe", "program");
    const std::uint8_t signature[128] = {};
    EXPECT_EQ(p.CheckProgramFile(u"..\\Data\\Version\\prog.exe", signature, 128, nullptr, 0), 26);
    EXPECT_TRUE(TempFolderEmpty());
}

}  // namespace
