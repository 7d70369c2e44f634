/*
 * Checks the behaviour that the cash boxes share through their common base, using the trash box,
 * the coin till and a recycler vault as examples. A box gets its identity, count and item type
 * from host variables when it starts, and later changes go back to the host together with a trace
 * line. The tests declare the variables first, then start the box, then compare the box's own
 * values with those held by the host. Names, alarms and the answers to unsupported commands are
 * checked as well, some of them before any start.
 */
#include "rororoduz/src/hopperbase/CHopperBase.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"
#include "rororoduz/src/rororoduz_billtrashbox/CBillTrashBoxFidiciary.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

using HopperBaseTest = BoxFixture;

TEST_F(HopperBaseTest, ASecondStartAnswers8210AndChangesNothing) {
    m_host.DeclareVariable(Box("_BillTrashBox"), "Serial_Number_BILLTRASHBOX_0", 12);
    CBillTrashBoxFidiciary& box = *Periph().Boxes().BillTrash();
    EXPECT_EQ(box.Start(&m_host, &m_host), INTA_RESULT_OK);
    EXPECT_TRUE(box.IsStarted());
    // The variable changes between the two starts. A second start that read it again would give
    // 99, so the 12 below shows that the stored number was kept.
    m_host.DeclareVariable(Box("_BillTrashBox"), "Serial_Number_BILLTRASHBOX_0", 99);
    EXPECT_EQ(box.Start(&m_host, &m_host), INTA_RESULT_ALREADY_STARTED);
    EXPECT_EQ(box.GetHopperID(), 12);
}

