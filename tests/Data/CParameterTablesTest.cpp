/*
 * Drives CParameters through the loading of signed EOD files and checks what its getters answer
 * afterwards. A test encodes a table with paramgen, writes it into Data/Version under its own test
 * root, constructs and starts a CParameters, and hands the bare file name to LoadFile. The name's
 * prefix picks the file type and its extension gives the version. A refused file must leave the
 * tables in force untouched, and reloads must not disturb readers on other threads. The white-list
 * tests extend the same fixture and check agents against a loaded list, with the station number
 * set through the fake mode access.
 */
#include "Data/CParameterTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Data/AgentAuthorizationData.h"
#include "Data/CParameters.h"
#include "Data/XdrParameterRecords.h"
#include "EodFixtureWriter.h"
#include "kivtools/CTrace.h"
#include "platform/Clock.h"
#include "tests/Data/DataLayerTestSupport.h"

namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so the folders and the names recorded in them start
// fresh. The key files have to exist before Write is called, because it signs with one of them.
class EodTest : public ::testing::Test {
protected:
    EodTest() {
        datatest::UseContextFolders();
        root.WriteFile("Data/Keys/eod.key", "00112233445566778899AABBCCDDEEFF\n");
        root.WriteFile("Data/Keys/other.key", "FFEEDDCCBBAA99887766554433221100\n");
        fs::create_directories(root.Path() / "Data/Version");
    }

