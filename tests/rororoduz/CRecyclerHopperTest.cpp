/*
 * Checks the recycler vaults: fill alarms, availability, payout, moves to another box, and removal
 * and return of the vault. The item count is the centre of it all, because setting it refreshes
 * the alarms, publishes the count to the host and asks for an automatic dump when the vault is
 * full. Payouts go to the fake coin module, whose prepared answer decides the counts afterwards.
 * Removal and return are driven by Extract and Insert, with the money totals kept in host
 * variables of the peripheral.
 */
#include "rororoduz/src/recyclerhopper/CRecyclerHopper.h"

#include <string>
#include <vector>

#include "rororoduz/src/coinhopper/CCoinHopper.h"
#include "Services/Inta/CashCodes.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/BoxFixture.h"

namespace {

class RecyclerHopperTest : public BoxFixture {
protected:
    CRecyclerHopper& Vault(int index) {
        CRecyclerHopper& vault = *Periph().Boxes().Vault(index);
        // The almost-empty limit is set again at each call, so tests that fetch a vault through
        // this helper share the value 10.
        vault.SetAlmostEmptyThreshold(10);
        return vault;
    }
    bool Alarm(const std::string& name) { return Periph().GetAlarmState(name); }
    // Counts the dump requests traced so far, so a test has to compare the number before and after
    // a step.
    std::size_t AutoDumps() const { return Traces("AutoDump").size(); }
};

TEST_F(RecyclerHopperTest, FillAlarmsFollowTheCount) {
    struct Case {
        std::int32_t count;
        bool empty, almostEmpty, almostFull, full;
    };
    // Both inner limits are inclusive: 10 is still almost empty and 80 is already almost full. An
    // empty vault is not also almost empty, whereas a full one at 100 keeps the almost-full alarm.
    const Case cases[] = {
        {0, true, false, false, false},   {5, false, true, false, false},   {10, false, true, false, false},
        {11, false, false, false, false}, {79, false, false, false, false}, {80, false, false, true, false},
        {100, false, false, true, true},
    };
    CRecyclerHopper& vault = Vault(0);
    EXPECT_EQ(vault.FullThreshold(), 100);
    EXPECT_EQ(vault.AlmostFullThreshold(), 80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const std::size_t dumpsBefore = AutoDumps();
        vault.SetNbItem(c.count, false);
        EXPECT_EQ(Alarm("ALARM_VAULT_EMPTY0"), c.empty);
        EXPECT_EQ(Alarm("ALARM_VAULT_ALMOSTEMPTY0"), c.almostEmpty);
        EXPECT_EQ(Alarm("ALARM_VAULT_ALMOSTFULL0"), c.almostFull);
        EXPECT_EQ(Alarm("ALARM_VAULT_FULL0"), c.full);
        EXPECT_EQ(AutoDumps() - dumpsBefore, c.full ? 1u : 0u);
        EXPECT_TRUE(Traced("Recycler Record", "Recycler[0]Number[" + std::to_string(c.count) + "]"));
    }
    // A full vault asks again at every change.
    vault.SetNbItem(1, true);
    // The first request came from the count of 100 in the loop, the second from the step to 101.
    EXPECT_EQ(AutoDumps(), 2u);
}

TEST_F(RecyclerHopperTest, ThresholdsComeFromTheIniFile) {
    // The file replaces the values 100 and 80, which the vault uses in the test above where no
    // such file is written.
    m_root.WriteFile("Data/Parameters/Rororoduz.ini", "[RecyclerConf]\nFull=60\nAlmostFull=50\n");
    CRecyclerHopper& vault = Vault(1);
    EXPECT_EQ(vault.FullThreshold(), 60);
    EXPECT_EQ(vault.AlmostFullThreshold(), 50);
}

TEST_F(RecyclerHopperTest, AJammedEmptyVaultStaysUnavailableWhenRefilled) {
    CRecyclerHopper& vault = Vault(0);
    Periph().SetAlarm("ALARM_VAULT_JAM0");
    // The jam matters at the refill: a vault that ran empty does not become available again while
    // the alarm is set. Once the alarm is cleared, the next count change restores it.
    vault.SetNbItem(0, false);
    vault.SetNbItem(50, false);
    EXPECT_FALSE(vault.IsAvailable());
    Periph().ClearAlarm("ALARM_VAULT_JAM0");
    vault.SetNbItem(20, false);
    EXPECT_TRUE(vault.IsAvailable());
    // A jam on a vault that is already available does not take the availability away when the
    // count changes.
    Periph().SetAlarm("ALARM_VAULT_JAM0");
    vault.SetNbItem(50, false);
    EXPECT_TRUE(vault.IsAvailable());
}

TEST_F(RecyclerHopperTest, CountIsPublishedByVaultAndType) {
    m_host.DeclareVariable(kPeriph, "VAULT_1_TYPE_3_COINS", 0);
    CRecyclerHopper& vault = Vault(1);
    // The type has to be set first, because the name of the published variable contains both the
    // vault index and the coin type.
    vault.SetItemType(3);
    vault.SetNbItem(12, false);
    vault.SetNbItem(-5, true);
    EXPECT_EQ(vault.GetNbItem(), 7);
    EXPECT_EQ(m_host.Variable(kPeriph, "VAULT_1_TYPE_3_COINS"), 7);
    EXPECT_TRUE(Traced("CRecyclerHopper::SetNbItem", "Item number has changed with delta of -5"));
}

TEST_F(RecyclerHopperTest, MoveIntoBoxRefusalsForwardNothing) {
    CRecyclerHopper& vault = Vault(0);
    CCoinHopper& till = *Periph().Boxes().Till();
    m_host.DeclareVariable(Box("_TillHopper"), "Serial_Number_Till", 8);
    till.Start(&m_host, &m_host);
    // Target number 0 is not accepted, which gives this code as long as no other check fails.
    EXPECT_EQ(vault.MoveIntoBox(0, 10), INTA_RESULT_NO_SUCH_KEY);
    Periph().SetAlarm("ALARM_COIN_TILL_FULL");
    // A later check replaces the code of an earlier one.
    EXPECT_EQ(vault.MoveIntoBox(0, 10), INTA_RESULT_PERIPHERAL_FAILURE);
    Periph().ClearAlarm("ALARM_COIN_TILL_FULL");
    Periph().SetAlarm("ALARM_COIN_OUTOFSERVICE");
    EXPECT_EQ(vault.MoveIntoBox(1, 10), INTA_RESULT_PERIPHERAL_FAILURE);
    Periph().ClearAlarm("ALARM_COIN_OUTOFSERVICE");
    till.AcceptExtraction();
    till.Extract();
    EXPECT_EQ(vault.MoveIntoBox(1, 10), INTA_RESULT_PERIPHERAL_FAILURE);
    // None of the refused calls may leave a trace or an event of the move itself, which shows that
    // the peripheral was not asked.
    EXPECT_TRUE(Traces("MoveIntoBox").empty());
    EXPECT_TRUE(Events(cash::CMD_MOVE_INTO_BOX).empty());

    // Putting the till back removes the last obstacle: both alarms are cleared, so the same call
    // is now passed on.
    till.Insert(9, -1, -1);
    vault.MoveIntoBox(1, 10);
    EXPECT_EQ(Traces("MoveIntoBox", kPeriph).front(), "Begin");  // handed to the peripheral
}

TEST_F(RecyclerHopperTest, DistributeItemAsksNoMoreThanTheVaultHolds) {
    Vault(0).SetNbItem(25, false);
    CRecyclerHopper& vault = Vault(1);
    vault.SetNbItem(4, false);
    // The module pays the four coins out of the second recycler.
    CHSEvent prepared;
    prepared.type = CHS_EVENT_PREPARE_REFUND;
    prepared.result = E_RESULT_SUCCESS;
    prepared.hopper[0].coinCount = 25;
    prepared.hopper[1].coinCount = 0;
    m_factory.ESM2500()->SetAnswer(prepared);
    Periph().UpdatePaymentState(
        [&](RororoduzPaymentState& p) { p.coinRefundRequest[0] = 3; });  // a refund step's counts: not this vault's
    // The request for 10 is cut to the 4 coins in the vault. The module reports success, yet the
    // command fails because fewer coins were paid than asked for.
    EXPECT_EQ(vault.DistributeItem(10), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(m_factory.ESM2500()->Script().Calls(),
              (std::vector<std::string>{"SendPrepareRefund(0, 4)", "SendReleaseRefund()", "SendStatus()"}));
    EXPECT_EQ(vault.GetNbItem(), 0);
    EXPECT_EQ(Vault(0).GetNbItem(), 25);
    const auto reports = AutoEvents(cash::EVT_DISTRIBUTED);
    ASSERT_EQ(reports.size(), 1u);
    // Two 32-bit numbers with the low byte first: 10 asked for, 4 paid.
    EXPECT_EQ(reports[0].data, (std::vector<std::uint8_t>{10, 0, 0, 0, 4, 0, 0, 0}));

    // Not available: nothing is paid.
    m_host.LogLines();
    vault.SetNbItem(0, false);
    EXPECT_EQ(vault.DistributeItem(3), INTA_RESULT_PERIPHERAL_FAILURE);
    // Asking for no coins succeeds even on an empty vault.
    EXPECT_EQ(vault.DistributeItem(0), INTA_RESULT_OK);
}

TEST_F(RecyclerHopperTest, ExtractionAndInsertion) {
    m_host.DeclareVariable(kPeriph, "GLOBAL_AMOUNT", 100);
    m_host.DeclareVariable(kPeriph, "AGENT_ADDED_AMOUNT", 0);
    m_host.DeclareVariable(kPeriph, "NUMBER_INSERTION", 0);
    const std::string name = Box("_VaultHopper0");
    m_host.DeclareVariable(name, "CoinValue", 0);
    m_host.DeclareVariable(name, "Extracted", 1);
    CRecyclerHopper& vault = Vault(0);
    Periph().GetCurrency()->m_Coins = {0, 5, 10};
    vault.SetNbItem(30, false);
    // There was no AcceptExtraction before, so the removal counts as unauthorized, and the later
    // return raises an alarm too.
    EXPECT_EQ(vault.Extract(), INTA_RESULT_OK);
    EXPECT_TRUE(vault.IsExtracted());
    EXPECT_EQ(vault.GetNbItem(), 0);
    EXPECT_TRUE(Alarm("ALARM_VAULT_EMPTY0"));
    EXPECT_TRUE(Alarm("ALARM_VAULT_UNAUTHORIZED_EXTRACTION0"));
    EXPECT_TRUE(AutoEvents(cash::EVT_BOX_EXTRACTED).empty());  // told by the alarms and the count

    // Serial number 77, 20 coins of type 2. The type is an index into the coin list, so each coin
    // is worth 10; the 200 added raise the global amount from 100 to 300.
    EXPECT_EQ(vault.Insert(77, 20, 2), INTA_RESULT_OK);
    EXPECT_FALSE(vault.IsExtracted());
    EXPECT_EQ(m_host.Variable(name, "Extracted"), 0);
    EXPECT_EQ(m_host.Variable(name, "CoinValue"), 10);
    EXPECT_EQ(m_host.Variable(kPeriph, "GLOBAL_AMOUNT"), 300);
    EXPECT_EQ(m_host.Variable(kPeriph, "AGENT_ADDED_AMOUNT"), 200);
    EXPECT_EQ(m_host.Variable(kPeriph, "NUMBER_INSERTION"), 1);
    EXPECT_TRUE(Alarm("ALARM_VAULT_UNAUTHORIZED_INSERTION0"));
    const auto events = AutoEvents(cash::EVT_BOX_INSERTED);
    ASSERT_EQ(events.size(), 1u);
    const Movement movement = ReadMovement(events[0]);
    EXPECT_EQ(movement.report.serialNumber, 77u);
    EXPECT_EQ(movement.report.boxIndex, 5u);
    EXPECT_EQ(movement.content, (std::vector<cash::RororoduzBoxContent>{{2, 20}}));
}

TEST_F(RecyclerHopperTest, ACoinTypeOutsideTheListIsWorthNothing) {
    m_host.DeclareVariable(kPeriph, "GLOBAL_AMOUNT", 100);
    CRecyclerHopper& vault = Vault(1);
    Periph().GetCurrency()->m_Coins = {0, 5, 10};
    // Announcing the removal first is what keeps the insertion alarm off below.
    vault.AcceptExtraction();
    vault.Extract();
    // Type 7 lies beyond the three entries of the coin list. It counts as 0, so 20 coins leave the
    // global amount at 100 and no entry past the end is read.
    vault.Insert(5, 20, 7);
    EXPECT_EQ(m_host.Variable(kPeriph, "GLOBAL_AMOUNT"), 100);
    EXPECT_TRUE(Traced("CRecyclerHopper::CoinValue", "Coin type 7 has no value: 0 used"));
    EXPECT_FALSE(Alarm("ALARM_VAULT_UNAUTHORIZED_INSERTION1"));
    vault.Extract();
    vault.Insert(5, 20, -1);  // the type stays 7
    EXPECT_EQ(vault.GetItemType(), 7);
}

TEST_F(RecyclerHopperTest, StartReadsTheExtractedPosition) {
    const std::string name = Box("_VaultHopper0");
    m_host.DeclareVariable(name, "Extracted", 1);
    m_host.DeclareVariable(name, "CoinValue", -4);
    CRecyclerHopper& vault = Vault(0);
    EXPECT_EQ(vault.Start(&m_host, &m_host), INTA_RESULT_OK);
    EXPECT_TRUE(vault.IsExtracted());
    // A negative coin value is replaced by 0, in the host as well.
    EXPECT_EQ(m_host.Variable(name, "CoinValue"), 0);
    m_host.DeclareVariable(name, "Extracted", -1);
    // The vault reads its extracted position again even when the base refuses the second start.
    // The -1 counts as unreadable, so the vault is taken as present and 0 is written back.
    EXPECT_EQ(vault.Start(&m_host, &m_host), INTA_RESULT_ALREADY_STARTED);
    EXPECT_FALSE(vault.IsExtracted());
    EXPECT_EQ(m_host.Variable(name, "Extracted"), 0);
    EXPECT_TRUE(Traced("CRecyclerHopper::Start", "Error retreived the extracted position info"));
    EXPECT_EQ(vault.ReadTag(), INTA_RESULT_OK);
    EXPECT_TRUE(Traced("ReadTag::Start", " UserID 0"));
    EXPECT_EQ(vault.WriteTag(nullptr), INTA_RESULT_OK);
}

}  // namespace
