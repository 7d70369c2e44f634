#pragma once
// The built cash library loaded and its instance created as the host does.
// The library reads its test-only settings once, when loaded: one test a process.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Library.h"
#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdAgent.h"
#include "Services/Inta/ICmdPeripheral.h"
#include "Services/Inta/IntaExports.h"
#include "tests/support/CRecordingHost.h"
#include "tests/support/TestRoot.h"

namespace testsupport {

class LoadedLibrary : public ::testing::Test {
protected:
    // The library reads its test-only settings when it is loaded.
    void Load(bool fakes, int timeDivisor) {
        if (fakes) ::setenv("RORORODUZ_FAKE_DEVICES", "1", 1);
        ::setenv("RORORODUZ_TIME_DIVISOR", std::to_string(timeDivisor).c_str(), 1);
        std::filesystem::create_directories(m_root.Path() / "D" / "KIV" / "log");
        ASSERT_TRUE(m_library.Load(KIV_RORORODUZ_LIBRARY)) << m_library.Error();
        const auto get = m_library.Symbol<GetPeripheralInterfaceFn>(kGetPeripheralInterfaceExport);
        ASSERT_NE(get, nullptr);
        ASSERT_EQ(get(&m_agent), INTA_RESULT_OK);
        ASSERT_EQ(m_agent->Initialise(&m_host), INTA_RESULT_OK);
        std::vector<ICmdPeripheral*> peripherals;
        std::vector<std::uint32_t> types;
        ASSERT_EQ(m_agent->CreateInstance("Rororoduz", &peripherals, &types), INTA_RESULT_OK);
        m_cash = peripherals.front();
        m_peripherals = peripherals;
    }
    void TearDown() override {
        if (m_agent) m_agent->DeleteInstance("Rororoduz");
        ::unsetenv("RORORODUZ_FAKE_DEVICES");
        ::unsetenv("RORORODUZ_TIME_DIVISOR");
    }
    bool HostAlarm(const std::string& name) const { return m_host.HostAlarm("Rororoduz", name); }
    // The completion of `command` came, from event `mark` on.
    bool WaitReturn(std::uint32_t command, std::size_t mark) const {
        return WaitFor(
            [&] {
                const auto events = m_host.Events();
                for (std::size_t i = mark; i < events.size(); ++i)
                    if (events[i].isReturn && events[i].xfsCommand == command) return true;
                return false;
            },
            std::chrono::seconds(60));
    }
    // The poll found the coin module and its till in service.
    bool CoinModuleInService() const {
        return WaitFor(
            [&] {
                const auto lines = m_host.LogLines();
                return std::any_of(lines.begin(), lines.end(),
                                   [](const auto& line) { return line.text.starts_with("CoinCard=InService"); });
            },
            std::chrono::seconds(60));
    }

    testsupport::TestRoot m_root;
    testsupport::CRecordingHost m_host;
    platform::Library m_library;
    ICmdAgent* m_agent = nullptr;
    ICmdPeripheral* m_cash = nullptr;
    std::vector<ICmdPeripheral*> m_peripherals;
};

}  // namespace testsupport
