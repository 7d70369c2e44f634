/*
 * Gives the box tests a lazily built peripheral and the means to read what it leaves behind. The
 * recording host collects variables, events and log lines; Traces, Events and AutoEvents filter
 * them, and ReadMovement and ModuleStatus decode event payloads. For the payment automaton,
 * PaymentAutomaton() installs one that is never started, and PaymentPosts() recovers the
 * operations posted to it from its log files under the test root.
 */
#pragma once
// A real cash peripheral with its boxes on the recording host and the fake
// drivers; its event sinks bound, as its start binds them.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/src/AutomatonNotification.h"
#include "rororoduz/src/fiduciaryautomaton/CRororoduzAutomaton.h"
#include "rororoduz/src/fiduciaryperiph/CRororoduzPeriph.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/CPayloadReader.h"
#include "sim/cashdevices/CFakeDriverFactory.h"
#include "tests/rororoduz/StepRecorder.h"
#include "tests/support/CRecordingHost.h"
#include "tests/support/TestRoot.h"

class BoxFixture : public ::testing::Test {
protected:
    static constexpr const char* kPeriph = "Rororoduz";

    // Builds the peripheral on the first call and returns the same one afterwards. Host variables
    // that it or its boxes should find must be declared before they are needed. A test may reset
    // m_periph to get a new peripheral on the same host, which keeps its variables and events.
    CRororoduzPeriph& Periph() {
        if (!m_periph) {
            m_periph = std::make_unique<CRororoduzPeriph>(kPeriph, "RORORODUZ", &m_host, &m_factory, m_timings);
            m_periph->SetEventSinks(&m_host, &m_host);
            m_periph->SetStepSink(m_steps.Sink());
        }
        return *m_periph;
    }
    std::string Box(const std::string& suffix) const { return std::string(kPeriph) + suffix; }

    // Log texts under a function name, of one component or (empty) any.
    std::vector<std::string> Traces(const std::string& function, const std::string& component = {}) const {
        std::vector<std::string> texts;
        for (const auto& line : m_host.LogLines()) {
            if (line.key == function && (component.empty() || line.component == component)) texts.push_back(line.text);
        }
        return texts;
    }
    // Both function name and text must match exactly; the component is not looked at, so any
    // component's line will do.
    bool Traced(const std::string& function, const std::string& text) const {
        for (const auto& line : m_host.LogLines()) {
            if (line.key == function && line.text == text) return true;
        }
        return false;
    }
    std::vector<testsupport::CRecordingHost::Event> Events(std::uint32_t xfsCommand) const {
        std::vector<testsupport::CRecordingHost::Event> found;
        for (const auto& event : m_host.Events()) {
            // Completions and automatic events of the command are both kept; AutoEvents leaves the
            // completions out.
            if (event.xfsCommand == xfsCommand) found.push_back(event);
        }
        return found;
    }
    // The automatic events of that code (2001, 2002, ...).
    std::vector<testsupport::CRecordingHost::Event> AutoEvents(std::uint32_t eventType) const {
        std::vector<testsupport::CRecordingHost::Event> found;
        for (const auto& event : m_host.Events()) {
            if (!event.isReturn && event.eventType == eventType) found.push_back(event);
        }
        return found;
    }
    struct Movement {
        cash::RororoduzBoxReport report;
        std::vector<cash::RororoduzBoxContent> content;
    };
    // The payload starts with a fixed report, whose `content` field tells the reader where the
    // list of entries is, so the report has to be read first. Data that do not read fail the test,
    // but the function still returns what it has, with an empty list; callers should assert the
    // size before indexing.
    static Movement ReadMovement(const testsupport::CRecordingHost::Event& event) {
        const cash::CPayloadReader reader(event.data.data(), event.data.size());
        Movement movement;
        const auto report = reader.Read<cash::RororoduzBoxReport>();
        EXPECT_TRUE(report.has_value());
        if (!report) return movement;
        movement.report = *report;
        const auto content = reader.List<cash::RororoduzBoxContent>(report->content);
        EXPECT_TRUE(content.has_value());
        if (content) movement.content = *content;
        return movement;
    }

