/*
 * Checks which messages CModeLog leaves in its trace, and which components it hands out, when its
 * lookup function returns null for some ids. Each case gets a fresh TestRoot, writes a trace file
 * there through CTrace, and lets both objects go before the file is read back and compared in
 * order. IdleComponent only supplies a non-null pointer for the lookup to return.
 */
#include "Appli/CModeLog.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "KivCore/CKIVEvent.h"
#include "KivCore/ComponentIds.h"
#include "KivCore/IComponent.h"
#include "kivtools/CTrace.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/support/TestRoot.h"

namespace {

class IdleComponent : public IComponent {
public:
    int Start() override { return 0; }
    int Stop() override { return 0; }
    int OnEvent(const CKIVEvent&) override { return 0; }
    int ReloadConfig() override { return 0; }
};

// The trace lines' messages, in order (the text after the level field).
std::vector<std::string> Messages(const testsupport::TestRoot& root) {
    std::vector<std::string> messages;
    for (const std::string& line :
         tracetest::TraceLines(tracetest::ReadTraceText(root.Path() / "D/KIV/log/Mode.txt"))) {
        // The message starts two characters after the bracket and ends at the last non-blank,
        // which drops trailing padding. With the bracket at 10 and the last letter at 14, the
        // length is 14 - 10 - 1 = 3, characters 12 to 14.
        const auto close = line.find("> ");
        if (close != std::string::npos)
            messages.push_back(line.substr(close + 2, line.find_last_not_of(" ") - close - 1));
    }
    return messages;
}

TEST(CModeLogTest, TracesEachMissingComponentInTurn) {
    struct SCase {
        std::set<std::uint16_t> present;
        std::vector<std::string> messages;
    };
    const SCase cases[] = {
        {{MAINTENANCE_COUNTER_COMP, CENTRAL_PROXY_COMP, APPLICATION_COMP},
         {"CModeLog: Rororoduz component initialization error", "End of CModeLog"}},
        {{RORORODUZ_COMP, MAINTENANCE_COUNTER_COMP, CENTRAL_PROXY_COMP, APPLICATION_COMP}, {"End of CModeLog"}},
        {{},
         {"CModeLog: Rororoduz component initialization error",
          "CModeLog: MaintenanceCounter component initialization error",
          "CModeLog: Central Proxy component initialization error",
          "CModeLog:Application component initialization error", "End of CModeLog"}},
    };
    for (const SCase& c : cases) {
        testsupport::TestRoot root;
        IdleComponent component;
        {
            // Locals die in reverse order, so modeLog goes while its trace still exists, and both
            // are gone before Messages reads the file.
            CTrace trace("Mode", CTrace::kPrintf);
            const CModeLog modeLog(
                &trace, [&](std::uint16_t id) -> IComponent* { return c.present.count(id) ? &component : nullptr; });
            EXPECT_EQ(modeLog.Rororoduz() != nullptr, c.present.count(RORORODUZ_COMP) == 1);
            EXPECT_EQ(modeLog.Application() != nullptr, c.present.count(APPLICATION_COMP) == 1);
        }
        EXPECT_EQ(Messages(root), c.messages);
    }
}

TEST(CModeLogTest, WorksWithoutTraceOrDirectory) {
    CModeLog modeLog(nullptr, {});
    modeLog.OnEvent(CKIVEvent(SELF_COMP, TIMER_EVENT));
    EXPECT_EQ(modeLog.MaintenanceCounter(), nullptr);
    EXPECT_EQ(modeLog.CentralProxy(), nullptr);
}

}  // namespace
