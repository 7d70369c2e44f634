/*
 * Checks the peripheral as a whole, mainly in the state between construction and start.
 * Construction makes the boxes and drivers, registers the alarm names and reads settings from the
 * ini file, while the automata and the currency tables are not there yet. The tests build one or
 * more peripherals on a recording host and a fake driver factory, then look at what was
 * registered, logged or sent. The final tests cover state that several peripherals share: one
 * recycler driver and one global pointer, whose owners change as peripherals come and go.
 */
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ExecCommands.h"
#include "sim/cashdevices/CFakeDriverFactory.h"
#include "tests/support/CRecordingHost.h"
#include "tests/support/TestRoot.h"

namespace {

using testsupport::CRecordingHost;

class PeriphTest : public ::testing::Test {
protected:
    // The name given here is the component name; the peripheral name stays "RORORODUZ". The tests
    // hold the result in a local, so it is destroyed before the host and the factory it was given.
    std::unique_ptr<CRororoduzPeriph> Make(const std::string& name = "Rororoduz") {
        return std::make_unique<CRororoduzPeriph>(name, "RORORODUZ", &m_host, &m_factory);
    }

    testsupport::TestRoot m_root;
    CRecordingHost m_host;
    CFakeDriverFactory m_factory;
};

TEST_F(PeriphTest, RegistersItsFortyNineAlarmsInOrderAfterThoseOfTheBoxes) {
    const auto periph = Make();
    const std::vector<std::string> names(periph->AlarmNames().begin(), periph->AlarmNames().end());
    // The boxes register theirs as they are made, the vault extraction alarms
    // after each vault; the peripheral's other 47 follow.
    std::vector<std::string> boxes = {"ALARM_BANKNOTES_UNAUTHORIZED_EXTRACTION",
                                      "ALARM_BANKNOTES_UNAUTHORIZED_INSERTION",
                                      "ALARM_BANKNOTES_EXTRACTED",
                                      "ALARM_BNA_TILL_FULL",
                                      "ALARM_BNA_TILL_ALMOST_FULL",
                                      "ALARM_TILL_UNAUTHORIZED_EXTRACTION",
                                      "ALARM_TILL_UNAUTHORIZED_INSERTION",
                                      "ALARM_TILL_EXTRACTED",
                                      "ALARM_COIN_TILL_ALMOST_FULL",
                                      "ALARM_COIN_TILL_FULL"};
    const auto hopper = [&](int i) {
        for (const char* name : {"ALARM_HOPPER_UNAUTHORIZED_EXTRACTION", "ALARM_HOPPER_UNAUTHORIZED_INSERTION",
                                 "ALARM_HOPPER_OUTOFSERVICE", "ALARM_HOPPER_ALMOST_EMPTY", "ALARM_HOPPER_EMPTY",
                                 "ALARM_HOPPER_JAM", "ALARM_HOPPER_EXTRACTED"}) {
            boxes.push_back(name + std::to_string(i));
        }
    };
    hopper(0);
    hopper(1);
    for (int i = 0; i < 2; ++i) {
        for (const char* name :
             {"ALARM_VAULT_UNAUTHORIZED_EXTRACTION", "ALARM_VAULT_UNAUTHORIZED_INSERTION", "ALARM_VAULT_JAM",
              "ALARM_VAULT_EMPTY", "ALARM_VAULT_ALMOSTEMPTY", "ALARM_VAULT_ALMOSTFULL", "ALARM_VAULT_FULL"}) {
            boxes.push_back(name + std::to_string(i));
        }
        boxes.push_back("ALARM_VAULT_EXTRACTED_" + std::to_string(i));
    }
    // Hoppers 2 and 3 come after the vaults, not directly after hoppers 0 and 1.
    hopper(2);
    hopper(3);
    for (int i = 0; i < 3; ++i) {
        boxes.push_back("ALARM_TDHOPPER_UNAUTHORIZED_EXTRACTION" + std::to_string(i));
        boxes.push_back("ALARM_TDHOPPER_UNAUTHORIZED_INSERTION" + std::to_string(i));
    }
    for (const char* name : {"ALARM_BILLTRASHBOX_UNAUTHORIZED_EXTRACTION0",
                             "ALARM_BILLTRASHBOX_UNAUTHORIZED_INSERTION0", "ALARM_BILLTRASHBOX_EXTRACTED0"}) {
        boxes.push_back(name);
    }
    // Two of the peripheral's own alarms, the vault extraction ones, already stand among the
    // boxes' names and must not be counted twice. The boxes account for 63 names, and with the
    // other 47 there are 110.
    ASSERT_EQ(names.size(), boxes.size() + CRororoduzPeriph::kAlarmCount - 2);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(boxes.size())),
              boxes);
    // Turns the peripheral's own alarm number into a place in the full list. Numbers 0 and 1 are
    // the vault extraction alarms, so number 2 is the first name after the boxes and 48 is the
    // last of all. Do not call it with 0 or 1.
    const auto own = [&](std::size_t i) { return names[boxes.size() + i - 2]; };
    EXPECT_EQ(own(2), "ALARM_COIN_SEQUESTRE");
    EXPECT_EQ(own(23), "ALARM_BNDISPENSER_DISCONNECTED");
    EXPECT_EQ(own(24), "ALARM_BNDISPENSER_POOLMEDIA");
    EXPECT_EQ(own(30), "ALARM_TD_NOT_IN_POSTION");
    EXPECT_EQ(own(40), "ALARM_UNAUTHORIZED_OPENNING_0");
    EXPECT_EQ(own(48), "ALARM_BNA_ENCASH_FAIL");
    // The only alarm calls of the construction: the trash box's refresh of the cache.
    for (const auto& call : m_host.AlarmCalls()) EXPECT_EQ(call.operation, "GetAlarmState");
    // Registering a name must not set or clear the alarm itself.
    EXPECT_TRUE(m_host.AlarmChanges().empty());
}

