// The application's agent identification operations and the equipment identification.
#include <gtest/gtest.h>

#include "tests/Appli/ApplicationFixture.h"

using namespace apptest;

namespace {

// A test has to put this fake into the mode's components itself, before Create, for the
// application to find it.
class ApplicationIdentificationTest : public ApplicationTest {
protected:
    FakeSecurity security;
};

}  // namespace

TEST_F(ApplicationIdentificationTest, DegradedIdentificationOnlyWhileTheFrontReaderIsUnavailable) {
    // The expected answer is true for one combination: authorized, white list in use and no front
    // reader. Each of the other rows changes that one to show that a missing condition is enough
    // to refuse.
    struct Case {
        bool authorized;
        bool whiteList;
        bool frontReader;
        bool allowed;
    };
    const Case cases[] = {
        {true, true, false, true},   {true, true, true, false},   {false, true, false, false},
        {true, false, false, false}, {false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.authorized << c.whiteList << c.frontReader);
        Settings(std::string("[COMP_APPLICATION]\nDegraded Identification Authorized=") + (c.authorized ? "1" : "0") +
                 "\nUseWhiteListEntries=" + (c.whiteList ? "1" : "0") + "\n");
        // The component map lives through the whole loop, so the reader must be taken out again
        // explicitly. The second row puts it in, and without the erase the third and fourth would
        // still find it.
        if (c.frontReader)
            mode.components[FRONT_READER_COMP] = &frontReader;
        else
            mode.components.erase(FRONT_READER_COMP);
        ASSERT_TRUE(Create());
        EXPECT_EQ(app->IsDegradedIdentificationAllowed(), c.allowed);
    }
}

TEST_F(ApplicationIdentificationTest, TheDegradedProfileIsKeptForTheResumedSession) {
    Settings("[Agent_SumUp]\n3=5,6,Technician,7,44\n");
    ASSERT_TRUE(Create());
    // The last field of the profile line is matched with the third argument. 45 has no profile, so
    // the answer is 3 and the profile stays empty, while 44 finds the technician and answers 2.
    EXPECT_EQ(app->PrepareAgentIdentificationDEG(12, 2, 45, 100), 3);
    EXPECT_EQ(app->GetAgentProfile().agentId, 0);
    ASSERT_EQ(app->PrepareAgentIdentificationDEG(12, 2, 44, 100), 2);
    EXPECT_EQ(app->GetAgentProfile().Description(), "Technician");
    app->KeepAgentSession(1);
    // The context is read back from its file, not from the application, which shows that the kept
    // session would survive a restart.
    ApplicationContextImage image;
    CContextFile file("Application", "02.00", &image, sizeof image);
    ASSERT_EQ(file.Open(false), 0);
    EXPECT_EQ(image.resumeMaintenance, 1);
    EXPECT_EQ(image.agentId, 12);
    EXPECT_EQ(image.agentType, 2);
    EXPECT_EQ(image.agentTypeCode, 44);
}

TEST_F(ApplicationIdentificationTest, TheEquipmentIdentifierAndTheReasonOfTheMode) {
    mode.components[SECURITY_COMP] = &security;
    mode.machineId = 0x02800F;  // operator 2, type 8, number 15
    mode.modeCause = 6;
    ASSERT_TRUE(Create());
    std::uint32_t identifier = 0;
    // Starting from -1 makes an output that was left unwritten fail the check below.
    std::int32_t reason = -1;
    app->GetEquipmentIdentification(identifier, reason);
    // The number is stored as decimal digits of four bits each: 15, which is 0x00F in the machine
    // number, becomes 0015, behind 02 for the operator and 08 for the type.
    EXPECT_EQ(identifier, 0x02080015u);
    EXPECT_EQ(reason, 127);
}
