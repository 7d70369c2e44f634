// The card-loader test through its ports: the entry polls the add-value
// reader with its option 8 and shows no card; the reader's card detected and
// ejected show the card's position, its other events nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Appli/src/maintenance/systemcontrol/CardLoaderTest.h"
#include "mmi/IAgentDeviceScreens.h"
#include "Services/addvalue/IAddValueReaderTests.h"
#include "Services/addvalue/IApplicationAddValue.h"

namespace {

using LoaderCalls = std::vector<std::string>;

struct LoaderRecorder : IApplicationAddValue, IAddValueReaderTests, IAgentDeviceScreens {
    int EjectAddValueCard() override { return 0; }
    void StartPollingAddValue() override { calls.push_back("poll"); }
    void StopPollingAddValue() override { calls.push_back("stop"); }
    int AddValue(const AddValueRequest*) override { return 0; }
    void AddValueCommand5(const std::vector<std::string>&) override {}
    void PrinterTest() override {}
    void SetAddValueOption8(std::uint8_t on) override { calls.push_back("option 8 " + std::to_string(on)); }
    void SetAddValueOption9(std::uint8_t) override {}
    int DisplayCardLoaderTest(int caption, int position) override {
        calls.push_back("screen " + std::to_string(caption) + " " + std::to_string(position));
        return 0;
    }
    LoaderCalls calls;
};

TEST(CardLoaderTestTest, TheEntryPollsTheReaderAndTheCardsEventsShowItsPosition) {
    LoaderRecorder r;
    CardLoaderTest unit(CardLoaderTestPorts{&r, &r, &r, nullptr});
    unit.Begin();
    EXPECT_EQ(r.calls, (LoaderCalls{"poll", "option 8 1", "screen 103 0"}));
    r.calls.clear();
    for (std::int16_t userType : {CardLoaderTest::kCardDetected, std::int16_t{3}, CardLoaderTest::kCardEjected})
        unit.OnReaderEvent(userType);
    EXPECT_EQ(r.calls, (LoaderCalls{"screen 103 1", "screen 103 0"}));
    // Without the reader and its screen nothing is reached.
    CardLoaderTest bare(CardLoaderTestPorts{});
    bare.Begin();
    bare.OnReaderEvent(CardLoaderTest::kCardDetected);
}

}  // namespace