    // An automaton's report; with a pieces map of two 10s.
    static AutomatonNotification Notification(std::uint32_t code, std::uint32_t result = 0, std::uint32_t value = 0,
                                              bool withPieces = false) {
        AutomatonNotification notification;
        notification.code = code;
        notification.result = result;
        notification.value = value;
        if (withPieces) notification.pieces = std::map<std::uint32_t, std::uint32_t>{{10, 2}};
        return notification;
    }
    // The module status completion of 1311; nothing when the data do not read.
    static std::optional<cash::RororoduzModuleStatus> ModuleStatus(const testsupport::CRecordingHost::Event& event) {
        const cash::CPayloadReader reader(event.data.data(), event.data.size());
        return reader.Read<cash::RororoduzModuleStatus>();
    }

    // A payment automaton that never starts: what the peripheral posts to it
    // is traced and dropped.
    CRororoduzAutomaton& PaymentAutomaton() {
        CRororoduzPeriph& periph = Periph();
        if (!periph.PaymentAutomaton()) {
            // The folder must exist before the automaton is created, as its log files go there;
            // PaymentPosts reads the same folder.
            std::filesystem::create_directories(m_root.Path() / "D/KIV/log");
            periph.ReplacePaymentAutomaton(rororoduzautomatons::Owned<CRororoduzAutomaton>(
                new CRororoduzAutomaton(&periph, nullptr, nullptr, nullptr, nullptr)));
        }
        return *periph.PaymentAutomaton();
    }
    // The operations posted to the payment automaton so far, in order.
    std::vector<std::string> PaymentPosts() const {
        std::vector<std::string> posts;
        const std::filesystem::path folder = m_root.Path() / "D/KIV/log";
        // Without the folder no payment automaton was set up here, which counts as no posts.
        if (!std::filesystem::exists(folder)) return posts;
        static constexpr std::string_view kBegin = " - Begin";
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            // rfind with position 0 matches only at the start, so this is a prefix test.
            if (entry.path().filename().string().rfind("RororoduzAutomaton", 0) != 0) continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                // The message is what follows the last tab; lines without a tab are not log
                // entries of this form.
                const std::size_t tab = line.rfind('\t');
                if (tab == std::string::npos) continue;
                const std::string text = line.substr(tab + 1);
                // Keeps the opening line of each Send operation: "SendX - Begin" yields "SendX",
                // while "SendX - End" is skipped. The size check must come before compare, because
                // for a text shorter than the suffix the subtraction would wrap round.
                if (text.rfind("Send", 0) == 0 && text.size() > kBegin.size() &&
                    text.compare(text.size() - kBegin.size(), kBegin.size(), kBegin) == 0) {
                    posts.push_back(text.substr(0, text.size() - kBegin.size()));
                }
            }
        }
        return posts;
    }

    // The box id retry is cut to 1 ms so that tests do not sit through the normal delay.
    static RororoduzTimings ShortTimings() {
        RororoduzTimings timings;
        timings.boxIdRetry = std::chrono::milliseconds(1);
        return timings;
    }

    RororoduzTimings m_timings = ShortTimings();
    testsupport::TestRoot m_root;
    testsupport::CRecordingHost m_host;
    CFakeDriverFactory m_factory;
    StepRecorder m_steps;
    // Must stay last: members are destroyed in reverse order, so the peripheral goes while the
    // host, drivers and step recorder it points to still exist.
    std::unique_ptr<CRororoduzPeriph> m_periph;
};

namespace cash {
// Placed in the type's own namespace so that argument-dependent lookup finds it when EXPECT_EQ
// compares vectors of contents.
inline bool operator==(const RororoduzBoxContent& a, const RororoduzBoxContent& b) {
    return a.type == b.type && a.count == b.count;
}
}  // namespace cash
