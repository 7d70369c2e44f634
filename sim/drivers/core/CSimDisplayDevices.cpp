/*
 * Turns LED and display commands into logged simulator calls, with the arguments flattened into
 * one text. The display methods go on to finish a command only when Call returns 0; any other
 * result goes straight back with no completion event. Brightness, play and stop leave the
 * completion to the shared Complete helper, while loading a scenario picks its own event and
 * timing from the slot script.
 */
#include "sim/drivers/core/CSimDisplayDevices.h"

#include <filesystem>
#include <thread>
#include <utility>

#include "platform/PathMap.h"
#include "Services/Inta/ExecCommands.h"
#include "sim/drivers/core/CSimInstance.h"

std::uint32_t CSimLedBoard::DisplayLedMessage(std::uint16_t code) {
    return Call("DisplayLedMessage", std::to_string(code));
}

std::uint32_t CSimLedBoard::DisplayLedMessageList(std::vector<std::int32_t> codes, std::int32_t value) {
    std::string list;
    // Codes 3 and 7 with value 1 are logged as "3,7 1".
    for (const std::int32_t code : codes) list += (list.empty() ? "" : ",") + std::to_string(code);
    return Call("DisplayLedMessageList", list + " " + std::to_string(value));
}

CSimDisplay::CSimDisplay(CSimInstance& instance, int index, std::uint32_t typeCode, std::string name,
                         std::chrono::milliseconds loadDelay)
    : CSimPeripheral(instance, index, typeCode, std::move(name)), m_loadDelay(loadDelay) {}

std::uint32_t CSimDisplay::SetBrightness(std::uint8_t level, std::uint32_t value2, std::uint32_t value3) {
    const std::uint32_t result =
        Call("SetBrightness", std::to_string(level) + " " + std::to_string(value2) + " " + std::to_string(value3));
    if (result == 0) Complete("SetBrightness", EXEC_DP_SET_BRIGHTNESS);
    return result;
}

std::uint32_t CSimDisplay::LoadScenario(std::string path) {
    const std::uint32_t result = Call("LoadScenario", path);
    if (result != 0) return result;
    std::error_code error;
    // The error_code overload reports a missing file as false instead of throwing; a directory
    // does not count either.
    const bool exists = !path.empty() && std::filesystem::is_regular_file(platform::MapPath(path), error);
    // Peeking leaves the slot's busy count untouched.
    SimSlotScript script = Instance().PeekScript(Index(), "LoadScenario");
    // A missing file still returns 0 to the caller; the failure shows only in the event.
    const std::uint32_t eventType = exists ? script.completionEvent : INTA_EVENT_FAILURE;
    // eventType is captured by value because the lambda can run after this method has returned.
    auto raise = [this, eventType] { RaiseReturn(EXEC_DP_LOAD_SCENARIO, eventType, {}, {}); };
    switch (script.completion) {
        case SimCompletion::Inside:
            raise();
            break;
        case SimCompletion::Async:
            Instance().Worker().Post([this, raise] {
                // The sleep occupies the worker, so jobs queued behind this one wait too.
                std::this_thread::sleep_for(m_loadDelay);
                raise();
            });
            break;
        case SimCompletion::Held:
            Instance().Hold(raise);
            break;
        case SimCompletion::Never:
            break;
    }
    return result;
}

std::uint32_t CSimDisplay::PlayScenario(std::int32_t reference) {
    const std::uint32_t result = Call("PlayScenario", std::to_string(reference));
    if (result == 0) Complete("PlayScenario", EXEC_DP_PLAY_SCENARIO);
    return result;
}

std::uint32_t CSimDisplay::StopScenario(std::int32_t value) {
    const std::uint32_t result = Call("StopScenario", std::to_string(value));
    if (result == 0) Complete("StopScenario", EXEC_DP_STOP_SCENARIO);
    return result;
}
