#pragma once
// The functions of the input/output board library, resolved by name when it
// is loaded; each stays null when the library or the export is missing.
#include <cstdint>

class IDIOResp;

struct DioEntryPoints {
    using Command = bool (*)();

    Command SendStartDIO = nullptr;
    const char* (*GetDIOVersion)() = nullptr;
    // Fills the eight input bytes.
    void (*GetDIOStatus)(std::uint8_t* inputs) = nullptr;
    bool (*SendDIOCmd)(std::uint32_t output, std::uint32_t value) = nullptr;
    Command GetIsDIOConnected = nullptr;
    void (*SetDIORespInterface)(IDIOResp* resp) = nullptr;
    Command SendOnBnaLight = nullptr;
    Command SendOffBnaLight = nullptr;
    Command SendOnCHSLight = nullptr;
    Command SendOffCHSLight = nullptr;
    Command SendOpenCHSShutter = nullptr;
    Command SendCloseCHSShutter = nullptr;
    Command SendOutPutTrayLightOn = nullptr;
    Command SendOutPutTrayLightOff = nullptr;
    Command SendBuzzerOn = nullptr;
    Command SendBuzzerOff = nullptr;
};
