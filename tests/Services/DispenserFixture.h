#pragma once
// A media dispenser service on the simulated dispenser library, with the
// events of its component recorded.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KivBase/IComponentFactory.h"
#include "KivCore/CKIVEvent.h"
#include "Services/mediadispenser/CMediaDispenser.h"
#include "tests/kivtools/TraceFileReader.h"
#include "tests/Services/DeviceServiceFixture.h"

namespace dispensertest {

// The bytes of a record as the hex text of a control command.
template <class Record>
std::string Hex(const Record& record) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    std::string text;
    for (std::size_t i = 0; i < sizeof(Record); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
    }
    return text;
}

inline std::string HexBytes(std::size_t count, std::uint8_t value = 0xA5) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", value);
        text += hex;
    }
    return text;
}

class DispenserFixture : public devicetest::DeviceServiceFixture {
protected:
    explicit DispenserFixture(EComponentId id)
        : DeviceServiceFixture(static_cast<std::uint16_t>(id), std::string(CMediaDispenser::NameOf(id))), m_id(id) {}

    std::string Name() const { return std::string(CMediaDispenser::NameOf(m_id)); }
    std::string Trace() { return tracetest::ReadTraceText(m_root.Path() / "D/KIV/log" / (Name() + ".txt")); }

    // Settings of the service (keys of "MEDIA_DISPENSER") and of the simulated instance.
    void Configure(const std::string& keys = {}, const std::string& simKeys = {}) {
        WriteSettings(Name(), std::string(CMediaDispenser::kSection), keys, "[" + Name() + "]\n" + simKeys);
    }
    void StartService(const std::string& keys = {}, const std::string& simKeys = {}, int expected = 0) {
        Configure(keys, simKeys);
        m_service = MakeOwned<CMediaDispenser>(m_id);
        m_service->SetBusyRetryPause(std::chrono::milliseconds(1));
        ASSERT_EQ(m_service->Start(), expected);
    }

    // Started, with the start report and the lock completion out of the way.
    void StartClean(const std::string& keys = {}, const std::string& simKeys = {}) {
        StartService(keys, simKeys);
        m_events.Drain();
        m_events.Clear();
    }

    // The records of one type posted after the last Clear.
    std::vector<CKIVEvent> Posted(EEventType type) {
        m_events.Drain();
        return m_events.Events(type);
    }
    std::vector<int> Statuses(EEventType type) {
        std::vector<int> statuses;
        for (const CKIVEvent& event : Posted(type)) statuses.push_back(event.GetStatus());
        return statuses;
    }

    static std::int32_t IntTag(const CKIVEvent& event, std::uint16_t tag) {
        std::int32_t value = -1;
        event.GetInt(tag, value);
        return value;
    }

    EComponentId m_id;
    OwnedPtr<CMediaDispenser> m_service;
};

}  // namespace dispensertest
