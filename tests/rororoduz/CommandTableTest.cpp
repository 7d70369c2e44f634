// The cash peripheral's one command table against the command list: each
// code once with its traced name, its parameter block and its thread; then
// the table walked through the hand-over and the dispatch.
#include <cstring>
#include <set>
#include <string>

#include "platform/Format.h"
#include "rororoduz/src/fiduciaryperiph/RororoduzCommandTable.h"
#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace {

using namespace periphtest;
using rororoduz::ECommandRuns;

// One expected row of the table. The block is the size in bytes of the command's parameters, 0 for
// a command without any.
struct Listed {
    std::int32_t code;
    const char* name;  // "" for a code the dispatch traces no name for
    std::size_t block;
    ECommandRuns runs;
};
// One-letter forms of the two ways to run keep the list below readable: C on the caller's thread,
// Q handed over to the queue.
constexpr ECommandRuns C = ECommandRuns::Caller;
constexpr ECommandRuns Q = ECommandRuns::Queued;

// The command list, as the host and the library agree on it.
constexpr Listed kCommandList[] = {
    {902, "", 0, C},
    {1301, "", 0, C},
    {1302, "EXEC_AC_ACCEPTPAYMENT", 12, Q},
    {1303, "", 0, C},
    {1304, "", 8, C},
    {1305, "EXEC_AC_ENCASH", 0, Q},
    {1306, "EXEC_AC_PAYBACK", 0, Q},
    {1307, "EXEC_AC_REFUND", 4, Q},
    {1308, "EXEC_AC_SUPERVISE", 1, Q},
    {1310, "EXEC_AC_GETPAYMENTMEANS", 4, Q},
    {1311, "EXEC_AC_GETMODULESTATUS", 4, Q},
    {1312, "EXEC_AC_COUNTCOINDRUMS", 0, Q},
    {1313, "EXEC_AC_DRUMS_FILLING", 0, Q},
    {1314, "EXEC_AC_STOP_DRUMS_FILLING", 0, Q},
    {1315, "", 0, C},
    {1317, "EXEC_AC_TESTCOIN", 0, Q},
    {1318, "EXEC_AC_TESTBNA", 0, Q},
    {1319, "EXEC_AC_CLOSE_ESCROW", 1, Q},
    {1320, "EXEC_AC_CLOSE_ACCEPTOR", 0, Q},
    {1321, "EXEC_AC_MONEY_OUT_OUTLET", 1, Q},
    {1322, "EXEC_AC_MOVE_INTO_BOX", 8, Q},
    {1324, "EXEC_AC_BNA_START_INSERTION", 0, Q},
    {1325, "EXEC_AC_INTAKE", 0, Q},
    {1326, "EXEC_AC_OPENCOINACCEPTOR", 0, Q},
    {1327, "EXEC_BNA_RESET", 0, Q},
    {1328, "EXEC_BNA_CASHINSTART", 0, Q},
    {1329, "EXEC_BNA_CASHINEND", 0, Q},
    {1330, "EXEC_BNA_CASHIN", 0, Q},
    {1331, "EXEC_BNA_CANCEL", 0, Q},
    {1332, "EXEC_BNA_RETRACT", 0, Q},
    {1333, "EXEC_BNA_RETURN", 0, Q},
    {1336, "EXEC_BNA_MAINT_VERSION", 0, C},
    {1337, "EXEC_BILLDISP_DISPENSE_BILL", 4, Q},
    {1338, "EXEC_BILLDISP_RESET", 0, Q},
    {1339, "EXEC_BILLDISP_VERSION", 0, C},
    {1340, "EXEC_DIO_GET_VERSION", 0, C},
    {1341, "", 0, C},
    {1342, "EXEC_AC_INITIALIZATION", 0, C},
    {1343, "EXEC_AC_SINGLEFUNC_REINIT", 0, Q},
    {1344, "EXEC_AC_SINGLEFUNC_CLOSE_ESCROW", 0, Q},
    {1345, "EXEC_AC_SINGLEFUNC_PAY_BACK", 0, Q},
    {1346, "EXEC_AC_SINGLEFUNC_EN_CASH", 0, Q},
    {1347, "EXEC_AC_SINGLEFUNC_GET_VERSION_NUMBER", 0, Q},
    {1349, "EXEC_AC_PREPARE_REFUND", 4, Q},
    {1350, "EXEC_AC_RELEASE_REFUND", 0, Q},
    {1352, "EXEC_AC_GET_VERSION_ALL", 0, Q},
    {1353, "EXEC_AC_START_ESCROW", 4, Q},
};

