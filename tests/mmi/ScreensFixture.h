#pragma once
// The component connected to the user-interface program's stand-in, with the
// payloads it logged read back in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mmi/KIVMMIVersion.h"
#include "mmi/MMICodes.h"
#include "tests/mmi/ComponentFixture.h"

namespace mmitest {

using testsupport::WaitFor;

inline const std::string kCaptionHead = "<Sample><Panel ID=\"9998\"><Label ID=\"TestLabel\" MultipleCaption=\"";
// The caption document of `trail` (",1,4").
inline std::string Caption(const std::string& trail) { return kCaptionHead + trail + "\" /></Panel></Sample>"; }

class ScreensTest : public ComponentTest {
protected:
    void SetUp() override {
        g_KIVMMIVersion.Clear();
        CDispatcher::GetInstance().Subscribe(KIVMMI_COMP, ALARM_EVENT, &recorder);
        StartConnected([] { return std::string("1.2.3.4"); });
        ASSERT_TRUE(WaitFor([&] { return !mmitest::LoggedLines(root).empty(); }));
        // The link's alarm cleared: what the component remembers of the screens on show is forgotten
        // then, after the link is up, and must not be forgotten under a test's screens.
        ASSERT_TRUE(WaitFor([&] {
            for (const auto& alarm : recorder.Of(ALARM_EVENT))
                if (alarm.userType == kUiLinkAlarm && alarm.status == 0) return true;
            return false;
        }));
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

    // One screen of a table: the call, the caption trail it sends first ("" for
    // none) and its document.
    struct ScreenCase {
        std::function<int(CKIVMMI&)> show;
        std::string trail;
        std::string document;
    };
    // Each call answers 0, and the stand-in logs the trails and documents in order.
    void ShowsAll(const std::vector<ScreenCase>& cases) {
        std::vector<std::string> expected;
        for (const ScreenCase& screen : cases) {
            EXPECT_EQ(screen.show(*component), 0) << screen.document;
            if (!screen.trail.empty()) expected.push_back(Caption(screen.trail));
            expected.push_back(screen.document);
        }
        Sent(expected);
    }

    std::size_t m_seen = 0;
};

// The process's time zone set to `zone` for a scope.
class FixedZone {
public:
    explicit FixedZone(const char* zone) {
        if (const char* before = std::getenv("TZ")) m_before = before;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~FixedZone() {
        if (m_before)
            setenv("TZ", m_before->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    FixedZone(const FixedZone&) = delete;
    FixedZone& operator=(const FixedZone&) = delete;

private:
    std::optional<std::string> m_before;
};

// A screen document as the stand-in logs it: the screen panel holding `inside` (empty when "").
inline std::string Screen(int panel, const std::string& inside) {
    const std::string open = "<Sample><Panel ID=\"" + std::to_string(panel) + "\"";
    return inside.empty() ? open + " /></Sample>" : open + ">" + inside + "</Panel></Sample>";
}
// The same with the inner panel "MainPanel" holding `inside`.
inline std::string Main(int panel, const std::string& inside) {
    return Screen(panel, "<Panel ID=\"MainPanel\">" + inside + "</Panel>");
}
// The screen panel holding one inner panel of `id` ("": none) with `inside`.
inline std::string Area(int panel, const std::string& id, const std::string& inside) {
    const std::string open = id.empty() ? "<Panel" : "<Panel ID=\"" + id + "\"";
    return Screen(panel, inside.empty() ? open + " />" : open + ">" + inside + "</Panel>");
}
// A date cell as the stand-in logs it: local time, the line feed as a character reference.
inline std::string DateCell(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y/%m/%d&#x0A;%H:%M:%S", &local);
    return text;
}

}  // namespace mmitest
