// The command dispatch: commands answered on the caller's thread, queued ones
// run by the main thread by their code.
#include <cstring>
#include <utility>
#include <vector>

#include "Services/Inta/EIntaResult.h"
#include "tests/rororoduz/PeriphFixture.h"

namespace {

using namespace periphtest;
using testsupport::WaitFor;

// Follows a command from TreatExecuteCmd or MoveIntoBox to its outcome: refused before the start,
// answered within the call, refused for want of a handler, or queued for the main thread. The
// return code tells the caller whether the command was taken, and the host's events carry the
// answer. The RegisterAsycCmd trace shows whether a command was queued.
class PeriphDispatch : public PeriphFixture {};

TEST_F(PeriphDispatch, EveryCommandIsRefusedBeforeStart) {
    const auto periph = Make();
    for (const std::uint32_t code : {1317u, 1336u, 1341u, 1342u, 1352u}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(periph->TreatExecuteCmd(code, nullptr, 0), INTA_RESULT_NOT_STARTED);
    }
    // A refused command produces no event, so the return code is the caller's sole notice.
    EXPECT_TRUE(m_host.Events().empty());
    EXPECT_EQ(Traces("RegisterAsycCmd", " Begin"), 0);
}

TEST_F(PeriphDispatch, TheTagControllerVersionIsAnsweredBeforeTheCallReturns) {
    const auto periph = Make();
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    // Forgets the module calls made during the start, so the zero count at the end covers this
    // command alone: the version is answered without asking the module.
    m_factory.TagControl()->Script().ClearCalls();
    EXPECT_EQ(periph->TreatExecuteCmd(1341, nullptr, 0), INTA_RESULT_OK);
    auto events = m_host.Events();
    // Events of other commands may be recorded too, so they are dropped first. There is no wait
    // here: the answer must already be present when the call returns.
    std::erase_if(events, [](const auto& event) { return event.xfsCommand != 1341; });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].isReturn);
    EXPECT_EQ(events[0].xfsCommand, 1341u);
    EXPECT_EQ(events[0].eventType, 1u);
    // The answer has a fixed size of 256 bytes, with the version as zero-terminated text at its
    // front.
    ASSERT_EQ(events[0].data.size(), 256u);
    EXPECT_STREQ(reinterpret_cast<const char*>(events[0].data.data()), "1.0.1");
    EXPECT_EQ(m_factory.TagControl()->Script().Calls().size(), 0u);
}

TEST_F(PeriphDispatch, ACodeWithoutAHandlerIsRefusedBeforeItIsQueued) {
    const auto periph = Make();
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    const std::size_t before = m_host.Events().size();
    for (const std::uint32_t code : {1309u, 1316u, 1323u, 1334u, 1335u, 1348u, 1351u, 9999u}) {
        SCOPED_TRACE(code);
        EXPECT_EQ(periph->TreatExecuteCmd(code, nullptr, 0), INTA_RESULT_PERIPHERAL_FAILURE);
    }
    EXPECT_EQ(Traces("TreatExecuteCmd", "Not Treat Cmd"), 8);
    EXPECT_EQ(Traces("RegisterAsycCmd", " Begin"), 0);
    EXPECT_EQ(m_host.Events().size(), before);
    // Handed to the main thread all the same, the code is still only traced.
    EXPECT_EQ(periph->TreateAsycCmd(1334, nullptr), INTA_RESULT_PERIPHERAL_FAILURE);
    EXPECT_EQ(Traces("TreateAsycCmd", "Not Treat Cmd"), 1);
    EXPECT_EQ(m_host.Events().size(), before);
}

TEST_F(PeriphDispatch, AMoveIntoBoxIsQueuedAndAnsweredWith805) {
    RororoduzTimings timings = ShortTimings();
    timings.handOver = 60s;
    const auto periph = Make(timings);
    EXPECT_EQ(periph->MoveIntoBox(1, 3), INTA_RESULT_NOT_STARTED);
    ASSERT_EQ(periph->Start(&m_host, &m_host), INTA_RESULT_OK);
    // Success here means the command was queued; the outcome of the dump arrives later as events,
    // hence the wait below.
    EXPECT_EQ(periph->MoveIntoBox(1, 3), INTA_RESULT_OK);
    const auto of805 = [&] {
        std::vector<std::pair<bool, std::uint32_t>> seen;
        for (const auto& event : m_host.Events())
            if (event.xfsCommand == 805) seen.emplace_back(event.isReturn, event.eventType);
        return seen;
    };
    ASSERT_TRUE(WaitFor([&] { return of805().size() == 2; }));
    // The dump report 2004 comes first as an unsolicited event, then the return event with type 1
    // for success.
    EXPECT_EQ(of805(), (std::vector<std::pair<bool, std::uint32_t>>{{false, 2004}, {true, 1}}));
    EXPECT_EQ(m_factory.ESM2500()->Script().Count("SendCollection"), 1);
}

}  // namespace
