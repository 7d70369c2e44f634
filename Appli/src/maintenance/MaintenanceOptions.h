#pragma once
// The options of the maintenance automaton's construction.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "Appli/src/maintenance/devicetests/AcceptanceTest.h"

class CHistories;

// The options of the automaton's construction.
struct MaintenanceOptions {
    // The pause after a refused logon before the intervention ends.
    std::chrono::milliseconds failedLogonPause{1500};
    // The pause before the failed result of a tag read that may not start.
    std::chrono::milliseconds refusedTagPause{1500};
    // The pauses of the coin and note tests' passes.
    AcceptancePauses acceptancePauses{};
    // The communication test's echo of a host: the longest reply time in ms, or 0xFFFFFFFF when a
    // request got no reply; the tool library's ping unless set.
    std::function<std::uint32_t(std::uint32_t count, const std::string& host)> ping{};
    // The add-value library whose file version the add-value version screen shows.
    std::string addValueLibrary = "..\\bin\\qmv.dll";
    // The histories the screens and receipts read and the checkouts and events go to; none: the
    // application's, or none at all without one.
    CHistories* histories = nullptr;
};