TEST_F(PeriphTest, IdentifiesItselfAndMakesItsDrivers) {
    const auto periph = Make("Cash");
    std::string text;
    periph->GetPeripheralName(&text);
    EXPECT_EQ(text, "RORORODUZ");
    periph->GetPackageName(&text);
    EXPECT_EQ(text, "PERIPHERAL");
    periph->GetComponentName(&text);
    EXPECT_EQ(text, "Cash");
    periph->GetInterfaceVersion(&text);
    EXPECT_EQ(text, "1.0.0.0");
    // The list starts with an entry to show that the version is appended and existing content is
    // kept.
    std::vector<std::string> versions{"x"};
    periph->GetVersions(&versions);
    EXPECT_EQ(versions, (std::vector<std::string>{"x", "1.00"}));

    EXPECT_FALSE(periph->IsStarted());
    EXPECT_NE(m_factory.ESM2500(), nullptr);
    EXPECT_NE(m_factory.BNA_F56(), nullptr);
    EXPECT_NE(m_factory.TagControl(), nullptr);
    EXPECT_NE(m_factory.HopperDispenser(), nullptr);
    ASSERT_NE(m_factory.BNA6(), nullptr);
    // The recycler driver sends its reports to the peripheral that was just constructed, and the
    // global pointer names the same one.
    EXPECT_EQ(m_factory.BNA6()->Resp(), periph.get());
    EXPECT_EQ(g_pRororoduzPeriph.load(), periph.get());
    // The payment automaton does not exist before the start, so code that runs earlier has to cope
    // with null.
    EXPECT_EQ(periph->PaymentAutomaton(), nullptr);
}

TEST_F(PeriphTest, ConstructorSettingsComeFromTheIniFile) {
    {
        const auto periph = Make();
        EXPECT_EQ(periph->Settings().bdMaxTrash, 30u);
        EXPECT_EQ(periph->Settings().refundRetryTimes, 0u);
        EXPECT_EQ(periph->Settings().f56PickRetry, 2u);
    }
    m_root.WriteFile("Data/Parameters/Rororoduz.ini",
                     "[Rororoduz]\nBDMaxTrash=12\nRefund_RetryTimes=3\nF56_pickRetry=5\n");
    const auto periph = Make();
    EXPECT_EQ(periph->Settings().bdMaxTrash, 12u);
    EXPECT_EQ(periph->Settings().refundRetryTimes, 3u);
    EXPECT_EQ(periph->Settings().f56PickRetry, 5u);
}

TEST_F(PeriphTest, CurrencyBeforeStartIsEmpty) {
    const auto periph = Make();
    const CCurrency* currency = periph->GetCurrency();
    // The const and the plain accessor must hand out the same object, not a copy.
    ASSERT_EQ(currency, std::as_const(*periph).GetCurrency());
    // Empty tables mean that no configuration was loaded; after a load they hold 16 entries each,
    // even if these are all 0.
    EXPECT_TRUE(currency->m_Coins.empty());
    EXPECT_TRUE(currency->m_Bills.empty());
    EXPECT_TRUE(currency->m_Weights.empty());
    EXPECT_EQ(currency->m_nCoinsExp, 2);
    EXPECT_EQ(currency->m_nRefundMin, 0);
    EXPECT_EQ(currency->m_nRefundMax, 0);
    EXPECT_FALSE(periph->Settings().bnaAvailable);
    EXPECT_FALSE(periph->Settings().modeNoteOnly);
    EXPECT_EQ(periph->Settings().globalInsertionTimeout, 60000u);
}

