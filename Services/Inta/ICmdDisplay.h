#pragma once
// Top panel graphic display (ECMDTYPE_DISPLAY): scenarios of images that the
// library reads from scenario files. Commands answer at once and complete
// later with the return event of their code.
#include <cstdint>
#include <string>

#include "Services/Inta/EIntaResult.h"
#include "Services/Inta/ICmdPeripheral.h"

constexpr std::uint32_t EXEC_DP_SET_BRIGHTNESS = 506;
constexpr std::uint32_t EXEC_DP_PLAY_SCENARIO = 519;
constexpr std::uint32_t EXEC_DP_STOP_SCENARIO = 520;
constexpr std::uint32_t EXEC_DP_LOAD_SCENARIO = 521;

// Event types of the scenario errors, raised as automatic events of
// EXEC_DP_PLAY_SCENARIO or EXEC_DP_LOAD_SCENARIO.
constexpr std::uint32_t DP_EVT_IMAGE_COUNT = 1402;
constexpr std::uint32_t DP_EVT_CONNECTION = 1403;
constexpr std::uint32_t DP_EVT_TRANSITION = 1404;
constexpr std::uint32_t DP_EVT_PICTURE_SIZE = 1405;
constexpr std::uint32_t DP_EVT_MISSING_FILE = 1406;

class ICmdDisplay : public virtual ICmdPeripheral {
public:
    virtual std::uint32_t DisplayReserved0() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved1() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved2() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved3() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved4() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved5() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // Slot 6. The level's meaning belongs to the library; the host passes (level, 0, 0).
    virtual std::uint32_t SetBrightness(std::uint8_t level, std::uint32_t value2, std::uint32_t value3) = 0;
    virtual std::uint32_t DisplayReserved7() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved8() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved9() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved10() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved11() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved12() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved13() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved14() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved15() { return INTA_RESULT_NOT_IMPLEMENTED; }
    virtual std::uint32_t DisplayReserved16() { return INTA_RESULT_NOT_IMPLEMENTED; }
    // Slot 17.
    virtual std::uint32_t LoadScenario(std::string path) = 0;
    // Plays the loaded scenario known under that reference.
    virtual std::uint32_t PlayScenario(std::int32_t reference) = 0;
    virtual std::uint32_t StopScenario(std::int32_t value) = 0;
};