    // Writes a signed file of the type into the EOD folder.
    void Write(const std::string& name, const paramgen::Bytes& bytes, const std::string& key = "eod.key") {
        // ASSERT_TRUE leaves only this helper when signing fails; the calling test carries on, so
        // a later LoadFile failure may have its cause here.
        ASSERT_TRUE(paramgen::WriteSigned((root.Path() / "Data/Version" / name).string(), bytes, KIV_SIGNING_LIBRARY,
                                          (root.Path() / "Data/Keys" / key).string()));
    }
    // Writes exactly the given bytes, without the signing step of Write. An empty vector still
    // creates the file, with length zero.
    void WriteRaw(const std::string& name, const paramgen::Bytes& bytes) {
        std::ofstream out(root.Path() / "Data/Version" / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::int32_t Now() {
        return static_cast<std::int32_t>(
            std::chrono::duration_cast<std::chrono::seconds>(platform::Now().time_since_epoch()).count());
    }

    testsupport::TestRoot root;
    datatest::FakeModeAccess mode;
};

// The extensions run from 001 to 008 in step with the types, so the version expected for a type is
// the type itself: PPFATAB.005 is type 5, version 5. That name is in capitals to show that the
// prefix is matched without regard to case.
TEST_F(EodTest, EveryTypeIsRecognisedAndDecoded) {
    Write("ppspagl.001", paramgen::EncodeAgentList({paramgen::Parse("id=5 type=1 pin=1234 stations=1")}));
    Write("afceqsy.002", paramgen::EncodeEquipment(paramgen::Parse("send=100 log=200 cancel=12 tokens=4")));
    Write("eqpapps.003", paramgen::EncodePrograms({paramgen::Parse("datatype=7 location=C:\\p name=kiv ext=exe")}));
    Write("ppfavog.004", paramgen::EncodePrograms({paramgen::Parse("name=fare")}));
    Write("PPFATAB.005", paramgen::EncodeEodOfType(5));
    Write("pspblk1.006", paramgen::EncodeEodOfType(6));
    Write("pspblk2.007", paramgen::EncodeEodOfType(7));
    Write("afcsosp.008",
          paramgen::EncodeOverall(paramgen::Parse("provider=9 start=3600 end=7200 deviation=30 stations=3:Alpha")));
    CParameters p(5);
    p.Start();
    const char16_t* names[] = {u"ppspagl.001", u"afceqsy.002", u"eqpapps.003", u"ppfavog.004",
                               u"PPFATAB.005", u"pspblk1.006", u"pspblk2.007", u"afcsosp.008"};
    for (int type = 1; type <= 8; ++type) {
        EXPECT_EQ(p.LoadFile(names[type - 1]), 0) << type;
        std::vector<std::uint8_t> image;
        int length = 0;
        // GetEOD hands back the stored image by type and reports its size a second time through
        // the length pointer; the two must agree.
        EXPECT_EQ(p.GetEOD(type, image, &length), 0) << type;
        EXPECT_EQ(static_cast<std::size_t>(length), image.size());
        EXPECT_EQ(p.Get_GH_FileVersion(type), type);
    }
    EXPECT_EQ(p.Get_ALE_AgentElement_nb_records(), 1);
    EXPECT_EQ(p.Get_ALE_AgentElement(0)->AgentId, 5);
    EXPECT_EQ(p.Get_TransactionSendTime(0), 100);
    EXPECT_EQ(p.Get_EventLogSendTime(0), 200);
    EXPECT_EQ(p.Get_EWT_CancelTimeOutPeriod(), 12);
    EXPECT_EQ(p.GetTokenMultiSaleMaxNb(), 4);
    EXPECT_STREQ(p.Get_EPF_Name(0), "kiv");
    // One program was encoded, so index 1 lies past the end of the list and gives a null pointer.
    EXPECT_EQ(p.Get_EPF_Name(1), nullptr);
    EXPECT_EQ(p.GetServiceProviderID(), 9);
    EXPECT_EQ(p.Get_OWG_StartBusinessDay(0), 3600);
    EXPECT_EQ(p.Get_OWA_MaxTimeDeviation(1), 0);
    EXPECT_TRUE(p.DoesFieldExist(22, 0, 0));
    EXPECT_TRUE(p.DoesFieldExist(11, 0, 0));
    // The last argument selects a record: 0 is there, 1 is not.
    EXPECT_FALSE(p.DoesFieldExist(11, 0, 1));
    EXPECT_TRUE(p.DoesFieldExist(140, 0, 0));
    EXPECT_TRUE(p.DoesFieldExist(133, 0, 0));
    EXPECT_TRUE(p.IsFileExist());
    // Filled beforehand to prove that a refused type empties the caller's buffer. Valid types end
    // at 8, so 9 is answered with 5.
    std::vector<std::uint8_t> none{1, 2, 3};
    int length = 3;
    EXPECT_EQ(p.GetEOD(9, none, &length), 5);
    EXPECT_TRUE(none.empty());
}

// Each bad file is refused and the tables of the good one stay in force.
TEST_F(EodTest, BadFilesAreRefusedAndPreviousTablesStay) {
    // The values differ from what the getters give without a file, 5 for the cancel time and 1 for
    // the tokens. Reading 12 and 4 later therefore proves that the old table was kept and not
    // reset.
    const paramgen::Bytes good = paramgen::EncodeEquipment(paramgen::Parse("cancel=12 tokens=4"));
    paramgen::Bytes truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    paramgen::Bytes oversized = good;
    oversized.insert(oversized.end(), 64, 0);
    // Half a file, a file with 64 extra bytes, an agent list under an equipment name, and an empty
    // file.
    const struct {
        const char* name;
        paramgen::Bytes bytes;
    } cases[] = {{"afceqsy.010", truncated},
                 {"afceqsy.011", oversized},
                 {"afceqsy.012", paramgen::EncodeAgentList({paramgen::Parse("id=1")})},
                 {"afceqsy.013", {}}};
    for (const auto& bad : cases) {
        // The folder outlives the round, so names recorded earlier can still be tried by Start.
        // Loading the good file again puts a known table in force before the bad one is offered.
        Write("afceqsy.001", good);
        CParameters p(5);
        p.Start();
        ASSERT_EQ(p.LoadFile(u"afceqsy.001"), 0);
        if (bad.bytes.empty()) {
            WriteRaw(bad.name, {});
        } else {
            WriteRaw(bad.name, bad.bytes);
        }
        const std::string name = bad.name;
        EXPECT_EQ(p.LoadFile(std::u16string(name.begin(), name.end()).c_str()), 5) << name;
        EXPECT_EQ(p.Get_EWT_CancelTimeOutPeriod(), 12) << name;
        EXPECT_EQ(p.GetTokenMultiSaleMaxNb(), 4) << name;
    }
    // A black list of the wrong kind never replaces a good one.
    Write("pspblk1.001", paramgen::EncodeEodOfType(6));
    // Content of type 5 under a type 6 name. It is signed like the good file, so the two differ in
    // content and version alone.
    Write("pspblk1.002", paramgen::EncodeEodOfType(5));
    CParameters p(5);
    p.Start();
    ASSERT_EQ(p.LoadFile(u"pspblk1.001"), 0);
    std::vector<std::uint8_t> before;
    int length = 0;
    ASSERT_EQ(p.GetEOD(6, before, &length), 0);
    EXPECT_EQ(p.LoadFile(u"pspblk1.002"), 5);
    std::vector<std::uint8_t> after;
    ASSERT_EQ(p.GetEOD(6, after, &length), 0);
    EXPECT_EQ(before, after);
}

// LoadFile answers 74 for an empty name and 26 for a name with a folder part or without a known
// prefix at its very start, which is why xppfatab.001 is refused too.
TEST_F(EodTest, NamesMustBeBareWithAKnownPrefix) {
    CParameters p(5);
    p.Start();
    EXPECT_EQ(p.LoadFile(u""), 74);
    EXPECT_EQ(p.LoadFile(u"readme.txt"), 26);
    EXPECT_EQ(p.LoadFile(u"..\\..\\etc\\ppfatab.001"), 26);
    EXPECT_EQ(p.LoadFile(u"sub/ppfatab.001"), 26);
    EXPECT_EQ(p.LoadFile(u"xppfatab.001"), 26);
    // A type 5 name is kept at index 6, one above its type. It is still empty here, so the refused
    // ppfatab names were not recorded.
    EXPECT_EQ(p.GetNameText(6), u"");
    EXPECT_EQ(p.LoadFile(u"network.001"), 0);
    // The name is acceptable but no such file exists. It is recorded all the same, as the next
    // check shows.
    EXPECT_EQ(p.LoadFile(u"cnf00001.002"), 5);
    EXPECT_EQ(p.GetNameText(1), u"..\\Data\\Version\\cnf00001.002");
}

// The version comes from the name, so it reads 4 even though the file could not be opened.
TEST_F(EodTest, MissingFileClearsPresentFlag) {
    CParameters p(5);
    p.Start();
    EXPECT_EQ(p.LoadFile(u"ppfatab.004"), 5);
    EXPECT_FALSE(p.IsFileExist());
    EXPECT_EQ(p.Get_GH_FileVersion(5), 4);
}

// Load has to run before Check, since params is null until then.
class WhiteListTest : public EodTest {
protected:
    // The card is valid from 100 seconds ago to 100 seconds ahead, so its own dates do not cause a
    // refusal. The agent is copied to last whether or not it was accepted, which lets tests see
    // what a refusal leaves behind.
    int Check(int id, int type, int pin, bool degraded = false) {
        AgentAuthorizationData agent;
        agent.SetAgentId(id);
        agent.SetAgentType(type);
        agent.SetPin(pin);
        agent.SetValidityStart(Now() - 100);
        agent.SetValidityEnd(Now() + 100);
        const int result = params->VerifyWhiteList(agent, degraded);
        last = agent;
        return result;
    }
    void Load(const std::vector<paramgen::Description>& agents, const std::string& settings = "") {
        // The settings are read when CParameters is constructed, so the file has to be written
        // first.
        if (!settings.empty()) root.WriteFile("Data/Parameters/Parameters.ini", settings);
        Write("ppspagl.001", paramgen::EncodeAgentList(agents));
        // On a second Load the new object is built while the old one still exists; the old one is
        // destroyed by the assignment.
        params = std::make_unique<CParameters>(5);
        params->Start();
        ASSERT_EQ(params->LoadFile(u"ppspagl.001"), 0);
    }
    std::unique_ptr<CParameters> params;
    AgentAuthorizationData last;
};

// An entry must match in id, type, PIN and station together. One agent may have several entries,
// and a mismatch in the first does not end the search.
TEST_F(WhiteListTest, NormalCheck) {
    mode.stationId = 16;
    const std::string future = std::to_string(Now() + 1000);
    Load({paramgen::Parse("id=5 type=1 pin=1111 level=3 stations=16"),
          paramgen::Parse("id=5 type=1 pin=2222 level=4 stations=16"),
          paramgen::Parse("id=6 type=1 pin=1111 stations=17"),
          paramgen::Parse("id=7 type=1 pin=1111 start=" + future + " stations=16")});
    EXPECT_EQ(Check(5, 1, 2222), 0);  // the first entry's PIN differs, the second is taken
    EXPECT_EQ(last.GetAccessLevel(), 4);
    EXPECT_TRUE(last.IsStationAllowed(16));
    EXPECT_EQ(Check(5, 1, 3333), 5);  // wrong PIN
    // A refusal leaves the access level at 0, not at that of the entry with the same id.
    EXPECT_EQ(last.GetAccessLevel(), 0);
    EXPECT_EQ(Check(9, 1, 1111), 5);  // unknown
    EXPECT_EQ(Check(5, 2, 2222), 5);  // other type
    EXPECT_EQ(Check(6, 1, 1111), 5);  // station not allowed
    // Station numbers 0 and 256 are refused with the very id, type and PIN that passed at station
    // 16.
    mode.stationId = 0;
    EXPECT_EQ(Check(5, 1, 2222), 5);
    mode.stationId = 256;
    EXPECT_EQ(Check(5, 1, 2222), 5);
}

// Builds the agent by hand because Check gives a card that is currently valid. Id, type, PIN and
// station all match the entry, so the end date ten seconds ago is what refuses it.
TEST_F(WhiteListTest, ExpiredCardIsRefused) {
    mode.stationId = 31;
    Load({paramgen::Parse("id=5 type=1 pin=1111 stations=31")});
    AgentAuthorizationData agent;
    agent.SetAgentId(5);
    agent.SetAgentType(1);
    agent.SetPin(1111);
    agent.SetValidityStart(Now() - 1000);
    agent.SetValidityEnd(Now() - 10);
    EXPECT_EQ(params->VerifyWhiteList(agent, false), 5);
    EXPECT_EQ(agent.GetAccessLevel(), 0);
}

// Both loads use the same entries, so the setting alone turns the first answer from 5 into 0. The
// PIN given is 0 while the entry holds 1111: a degraded log-on does not compare it.
TEST_F(WhiteListTest, DegradedLogOnOnlyBehindItsSetting) {
    mode.stationId = 2;
    const std::string past = std::to_string(Now() - 10);
    const std::string future = std::to_string(Now() + 1000);
    Load({paramgen::Parse("id=5 type=1 pin=1111 level=2 stations=2 end=" + future),
          paramgen::Parse("id=6 type=1 pin=1111 stations=2 start=" + future),
          paramgen::Parse("id=7 type=1 pin=1111 stations=2 end=" + past)});
    EXPECT_EQ(Check(5, 1, 0, true), 5);
    Load({paramgen::Parse("id=5 type=1 pin=1111 level=2 stations=2 end=" + future),
          paramgen::Parse("id=6 type=1 pin=1111 stations=2 start=" + future),
          paramgen::Parse("id=7 type=1 pin=1111 stations=2 end=" + past)},
         "[Parameters]\nAllowDegradedLogOn=1\n");
    EXPECT_EQ(Check(5, 1, 0, true), 0);
    EXPECT_EQ(last.GetAccessLevel(), 2);
    EXPECT_EQ(Check(6, 1, 0, true), 5);  // the entry's own dates count
    EXPECT_EQ(Check(7, 1, 0, true), 5);
}

TEST_F(WhiteListTest, PinIsNeverTraced) {
    mode.stationId = 2;
    Load({paramgen::Parse("id=5 type=1 pin=48213 stations=2")});
    EXPECT_EQ(Check(5, 1, 48213), 0);
    EXPECT_EQ(Check(5, 1, 39127), 5);
    // Destroying the object first means that anything it traces up to its end is in the file when
    // it is read.
    params.reset();
    const std::string bytes = root.ReadFile("D/KIV/log/Parameters.txt");
    // The log holds two-byte characters, hence half as many units as bytes. Searching the raw
    // bytes for a narrow string would miss a PIN.
    const std::u16string text(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / 2);
    EXPECT_EQ(text.find(u"48213"), std::u16string::npos);
    EXPECT_EQ(text.find(u"39127"), std::u16string::npos);
}

// Readers on other threads keep working while the file is reloaded.
TEST_F(EodTest, ReloadRacingReaders) {
    // Both versions hold two agents, so a reader must see a count of 2 whichever is in force;
    // another count means it caught the tables half replaced.
    Write("ppspagl.001", paramgen::EncodeAgentList({paramgen::Parse("id=5 type=1"), paramgen::Parse("id=6 type=1")}));
    Write("ppspagl.002", paramgen::EncodeAgentList({paramgen::Parse("id=5 type=1"), paramgen::Parse("id=6 type=1")}));
    CParameters p(5);
    p.Start();
    ASSERT_EQ(p.LoadFile(u"ppspagl.001"), 0);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    // Declared after the objects the threads use, so the joining destructors run before those
    // objects are gone.
    std::vector<std::jthread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                const std::uint16_t count = p.Get_ALE_AgentElement_nb_records();
                if (count != 2 || !p.DoesFieldExist(140, 0, 1)) ADD_FAILURE() << "tables lost during reload";
                ++reads;
            }
        });
    }
    // The first reload takes version 2, the next version 1, and so on, so that each one really
    // changes the file.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(p.LoadFile(i % 2 ? u"ppspagl.001" : u"ppspagl.002"), 0);
    EXPECT_TRUE(testsupport::WaitFor([&] { return reads > 100; }));
    // Must be set before the scope ends, since the jthread destructors wait for the loops to
    // finish.
    stop = true;
}

}  // namespace
