/*
 * Checks what CRororoduzPeriph::LoadConfig returns, stores and traces for settings that come from
 * the host or from an ini file under the test root. A test puts its values in place first, with
 * SetConfig on the recording host or WriteFile on the root, then builds the peripheral and calls
 * LoadConfig. What was stored is read through Settings(), what was traced from the host's log
 * lines. Building the peripheral may log too, so the number of lines is noted right after
 * construction and the trace checks look at later ones. The two table tests build a fresh host and
 * peripheral for each row, so no value carries over.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "sim/cashdevices/CFakeDriverFactory.h"
#include "tests/support/CRecordingHost.h"
#include "tests/support/TestRoot.h"

namespace {

using testsupport::CRecordingHost;

// LoadConfig gives this when a host key is rejected. A wait out of range in the ini file is
// corrected and traced but still gives 0.
constexpr std::uint32_t kOutOfRange = 0x80002008;
constexpr const char* kComponent = "Rororoduz";

class LoadConfigTest : public ::testing::Test {
protected:
    // Builds the peripheral on first use, so a test can fill m_host or write the ini file before
    // the constructor runs. Later calls return the same object, which lets a test load twice and
    // see what the second load changed.
    CRororoduzPeriph& Periph() {
        if (!m_periph) {
            m_periph = std::make_unique<CRororoduzPeriph>(kComponent, "RORORODUZ", &m_host, &m_factory);
            // Must follow the construction directly: Traces() starts at this index, and a later
            // count would hide lines that LoadConfig wrote.
            m_constructionLines = m_host.LogLines().size();
        }
        return *m_periph;
    }
    // Returns the texts logged since construction, over all loads so far. Call Periph() first:
    // until then the start index is 0. A line under another key fails the test here but is still
    // returned.
    std::vector<std::string> Traces() const {
        std::vector<std::string> texts;
        const auto lines = m_host.LogLines();
        for (std::size_t i = m_constructionLines; i < lines.size(); ++i) {
            const auto& line = lines[i];
            EXPECT_EQ(line.key, "CRororoduzPeriph::LoadConfig");
            texts.push_back(line.text);
        }
        return texts;
    }

    testsupport::TestRoot m_root;
    CRecordingHost m_host;
    CFakeDriverFactory m_factory;
    // Declared after the root, the host and the factory, so it is destroyed before them and the
    // pointers it was given stay valid for its whole life.
    std::unique_ptr<CRororoduzPeriph> m_periph;
    std::size_t m_constructionLines = 0;  // what the boxes traced while the peripheral was made
};

TEST_F(LoadConfigTest, NothingPresentGivesTheDefaults) {
    CRororoduzPeriph& periph = Periph();
    EXPECT_EQ(periph.LoadConfig(), 0u);
    EXPECT_EQ(periph.Settings().noBillChange100, 9);
    EXPECT_EQ(periph.Settings().noBillChange500, 0);
    // The comparison is exact in text and order. These three absences are traced, while the other
    // settings checked below take their defaults without a line.
    EXPECT_EQ(Traces(), (std::vector<std::string>{"Cnf_No_BILL_Change_100 not found, use default value: 9",
                                                  "Cnf_No_BILL_Change_500 not found, use default value: 0",
                                                  "Cnf_No_Coin_Change_1 not found, use default value: 9"}));
    EXPECT_FALSE(periph.Settings().bnaAvailable);
    EXPECT_FALSE(periph.Settings().modeNoteOnly);
    EXPECT_EQ(periph.Settings().globalInsertionTimeout, 60000u);
    // The default mapping is a permutation, not the identity: slot 0 holds 7, slot 1 holds 0, and
    // so on.
    EXPECT_EQ(
        std::vector<std::uint8_t>(std::begin(periph.Settings().dioMapping), std::end(periph.Settings().dioMapping)),
        (std::vector<std::uint8_t>{7, 0, 2, 1, 3, 5, 4, 6}));
    EXPECT_FALSE(periph.Settings().updateGlobalAmount);
    EXPECT_EQ(periph.Settings().maxCoinRejected, 10);
    EXPECT_EQ(periph.Settings().rejectedCoinTimer, 10000u);
    EXPECT_EQ(periph.Settings().intrusionTimer, 30000u);
    EXPECT_EQ(periph.Settings().autoDumpingNumber, 10);
    EXPECT_EQ(periph.Settings().oneDollarLimit, 15);
    EXPECT_EQ(periph.Settings().fiftyCentLimit, 0);
    EXPECT_EQ(periph.Settings().oneDollarRefundLimit, 30);
    EXPECT_EQ(periph.Settings().fiftyCentRefundLimit, 30);
    EXPECT_FALSE(periph.Settings().isFullCollection);
}

TEST_F(LoadConfigTest, HostKeysAndTheirRangeChecks) {
    // One host key set alone, with the result and the exact traces it must lead to.
    struct Case {
        const char* key;
        const char* value;
        std::uint32_t result;
        std::vector<std::string> traces;  // besides the absence traces
    };
    const Case cases[] = {
        // A flag out of range is not taken: the verdict, and the flag stays as it was.
        {"BNA_Available", "2", kOutOfRange, {"BNA_Available known : 2", "BNA_Available 2 is out of range, kept: 0"}},
        {"BNA_Available", "7", kOutOfRange, {"BNA_Available known : 7", "BNA_Available 7 is out of range, kept: 0"}},
        {"BNA_Available", "1", 0, {"BNA_Available known : 1"}},
        // A text without leading digits reads 0: in range, and false.
        {"ModeNoteOnly", "COM3", 0, {"ModeNoteOnly known : 0"}},
        {"ModeNoteOnly", "-1", kOutOfRange, {"ModeNoteOnly known : -1", "ModeNoteOnly -1 is out of range, kept: 0"}},
        // The change keys are counts: 9 is one, a negative count gives the default.
        {"Cnf_No_BILL_Change_100", "9", 0, {"Cnf_No_BILL_Change_100 known : 9"}},
        {"Cnf_No_BILL_Change_100",
         "-1",
         kOutOfRange,
         {"Cnf_No_BILL_Change_100 known : -1", "Cnf_No_BILL_Change_100 -1 is out of range, default value used: 9"}},
        {"Global_Insertion_Timeout",
         "0",
         kOutOfRange,
         {"GLOBAL_INSERTION_TIMEOUT known", "Global_Insertion_Timeout 0 is out of range, kept: 60000"}},
        {"Global_Insertion_Timeout",
         "-5",
         kOutOfRange,
         {"GLOBAL_INSERTION_TIMEOUT known", "Global_Insertion_Timeout -5 is out of range, kept: 60000"}},
        {"Global_Insertion_Timeout", "45000", 0, {"GLOBAL_INSERTION_TIMEOUT known"}},
        {"UpdateGlobalAmount", "1", 0, {}},
        {"UpdateGlobalAmount", "2", 0, {}},
        // Box keys are announced even while the box class is not built.
        {"Cnf_Till_Max_Weight", "5000", 0, {"CNF_TILL_MAX_WEIGHT known"}},
    };
    // The fresh peripheral matters for the "kept: 0" rows: a flag set to 1 by an earlier row would
    // be kept as 1 and change the trace.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        CRecordingHost host;
        host.SetConfig(kComponent, c.key, c.value);
        CRororoduzPeriph periph(kComponent, "RORORODUZ", &host, &m_factory);
        const std::size_t constructionLines = host.LogLines().size();
        EXPECT_EQ(periph.LoadConfig(), c.result);
        std::vector<std::string> others;
        const auto lines = host.LogLines();
        for (std::size_t i = constructionLines; i < lines.size(); ++i) {
            const auto& line = lines[i];
            // Each row sets at most one of the three change keys, so absence lines turn up in
            // every run and are dropped here. The out-of-range text says "default value used" and
            // does not match this filter, so it stays.
            if (line.text.find("not found, use default") == std::string::npos) others.push_back(line.text);
        }
        EXPECT_EQ(others, c.traces);
    }
}

// One bad value makes the whole call return kOutOfRange, yet the good keys beside it are stored: 4
// is taken for Change_100 while -3 for Change_500 gives the default 0.
TEST_F(LoadConfigTest, HostValuesReachTheirMembersAndOutOfRangeOnesDoNot) {
    m_host.SetConfig(kComponent, "BNA_Available", "2");
    m_host.SetConfig(kComponent, "ModeNoteOnly", "1");
    m_host.SetConfig(kComponent, "Cnf_No_BILL_Change_100", "4");
    m_host.SetConfig(kComponent, "Cnf_No_BILL_Change_500", "-3");
    m_host.SetConfig(kComponent, "Global_Insertion_Timeout", "0");
    m_host.SetConfig(kComponent, "UpdateGlobalAmount", "1");
    CRororoduzPeriph& periph = Periph();
    EXPECT_EQ(periph.LoadConfig(), kOutOfRange);
    EXPECT_FALSE(periph.Settings().bnaAvailable);
    EXPECT_TRUE(periph.Settings().modeNoteOnly);
    EXPECT_EQ(periph.Settings().noBillChange100, 4);
    EXPECT_EQ(periph.Settings().noBillChange500, 0);
    EXPECT_EQ(periph.Settings().globalInsertionTimeout, 60000u);
    EXPECT_TRUE(periph.Settings().updateGlobalAmount);

    // A 2 here is not an error, as the table above shows, and the old value is not kept: the flag
    // that the first load turned on goes off. The result is not checked because the other bad keys
    // are still set.
    m_host.SetConfig(kComponent, "UpdateGlobalAmount", "2");
    periph.LoadConfig();
    EXPECT_FALSE(periph.Settings().updateGlobalAmount);
}

// 99999999999 is cut to 2147483647, which is a valid count and is stored. The negative text stays
// negative after the cut, so that key is the one that causes kOutOfRange.
TEST_F(LoadConfigTest, NumbersBeyondThirtyTwoBitsClamp) {
    m_host.SetConfig(kComponent, "Cnf_No_BILL_Change_100", "99999999999");
    m_host.SetConfig(kComponent, "Cnf_No_BILL_Change_500", "-99999999999");
    CRororoduzPeriph& periph = Periph();
    EXPECT_EQ(periph.LoadConfig(), kOutOfRange);
    EXPECT_EQ(periph.Settings().noBillChange100, 2147483647);
    EXPECT_EQ(periph.Settings().noBillChange500, 0);  // a negative count: the default
}

// The waits read from the ini file: below 1 ms the default, above an hour an hour, each traced.
TEST_F(LoadConfigTest, WaitsOutOfRangeFallBackWithATrace) {
    // One text is written to both waits. Below the range each falls back to its own default, 10000
    // or 30000; above it both get 3600000.
    struct Case {
        const char* value;
        std::uint32_t rejected;
        std::uint32_t intrusion;
        std::vector<std::string> traces;
    };
    const Case cases[] = {
        {"1500", 1500, 1500, {}},
        {"-1",
         10000,
         30000,
         {"Rejected_Coin_Timer -1 is not valid, 10000 used", "IntrutionTimer -1 is not valid, 30000 used"}},
        {"0",
         10000,
         30000,
         {"Rejected_Coin_Timer 0 is not valid, 10000 used", "IntrutionTimer 0 is not valid, 30000 used"}},
        {"99999999",
         3600000,
         3600000,
         {"Rejected_Coin_Timer 99999999 is not valid, 3600000 used",
          "IntrutionTimer 99999999 is not valid, 3600000 used"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // The ini key is spelled IntrutionTimer, as in the expected traces, while the member is
        // intrusionTimer. The file is written before the peripheral of this row is built.
        m_root.WriteFile("Data/Parameters/Rororoduz.ini", std::string("[Rororoduz]\nRejected_Coin_Timer=") + c.value +
                                                              "\nIntrutionTimer=" + c.value + "\n");
        CRecordingHost host;
        CRororoduzPeriph periph(kComponent, "RORORODUZ", &host, &m_factory);
        const std::size_t constructionLines = host.LogLines().size();
        EXPECT_EQ(periph.LoadConfig(), 0u);
        EXPECT_EQ(periph.Settings().rejectedCoinTimer, c.rejected);
        EXPECT_EQ(periph.Settings().intrusionTimer, c.intrusion);
        std::vector<std::string> traces;
        const auto lines = host.LogLines();
        // The missing change keys are traced in every row too, so only the lines about invalid
        // waits are compared.
        for (std::size_t i = constructionLines; i < lines.size(); ++i)
            if (lines[i].text.find("not valid") != std::string::npos) traces.push_back(lines[i].text);
        EXPECT_EQ(traces, c.traces);
    }
}

// 260 is 256 + 4, so slot 3 holds 4. Slot 0 is not in the file and keeps its default 7.
TEST_F(LoadConfigTest, IniValuesKeepTheirLowByte) {
    m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                     "[DIO_Mapping]\neDIOMapping_3=260\n"
                     "[Rororoduz]\nESM2500_OneDollarLimit=100\nESM2500_IsFullCollection=2\nIntrutionTimer=1500\n"
                     "Max_Coin_Rejected=4\n[RecyclerConf]\nAutoDumpingNumber=25\n");
    CRororoduzPeriph& periph = Periph();
    EXPECT_EQ(periph.LoadConfig(), 0u);
    EXPECT_EQ(periph.Settings().dioMapping[3], 4);
    EXPECT_EQ(periph.Settings().dioMapping[0], 7);
    EXPECT_EQ(periph.Settings().oneDollarLimit, 100);
    // The file says 2, which counts as true here, unlike UpdateGlobalAmount from the host, where 2
    // gives false.
    EXPECT_TRUE(periph.Settings().isFullCollection);
    EXPECT_EQ(periph.Settings().intrusionTimer, 1500u);
    EXPECT_EQ(periph.Settings().maxCoinRejected, 4);
    EXPECT_EQ(periph.Settings().autoDumpingNumber, 25);
}

}  // namespace
