// The application on the real cash service (on the cash library's stand-in): a busy cash device
// keeps the application's thread in the service's retries, and no other thread waits for it.
#include <gtest/gtest.h>

#if defined(SIMCASH_LIBRARY)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "Data/CHistories.h"
#include "KivBase/IComponentFactory.h"
#include "platform/Library.h"
#include "Services/cash/CRororoduz.h"
#include "Services/Inta/EIntaResult.h"
#include "sim/drivers/cash/SimCashControl.h"
#include "tests/Appli/ApplicationFixture.h"

namespace apptest {
namespace {

using namespace std::chrono_literals;

class ApplicationOnTheCashService : public ApplicationTest {
protected:
    ApplicationOnTheCashService() {
        root.WriteFile("Data/Parameters/Rororoduz.ini",
                       std::string("[RORORODUZ_MODULE]\nTraceLevel=5\nDllPath=") + SIMCASH_LIBRARY + "\n");
        EXPECT_TRUE(m_library.Load(SIMCASH_LIBRARY)) << m_library.Error();
        sim = m_library.Symbol<SimCashControlFn>(kSimCashControlExport)();
        SServiceLinks links = SServiceLinks::Process();
        links.histories = &m_histories;
        service = MakeOwned<CRororoduz>(RORORODUZ_COMP, links);
        // Long enough that the retries outlast what the other threads do meanwhile.
        service->SetTiming({6000ms, 500ms});
        EXPECT_EQ(service->Start(), 0);
        mode.components[RORORODUZ_COMP] = service.get();
    }
    ~ApplicationOnTheCashService() override {
        if (app) app->Stop();
        app.reset();
        service->Stop();
        sim->Drain();
        service.reset();
    }
    std::size_t Calls(const std::string& call) const {
        const auto calls = sim->Calls();
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }

    ISimCashControl* sim = nullptr;
    OwnedPtr<CRororoduz> service;

private:
    platform::Library m_library;
    CHistories m_histories;
};

// The first mode denies the doors' opening; the box security answers busy. While the
// application's thread retries (each pause passing the pause check), the mode manager's reload
// and the user interface's device id go at once.
TEST_F(ApplicationOnTheCashService, ABusyCashDeviceKeepsNoOtherThreadWaiting) {
    ASSERT_TRUE(Create());
    sim->Script("DenyOpenning", INTA_RESULT_BUSY, -1);
    app->SetNewMode(IN_SERVICE);
    ASSERT_TRUE(WaitFor([&] { return Calls("DenyOpenning(0)") >= 2; }));

    std::atomic<bool> through{false};
    std::thread others([&] {
        (void)app->ReloadConfig();
        (void)app->GetDeviceId();
        (void)app->OnEvent(CKIVEvent(MODEMNGR_COMP, LIFE_EVENT));
        through.store(true);
    });
    const bool notKeptWaiting = WaitFor([&] { return through.load(); });
    const std::size_t callsMeanwhile = Calls("DenyOpenning(0)");
    sim->Script("DenyOpenning", 0, 0);
    others.join();
    EXPECT_TRUE(notKeptWaiting);
    EXPECT_LT(callsMeanwhile, 30u) << "the other threads waited for the retries to end";
    Settle();
    app->Stop();  // the cash service's later events write no line while they are read
    EXPECT_TRUE(Traced("SetNewMode - Box Security : Denied door open at startup"));
    // The reload ran on the application's thread after the mode: once there, once at the activation.
    EXPECT_EQ(std::count_if(trace.lines.begin(), trace.lines.end(),
                            [](const auto& line) { return line.second == "ReloadConfig - END [0]"; }),
              2);
    EXPECT_EQ(app->GetMainState(), STATE_MAIN_SALE);
}

}  // namespace
}  // namespace apptest

#endif
