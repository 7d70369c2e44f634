/*
 * Runs CMsgComStore on real context files under a temporary root and checks which tags get a slot,
 * how names are looked up, which values are accepted and what survives a restart. The fixture
 * writes a tag dictionary and reloads it; a test then builds a store on it, calls Load and reads
 * results back through the store, the trace or the two copies of MsgCom.dat. A restart is played
 * by letting one store go out of scope and building another over the same files. WriteContext
 * plants old, foreign or spoiled contexts before Load sees them.
 */
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

#include "Data/SupervisionTagReader.h"
#include "kivtools/CContextFile.h"
#include "kivtools/CTrace.h"
#include "MsgCom/CMsgComStore.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/TestRoot.h"

namespace {

// m_root is declared first, so the temporary root exists before the trace and the dictionary are
// built and outlives both.
class CMsgComStoreTest : public ::testing::Test {
protected:
    CMsgComStoreTest() : m_trace("MsgCom", 5) {
        CContextFile::SetNormalPath("..\\Data\\Context");
        CContextFile::SetBackupPath("D:\\KIV\\Data");
        Dictionary("SPSCOM=1,1,0\nSTKOUT=1,0,0\nSTOCKS=1,1,1\nSTKINI=1,1,0\nMETSER=1,1,0\n");
    }
    void Dictionary(const std::string& lines) {
        m_root.WriteFile("Data/Parameters/SupervisionTag.ini", "[EVENT_SYNTHESIS_RULE]\n" + lines);
        m_dictionary.Reload();
    }
    // A context file of our own making: name, version and block as given.
    static void WriteContext(const char* version, std::vector<std::uint8_t> block) {
        CContextFile file("MsgCom", version, block.data(), static_cast<std::uint32_t>(block.size()));
        // An ASSERT here ends only this helper, not the test that called it. Open(true) has to
        // return 0 even when neither copy exists, as after the removals in the refused-context
        // test.
        ASSERT_EQ(file.Open(true), 0);
        ASSERT_EQ(file.Save(), 0);
    }
    std::filesystem::path Primary() { return m_root.Path() / "Data/Context/MsgCom.dat"; }
    std::filesystem::path Backup() { return m_root.Path() / "D/KIV/Data/MsgCom.dat"; }
    std::string Trace() { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log/MsgCom.txt"); }
    static std::string Slot(const CMsgComStore& store, int i) { return store.Image().names[i]; }

    testsupport::TestRoot m_root;
    CTrace m_trace;
    SupervisionTagReader m_dictionary;
};

TEST_F(CMsgComStoreTest, TableHoldsTheDictionarysTagsAndKeepsValuesAcrossARestart) {
    {
        CMsgComStore store(m_trace, m_dictionary);
        store.Load();
        // STKOUT and STOCKS stay out; STKINI has a slot but is never found.
        EXPECT_EQ(Slot(store, 0), "METSER");
        // Slots follow name order, and only entries reading 1,1,0 get one: STKOUT differs in its
        // second number and STOCKS in its third.
        EXPECT_EQ(Slot(store, 1), "SPSCOM");
        EXPECT_EQ(Slot(store, 2), "STKINI");
        EXPECT_EQ(Slot(store, 3), "");
        int index = -1;
        EXPECT_TRUE(store.FindBasicTagIndex("SPS", index));
        EXPECT_EQ(index, 1);
        EXPECT_TRUE(store.FindBasicTagIndex("spscom", index));
        EXPECT_FALSE(store.FindBasicTagIndex("STKINI", index));
        // Taken as a beginning, an empty name would fit the first slot, so it has to be refused on
        // its own.
        EXPECT_FALSE(store.FindBasicTagIndex("", index));
        EXPECT_FALSE(store.FindBasicTagIndex("SPSCOMX", index));
        const std::uint8_t one[2] = {0x00, 0x01};
        ASSERT_TRUE(store.SetTag("SPSCOM", one, 2));
        store.SetUdpPort(4242);
    }
    Dictionary("SPSCOM=1,1,0\nAAAAAA=1,1,0\n");  // a new tag before it: the slot moves, the value stays
    CMsgComStore store(m_trace, m_dictionary);
    store.Load();
    // AAAAAA has taken METSER's place in slot 0, so SPSCOM is expected in slot 1, as in the first
    // store.
    EXPECT_EQ(Slot(store, 1), "SPSCOM");
    std::uint8_t value[2] = {};
    std::uint32_t size = 0;
    ASSERT_TRUE(store.ReadSlot("SPSCOM", value, sizeof value, size));
    EXPECT_EQ(value[1], 1);
    EXPECT_EQ(store.UdpPort(), 4242);
}

// A name finds the first slot whose name begins with it in any case, also where
// upper case sorts the names otherwise than their slots, and where two long
// names share their stored seven characters.
TEST_F(CMsgComStoreTest, FindsTheFirstSlotBeginningWithTheName) {
    // In plain character order D (0x44) comes before c (0x63), so ABD takes slot 0 and ABc slot 1.
    // In upper case ABC would come before ABD, so a search relying on upper-case order could go
    // astray here.
    Dictionary("ABD=1,1,0\nABc=1,1,0\nLONGNAME1=1,1,0\nLONGNAME2=1,1,0\nZ=1,1,0\n");
    CMsgComStore store(m_trace, m_dictionary);
    store.Load();
    ASSERT_EQ(Slot(store, 0), "ABD");
    ASSERT_EQ(Slot(store, 1), "ABc");
    ASSERT_EQ(Slot(store, 2), "LONGNAM");
    ASSERT_EQ(Slot(store, 3), "LONGNAM");
    struct Case {
        const char* name;
        int slot;  // -1: not found
    };
    // "ab" fits both ABD and ABc and takes the lower slot; "LONGNAM" takes the first of the two
    // shortened names. "longname1" is longer than the seven characters stored and finds nothing.
    // "A" is expected to miss as well, while "z" finds Z.
    for (const Case c : {Case{"ab", 0}, Case{"ABC", 1}, Case{"abd", 0}, Case{"A", -1}, Case{"LONGNAM", 2},
                         Case{"longname1", -1}, Case{"z", 4}, Case{"ZZ", -1}, Case{"AC", -1}, Case{"0", -1}}) {
        int index = -1;
        EXPECT_EQ(store.FindBasicTagIndex(c.name, index), c.slot >= 0) << c.name;
        if (c.slot >= 0) {
            EXPECT_EQ(index, c.slot) << c.name;
        }
    }
}

TEST_F(CMsgComStoreTest, SetTagAcceptsWhatThePartsAllowAndSavesOnlyOnChange) {
    CMsgComStore store(m_trace, m_dictionary);
    store.Load();
    const std::vector<std::uint8_t> block160(160, 0xAB), block100(100, 0xAB), two{0x01, 0x2C};
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>* value;
        std::uint32_t size;
        bool accepted;
    };
    const std::vector<std::uint8_t> none;
    // The size passed is separate from the buffer's length: one METSER row offers 3 octets of a
    // 100-octet buffer. STKOUT has no slot in this dictionary and is accepted all the same.
    const Case cases[] = {
        {"VERSUS", &block160, 160, true}, {"VERSUS", &block100, 100, false},
        {"VERSTA", &block100, 100, true}, {"STKOUT", &two, 2, true},
        {"STKDSP", &none, 0, true},       {"METSER", &none, 0, false},
        {"METSER", &two, 2, true},        {"METSER", &block100, 3, false},
        {"NOSUCH", &two, 2, false},       {"", &two, 2, false},
        {nullptr, &two, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // An empty vector may hand out a null data pointer, so the rows of size 0 pass the address
        // of a real octet and test the size alone.
        const std::uint8_t empty = 0;
        EXPECT_EQ(store.SetTag(c.name, c.value->empty() ? &empty : c.value->data(), c.size), c.accepted);
    }
    std::uint8_t buffer[4096] = {};
    std::uint32_t size = 0;
    ASSERT_TRUE(store.ReadVersus(buffer, sizeof buffer, size));
    EXPECT_EQ(size, 160u);
    EXPECT_EQ(buffer[159], 0xAB);
    // One octet short of the 160 stored: the read must fail rather than return a cut block.
    EXPECT_FALSE(store.ReadVersus(buffer, 159, size));
    EXPECT_NE(Trace().find("SetTag - Failed to set received value, tag unknown or size mismatch => tag=NOSUCH size=2"),
              std::string::npos);

    // The same value again: nothing written. Another value: written.
    const auto before = std::filesystem::last_write_time(Primary());
    // The second check compares contents because two writes close together can carry the same file
    // time. METSER already holds 01 2C from the table, so only 01 2D is a change.
    const std::string bytesBefore = m_root.ReadFile("Data/Context/MsgCom.dat");
    ASSERT_TRUE(store.SetTag("METSER", two.data(), 2));
    EXPECT_EQ(std::filesystem::last_write_time(Primary()), before);
    const std::uint8_t other[2] = {0x01, 0x2D};
    ASSERT_TRUE(store.SetTag("METSER", other, 2));
    EXPECT_NE(m_root.ReadFile("Data/Context/MsgCom.dat"), bytesBefore);
}

TEST_F(CMsgComStoreTest, AnOldContextIsTakenOverOnce) {
    std::vector<std::uint8_t> old(SMsgComContext::kOldSize, 0);
    std::memcpy(old.data() + 8, "SPSCOM", 6);  // slot 1
    // A slot's value takes two octets, high one first, so slot 1 lies at 40002 and 40003. The port
    // is stored low octet first: 0x92 then 0x10 give 0x1092.
    old[40000 + 3] = 0x01;                     // its value 00 01
    old[50184] = 0x92;                         // UDP port 0x1092
    old[50185] = 0x10;
    WriteContext("1.00", old);
    {
        CMsgComStore store(m_trace, m_dictionary);
        store.Load();
        EXPECT_EQ(store.UdpPort(), 0x1092);
        EXPECT_TRUE(store.ScIpAddress().empty());
        std::uint8_t value[2] = {};
        std::uint32_t size = 0;
        ASSERT_TRUE(store.ReadSlot("SPSCOM", value, sizeof value, size));
        EXPECT_EQ(value[1], 1);
        EXPECT_NE(Trace().find("data copied from old to new context"), std::string::npos);
    }
    // The files are "2.00" now.
    std::vector<std::uint8_t> image(sizeof(SMsgComContext), 0);
    CContextFile current("MsgCom", "2.00", image.data(), static_cast<std::uint32_t>(image.size()));
    EXPECT_EQ(current.Open(false), 0);
}

TEST_F(CMsgComStoreTest, RefusedContextsLeaveACleanImage) {
    struct Case {
        const char* what;
        const char* version;
        std::size_t size;
        int corrupt;  // copies whose block is spoiled
    };
    const Case cases[] = {
        {"a 1.00 of another size", "1.00", 50000, 0},
        {"another version", "3.00", sizeof(SMsgComContext), 0},
        {"another length", "2.00", 50000, 0},
        {"a bad CRC in both copies", "2.00", sizeof(SMsgComContext), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(Primary());
        std::filesystem::remove(Backup());
        std::vector<std::uint8_t> block(c.size, 0);
        // In a 50000-octet block the index wraps to 184 and stays inside the vector; in a
        // full-size context it remains 50184, the port's low octet.
        block[50184 % c.size] = 0x34;  // a port, were it read
        WriteContext(c.version, block);
        for (int copy = 0; copy < c.corrupt; ++copy) {
            std::fstream file(copy == 0 ? Primary() : Backup(), std::ios::in | std::ios::out | std::ios::binary);
            // Changing one octet near the end leaves the length as it was, so only the CRC can
            // give the copy away. The stream closes after each round, which writes the octet out
            // before the store loads.
            file.seekp(-10, std::ios::end);
            file.put('\x5A');
        }
        CMsgComStore store(m_trace, m_dictionary);
        store.Load();
        EXPECT_EQ(store.UdpPort(), 0);
        EXPECT_NE(Trace().find("could not retrieve data from old context"), std::string::npos);
    }
    // One spoiled copy: the other one is loaded.
    std::filesystem::remove(Primary());
    std::filesystem::remove(Backup());
    std::vector<std::uint8_t> block(sizeof(SMsgComContext), 0);
    block[50184] = 0x34;
    WriteContext("2.00", block);
    {
        std::fstream file(Primary(), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(-10, std::ios::end);
        file.put('\x5A');
    }
    CMsgComStore store(m_trace, m_dictionary);
    store.Load();
    // The untouched backup supplies the port; 0 here would mean that the spoiled primary ended the
    // search.
    EXPECT_EQ(store.UdpPort(), 0x34);
}

}  // namespace
