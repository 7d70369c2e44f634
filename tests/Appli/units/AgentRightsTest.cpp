// The agents' rights through their ports: each type's section read with the
// rights of absent devices dropped, the look-ups and inactivity times, the
// operation and maintenance agents' rights, and the peripherals shown.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Appli/src/maintenance/identification/AgentRights.h"
#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "kivtools/CIniFile.h"
#include "kivtools/CTrace.h"
#include "tests/Appli/SaleTestSupport.h"
#include "tests/support/TestRoot.h"

namespace {

// A device is absent until a test puts it in the public set, which may be changed between two
// calls on the same rights.
class FakeAgentDevices : public IAgentDevices {
public:
    bool Present(AgentDevice device) const override { return present.count(device) != 0; }
    std::set<AgentDevice> present;
};

// The devices and the trace are declared before the rights, which receive their addresses. Members
// are built in this order and destroyed in reverse, so both outlive the rights that point to them.
struct RightsRig {
    FakeAgentDevices devices;
    saletest::TraceRecorder trace;
    AgentRights rights{AgentRightsPorts{&devices, &trace}};
};

// A missing record becomes an empty list, so comparing it with four expected values fails the
// check instead of reading through a null pointer.
std::vector<int> Fields(const AgentFunctionRights* rights) {
    return rights == nullptr
               ? std::vector<int>{}
               : std::vector<int>{rights->right, rights->secondRight, rights->timeoutMs, rights->testModeTimeoutMs};
}

TEST(AgentRightsTest, EachListedTypesSectionIsReadAndOnlyThose) {
    testsupport::TestRoot root;
    // Key 45 has a fifth field, which is dropped, and spaces around its numbers, which do no harm.
    // Key 65566 is 65536 + 30, so it lands on function 30, whose own line is too short to make a
    // record. Section 4 is complete but its type is not listed below.
    root.WriteFile("Data/Parameters/Maintenance.ini",
                   "[3]\n45=1 , 2 , 90 , 20 , 7\n30=1,1,120\n65566=1,0,7,7\n77=x,2y,abc,\n[4]\n45=1,1,1,1\n");
    RightsRig rig;
    // Function 30 depends on the cash device, as the filter test shows, so the device must be
    // present for its right to stay 1.
    rig.devices.present = {AgentDevice::kCash};
    rig.rights.SetAgentTypes({3, 5});
    rig.rights.Load(CIniFile("Maintenance"));
    EXPECT_EQ(Fields(rig.rights.Find(3, 45)), (std::vector<int>{1, 2, 90, 20}));
    // Three fields make no record; the key is cut to 16 bits; what is not a number reads as 0.
    EXPECT_EQ(Fields(rig.rights.Find(3, 30)), (std::vector<int>{1, 0, 7, 7}));
    EXPECT_EQ(Fields(rig.rights.Find(3, 77)), (std::vector<int>{0, 2, 0, 0}));
    EXPECT_EQ(rig.rights.Find(4, 45), nullptr);
    // Type 5 is listed but has no section: the trace shows that its configuration was asked for,
    // yet no record comes of it.
    EXPECT_EQ(rig.rights.Find(5, 45), nullptr);
    EXPECT_TRUE(rig.trace.Has(CTrace::kInfo, "GetAgentTypeConfig - Get configuration for the agent type: 5"));

    EXPECT_EQ(rig.rights.FirstRight(3, 45), 1);
    // A function without a record gives the right 0 rather than an error.
    EXPECT_EQ(rig.rights.FirstRight(3, 46), 0);
    EXPECT_TRUE(rig.rights.Grants(3, 45, true));
    EXPECT_FALSE(rig.rights.Grants(3, 77, false));
    // The record of function 77 is 0, 2, 0, 0: its first right grants nothing, but the second one
    // is enough for this look-up.
    EXPECT_TRUE(rig.rights.AllowsEither(3, 77));
    EXPECT_FALSE(rig.rights.AllowsEither(3, 46));
}

TEST(AgentRightsTest, TheInactivityTimeIsTheFunctionsOrItsPowerCutTimeElseOneMinute) {
    RightsRig rig;
    // The times are set as 90 and 20 and looked up as 90000 and 20000, so the look-up multiplies
    // them by 1000.
    rig.rights.Set(3, 45, {1, 0, 90, 20});
    rig.rights.Set(3, 46, {1, 0, 3000000, -5});
    EXPECT_EQ(rig.rights.TimeoutMs(3, 45, false), 90000);
    EXPECT_EQ(rig.rights.TimeoutMs(3, 45, true), 20000);
    // 3000000 times 1000 is 3000000000, more than a 32-bit signed number can hold, so the result
    // stops at INT32_MAX. The negative time below stops at 0 in the same way.
    EXPECT_EQ(rig.rights.TimeoutMs(3, 46, false), INT32_MAX);
    EXPECT_EQ(rig.rights.TimeoutMs(3, 46, true), 0);
    // An unknown function and an unknown agent type both fall back to the default time, and each
    // leaves its own error line in the trace.
    EXPECT_EQ(rig.rights.TimeoutMs(3, 47, false), AgentRights::kDefaultTimeoutMs);
    EXPECT_TRUE(rig.trace.Has(CTrace::kError, "GetAgentTimeout - Function Type not fund: 47"));
    EXPECT_EQ(rig.rights.TimeoutMs(9, 45, false), AgentRights::kDefaultTimeoutMs);
    EXPECT_TRUE(rig.trace.Has(CTrace::kError, "GetAgentTimeout - Agent type not found: 9"));
    // A look-up adds nothing.
    EXPECT_EQ(rig.rights.Find(3, 47), nullptr);
}

TEST(AgentRightsTest, AFunctionsRightIsKeptOnlyWithItsDevices) {
    struct Case {
        std::uint16_t function;
        // The right must be lost when just one of these devices is absent. An empty set means that
        // the function is checked only with all devices present.
        std::set<AgentDevice> needs;
    };
    const Case cases[] = {
        {30, {AgentDevice::kCash}},
        {221, {AgentDevice::kCash}},
        {208, {AgentDevice::kBankNotes}},
        {201, {AgentDevice::kTokenDispenser}},
        {42, {AgentDevice::kFrontReader}},
        {105, {AgentDevice::kBankCard}},
        {40, {AgentDevice::kPrinter}},
        {109, {AgentDevice::kBankCard, AgentDevice::kPrinter}},
        {45, {}},
    };
    const std::set<AgentDevice> all = {AgentDevice::kCash,        AgentDevice::kBankNotes, AgentDevice::kTokenDispenser,
                                       AgentDevice::kFrontReader, AgentDevice::kBankCard,  AgentDevice::kPrinter};
    for (const Case& c : cases) {
        RightsRig rig;
        rig.devices.present = all;
        EXPECT_EQ(rig.rights.Filter(c.function, 7), 7) << c.function;
        for (const AgentDevice missing : c.needs) {
            // The full set is restored in each round so that one device alone is missing. Without
            // this, the second round for function 109 would lack both the bank card and the
            // printer.
            rig.devices.present = all;
            rig.devices.present.erase(missing);
            EXPECT_EQ(rig.rights.Filter(c.function, 7), 0) << c.function;
        }
    }
    RightsRig rig;
    rig.devices.present = all;
    // Function 41 loses its right even though all six devices of the list are present.
    EXPECT_EQ(rig.rights.Filter(41, 1), 0);
}

TEST(AgentRightsTest, TheOperationAndMaintenanceAgentsHoldWhatOneOfTheirTypesHolds) {
    RightsRig rig;
    rig.rights.Set(1, 300, {1, 0, 0, 0});
    rig.rights.Set(2, 301, {0, 1, 0, 0});
    rig.rights.Set(7, 302, {1, 0, 0, 0});
    // Types 1 and 2 form the operation agents and type 7 the maintenance agents. A right held in
    // one group must not show up in the other, which is why 302 and 300 are each asked of both.
    rig.rights.SetDisplayLists({1, 2}, {7});
    EXPECT_TRUE(rig.rights.OperationAgentsHold(300));
    EXPECT_FALSE(rig.rights.OperationAgentsHold(301));  // the second right counts not
    EXPECT_FALSE(rig.rights.OperationAgentsHold(302));
    EXPECT_TRUE(rig.rights.MaintenanceAgentsHold(302));
    EXPECT_FALSE(rig.rights.MaintenanceAgentsHold(300));
}

TEST(AgentRightsTest, APeripheralIsShownWithItsDeviceUnlessHidden) {
    RightsRig rig;
    rig.devices.present = {AgentDevice::kCash, AgentDevice::kLedBoard, AgentDevice::kCardDispenser};
    std::vector<int> shown;
    // The range runs past both ends of the expected numbers, so -1 and the numbers from 21 to 23
    // must be turned down too. 7 and 3 are the hidden ones and may not appear in the result.
    for (int p = -1; p <= 23; ++p)
        if (rig.rights.ShowsPeripheral(p, {7, 3})) shown.push_back(p);
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 5, 12, 18, 19, 20}));
    EXPECT_TRUE(rig.trace.Has(CTrace::kPrintf, "FilterPresentPeripherals - Peripheral is hidden..."));
}

