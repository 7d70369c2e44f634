#pragma once
// The component connected to the user-interface program's stand-in, with the
// payloads it logged read back in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mmi/KIVMMIVersion.h"
#include "tests/mmi/ComponentFixture.h"

namespace mmitest {

using testsupport::WaitFor;

class ScreensTest : public ComponentTest {
protected:
    void SetUp() override {
        g_KIVMMIVersion.Clear();
        StartConnected([] { return std::string("1.2.3.4"); });
        ASSERT_TRUE(WaitFor([&] { return !mmitest::LoggedLines(root).empty(); }));
    }
    void TearDown() override { g_KIVMMIVersion.Clear(); }

    // Waits for `expected` to be the payloads logged since the last call.
    bool Sent(const std::vector<std::string>& expected) {
        std::vector<std::string> now;
        const bool same = WaitFor([&] {
            const auto all = mmitest::LoggedPayloads(root);
            now.assign(all.begin() + static_cast<long>(std::min(m_seen, all.size())), all.end());
            return now.size() >= expected.size();
        });
        m_seen += now.size();
        EXPECT_EQ(now, expected);
        return same && now == expected;
    }

    std::size_t m_seen = 0;
};

inline const std::string kCaptionHead = "<Sample><Panel ID=\"9998\"><Label ID=\"TestLabel\" MultipleCaption=\"";
inline std::string Caption(const std::string& trail) { return kCaptionHead + trail + "\" /></Panel></Sample>"; }

}  // namespace mmitest