TEST_F(HopperBaseTest, StartVariablesThatCannotBeReadAreResetToZero) {
    struct Case {
        std::optional<std::int32_t> hopperId;  // none: the host does not know the variable
        std::int32_t count;
        std::optional<std::int32_t> type;
        std::int32_t wantId, wantCount, wantType;
        std::vector<std::string> errors;
    };
    // A negative number or count is treated like an unreadable one and becomes 0 with an error
    // line. The item type differs: -1 is a valid value and is kept, and it falls back to 0 when
    // the host does not know the variable.
    const Case cases[] = {
        {7, 12, 3, 7, 12, 3, {}},
        {-5, 12, -1, 0, 12, -1, {"ERROR... m_HopperIDVariableName not found so set at 0 (default)"}},
        {std::nullopt,
         -1,
         std::nullopt,
         0,
         0,
         0,
         {"ERROR... m_HopperIDVariableName not found so set at 0 (default)",
          "ERROR... m_NbItemVariableName not found so set at 0 (default)",
          "ERROR... m_ItemTypeVariableName not found so set at 0 (default)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hopperId.value_or(-99));
        // Each case gets its own host and peripheral, since a box that has started once would
        // refuse the next start and old log lines would mix with the new ones.
        testsupport::CRecordingHost host;
        CRororoduzPeriph periph(kPeriph, "RORORODUZ", &host, &m_factory);
        const std::string vault = Box("_VaultHopper1");
        if (c.hopperId) host.DeclareVariable(vault, "Serial_Number_Vault_1", *c.hopperId);
        host.DeclareVariable(vault, "NumberOfCoins", c.count);
        if (c.type) host.DeclareVariable(vault, "TypeOfCoins", *c.type);
        host.DeclareVariable(vault, "Extracted", 0);
        CRecyclerHopper& box = *periph.Boxes().Vault(1);
        // Before the start a box counts as available.
        EXPECT_TRUE(box.IsAvailable());
        EXPECT_EQ(box.Start(&host, &host), INTA_RESULT_OK);
        EXPECT_EQ(box.GetHopperID(), c.wantId);
        EXPECT_EQ(box.GetNbItem(), c.wantCount);
        EXPECT_EQ(box.GetItemType(), c.wantType);
        // After the start, availability follows the count: 12 items make the box available, a
        // count reset to 0 does not.
        EXPECT_EQ(box.IsAvailable(), c.wantCount > 0);
        std::vector<std::string> errors;
        for (const auto& line : host.LogLines()) {
            if (line.key == "CHopperBase::Start") errors.push_back(line.text);
        }
        EXPECT_EQ(errors, c.errors);
        // The corrected values are also written to the host, so a declared -5 reads 0 there after
        // the start.
        EXPECT_EQ(host.Variable(vault, "Serial_Number_Vault_1"), c.wantId);
        EXPECT_EQ(host.Variable(vault, "NumberOfCoins"), c.wantCount);
    }
}

TEST_F(HopperBaseTest, CountAndTypeWriteThroughWithTheirLogs) {
    const std::string till = Box("_TillHopper");
    m_host.DeclareVariable(till, "NumberOfCoins", 10);
    m_host.DeclareVariable(till, "Serial_Number_Till", 4);
    CCoinHopper& box = *Periph().Boxes().Till();
    box.Start(&m_host, &m_host);
    // With true the number is a change, so 10 + 3 gives 13; with false it is the new count itself.
    box.SetNbItem(3, true);
    EXPECT_EQ(box.GetNbItem(), 13);
    EXPECT_EQ(m_host.Variable(till, "NumberOfCoins"), 13);
    // Setting 13 again changes nothing and leaves no trace line, but it still writes the variable,
    // which is why three writes are counted below for two trace lines.
    box.SetNbItem(13, false);
    box.SetNbItem(0, false);
    EXPECT_FALSE(box.IsAvailable());
    box.SetItemType(2);
    // The type was -1 before the first call, so that one is traced as a change; the repeat is
    // silent.
    box.SetItemType(2);
    EXPECT_EQ(Traces("CHopperBase::SetNbItem"), (std::vector<std::string>{"Item number has changed with delta of 3",
                                                                          "Item number has changed from 13 to 0"}));
    EXPECT_EQ(Traces("CHopperBase::SetItemType", till),
              (std::vector<std::string>{"Item type has changed from -1 to 2"}));
    // Each call writes the count again, also when it did not change.
    std::size_t countWrites = 0;
    for (const auto& write : m_host.VariableWrites()) countWrites += write.rfind("NumberOfCoins=", 0) == 0;
    EXPECT_EQ(countWrites, 3u);
}

TEST_F(HopperBaseTest, TagPositionsOfTheBoxNumbers) {
    const std::int32_t want[] = {5, 4, 1, 2, 6, 7, 0, 3, 8, 9};
    for (std::int32_t box = 0; box < 10; ++box) EXPECT_EQ(CHopperBase::HopperIdToTagIndex(box), want[box]);
    // Numbers outside 0 to 9 answer 0, which is also the position of box 6. A result of 0
    // therefore does not tell whether the number was valid.
    EXPECT_EQ(CHopperBase::HopperIdToTagIndex(10), 0);
    EXPECT_EQ(CHopperBase::HopperIdToTagIndex(-1), 0);
}

TEST_F(HopperBaseTest, IndexedNamesAndTheirAlarmsRegisteredBeforeStart) {
    CRororoduzPeriph& periph = Periph();
    CRecyclerHopper& vault = *periph.Boxes().Vault(1);
    EXPECT_EQ(vault.HopperIDVariableName(), "Serial_Number_Vault_1");
    EXPECT_EQ(vault.UnauthorizedExtractionAlarmName(), "ALARM_VAULT_UNAUTHORIZED_EXTRACTION1");
    // No box has been started here: the alarm names must already be registered once the peripheral
    // is constructed.
    const auto& names = periph.AlarmNames();
    for (const char* name : {"ALARM_VAULT_UNAUTHORIZED_EXTRACTION1", "ALARM_VAULT_UNAUTHORIZED_INSERTION1"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
    // The till's names carry no index.
    EXPECT_EQ(periph.Boxes().Till()->HopperIDVariableName(), "Serial_Number_Till");
}

TEST_F(HopperBaseTest, PeripheralPartsOfABox) {
    CCoinHopper& box = *Periph().Boxes().Till();
    std::string text;
    box.GetPeripheralName(&text);
    EXPECT_EQ(text, "RORORODUZ");
    box.GetPackageName(&text);
    EXPECT_EQ(text, "PERIPHERAL");
    box.GetComponentName(&text);
    EXPECT_EQ(text, Box("_TillHopper"));
    box.GetInterfaceVersion(&text);
    EXPECT_EQ(text, "1.0.0.0");
    std::vector<std::string> versions;
    EXPECT_EQ(box.GetVersions(&versions), INTA_RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(box.IsAllowtoDump(1), INTA_RESULT_OK);
    EXPECT_EQ(box.HopperReserved(1, 2), INTA_RESULT_OK);
    std::uint32_t count = 5;
    EXPECT_EQ(box.GetTestCount(&count), INTA_RESULT_OK);
    EXPECT_EQ(count, 0u);
    // The box reports zero tests, so even index 0 is refused.
    EXPECT_EQ(box.CheckTestIndex(0, 0), INTA_RESULT_PERIPHERAL_FAILURE);
    m_host.DeclareVariable(Box("_TillHopper"), "NumberOfCoins", 9);
    EXPECT_EQ(box.ResetCounters({"NumberOfCoins"}), INTA_RESULT_OK);
    // The counter is named by its host variable, and the reset shows directly in the host: 9
    // becomes 0.
    EXPECT_EQ(m_host.Variable(Box("_TillHopper"), "NumberOfCoins"), 0);
    // The box's sinks are not bound by its start: its own refusal events are only traced.
    box.Start(&m_host, &m_host);
    // Paying out, moving and dumping have no implementation for the till itself; a recycler vault
    // does carry them out.
    EXPECT_EQ(box.DistributeItem(3), INTA_RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(box.MoveIntoBox(1, 3), INTA_RESULT_NOT_IMPLEMENTED);
    EXPECT_EQ(box.Dump(1, 3), INTA_RESULT_NOT_IMPLEMENTED);
    EXPECT_TRUE(m_host.Events().empty());
    EXPECT_TRUE(Traced("MoveIntoBox", "Not Implemented"));
    EXPECT_TRUE(Traced("RaiseReturnEvent", "XfsCommand = 808 / Event = 2 : message not sent"));
}

}  // namespace