// Builds a container event. Without a box the event carries no data at all, which is different
// from carrying box 0.
CKIVEvent RightsContainerEvent(EComponentId source, std::int16_t userType, std::optional<std::int32_t> box = {}) {
    CKIVEvent event(source, AUTO_EVENT);
    event.SetUserType(userType);
    if (box.has_value()) {
        std::uint8_t record[912] = {};
        // The box number fills the first four bytes of the record in the machine's own byte order,
        // and the rest stays zero.
        std::memcpy(record, &*box, sizeof *box);
        EXPECT_EQ(event.AddData(14, record, sizeof record), 0);
    }
    return event;
}

TEST(AgentRightsTest, AContainerIsAuthorisedByItsBoxsOrDispensersFunctionInASession) {
    RightsRig rig;
    // Only the second right is set here, and it is enough to authorise a container, unlike in the
    // operation agents' look-up above, where it does not count.
    for (std::int16_t function : {206, 207, 208, 221}) rig.rights.Set(2, function, {0, 1, 0, 0});
    rig.rights.Set(4, 201, {1, 0, 0, 0});
    // Both user types must give the same answers: boxes 0 to 12 and 14 are authorised, while -1,
    // 13, 15 and 16 are not.
    for (const std::int16_t userType : {14, 15})
        for (int box = -1; box <= 16; ++box)
            EXPECT_EQ(
                rig.rights.AuthorisesContainer(RightsContainerEvent(RORORODUZ_COMP, userType, box), 2, true, false),
                box >= 0 && box != 13 && box <= 14)
                << box;
    // Another type, no box record, or neither an open nor a resumed session: never.
    EXPECT_FALSE(rig.rights.AuthorisesContainer(RightsContainerEvent(RORORODUZ_COMP, 14, 3), 3, true, false));
    EXPECT_FALSE(rig.rights.AuthorisesContainer(RightsContainerEvent(RORORODUZ_COMP, 14), 2, true, false));
    EXPECT_FALSE(rig.rights.AuthorisesContainer(RightsContainerEvent(RORORODUZ_COMP, 14, 3), 2, false, false));
    // A resumed session is enough by itself: the same event was refused one line earlier with both
    // flags false.
    EXPECT_TRUE(rig.rights.AuthorisesContainer(RightsContainerEvent(RORORODUZ_COMP, 14, 3), 2, false, true));
    // The dispensers' containers go by function 201 alone.
    EXPECT_TRUE(rig.rights.AuthorisesContainer(RightsContainerEvent(CST_DISPENSER_COMP, 15), 4, true, false));
    EXPECT_TRUE(rig.rights.AuthorisesContainer(RightsContainerEvent(CSC_DISPENSER_COMP, 14), 4, true, false));
    // Type 4 holds function 201, so this refusal comes from the user type 16 and the next one from
    // the component. The last one is refused because type 2 has no record for 201.
    EXPECT_FALSE(rig.rights.AuthorisesContainer(RightsContainerEvent(CSC_DISPENSER_COMP, 16), 4, true, false));
    EXPECT_FALSE(rig.rights.AuthorisesContainer(RightsContainerEvent(CT_DISPENSER_COMP, 14), 4, true, false));
    EXPECT_FALSE(rig.rights.AuthorisesContainer(RightsContainerEvent(CST_DISPENSER_COMP, 15), 2, true, false));
    EXPECT_TRUE(rig.trace.Has(CTrace::kDebug, "IsOperationAuthorized - CST_DISPENSER - Hopper Extraction Authorized"));
}

}  // namespace
