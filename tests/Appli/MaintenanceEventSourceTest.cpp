// The equipment event reports in the program: the automaton's bridge reports the logon
// of an intervention through the application's event source.
#include <gtest/gtest.h>

#include <vector>

#include "Appli/src/maintenance/reports/EquipmentEventReports.h"
#include "MaintenanceTestBench.h"
#include "tests/Data/DataLayerTestSupport.h"

namespace {

// The automaton's bridge in the program sends the logon of an intervention, with the agent of
// the application's profile, and enters it in the event history.
TEST(EquipmentEventReports, TheAutomatonsBridgeReportsTheLogonOfAnIntervention) {
    maintenancetest::Bench b;
    datatest::UseContextFolders();
    ASSERT_EQ(b.Activate(), AUTOMATON_OK);
    b.automaton->OpenIntervention();
    const std::vector<STransactionReport> reports = b.proxy.Reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().Tx.Body.TransactionType, equipmentevent::kAgentLogon);
    std::vector<EventHistoryRecord> entries;
    b.application.Histories().Events().GetAll(entries);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.front().eventKind, 32);
    EXPECT_EQ(entries.front().agentId, b.application.GetAgentProfile().agentId);
}

}  // namespace
