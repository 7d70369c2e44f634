#pragma once
// A real cash peripheral with its boxes on the recording host and the fake
// drivers; its event sinks bound, as its start binds them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rororoduz/include/CRororoduzPeriph.h"
#include "Services/Inta/CashPayloads.h"
#include "Services/Inta/CPayloadReader.h"
#include "sim/cashdevices/CFakeDriverFactory.h"
#include "tests/support/CRecordingHost.h"
#include "tests/support/TestRoot.h"

class BoxFixture : public ::testing::Test {
protected:
    static constexpr const char* kPeriph = "Rororoduz";

    CRororoduzPeriph& Periph() {
        if (!m_periph) {
            m_periph = std::make_unique<CRororoduzPeriph>(kPeriph, "RORORODUZ", &m_host, &m_factory);
            m_periph->SetEventSinks(&m_host, &m_host);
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
    bool Traced(const std::string& function, const std::string& text) const {
        for (const auto& line : m_host.LogLines()) {
            if (line.key == function && line.text == text) return true;
        }
        return false;
    }
    std::vector<testsupport::CRecordingHost::Event> Events(std::uint32_t xfsCommand) const {
        std::vector<testsupport::CRecordingHost::Event> found;
        for (const auto& event : m_host.Events()) {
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

    testsupport::TestRoot m_root;
    testsupport::CRecordingHost m_host;
    CFakeDriverFactory m_factory;
    std::unique_ptr<CRororoduzPeriph> m_periph;
};

namespace cash {
inline bool operator==(const RororoduzBoxContent& a, const RororoduzBoxContent& b) {
    return a.type == b.type && a.count == b.count;
}
}  // namespace cash
