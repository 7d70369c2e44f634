#pragma once
// The user-interface component on a test installation whose program folder
// holds the user-interface program's stand-in, with a recorder of its events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "KivBase/CDispatcher.h"
#include "mmi/CKIVMMI.h"
#include "platform/Process.h"
#include "sim/control/ControlClient.h"
#include "tests/mmi/MmiPeerSupport.h"
#include "tests/support/EventRecorder.h"
#include "tests/support/FakeModeAccess.h"
#include "tests/support/TestRoot.h"

namespace mmitest {

class ComponentTest : public ::testing::Test {
public:
    // The stand-in's script: the hello object answered by the idle screen.
    static std::string Script() { return "\"ID\":\"Hello\"\t<Sample><Panel ID=\"999\"/></Sample>\n"; }

    ComponentTest() {
        std::filesystem::copy_file(KIV_MMI_PEER, root.Bin() / "KIV_MMI");
        root.WriteFile("bin/KIV_MMI.script", Script());
        setenv("KIV_MMI_PORT", std::to_string(port).c_str(), 1);
        CDispatcher::GetInstance().Start();
        CDispatcher::GetInstance().Subscribe(KIVMMI_COMP, AUTO_EVENT, &recorder);
    }
    ~ComponentTest() override {
        component.reset();
        CDispatcher::GetInstance().Unsubscribe(&recorder);
        CDispatcher::GetInstance().Stop();
        for (int i = 0; i < 8 && platform::KillProcessByName("KIV_MMI.exe"); ++i) {
        }
        unsetenv("KIV_MMI_PORT");
    }

    void StartComponent(std::function<std::string()> fileVersion = {}) {
        CKIVMMI::Options options = baseOptions;
        options.fileVersion = std::move(fileVersion);
        options.starter.pause = std::chrono::milliseconds(10);
        options.framePause = std::chrono::milliseconds(0);
        component = std::make_unique<CKIVMMI>(KIVMMI_COMP, options);
        ASSERT_EQ(component->Start(), 0);
    }
    bool Connected() {
        return testsupport::WaitFor([&] { return component->Link().IsConnected(); }, std::chrono::seconds(20));
    }
    // Starts the component and waits for its link.
    void StartConnected(std::function<std::string()> fileVersion = {}) {
        StartComponent(std::move(fileVersion));
        ASSERT_TRUE(Connected());
    }
    std::string Control(const std::string& command) {
        sim::ControlClient client;
        if (!client.Connect(root.Path() / "Run/mmi.sock")) return "no control";
        return client.Send(command);
    }
    bool Sees(std::int16_t userType) {
        return testsupport::WaitFor([&] {
            for (const auto& event : recorder.Of(AUTO_EVENT))
                if (event.source == KIVMMI_COMP && event.userType == userType) return true;
            return false;
        });
    }

    testsupport::TestRoot root;
    // What the component is made with, besides the version and the fast timing.
    CKIVMMI::Options baseOptions;
    std::uint16_t port = mmitest::FreePort();
    testsupport::FakeModeAccess mode;
    testsupport::EventRecorder recorder;
    std::unique_ptr<CKIVMMI> component;
};

}  // namespace mmitest