TEST_F(PeriphTest, LockAndUnlockAnswerAtOnce) {
    const auto periph = Make();
    // Without event sinks the commands still return success, but no event can reach the host.
    EXPECT_EQ(periph->Lock(0, 60000, 0, 0), INTA_RESULT_OK);
    EXPECT_EQ(periph->Unlock(0, 0), INTA_RESULT_OK);
    EXPECT_TRUE(m_host.Events().empty());

    // The qualified name selects the version of this base class. From here on each command also
    // sends one return event.
    periph->CStaticCommonBase::SetEventSinks(&m_host, &m_host);
    EXPECT_EQ(periph->Lock(0, 60000, 0, 0), INTA_RESULT_OK);
    EXPECT_EQ(periph->Unlock(0, 0), INTA_RESULT_OK);
    const auto events = m_host.Events();
    ASSERT_EQ(events.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(events[i].isReturn);
        EXPECT_EQ(events[i].eventType, INTA_EVENT_SUCCESS);
        EXPECT_EQ(events[i].typeCode, CRororoduzPeriph::kTypeMask);
        // The event carries four zero bytes, even though the commands have nothing to report.
        EXPECT_EQ(events[i].data, std::vector<std::uint8_t>(4, 0));
    }
    EXPECT_EQ(events[0].xfsCommand, EXEC_LOCK);
    EXPECT_EQ(events[1].xfsCommand, EXEC_UNLOCK);
}

TEST_F(PeriphTest, CommonCommandsWithoutABody) {
    const auto periph = Make();
    // Construction writes log lines of its own. Their number is kept so that they can be cut off
    // before the lines of the commands are compared.
    const std::size_t constructionLines = m_host.LogLines().size();
    // Starting from true, and the test count from 9, proves that the calls really write their
    // results.
    bool simulation = true;
    EXPECT_EQ(periph->GetSimulationMode(&simulation), INTA_RESULT_OK);
    EXPECT_FALSE(simulation);
    std::uint32_t count = 9;
    EXPECT_EQ(periph->GetTestCount(&count), INTA_RESULT_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(periph->CheckTestIndex(0, 0), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(periph->ReloadConfigParameters(), INTA_RESULT_OK);
    EXPECT_EQ(periph->AutoTest(), INTA_RESULT_OK);
    auto lines = m_host.LogLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(constructionLines));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].key, "ReloadConfigParameters");
    EXPECT_EQ(lines[0].text, "Not Treat yet...");
    EXPECT_EQ(lines[1].key, "AutoTest");

    // Neither counter is declared in the host, and the reset still answers success.
    EXPECT_EQ(periph->ResetCounters({"CNT_A", "CNT_B"}), INTA_RESULT_OK);
}

TEST_F(PeriphTest, CommandHandlersWithoutTheirAutomatonAnswerFailure) {
    const auto periph = Make();
    // The sinks are bound by hand because the peripheral is never started here; otherwise the
    // failure event could not be seen.
    periph->CStaticCommonBase::SetEventSinks(&m_host, &m_host);
    // The missing automaton shows in three places: the return code, one failure event with the
    // command number, and a trace line under the method's name.
    EXPECT_EQ(periph->TreatEncash(), INTA_RESULT_NOT_STARTED);
    const auto events = m_host.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventType, INTA_EVENT_FAILURE);
    EXPECT_EQ(events[0].xfsCommand, 1305u);
    bool traced = false;
    for (const auto& line : m_host.LogLines())
        traced |= line.key == "TreatEncash" && line.text == "ERROR - no payment automaton";
    EXPECT_TRUE(traced);
}

TEST_F(PeriphTest, TheRecyclerDriverIsSharedAndGoesWithItsLastUser) {
    auto first = Make("A");
    // Kept as a plain pointer to compare identities; the peripherals decide how long the driver
    // lives.
    CFakeBNA6* const driver = m_factory.BNA6();
    auto second = Make("B");
    EXPECT_EQ(m_factory.BNA6(), driver) << "one recycler driver per process";
    // The newest peripheral takes over the driver's reports and the global pointer while the older
    // one is still alive.
    EXPECT_EQ(driver->Resp(), second.get());
    EXPECT_EQ(g_pRororoduzPeriph.load(), second.get());

    second.reset();
    EXPECT_EQ(driver->Resp(), first.get()) << "the remaining peripheral takes the reports over";
    EXPECT_EQ(driver->Owner(), first.get());
    // The two handovers differ: the driver goes back to the remaining peripheral, but the global
    // pointer becomes null and does not return to it.
    EXPECT_EQ(g_pRororoduzPeriph.load(), nullptr);

    // This was the last user, so the driver goes as well and the old pointer is not used after
    // this. The next peripheral needs a driver again and receives its reports.
    first.reset();
    const auto later = Make("C");
    ASSERT_NE(m_factory.BNA6(), nullptr);
    EXPECT_EQ(m_factory.BNA6()->Resp(), later.get());
}

TEST_F(PeriphTest, DeletingAnOlderPeripheralKeepsTheNewestGlobal) {
    auto older = Make("A");
    const auto newer = Make("B");
    // The destructor may clear the global pointer just when it names the dying object. Clearing it
    // regardless would cut off the newer peripheral, which is still in use.
    older.reset();
    EXPECT_EQ(g_pRororoduzPeriph.load(), newer.get());
}

}  // namespace