// Rows are compared by index, so the table must keep the order of the list as well as its content;
// a new command goes into the same place in both.
TEST(CommandTable, HoldsEveryListedCommandOnceAsTheListGivesIt) {
    const auto table = rororoduz::CommandTable();
    // A fatal check, because the loop indexes the list with the table's size and would read past
    // its end if the table were longer.
    ASSERT_EQ(table.size(), std::size(kCommandList));
    std::set<std::int32_t> codes;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const rororoduz::CommandRow& row = table[i];
        const Listed& listed = kCommandList[i];
        SCOPED_TRACE(listed.code);
        EXPECT_EQ(row.code, listed.code);
        // A row may hold a null name, which a std::string must not be built from; it is mapped to
        // the empty name the list uses.
        EXPECT_EQ(std::string(row.name ? row.name : ""), listed.name);
        EXPECT_EQ(row.blockSize, listed.block);
        EXPECT_EQ(row.runs, listed.runs);
        EXPECT_NE(row.handler, nullptr);
        // The insertion reports false when the code is already in the set, which exposes a
        // duplicate even if the list repeats it too.
        EXPECT_TRUE(codes.insert(row.code).second) << "twice";
        // The addresses are compared, so the lookup must return the table's own row and not a copy
        // of it.
        EXPECT_EQ(rororoduz::FindCommand(static_cast<std::uint32_t>(listed.code)), &row);
    }
}

class CommandTableWalk : public PeriphFixture {};

// Before the start, each row gets the not-started result even with a null block, so that check
// comes ahead of the parameter check. After it, each unlisted code is refused as a peripheral
// failure.
TEST_F(CommandTableWalk, EveryRowIsRefusedBeforeStartAndEveryOtherCodeAfter) {
    const auto periph = Make();
    for (const rororoduz::CommandRow& row : rororoduz::CommandTable()) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(periph->TreatExecuteCmd(static_cast<std::uint32_t>(row.code), nullptr, 0), INTA_RESULT_NOT_STARTED);
    }
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    int refused = 0;
    // The range encloses the listed codes, 902 to 1353, and so also tries the gaps between them,
    // such as 1309 and 1316.
    for (std::uint32_t code = 800; code < 1400; ++code) {
        if (rororoduz::FindCommand(code)) continue;
        SCOPED_TRACE(code);
        EXPECT_EQ(periph->TreatExecuteCmd(code, nullptr, 0), INTA_RESULT_PERIPHERAL_FAILURE);
        ++refused;
    }
    // One trace is expected for each refused code, and none of them may reach the queue, which the
    // step count below confirms.
    EXPECT_EQ(Traces("TreatExecuteCmd", "Not Treat Cmd"), refused);
    EXPECT_EQ(m_steps.Count(RororoduzStep::CommandHandedOver), 0);
    periph->Stop();
}

// Every queued row is registered with a null block. Command 1305 has block size 0 and is accepted;
// 1302 needs 12 bytes, so it fails with one trace.
TEST_F(CommandTableWalk, TheHandOverCopiesABlockOnlyForARowThatHasOne) {
    const auto periph = Make();
    for (const rororoduz::CommandRow& row : rororoduz::CommandTable()) {
        if (row.runs != ECommandRuns::Queued) continue;
        SCOPED_TRACE(row.code);
        const auto code = static_cast<std::uint32_t>(row.code);
        // The text contains the code, so the count for each row is not disturbed by refusals of
        // earlier rows.
        const std::string refusal = platform::Format("No parameters for command %u", code);
        EXPECT_EQ(periph->RegisterAsycCmd(code, nullptr),
                  row.blockSize == 0 ? INTA_RESULT_OK : INTA_RESULT_PERIPHERAL_FAILURE);
        EXPECT_EQ(Traces("RegisterAsycCmd", refusal), row.blockSize == 0 ? 0 : 1);
    }
}

}  // namespace
