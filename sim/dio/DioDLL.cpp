// The sixteen functions of the input/output board library, over the simulated board.
// Built a second time as libDioDLLPartial.so without the buzzer and tray light
// functions (DIO_WITHOUT_BUZZER_AND_TRAY), as a board library that lacks them.
#include <cstdint>

#include "rororoduz/include/IDIOResp.h"
#include "sim/dio/SimDioBoard.h"

#define DIO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

sim::SimDioBoard& Board() { return sim::SimDioBoard::Instance(); }

}  // namespace

DIO_EXPORT bool SendStartDIO() { return Board().Start(); }
DIO_EXPORT const char* GetDIOVersion() { return Board().Version(); }
DIO_EXPORT void GetDIOStatus(std::uint8_t* inputs) { Board().Status(inputs); }
DIO_EXPORT bool SendDIOCmd(std::uint32_t output, std::uint32_t value) {
    return Board().Output("SendDIOCmd(" + std::to_string(output) + "," + std::to_string(value) + ")");
}
DIO_EXPORT bool GetIsDIOConnected() { return Board().Connected(); }
DIO_EXPORT void SetDIORespInterface(IDIOResp* resp) { Board().SetResp(resp); }
DIO_EXPORT bool SendOnBnaLight() { return Board().Output("SendOnBnaLight"); }
DIO_EXPORT bool SendOffBnaLight() { return Board().Output("SendOffBnaLight"); }
DIO_EXPORT bool SendOnCHSLight() { return Board().Output("SendOnCHSLight"); }
DIO_EXPORT bool SendOffCHSLight() { return Board().Output("SendOffCHSLight"); }
DIO_EXPORT bool SendOpenCHSShutter() { return Board().Output("SendOpenCHSShutter"); }
DIO_EXPORT bool SendCloseCHSShutter() { return Board().Output("SendCloseCHSShutter"); }
#ifndef DIO_WITHOUT_BUZZER_AND_TRAY
DIO_EXPORT bool SendOutPutTrayLightOn() { return Board().Output("SendOutPutTrayLightOn"); }
DIO_EXPORT bool SendOutPutTrayLightOff() { return Board().Output("SendOutPutTrayLightOff"); }
DIO_EXPORT bool SendBuzzerOn() { return Board().Output("SendBuzzerOn"); }
DIO_EXPORT bool SendBuzzerOff() { return Board().Output("SendBuzzerOff"); }
#endif
